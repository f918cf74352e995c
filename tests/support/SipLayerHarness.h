// Runs the SIP layer for tests: an engine thread of its own (with the engine
// thread's stack), a scripted event sink, the layer initialised on a free
// port of 127.0.0.1, and the layer's periodic timers driven by hand (Tick)
// instead of by the clock, so that schedules of seconds or minutes are tested
// without waiting. Everything that touches the layer runs on the engine
// thread through Run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "ScriptedSipSink.h"
#include "engine/frame/KivThreadUI.h"
#include "engine/sip/SIPLayerObject.h"

namespace kiv::test {

class SipLayerHarness {
  public:
    struct Options {
        std::string realm = "127.0.0.1";
        std::string listen_ip = "127.0.0.1";
        std::string rtp_ip;
        int32_t port = 0;  // 0: a free port
        bool manual_tick = true;
        bool inbound_log = false;
        bool outbound_log = false;
        // Runs on the engine thread before Initialize: install test services here.
        std::function<void(CSIPLayerObject&)> prepare;
    };

    SipLayerHarness();
    explicit SipLayerHarness(Options options);
    ~SipLayerHarness();
    SipLayerHarness(const SipLayerHarness&) = delete;
    SipLayerHarness& operator=(const SipLayerHarness&) = delete;

    // Starts the engine thread and initialises the layer; false on failure.
    bool Start();
    // Uninitialises and destroys the layer, then stops the engine thread.
    void Stop();

    uint16_t Port() const { return port_; }
    // The layer's error code when Start failed.
    int32_t StartError() const { return start_error_; }
    ScriptedSipSink& Sink() { return *sink_; }
    CSIPLayerObject& Layer() { return *sink_->GetLayerObject(); }

    // Runs fn on the engine thread, behind what was posted to it before, and
    // returns its result.
    template <class F>
    auto Run(F&& fn) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            RunVoid(std::function<void()>(std::forward<F>(fn)));
        } else {
            R result{};
            RunVoid([&] { result = fn(); });
            return result;
        }
    }

    // Returns once the engine thread has finished what it was running and
    // what was posted to it before. The layer logs a message just after
    // sending it: a peer may have it (and have ended) before it is in the
    // sink's log, and after Sync it is.
    void Sync() {
        RunVoid([] {});
    }

    // Fires the layer's timer (201 to 206) by hand, times over, on the engine thread.
    void Tick(uint32_t timer_id, int times = 1);

  private:
    class EngineThread;
    void RunVoid(std::function<void()> fn);

    Options options_;
    std::unique_ptr<EngineThread> thread_;
    std::unique_ptr<ScriptedSipSink> sink_;
    uint16_t port_ = 0;
    int32_t start_error_ = 0;
};

}  // namespace kiv::test
