// The RTP fork of SIP recording.
//
// A recorded call offers each RTP packet it sends and receives (as its
// session decides) to the call linked to it as its recording leg, through
// the engine thread, which knows the link. The recording leg forwards the
// packets to the recording server's two streams: leg 0 carries what the
// recorded call sends, leg 1 what it receives. A packet already in the
// leg's codec goes out unchanged; any other is decoded, gathered into
// frames of the leg's codec and sent re-encoded with the leg's own sequence
// numbers, timestamps and SSRC.
//
// Runs on the media thread of the call (or the engine thread while the call
// belongs to none). Only a recording leg uses the two streams' senders,
// rings and codecs, so they are made when its first stream is set and kept
// while the call lives: every other call goes without them.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/media/AudioCodecList.h"
#include "engine/media/AudioPacketTxRTP.h"
#include "engine/media/RingBuffer.h"
#include "engine/media/codecs/AudioCodecPool.h"

class CCallRecRTP {
  public:
    static constexpr int32_t kLegs = 2;
    static constexpr int32_t kRingBytes = 960;
    // Directions of a forked packet: received and sent by the recorded call.
    static constexpr int32_t kReceived = 0;
    static constexpr int32_t kSent = 1;

    CCallRecRTP();
    virtual ~CCallRecRTP() = default;
    CCallRecRTP(const CCallRecRTP&) = delete;
    CCallRecRTP& operator=(const CCallRecRTP&) = delete;

    // The slots, overridden by the call: a packet of the recorded call to
    // its linked leg, and a packet of stream `leg` (0 or 1) to the recording
    // server.
    virtual void OnForked(int32_t /*direction*/, int32_t /*codec*/, const uint8_t* /*packet*/,
                          int32_t /*length*/) {}
    virtual void OnSendLeg(int32_t /*leg*/, const uint8_t* /*packet*/, int32_t /*length*/,
                           uint32_t /*ip*/, int32_t /*port*/) {}

    void SetForkFlag(bool flag) { fork_ = flag; }
    bool GetForkFlag() const { return fork_; }
    void SetRecordingLeg(bool flag) { recording_leg_ = flag; }
    bool IsRecordingLeg() const { return recording_leg_; }
    bool IsLegStarted() const { return started_; }

    // The recorded call's packet: offered to the linked leg while forking.
    void Fork(int32_t direction, int32_t codec, const uint8_t* packet, int32_t length);
    // A recording leg's destination for one leg index (remote IP in network
    // order); false unless this call is a recording leg.
    bool SetLeg(int32_t leg, uint32_t ip, int32_t port, const CAudioCodecList& codecs);
    // A forked packet on the recording leg: out on leg 1 when the recorded
    // call received it, on leg 0 when it sent it.
    void Feed(int32_t direction, int32_t codec, const uint8_t* packet, int32_t length);
    // No destination any more; codec state and gathered audio dropped.
    void ResetFork();
    void StopLegs() { started_ = false; }

    // The sender of a stream (one that has sent nothing while the streams are not made).
    const CAudioPacketTxRTP& GetLegSender(int32_t leg) const;
    bool HasLegs() const { return legs_ != nullptr; }

  private:
    struct Leg {
        CAudioPacketTxRTP sender;
        CAudioCodecList codecs;
        uint32_t ip = 0;
        int32_t port = -1;
        CRingBuffer ring;
        CAudioCodecPool pool;
    };

    void SendLeg(Leg& leg, int32_t codec, const uint8_t* packet, int32_t length);

    bool fork_ = false;
    bool recording_leg_ = false;
    bool started_ = false;
    std::unique_ptr<Leg[]> legs_;
};
