// The media core behind CMediaObjectLib: the call pool, the session list,
// the media thread pool, the loaded waves, the engine-thread event runnable
// and the media timer, with opening and stopping of the whole media engine.
//
// Media threads report to the engine thread with media events posted through
// CMediaRunnableUI; each names its call by id and generation and its wave or
// session by serial, and an event whose object is gone meanwhile is dropped
// on arrival (wave use counts go by the wave alone: a call that is closed
// still lets go of its waves).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/frame/KivHash.h"
#include "engine/frame/KivThreadUI.h"
#include "engine/frame/KivTimerUI.h"
#include "engine/frame/OwningHash.h"
#include "engine/media/CallPoolObject.h"
#include "engine/media/MediaCommands.h"
#include "engine/media/MediaThread.h"
#include "engine/media/PlayWaveFile.h"
#include "engine/media/RecordWriteThread.h"
#include "engine/media/SessionObject.h"

class CMediaObject;
class CMediaObjectLib;
class CPlayWave;

class CMediaRunnableUI : public CKivRunnableUI {
  public:
    explicit CMediaRunnableUI(CMediaObject* core) : core_(core) {}
    ~CMediaRunnableUI() override { Detach(); }
    void OnRunnable(int32_t id, void* data, int64_t value) override;

  private:
    CMediaObject* core_;
};

class CMediaTick : public CKivTimerUI {
  public:
    explicit CMediaTick(CMediaObject* core) : core_(core) {}
    ~CMediaTick() override { Stop(); }
    void OnTimer(uint32_t timer_id) override;

  private:
    CMediaObject* core_;
};

class CMediaObject : public kiv::RecordedPcmSink {
  public:
    static constexpr uint32_t kTimerVoiceLost = 102;
    static constexpr int32_t kEventPendingLimit = 40000;

    explicit CMediaObject(CMediaObjectLib* owner);
    ~CMediaObject() override;
    CMediaObject(const CMediaObject&) = delete;
    CMediaObject& operator=(const CMediaObject&) = delete;

    // On the engine thread: RTP listen IP and start port (-1: random ports).
    bool Open(int32_t thread_count, const std::string& listen_ip, int32_t start_port);
    // Stops the media threads, the event runnable and the timer, then deletes
    // every call and session. A later Open starts again.
    void Stop();

    // The media timer's expiry, on the engine thread.
    void SetEventTimer(uint32_t timer_id);
    // Arms the RTP-loss check with its period, or stops it.
    void SetVoiceLostTimer(bool enable, uint32_t period_ms);

    // From a media thread: the events of a call.
    void PostDigitDetected(const CCallObject& call, int32_t digit);
    void PostVoiceLost(const CCallObject& call);
    void PostRelayDigit(const CCallObject& call, int32_t digit);
    void PostDetectedAMD(const CCallObject& call, bool is_human);
    // From a media thread: a player took up (108) or let go of (109) a wave.
    void PostWaveEvent(int32_t id, const CPlayWave& wave);
    // From a media thread: a non-looping wave ended on the session or the
    // call. The stop that goes with it runs at the end of the thread's step.
    void PostPlayWaveDone(const CPlayWave& wave, CSessionPoolObject* session, CCallObject* call);

    // From a media thread: a packet of a recorded call for its recording leg.
    void PostForkedRTP(const CCallObject& call, int32_t direction, int32_t codec,
                       const uint8_t* packet, int32_t length);
    // From the record writer thread: a block of a recording without a file.
    void PostRecordedPCM(int32_t session_id, int32_t call_id, std::unique_ptr<uint8_t[]> pcm,
                         int32_t length) override;

    // On the engine thread: a new session in the session list, and its removal.
    CSessionPoolObject* AddSession(int32_t session_id);
    void RemoveSession(CSessionPoolObject* session);
    // Takes the session out of the list and hands it over: events naming it
    // find nothing from here on.
    std::unique_ptr<CSessionPoolObject> TakeSession(CSessionPoolObject* session);
    // Loads a wave and registers it on every media thread; null with the
    // load's error as the last error.
    CPlayWaveFile* LoadWave(const std::string& file_name, const uint8_t* pcm, int32_t length);
    // Marks the wave for unloading; it goes once no player holds it.
    void UnLoadWave(CPlayWaveFile* wave);
    // On the engine thread: one event from the runnable.
    void OnMediaEvent(int32_t id, kiv::MediaCallEvent* event);

    int32_t GetLastError() const { return last_error_; }
    void SetLastError(int32_t code) { last_error_ = code; }
    CMediaCallPool& GetCallPool() { return call_pool_; }
    // The sessions, owned here; removing a node destroys its session.
    CKivList<std::unique_ptr<CSessionPoolObject>>& GetSessions() { return sessions_; }
    CMediaThreadPool& GetThreadPool() { return thread_pool_; }
    CPlayWaveFilePool& GetWaveFiles() { return wave_files_; }
    CRecordWriteThread& GetRecordWriter() { return record_writer_; }
    const std::string& GetListenIp() const { return listen_ip_; }
    CMediaObjectLib* GetOwner() const { return owner_; }
    CMediaRunnableUI& GetRunnable() { return runnable_; }

  private:
    void PostCallEvent(int32_t id, const CCallObject& call, int32_t digit);
    void PostEvent(int32_t id, std::unique_ptr<kiv::MediaCallEvent> record);
    void OnWaveEvent(int32_t id, const kiv::MediaCallEvent& event);
    // A forked packet to the recorded call's linked leg (command 128 on the
    // leg's media thread, or fed at once).
    void FeedLinkedLeg(CCallPoolObject* call, kiv::MediaCallEvent& event);
    // One player less; an unloaded wave that no player holds goes.
    void OnWaveReleased(CPlayWaveFile* wave);
    // Unregisters the wave on every media thread, then frees it.
    void FreeWave(CPlayWaveFile* wave);
    void FreeSessions();
    void FreePendingEvents();

    int32_t last_error_ = 0;
    CMediaCallPool call_pool_;
    CKivList<std::unique_ptr<CSessionPoolObject>> sessions_;
    CMediaThreadPool thread_pool_;
    CPlayWaveFilePool wave_files_;
    CRecordWriteThread record_writer_;
    // The sessions by serial, for the events that name one.
    CKivHash<uint32_t, uint32_t, CSessionPoolObject*> sessions_by_serial_{1024};
    uint32_t next_session_serial_ = 0;
    std::string listen_ip_;
    CMediaObjectLib* owner_;
    CMediaRunnableUI runnable_;
    CMediaTick tick_;
    // The RTP-loss check's period, re-armed from each expiry (engine thread).
    bool voice_lost_armed_ = false;
    uint32_t voice_lost_period_ms_ = 0;

    // Event records on their way to the engine thread, keyed by their own
    // address. The runnable's message carries the address only: the handler
    // takes the record out of this table, and records the runnable drops unrun
    // (it was detached) are freed by Stop.
    std::mutex events_mu_;
    kiv::OwningHash<kiv::MediaCallEvent*, kiv::MediaCallEvent*, kiv::MediaCallEvent> events_{1024};
};
