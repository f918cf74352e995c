// The SIP layer's periodic timers and the host's own tick timers.
//
// CSIPLayerTick owns the layer's six timers; each expiry goes to its handler,
// the layer's timer dispatch, which runs the services in a fixed order.
// CNerlowTickWnd carries the host's tick timers (StartNerlowTick); its handler
// raises each expiry as the event OnNerlowTick. Both run their expiries on
// the engine thread. Neither knows the layer: the owner gives the handler.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "engine/frame/KivTimerUI.h"

namespace kiv {

// What runs when a timer expires, given the timer's id.
using SipTimerHandler = std::function<void(uint32_t timer_id)>;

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
    explicit CSIPLayerTick(kiv::SipTimerHandler on_timer) : on_timer_(std::move(on_timer)) {}
    ~CSIPLayerTick() override { Stop(); }

    // Binds to the calling thread and arms the six timers. With manual set the
    // timers stay unarmed and the owner drives the dispatch itself (tests).
    bool Start(bool manual);
    void OnTimer(uint32_t timer_id) override;

  private:
    kiv::SipTimerHandler on_timer_;
};

class CNerlowTickWnd : public CKivTimerUI {
  public:
    explicit CNerlowTickWnd(kiv::SipTimerHandler on_tick) : on_tick_(std::move(on_tick)) {}
    ~CNerlowTickWnd() override { Stop(); }
    void OnTimer(uint32_t timer_id) override;

  private:
    kiv::SipTimerHandler on_tick_;
};
