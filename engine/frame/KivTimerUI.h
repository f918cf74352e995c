// Periodic timers whose expiries run on the worker thread that started them.
//
// A class derives from CKivTimerUI, calls Start once on its own worker thread,
// arms timers by id and period with SetTimer and receives each expiry as
// OnTimer(id) on that thread. Each armed timer is a timerfd in the owner
// thread's reactor; expiries that pile up while the owner is busy are folded
// into one call, so a busy owner never builds a backlog.
#pragma once

#include <cstdint>
#include <memory>

class CKivTimerSysUI;

class CKivTimerUI {
  public:
    CKivTimerUI();
    virtual ~CKivTimerUI();
    CKivTimerUI(const CKivTimerUI&) = delete;
    CKivTimerUI& operator=(const CKivTimerUI&) = delete;

    virtual void OnTimer(uint32_t /*timer_id*/) {}

    // Binds the service to the calling thread. False when the calling thread is
    // not a worker thread (CKivThreadUI); nothing is left running then.
    bool Start();
    // Arms a periodic timer; an id that is running restarts with the new period.
    // Does nothing while the service is not started.
    void SetTimer(uint32_t timer_id, uint32_t period_ms);
    // Disarms a timer; no expiry of it is delivered after this returns. An id
    // that is not running is ignored.
    void KillTimer(uint32_t timer_id);
    // Disarms every timer and unbinds the service.
    void Stop();

    bool IsStarted() const;

  private:
    std::unique_ptr<CKivTimerSysUI> sys_;
};
