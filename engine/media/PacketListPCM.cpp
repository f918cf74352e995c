#include "engine/media/PacketListPCM.h"

#include <algorithm>
#include <cstring>

void CPacketPCM::Clone(const CPacketPCM& other) {
    codec = other.codec;
    sequence = other.sequence;
    timestamp = other.timestamp;
    quiet = other.quiet;
    length = std::clamp<int32_t>(other.length, 0, kMaxBytes);
    std::memcpy(data, other.data, static_cast<size_t>(length));
}

CPacketListPCM::CPacketListPCM(int32_t records)
    : store_(new CPacketPCM[static_cast<size_t>(std::max<int32_t>(records, 1))]) {
    for (int32_t i = std::max<int32_t>(records, 1) - 1; i >= 0; --i) {
        store_[i].next_ = free_;
        free_ = &store_[i];
    }
}

CPacketPCM* CPacketListPCM::NewRecord() {
    CPacketPCM* record = free_;
    if (!record) return nullptr;
    free_ = record->next_;
    record->prev_ = nullptr;
    record->next_ = nullptr;
    record->length = 0;
    return record;
}

void CPacketListPCM::FreeRecord(CPacketPCM* record) {
    if (!record) return;
    record->prev_ = nullptr;
    record->next_ = free_;
    free_ = record;
}

void CPacketListPCM::InsertSorted(CPacketPCM* record) {
    CPacketPCM* at = head_;
    while (at && kiv::TimestampAfter(at->timestamp, record->timestamp)) at = at->next_;
    // Insert before 'at' (at the tail when there is none).
    record->next_ = at;
    record->prev_ = at ? at->prev_ : tail_;
    if (record->prev_) {
        record->prev_->next_ = record;
    } else {
        head_ = record;
    }
    if (at) {
        at->prev_ = record;
    } else {
        tail_ = record;
    }
    ++count_;
}

CPacketPCM* CPacketListPCM::RemoveTail() {
    CPacketPCM* record = tail_;
    if (!record) return nullptr;
    tail_ = record->prev_;
    if (tail_) {
        tail_->next_ = nullptr;
    } else {
        head_ = nullptr;
    }
    record->prev_ = nullptr;
    --count_;
    return record;
}

void CPacketListPCM::RemoveAll() {
    while (CPacketPCM* record = RemoveTail()) FreeRecord(record);
}
