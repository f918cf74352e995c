// The media core behind CMediaObjectLib: the call pool, the session list,
// the media thread pool, the engine-thread event runnable and the media
// timer, with opening and stopping of the whole media engine.
//
// Media threads report to the engine thread with media events posted through
// CMediaRunnableUI; each names its call by id and generation, and an event
// whose call has been closed meanwhile is dropped on arrival.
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
#include "engine/media/SessionObject.h"

class CMediaObject;
class CMediaObjectLib;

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

class CMediaObject {
  public:
    static constexpr uint32_t kTimerVoiceLost = 102;
    static constexpr int32_t kEventPendingLimit = 40000;

    explicit CMediaObject(CMediaObjectLib* owner);
    ~CMediaObject();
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
    // On the engine thread: one event from the runnable.
    void OnMediaEvent(int32_t id, kiv::MediaCallEvent* event);

    int32_t GetLastError() const { return last_error_; }
    void SetLastError(int32_t code) { last_error_ = code; }
    CMediaCallPool& GetCallPool() { return call_pool_; }
    // The sessions, owned here; removing a node destroys its session.
    CKivList<std::unique_ptr<CSessionPoolObject>>& GetSessions() { return sessions_; }
    CMediaThreadPool& GetThreadPool() { return thread_pool_; }
    const std::string& GetListenIp() const { return listen_ip_; }
    CMediaObjectLib* GetOwner() const { return owner_; }
    CMediaRunnableUI& GetRunnable() { return runnable_; }

  private:
    void PostCallEvent(int32_t id, const CCallObject& call, int32_t digit);
    void FreeSessions();
    void FreePendingEvents();

    int32_t last_error_ = 0;
    CMediaCallPool call_pool_;
    CKivList<std::unique_ptr<CSessionPoolObject>> sessions_;
    CMediaThreadPool thread_pool_;
    std::string listen_ip_;
    CMediaObjectLib* owner_;
    CMediaRunnableUI runnable_;
    CMediaTick tick_;

    // Event records on their way to the engine thread, keyed by their own
    // address. The runnable's message carries the address only: the handler
    // takes the record out of this table, and records the runnable drops unrun
    // (it was detached) are freed by Stop.
    std::mutex events_mu_;
    kiv::OwningHash<kiv::MediaCallEvent*, kiv::MediaCallEvent*, kiv::MediaCallEvent> events_{1024};
};
