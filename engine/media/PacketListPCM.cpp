#include "engine/media/PacketListPCM.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A record width for length bytes: whole grains, at least one, at most kMaxBytes.
int32_t WidthFor(int32_t length) {
    const int32_t grain = CPacketListPCM::kGrainBytes;
    const int32_t rounded = (std::max<int32_t>(length, 1) + grain - 1) / grain * grain;
    return std::min(rounded, CPacketPCM::kMaxBytes);
}

}  // namespace

void CPacketPCM::Clone(const CPacketPCM& other) {
    codec = other.codec;
    sequence = other.sequence;
    timestamp = other.timestamp;
    quiet = other.quiet;
    length = std::clamp<int32_t>(other.length, 0, capacity_);
    if (length > 0) std::memcpy(data, other.data, static_cast<size_t>(length));
}

CPacketListPCM::CPacketListPCM(int32_t max_records)
    : max_records_(std::max<int32_t>(max_records, 1)) {}

bool CPacketListPCM::Reserve(int32_t records, int32_t record_bytes) {
    if (record_bytes > CPacketPCM::kMaxBytes) return false;
    const int32_t width = WidthFor(record_bytes);
    if (width > record_bytes_ && !Widen(width)) return false;
    const int32_t wanted = std::min(records, max_records_);
    return wanted <= records_ || AddChunk(wanted - records_);
}

CPacketPCM* CPacketListPCM::NewRecord(int32_t length) {
    if (length > CPacketPCM::kMaxBytes) return nullptr;
    if (length > record_bytes_ || record_bytes_ == 0) {
        if (!Widen(WidthFor(length))) return nullptr;
    }
    if (!free_) {
        // Doubles the store, within its bound.
        if (records_ >= max_records_) return nullptr;
        if (!AddChunk(std::min(max_records_ - records_, std::max<int32_t>(records_, 1)))) {
            return nullptr;
        }
    }
    CPacketPCM* record = free_;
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

void CPacketListPCM::Release() {
    std::vector<Chunk>().swap(chunks_);
    records_ = 0;
    record_bytes_ = 0;
    free_ = nullptr;
    head_ = nullptr;
    tail_ = nullptr;
    count_ = 0;
}

bool CPacketListPCM::AddChunk(int32_t count) {
    if (count <= 0) return true;
    if (record_bytes_ == 0) record_bytes_ = WidthFor(CPacketPCM::kMaxBytes);
    Chunk chunk;
    chunk.records.reset(new (std::nothrow) CPacketPCM[static_cast<size_t>(count)]);
    // The bytes are left unwritten: only what packets fill is ever touched.
    chunk.bytes.reset(new (std::nothrow)
                          uint8_t[static_cast<size_t>(count) * static_cast<size_t>(record_bytes_)]);
    if (!chunk.records || !chunk.bytes) return false;
    chunk.count = count;
    for (int32_t i = count - 1; i >= 0; --i) {
        CPacketPCM& record = chunk.records[i];
        record.data = chunk.bytes.get() + static_cast<size_t>(i) * record_bytes_;
        record.capacity_ = record_bytes_;
        record.next_ = free_;
        free_ = &record;
    }
    chunks_.push_back(std::move(chunk));
    records_ += count;
    return true;
}

bool CPacketListPCM::Widen(int32_t record_bytes) {
    if (record_bytes <= record_bytes_) return true;
    // Every new block first, so that a failure leaves the store as it was.
    std::vector<std::unique_ptr<uint8_t[]>> blocks(chunks_.size());
    for (size_t c = 0; c < chunks_.size(); ++c) {
        blocks[c].reset(
            new (std::nothrow)
                uint8_t[static_cast<size_t>(chunks_[c].count) * static_cast<size_t>(record_bytes)]);
        if (!blocks[c]) return false;
    }
    for (size_t c = 0; c < chunks_.size(); ++c) {
        Chunk& chunk = chunks_[c];
        for (int32_t i = 0; i < chunk.count; ++i) {
            CPacketPCM& record = chunk.records[i];
            uint8_t* moved = blocks[c].get() + static_cast<size_t>(i) * record_bytes;
            const int32_t used = std::clamp<int32_t>(record.length, 0, record.capacity_);
            if (used > 0) std::memcpy(moved, record.data, static_cast<size_t>(used));
            record.data = moved;
            record.capacity_ = record_bytes;
        }
        chunk.bytes = std::move(blocks[c]);
    }
    record_bytes_ = record_bytes;
    return true;
}

int64_t CPacketListPCM::GetStoreBytes() const {
    return static_cast<int64_t>(records_) *
           (static_cast<int64_t>(sizeof(CPacketPCM)) + record_bytes_);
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
