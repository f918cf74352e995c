#include "engine/media/QueueRFC2833.h"

#include "engine/media/PacketRTP.h"
#include "engine/media/SerialNumber.h"

namespace {

struct Step {
    bool end_payload;
    bool marker;
    bool advance_sequence;
    bool end_of_event;
};

constexpr Step kDigitSteps[CQueueRFC2833::kPacketsPerDigit] = {
    {false, true, false, false}, {false, true, false, false}, {false, true, true, false},
    {false, false, true, false}, {false, false, true, false}, {true, false, false, false},
    {true, false, false, false}, {true, false, false, true},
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
    uint32_t timestamp = 0;
    int32_t position = 0;
    int32_t payload_length = 0;
    if (!ParseEventHeaderRTP(packet, length, &timestamp, &position, &payload_length)) {
        return kNoDigit;
    }
    if (payload_length < 2) return kNoDigit;
    if (end_seen_ && TimestampBefore(timestamp, last_end_timestamp_)) return kNoDigit;
    const uint8_t* payload = packet + position;
    if (payload[1] & 0x80) {
        last_end_timestamp_ = timestamp;
        end_seen_ = true;
        armed_ = true;
        return kNoDigit;
    }
    // A start packet stamped like the last end belongs to the event that
    // ended (reordered or late): it starts no new digit.
    if (end_seen_ && timestamp == last_end_timestamp_) return kNoDigit;
    if (!armed_) return kNoDigit;
    armed_ = false;
    return payload[0] <= 16 ? payload[0] : kNoDigit;
}

void TelephoneEventReceiver::Reset() {
    armed_ = true;
    end_seen_ = false;
    last_end_timestamp_ = 0;
}

}  // namespace kiv
