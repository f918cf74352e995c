// The SIP layer's periodic timers and the host's own tick timers.
//
// CSIPLayerTick owns the layer's six timers; each expiry goes to the layer's
// timer dispatch, which runs the services in a fixed order. CNerlowTickWnd
// carries the host's tick timers (StartNerlowTick); each expiry is raised as
// the event OnNerlowTick. Both run their expiries on the engine thread.
#pragma once

#include <cstdint>

#include "engine/frame/KivTimerUI.h"

class CSIPLayerObject;

namespace kiv {

// The layer's timers and their periods.
enum SipTimer : uint32_t {
    kTimer2s = 201,    // retransmissions and the services' 2-s steps
    kTimer60s = 202,   // registrar, INFO digit and chat sweeps
    kTimer10s = 203,   // line keep-alives, expiry of registrations
    kTimer30s = 204,   // presence subscriptions
    kTimer20s = 205,   // removal of ended calls
    kTimer240s = 206,  // sweep of inactive calls
};

}  // namespace kiv

class CSIPLayerTick : public CKivTimerUI {
  public:
    explicit CSIPLayerTick(CSIPLayerObject* layer) : layer_(layer) {}
    ~CSIPLayerTick() override { Stop(); }

    // Binds to the calling thread and arms the six timers. With manual set the
    // timers stay unarmed and the owner drives the dispatch itself (tests).
    bool Start(bool manual);
    void OnTimer(uint32_t timer_id) override;

  private:
    CSIPLayerObject* layer_;
};

class CNerlowTickWnd : public CKivTimerUI {
  public:
    explicit CNerlowTickWnd(CSIPLayerObject* layer) : layer_(layer) {}
    ~CNerlowTickWnd() override { Stop(); }
    void OnTimer(uint32_t timer_id) override;

  private:
    CSIPLayerObject* layer_;
};
