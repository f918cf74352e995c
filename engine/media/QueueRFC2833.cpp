#include "engine/media/QueueRFC2833.h"

#include "engine/media/PacketRTP.h"
#include "engine/media/SerialNumber.h"

namespace {

struct Step {
    bool end_payload;
    bool marker;
    bool advance_sequence;
    bool end_of_event;
    bool starts_event;
};

constexpr Step kDigitSteps[CQueueRFC2833::kPacketsPerDigit] = {
    {false, true, false, false, true},  {false, true, false, false, false},
    {false, true, true, false, false},  {false, false, true, false, false},
    {false, false, true, false, false}, {true, false, false, false, false},
    {true, false, false, false, false}, {true, false, false, true, false},
};

}  // namespace

bool CQueueRFC2833::QueueDigit(int32_t event_code, int32_t payload_type) {
    if (event_code < 0 || event_code > 16) return false;
    if (count_ + kPacketsPerDigit > kCapacity) return false;
    for (const Step& step : kDigitSteps) {
        CEventRFC2833& e = events_[(first_ + count_) % kCapacity];
        e.payload[0] = static_cast<uint8_t>(event_code);
        // Volume 10; the end packets add the E bit and a duration of 1600 (200 ms).
        e.payload[1] = step.end_payload ? 0x8A : 0x0A;
        e.payload[2] = step.end_payload ? 0x06 : 0x00;
        e.payload[3] = step.end_payload ? 0x40 : 0x00;
        e.payload_type = payload_type;
        e.marker = step.marker;
        e.advance_sequence = step.advance_sequence;
        e.end_of_event = step.end_of_event;
        e.starts_event = step.starts_event;
        ++count_;
    }
    return true;
}

bool CQueueRFC2833::PopPacket(CEventRFC2833* event) {
    if (count_ == 0) return false;
    *event = events_[first_];
    first_ = (first_ + 1) % kCapacity;
    --count_;
    return true;
}

void CQueueRFC2833::RemoveAll() {
    first_ = 0;
    count_ = 0;
}

namespace kiv {

int32_t TelephoneEventReceiver::OnPacket(const uint8_t* packet, int32_t length) {
    kiv::HeaderRTP header;
    if (!ParseHeaderRTP(packet, length, &header)) return kNoDigit;
    if (header.payload_length < 2) return kNoDigit;
    const uint32_t timestamp = header.timestamp;
    if (end_seen_ && TimestampBefore(timestamp, last_end_timestamp_)) return kNoDigit;
    // A packet of an event older than the one last begun (a late end among
    // them) changes nothing.
    if (begun_ && TimestampBefore(timestamp, begun_timestamp_)) return kNoDigit;
    const uint8_t* payload = packet + header.payload_position;
    const uint32_t duration =
        header.payload_length >= 4 ? static_cast<uint32_t>(payload[2] << 8 | payload[3]) : 0;
    if (payload[1] & 0x80) {
        last_end_timestamp_ = timestamp;
        end_seen_ = true;
        armed_ = true;
        return kNoDigit;
    }
    // A start packet stamped like the last end belongs to the event that
    // ended (reordered or late): it starts no new digit.
    if (end_seen_ && timestamp == last_end_timestamp_) return kNoDigit;
    if (!armed_) {
        if (timestamp == begun_timestamp_) {
            if (duration > begun_duration_) begun_duration_ = duration;
            return kNoDigit;
        }
        // Stamped later with no end between. The same code no further on
        // than the event has lasted is that event going on: a long event's
        // next segment (one full duration later), or a sender that stamps
        // each packet anew. Anything else is a new event whose predecessor's
        // end packets were all lost.
        if (payload[0] == begun_code_ && timestamp - begun_timestamp_ <= begun_duration_) {
            begun_timestamp_ = timestamp;
            begun_duration_ = duration;
            return kNoDigit;
        }
    }
    armed_ = false;
    begun_ = true;
    begun_timestamp_ = timestamp;
    begun_code_ = payload[0];
    begun_duration_ = duration;
    return payload[0] <= 16 ? payload[0] : kNoDigit;
}

void TelephoneEventReceiver::Reset() {
    armed_ = true;
    end_seen_ = false;
    last_end_timestamp_ = 0;
    begun_ = false;
    begun_timestamp_ = 0;
    begun_code_ = 0;
    begun_duration_ = 0;
}

}  // namespace kiv
