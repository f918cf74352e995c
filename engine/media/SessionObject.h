// A media session: the calls whose audio meets (the two legs of a bridged
// call, the members of a room, or a single call that is watched or
// recorded), the settings every member shares (digit detection, recording)
// and the 10 ms step that hands the audio work to the behaviour for the
// current number of calls.
//
// A session is made and deleted on the engine thread; between attach and
// detach only its media thread touches it.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/frame/KivHash.h"
#include "engine/media/SessionBridge.h"
#include "engine/media/SessionPlayWave.h"

class CAudioFrameRx;
class CCallObject;
class CMediaObject;
class CMediaThread;
class CSessionPoolObject;

class CSessionObject : public CSessionPlayWave {
  public:
    explicit CSessionObject(int32_t session_id) : session_id_(session_id) { SetCallList(&calls_); }
    virtual ~CSessionObject() = default;
    CSessionObject(const CSessionObject&) = delete;
    CSessionObject& operator=(const CSessionObject&) = delete;

    // Lists a joining call and gives it the session's settings.
    void AddCall(CCallObject* call);
    // Unlists a leaving call; the caller resets it.
    void RemoveCall(CCallObject* call);
    void SetReportRFC2833(bool flag);
    void SetDetectInband(bool flag);
    // The recorder takes the writer (record tap on for every member); the
    // writer it held before comes back for closing.
    CWaveWrite* RecordStart(CWaveWrite* writer, CRecordWriteThread* thread);
    // Writes out what is gathered, record taps off; the writer comes back.
    CWaveWrite* RecordStop();
    void RecordPause(bool paused) { recorder_.SetPause(paused); }
    // The digit goes out again as telephone events on every other call.
    void RelayDigit(CCallObject* from, int32_t digit);
    void OnCallFrame(CCallObject* call, CAudioFrameRx& frame);
    void OnVideoPacket(CCallObject* call, const uint8_t* packet, int32_t length, int32_t codec);
    // A packet a member sent or received, offered to the RTP fork by the
    // session's size: one call forks both directions; of two, each packet
    // sent is forked as sent by its call and as received by the other;
    // three or more fork nothing.
    void ForkPacket(CCallObject* call, int32_t direction, int32_t codec, const uint8_t* packet,
                    int32_t length);
    // The session's 10 ms step.
    void Step();

    CKivList<CCallObject*>& GetCalls() { return calls_; }
    int32_t GetCallCount() const { return calls_.GetCount(); }
    // The first and second call in joining order (null when absent).
    CCallObject* GetFirstCall() const;
    CCallObject* GetSecondCall() const;
    CRecordSession& GetRecorder() { return recorder_; }
    bool IsRecording() const { return recorder_.IsRecording(); }
    int32_t GetSessionId() const { return session_id_; }
    bool GetReportWasSet() const { return report_was_set_; }
    bool GetInbandWasSet() const { return inband_was_set_; }

  private:
    CSessionObjectOneCall one_call_;
    CSessionObjectTwoCall two_call_;
    CSessionObjectMoreCall more_call_;
    bool report_was_set_ = false;
    bool report_value_ = false;
    bool inband_was_set_ = false;
    bool inband_value_ = false;
    CKivList<CCallObject*> calls_;
    CRecordSession recorder_;
    int32_t session_id_;
};

// The form in which the media core holds a session: with its media thread,
// its nodes in the core's and the thread's session lists, and the serial
// number by which media events name it.
class CSessionPoolObject : public CSessionObject {
  public:
    explicit CSessionPoolObject(int32_t session_id, CMediaObject* core = nullptr,
                                uint32_t serial = 0)
        : CSessionObject(session_id), core_(core), serial_(serial) {}

    // A wave played to the session is done: reported to the engine thread.
    void OnSessionWaveDone(CPlayWave* wave) override;

    CMediaThread* GetMediaThread() const { return media_thread_; }
    void SetMediaThread(CMediaThread* thread) { media_thread_ = thread; }
    uint32_t GetSerial() const { return serial_; }
    // Whether a recording writer may be attached (engine-thread data): only
    // then does closing the session ask its thread for the writer.
    bool MayRecord() const { return may_record_; }
    void SetMayRecord(bool flag) { may_record_ = flag; }

    CKivList<std::unique_ptr<CSessionPoolObject>>::CNode* core_node = nullptr;
    CKivList<CSessionPoolObject*>::CNode* thread_node = nullptr;

  private:
    CMediaThread* media_thread_ = nullptr;
    CMediaObject* core_;
    uint32_t serial_;
    bool may_record_ = false;
};
