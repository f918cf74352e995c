// The jitter buffer of one call: decoded packets ordered by RTP timestamp,
// read out in 10 ms frames.
//
// Nothing is played until the target depth is buffered (160 ms at first). A
// packet that never came is concealed by playing the previous one again, at
// most five plays in all (the call conceals a lost packet with the codec's
// own concealment before that, when the next one arrives in time). Every
// 100 delivered packets the target moves up by 20 ms after repeated
// underruns, or down when the buffer runs steadily full; it stays within
// 40..400 ms.
//
// Surplus audio above the target leaves only where nobody hears it: a quiet
// packet (silence or low comfort noise, RMS at most kQuietLevel) about to be
// played may be skipped, up to 60 ms per adaptation period. Speech that
// arrived in time is always played, however far the target went down;
// only a buffer beyond its 400 ms bound drops the oldest audio whatever it
// holds, which keeps its depth bounded under real jitter.
//
// The list holds at most kMaxListed packets: under a flood the oldest audio
// gives way, so memory stays bounded even when nobody reads. A packet of more
// than CPacketPCM::kMaxBytes of PCM is stored as consecutive pieces. The
// packets' store is made when the first packet comes, with room for the
// target depth in packets of that length and a little more; a burst beyond
// it doubles the store (up to kMaxListed packets and the one playing), a
// longer packet widens it, and Reset gives it back. A stream whose audio
// never comes here (a bridge relaying payloads) holds no store. Used by the
// media thread that owns the call only.
#pragma once

#include <cstdint>

#include "engine/media/PacketListPCM.h"

class CJitterBufferRTP {
  public:
    static constexpr int32_t kInitialTarget = 2560;
    static constexpr int32_t kMinTarget = 640;
    static constexpr int32_t kMaxTarget = 6400;
    static constexpr int32_t kMaxListed = 64;
    static constexpr int32_t kMaxPlays = 5;
    static constexpr int32_t kFrameBytes = 160;
    // Surplus bytes that may be skipped in quiet packets per adaptation period.
    static constexpr int32_t kTrimBytes = 960;
    // RMS of a quiet packet: about -50 dB below full scale.
    static constexpr int32_t kQuietLevel = 100;
    // Records the first store holds beyond the target depth: the packet
    // playing and one arriving ahead of its turn.
    static constexpr int32_t kSpareRecords = 2;

    CJitterBufferRTP();
    CJitterBufferRTP(const CJitterBufferRTP&) = delete;
    CJitterBufferRTP& operator=(const CJitterBufferRTP&) = delete;

    void AddPacket(int32_t sequence, int32_t codec, uint32_t timestamp, const uint8_t* pcm,
                   int32_t length);
    // The next packet to play (a repeat of the last one when concealing), or
    // null. The packet stays the buffer's and is valid until the next call.
    const CPacketPCM* GetPacket();
    // Copies length bytes of PCM in order. True when at least one byte was
    // copied; whatever could not be filled is set to silence.
    bool Read(uint8_t* output, int32_t length);
    // Read of one 10 ms frame (160 bytes).
    bool ReadFrame(uint8_t* output) { return Read(output, kFrameBytes); }
    void Reset();

    // (b - a) in ms, with b ahead of a positive, across the 2^32 wrap too.
    static int32_t TimestampDiffMs(uint32_t a, uint32_t b);

    int32_t GetTarget() const { return target_; }
    int32_t GetBuffered() const { return buffered_; }
    int32_t GetUnderruns() const { return underruns_; }
    int32_t GetPlayCount() const { return play_count_; }
    int32_t GetPacketCounter() const { return packet_counter_; }
    int32_t GetListedCount() const { return list_.GetCount(); }
    bool IsFilling() const { return filling_; }
    // The packets' store: its records, and their bytes.
    int32_t GetStoreRecords() const { return list_.GetStoreRecords(); }
    int64_t GetStoreBytes() const { return list_.GetStoreBytes(); }
    // Packets or pieces given up because the list was full.
    int64_t GetFloodDrops() const { return flood_drops_; }
    // Packets skipped to shrink the buffer: quiet ones, and any beyond the bound.
    int64_t GetQuietTrims() const { return quiet_trims_; }
    int64_t GetBoundTrims() const { return bound_trims_; }

    // True when the PCM's RMS is at most kQuietLevel.
    static bool IsQuiet(const uint8_t* pcm, int32_t length);

  private:
    void AddPiece(int32_t sequence, int32_t codec, uint32_t timestamp, const uint8_t* pcm,
                  int32_t length);
    CPacketPCM* TakeNext();
    void DropLast();
    void Adapt();
    // Skips quiet packets at the head of playout while the buffer is above target.
    void TrimQuiet();
    const CPacketPCM* Deliver(const CPacketPCM* packet);

    CPacketListPCM list_;
    // The last packet taken from the list; the block being read out is always this one.
    CPacketPCM* last_ = nullptr;
    int32_t current_length_ = 0;
    int32_t current_position_ = 0;
    int32_t buffered_ = 0;
    int32_t target_ = kInitialTarget;
    int32_t last_frame_ms_ = 0;
    int32_t play_count_ = 0;
    bool filling_ = true;
    int32_t underruns_ = 0;
    int32_t packet_counter_ = 0;
    int64_t flood_drops_ = 0;
    int32_t trim_budget_ = 0;
    int64_t quiet_trims_ = 0;
    int64_t bound_trims_ = 0;
};
