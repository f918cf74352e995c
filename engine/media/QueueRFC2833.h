// Telephone events (DTMF digits in RTP): the send queue of one call and the
// receiver that recognises digits in received event packets.
#pragma once

#include <cstdint>

// One queued telephone-event packet: its 4-byte payload as it goes on the
// wire, the payload type and how the sender state moves after it.
struct CEventRFC2833 {
    uint8_t payload[4] = {};
    int32_t payload_type = 101;
    bool advance_sequence = false;
    bool end_of_event = false;
    bool marker = false;
    // The event's first packet: the only one whose stamp may move to the
    // media clock. Its repeats and the rest of the event keep that stamp.
    bool starts_event = false;
};

// First in, first out. One digit is eight packets: three starts with the
// marker bit, two continuations, three end packets with a duration of 200 ms.
// The queue holds kMaxDigits digits; it never allocates.
class CQueueRFC2833 {
  public:
    static constexpr int32_t kPacketsPerDigit = 8;
    static constexpr int32_t kMaxDigits = 32;

    // Appends the eight packets of one event code; false (nothing queued)
    // when the queue is full or the code is no telephone event (0-16).
    bool QueueDigit(int32_t event_code, int32_t payload_type);
    // Takes the oldest packet; false when the queue is empty.
    bool PopPacket(CEventRFC2833* event);
    bool HasPackets() const { return count_ > 0; }
    int32_t GetCount() const { return count_; }
    void RemoveAll();

  private:
    static constexpr int32_t kCapacity = kMaxDigits * kPacketsPerDigit;
    CEventRFC2833 events_[kCapacity];
    int32_t first_ = 0;
    int32_t count_ = 0;
};

namespace kiv {

// Recognises digits in received telephone-event packets. A digit is reported
// once, on the first packet of an event after an end packet (or after the
// start); its other packets, end packets and their retransmissions report
// nothing. A start packet stamped after the event last begun is a new event
// too, even when no end came between (all end packets of the one before may
// be lost; its digit must not cost the next one), unless it has the same code
// and lies no further on than that event has lasted: a long event's next
// segment, or a sender that stamps each packet anew. Packets stamped before
// the last end or before the event last begun (serial-number comparison) are
// stale and ignored, and so are start packets stamped like the last end: they
// belong to the event that ended.
class TelephoneEventReceiver {
  public:
    static constexpr int32_t kNoDigit = -1;

    // The event code (0-16) to report for this packet, or kNoDigit.
    int32_t OnPacket(const uint8_t* packet, int32_t length);
    // Armed again, no end seen, no event begun.
    void Reset();

    bool IsArmed() const { return armed_; }
    uint32_t GetLastEndTimestamp() const { return last_end_timestamp_; }

  private:
    bool armed_ = true;
    bool end_seen_ = false;
    uint32_t last_end_timestamp_ = 0;
    // The event last begun: its timestamp, code and the longest duration
    // its packets gave so far.
    bool begun_ = false;
    uint32_t begun_timestamp_ = 0;
    uint8_t begun_code_ = 0;
    uint32_t begun_duration_ = 0;
};

}  // namespace kiv
