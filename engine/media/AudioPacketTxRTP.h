// The RTP sender state of one call, shared by voice and telephone events:
// next timestamp, timestamp of the last voice packet, sequence number, SSRC
// and the pending marker of the first voice packet.
#pragma once

#include <cstdint>

class CAudioPacketTxRTP {
  public:
    // The SSRC is drawn from the kernel's random source.
    CAudioPacketTxRTP();
    explicit CAudioPacketTxRTP(uint32_t ssrc);

    // Duration in whole ms of a payload: (µs per unit x bytes / bytes per unit) / 1000.
    static int32_t PayloadMs(int32_t unit_bytes, int32_t unit_micros, int32_t payload_bytes);
    // RTP clock ticks (samples) a payload of the codec covers: its decoded
    // sample count, or 8 per whole ms of its duration when it is no whole
    // number of frames.
    static uint32_t PayloadSamples(int32_t codec, int32_t payload_bytes);

    // Writes the 12-byte header of the next voice packet and advances the
    // state: the timestamp by the payload's samples, the sequence number by one.
    void BuildVoiceHeader(int32_t codec, int32_t payload_bytes, int32_t payload_type,
                          uint8_t* output);
    // Writes a 16-byte telephone-event packet stamped with the last voice
    // packet's timestamp; then advances the sequence number when asked, and at
    // the end of an event moves the timestamps on (next voice +2880, next
    // event +960) and advances the sequence number.
    void BuildEventPacket(bool marker, bool end_of_event, bool advance_sequence,
                          const uint8_t payload[4], int32_t payload_type, uint8_t* output,
                          int32_t* output_length);

    uint32_t GetNextTimestamp() const { return next_timestamp_; }
    uint32_t GetLastSentTimestamp() const { return last_sent_timestamp_; }
    uint16_t GetSequence() const { return sequence_; }
    uint32_t GetSSRC() const { return ssrc_; }
    bool IsMarkerPending() const { return marker_pending_; }
    // For tests and restarts at a chosen point.
    void SetSequence(uint16_t sequence) { sequence_ = sequence; }
    void SetNextTimestamp(uint32_t timestamp) { next_timestamp_ = timestamp; }

  private:
    uint32_t next_timestamp_ = 160;
    uint32_t last_sent_timestamp_ = 160;
    uint16_t sequence_ = 1;
    uint32_t ssrc_;
    bool marker_pending_ = true;
};
