// The RTP sender state of one call, shared by voice and telephone events:
// next timestamp, timestamp of the last voice packet, sequence number, SSRC
// and the pending marker of the first voice packet.
//
// One sender serves the call's stream for the call's whole life, whatever
// feeds it (a bridged peer, a room's mix, a wave, tones, telephone events),
// so the SSRC never changes and the sequence number runs on by one.
// Timestamps run on by each payload's samples while packets follow each
// other; the media clock keeps running while nothing is sent, so after a
// pause the timestamp moves to where the clock stands and the packet carries
// the marker of a new talk spurt. The stream is only moved forward, and only
// when the clock has got ahead of it by more than kResyncSamples: a stream
// fed slightly faster than real time (a burst after network jitter) simply
// runs on.
#pragma once

#include <cstdint>

class CAudioPacketTxRTP {
  public:
    // How far (in samples) the clock may run ahead of the stream before the
    // next packet starts a new talk spurt at the clock's position: 200 ms,
    // longer than a media thread's stall on a loaded machine or a relayed
    // peer's network jitter (which the far end's jitter buffer absorbs, and
    // must not hear as a pause), shorter than the pauses that a hold, a
    // wave or a telephone event's hold-off make.
    static constexpr uint32_t kResyncSamples = 1600;
    using Clock = uint32_t (*)();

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
    // state: the timestamp by the payload's samples, the sequence number by
    // one. After a pause the timestamp first moves on to the media clock and
    // the marker is set.
    void BuildVoiceHeader(int32_t codec, int32_t payload_bytes, int32_t payload_type,
                          uint8_t* output);
    // The same for a relayed packet, judged by the clock's reading when its
    // source packet arrived: a media thread that ran late and relays a backlog
    // does not present its own lateness as a pause of the far end.
    void BuildVoiceHeaderAt(uint32_t clock_ms, int32_t codec, int32_t payload_bytes,
                            int32_t payload_type, uint8_t* output);
    // Writes a 16-byte telephone-event packet stamped with the last voice
    // packet's timestamp (the clock's, when the event's first packet starts
    // it after a pause; the event's other packets keep that stamp, also when
    // voice goes out between them); then advances the sequence number when
    // asked, and at the end of an event moves the timestamps on (next voice
    // +2880, next event +960, unless voice sent during the event is already
    // further on) and advances the sequence number.
    void BuildEventPacket(bool marker, bool starts_event, bool end_of_event, bool advance_sequence,
                          const uint8_t payload[4], int32_t payload_type, uint8_t* output,
                          int32_t* output_length);

    uint32_t GetNextTimestamp() const { return next_timestamp_; }
    uint32_t GetLastSentTimestamp() const { return last_sent_timestamp_; }
    uint16_t GetSequence() const { return sequence_; }
    uint32_t GetSSRC() const { return ssrc_; }
    bool IsMarkerPending() const { return marker_pending_; }
    // For tests and restarts at a chosen point.
    void SetSequence(uint16_t sequence) { sequence_ = sequence; }
    void SetNextTimestamp(uint32_t timestamp) {
        next_timestamp_ = timestamp;
        clock_started_ = false;
    }
    // The millisecond clock of the stream (the engine's tick count unless a test sets one).
    void SetClock(Clock clock) { clock_ = clock; }

  private:
    // Moves the stream to the media clock after a pause; true when it moved.
    bool FollowClock() { return FollowClock(clock_()); }
    bool FollowClock(uint32_t now);

    Clock clock_;
    bool clock_started_ = false;
    // The clock reading and the timestamp that correspond.
    uint32_t anchor_ms_ = 0;
    uint32_t anchor_timestamp_ = 0;
    uint32_t next_timestamp_ = 160;
    uint32_t last_sent_timestamp_ = 160;
    // The stamp of the telephone event being sent, from its first packet.
    uint32_t event_timestamp_ = 160;
    uint16_t sequence_ = 1;
    uint32_t ssrc_;
    bool marker_pending_ = true;
};
