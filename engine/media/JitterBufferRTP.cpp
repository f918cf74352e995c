#include "engine/media/JitterBufferRTP.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/media/SerialNumber.h"

CJitterBufferRTP::CJitterBufferRTP() : list_(kMaxListed + 1) {}

int32_t CJitterBufferRTP::TimestampDiffMs(uint32_t a, uint32_t b) {
    const int32_t d = kiv::TimestampDistance(a, b);
    return static_cast<int32_t>(std::trunc(d * 125.0 / 1000.0 + 0.5));
}

void CJitterBufferRTP::AddPacket(int32_t sequence, int32_t codec, uint32_t timestamp,
                                 const uint8_t* pcm, int32_t length) {
    if (!pcm || length <= 0) return;
    for (int32_t offset = 0; offset < length; offset += CPacketPCM::kMaxBytes) {
        const int32_t piece = std::min(CPacketPCM::kMaxBytes, length - offset);
        AddPiece(sequence, codec, timestamp + static_cast<uint32_t>(offset / 2), pcm + offset,
                 piece);
    }
    if (buffered_ > kMaxTarget) {
        // Makes the next read adapt: shrink and drop.
        underruns_ = 0;
        packet_counter_ = 100;
    }
}

void CJitterBufferRTP::AddPiece(int32_t sequence, int32_t codec, uint32_t timestamp,
                                const uint8_t* pcm, int32_t length) {
    if (list_.GetCount() >= kMaxListed) {
        CPacketPCM* oldest = list_.GetTail();
        if (!kiv::TimestampBefore(oldest->timestamp, timestamp)) {
            ++flood_drops_;  // older than everything kept: the newcomer gives way
            return;
        }
        list_.RemoveTail();
        buffered_ -= oldest->length;
        list_.FreeRecord(oldest);
        ++flood_drops_;
    }
    if (list_.GetStoreRecords() == 0) {
        // The first packet sizes the store: the target depth in packets like it.
        list_.Reserve((target_ + length - 1) / length + kSpareRecords, length);
    }
    CPacketPCM* record = list_.NewRecord(length);
    if (!record) return;
    record->sequence = sequence;
    record->codec = codec;
    record->timestamp = timestamp;
    record->length = length;
    record->quiet = IsQuiet(pcm, length);
    std::memcpy(record->data, pcm, static_cast<size_t>(length));
    list_.InsertSorted(record);
    buffered_ += length;
}

CPacketPCM* CJitterBufferRTP::TakeNext() {
    CPacketPCM* record = list_.RemoveTail();
    if (!record) return nullptr;
    buffered_ -= record->length;
    if (last_) list_.FreeRecord(last_);
    last_ = record;
    last_frame_ms_ = static_cast<int32_t>(static_cast<uint32_t>(record->length) * 125u / 2000u);
    play_count_ = 1;
    current_length_ = 0;
    current_position_ = 0;
    return record;
}

void CJitterBufferRTP::DropLast() {
    if (last_) list_.FreeRecord(last_);
    last_ = nullptr;
    play_count_ = 0;
    current_length_ = 0;
    current_position_ = 0;
}

bool CJitterBufferRTP::IsQuiet(const uint8_t* pcm, int32_t length) {
    const int32_t samples = length / 2;
    if (samples <= 0) return true;
    // Speech passes the limit within a few samples: the sum stops there.
    const int64_t limit = static_cast<int64_t>(kQuietLevel) * kQuietLevel * samples;
    int64_t energy = 0;
    for (int32_t i = 0; i < samples; ++i) {
        int16_t s;
        std::memcpy(&s, pcm + 2 * i, sizeof s);
        energy += static_cast<int64_t>(s) * s;
        if (energy > limit) return false;
    }
    return true;
}

void CJitterBufferRTP::Adapt() {
    if (packet_counter_ < 99) return;
    if (underruns_ > 1) {
        target_ = std::min(target_ + 320, kMaxTarget);
    } else {
        if (buffered_ <= target_ + 640) target_ = std::max(target_ - 320, kMinTarget);
        // Beyond the bound the depth wins over the audio: the oldest goes.
        int32_t discarded = 0;
        if (buffered_ > kMaxTarget) {
            while (buffered_ > target_ && discarded < kTrimBytes) {
                CPacketPCM* record = TakeNext();
                if (!record) break;
                discarded += record->length;
                ++bound_trims_;
            }
        }
        // Whatever is left of the period's allowance goes in quiet packets.
        trim_budget_ = std::max(0, kTrimBytes - discarded);
    }
    packet_counter_ = 100;
    underruns_ = 0;
}

void CJitterBufferRTP::TrimQuiet() {
    while (trim_budget_ > 0 && buffered_ > target_) {
        const CPacketPCM* oldest = list_.GetTail();
        // The one after it plays in its place, so it must be there already.
        if (!oldest || !oldest->quiet || list_.GetCount() < 2) return;
        CPacketPCM* record = TakeNext();
        trim_budget_ -= record->length;
        ++quiet_trims_;
    }
}

const CPacketPCM* CJitterBufferRTP::Deliver(const CPacketPCM* packet) {
    packet_counter_ = (packet_counter_ + 1) % 100;
    return packet;
}

const CPacketPCM* CJitterBufferRTP::GetPacket() {
    if (filling_) {
        if (buffered_ < target_) return nullptr;
        filling_ = false;
    }
    Adapt();
    if (list_.IsEmpty()) {
        if (last_ && play_count_ < kMaxPlays) {
            ++play_count_;
            if (play_count_ == 2) ++underruns_;
            return Deliver(last_);
        }
        DropLast();
        filling_ = true;
        return nullptr;
    }
    if (last_) {
        const int32_t gap = TimestampDiffMs(last_->timestamp, list_.GetTail()->timestamp) -
                            last_frame_ms_ * play_count_;
        if (gap >= last_frame_ms_) {
            // The oldest listed packet is not due yet: conceal with a repeat.
            if (play_count_ >= kMaxPlays) {
                DropLast();
                filling_ = true;
                return nullptr;
            }
            ++play_count_;
            return Deliver(last_);
        }
    }
    TrimQuiet();
    return Deliver(TakeNext());
}

bool CJitterBufferRTP::Read(uint8_t* output, int32_t length) {
    int32_t copied = 0;
    while (copied < length) {
        if (!last_ || current_position_ >= current_length_) {
            const CPacketPCM* packet = GetPacket();
            if (!packet) break;
            current_length_ = packet->length;
            current_position_ = 0;
        }
        const int32_t n = std::min(length - copied, current_length_ - current_position_);
        std::memcpy(output + copied, last_->data + current_position_, static_cast<size_t>(n));
        copied += n;
        current_position_ += n;
    }
    if (copied < length) std::memset(output + copied, 0, static_cast<size_t>(length - copied));
    return copied > 0;
}

void CJitterBufferRTP::Reset() {
    list_.RemoveAll();
    DropLast();
    list_.Release();
    buffered_ = 0;
    target_ = kInitialTarget;
    last_frame_ms_ = 0;
    filling_ = true;
    underruns_ = 0;
    packet_counter_ = 0;
    trim_budget_ = 0;
}
