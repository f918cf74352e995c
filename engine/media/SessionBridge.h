// What a media session does with its calls' audio, by its number of calls:
// one call (kept for DTMF detection and recording), two calls (the bridge:
// pass-through, PCM or transcode mode per received frame), three or more
// (the conference mixer). The behaviours keep no state; the session passes
// itself and its calls in. CRecordSession is the session's recorder.
#pragma once

#include <cstdint>

class CAudioFrameRx;
class CCallObject;
class CSessionObject;
class CWaveWrite;

// Bridge states a call takes on each received frame.
constexpr int32_t kBridgeNone = 0;
constexpr int32_t kBridgePassThrough = 1;
constexpr int32_t kBridgePcm = 2;
constexpr int32_t kBridgeTranscode = 3;
constexpr int32_t kBridgeConference = 4;

// The session's recorder, which hands recording to a record writer. No
// writer is ever set, so the session never records and the write operations
// have nothing to do.
class CRecordSession {
  public:
    CRecordSession() = default;
    virtual ~CRecordSession() = default;
    CRecordSession(const CRecordSession&) = delete;
    CRecordSession& operator=(const CRecordSession&) = delete;

    bool IsRecording() const { return writer_ != nullptr && !paused_; }
    bool HasWriter() const { return writer_ != nullptr; }
    void WriteFrame(const uint8_t* /*block*/) {}
    void WriteMixed(const uint8_t* /*first*/, const uint8_t* /*second*/) {}

  private:
    CWaveWrite* writer_ = nullptr;
    bool paused_ = false;
};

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

// A session of three or more calls mixes nothing: it carries no audio
// between them.
class CSessionObjectMoreCall {
  public:
    virtual ~CSessionObjectMoreCall() = default;
    void OnReceiveFrame(CSessionObject& /*session*/, CCallObject& /*call*/,
                        CAudioFrameRx& /*frame*/) {}
    void OnTick(CSessionObject& /*session*/) {}
};
