// The jitter buffer of one call: decoded packets ordered by RTP timestamp,
// read out in 10 ms frames.
//
// Nothing is played until the target depth is buffered (160 ms at first). A
// lost or late packet is concealed by playing the previous one again, at most
// five plays in all. Every 100 delivered packets the target moves up by 20 ms
// after repeated underruns, or down (dropping surplus audio) when the buffer
// runs steadily full; it stays within 40..400 ms.
//
// The list holds at most kMaxListed packets: under a flood the oldest audio
// gives way, so memory stays bounded even when nobody reads. A packet of more
// than CPacketPCM::kMaxBytes of PCM is stored as consecutive pieces. Used by
// the media thread that owns the call only.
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
    // Packets or pieces given up because the list was full.
    int64_t GetFloodDrops() const { return flood_drops_; }

  private:
    void AddPiece(int32_t sequence, int32_t codec, uint32_t timestamp, const uint8_t* pcm,
                  int32_t length);
    CPacketPCM* TakeNext();
    void DropLast();
    void Adapt();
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
};
