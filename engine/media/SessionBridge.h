// What a media session does with its calls' audio, by its number of calls:
// one call (kept for DTMF detection and recording), two calls (the bridge:
// pass-through, PCM or transcode mode per received frame), three or more
// (the conference mixer). The behaviours keep no state; the session passes
// itself and its calls in. The session's recorder is CRecordSession.
//
// A call whose voice is held off the session by a wave (play modes other
// than 1) still reaches a recording: while the session records, its frames
// are buffered and recorded, but neither bridged nor mixed for the others.
// A recording session records 10 ms every step, silence when no member's
// frame could be read, so the recording keeps real time.
#pragma once

#include <cstdint>

#include "engine/media/RecordCall.h"

class CAudioFrameRx;
class CCallObject;
class CSessionObject;

// Bridge states a call takes on each received frame.
constexpr int32_t kBridgeNone = 0;
constexpr int32_t kBridgePassThrough = 1;
constexpr int32_t kBridgePcm = 2;
constexpr int32_t kBridgeTranscode = 3;
constexpr int32_t kBridgeConference = 4;

class CSessionObjectOneCall {
  public:
    virtual ~CSessionObjectOneCall() = default;
    void OnReceiveFrame(CSessionObject& session, CCallObject& call, CAudioFrameRx& frame);
    void OnTick(CSessionObject& session);
    void OnReceiveVideo(CCallObject& call, const uint8_t* packet, int32_t length);
};

class CSessionObjectTwoCall {
  public:
    virtual ~CSessionObjectTwoCall() = default;
    void OnReceiveFrame(CSessionObject& session, CCallObject& from, CAudioFrameRx& frame);
    void OnTick(CSessionObject& session);
    void OnReceiveVideo(CSessionObject& session, CCallObject& from, const uint8_t* packet,
                        int32_t length, int32_t codec);
};

// The conference mixer: every 10 ms step each member's frame is read and
// summed in 32 bits by voice type (100, 101, 102); a member of type 100
// hears mix A (100 and 101), any other member mix B (all three), less its
// own frame, saturated once at the end. A member whose voice type is none of
// the three is in no sum and hears mix B whole. The recording is mix B.
class CSessionObjectMoreCall {
  public:
    virtual ~CSessionObjectMoreCall() = default;
    void OnReceiveFrame(CSessionObject& session, CCallObject& call, CAudioFrameRx& frame);
    void OnTick(CSessionObject& session);
};
