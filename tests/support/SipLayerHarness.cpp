#include "SipLayerHarness.h"

#include <stdexcept>

#include "UdpPeer.h"

namespace kiv::test {

// The engine thread of the harness: runs the functions it is sent.
class SipLayerHarness::EngineThread : public CKivThreadUI {
  public:
    static constexpr uint32_t kStackBytes = 32000000;
    ~EngineThread() override { Stop(); }
    void OnThreadMessage(int32_t, void* first, void*) override {
        (*static_cast<std::function<void()>*>(first))();
    }
};

SipLayerHarness::SipLayerHarness() : SipLayerHarness(Options{}) {}

SipLayerHarness::SipLayerHarness(Options options) : options_(std::move(options)) {}

SipLayerHarness::~SipLayerHarness() {
    Stop();
}

void SipLayerHarness::RunVoid(std::function<void()> fn) {
    if (!thread_) throw std::logic_error("harness not started");
    std::function<void()> guarded = [&] {
        try {
            fn();
        } catch (...) {
        }
    };
    // In order behind what was posted before (received datagrams, timers), so
    // a run is also a barrier for the engine thread's earlier work.
    thread_->SendMsgInOrder(0, &guarded, nullptr);
}

bool SipLayerHarness::Start() {
    Stop();
    thread_ = std::make_unique<EngineThread>();
    if (!thread_->Start(EngineThread::kStackBytes)) {
        thread_.reset();
        return false;
    }
    bool ok = false;
    RunVoid([&] {
        sink_ = std::make_unique<ScriptedSipSink>();
        CSIPLayerObject& layer = *sink_->GetLayerObject();
        layer.SetManualTick(options_.manual_tick);
        if (options_.prepare) options_.prepare(layer);
        ok = sink_->Initialize(options_.realm.c_str(), options_.listen_ip.c_str(), options_.port,
                               options_.rtp_ip.c_str(), kEngineRtpPorts);
        start_error_ = ok ? 0 : sink_->GetErrorCode();
        if (ok) {
            port_ = layer.Socket().GetLocalPort();
            sink_->DiagnosticLogSIP(options_.inbound_log, options_.outbound_log);
        }
    });
    if (!ok) Stop();
    return ok;
}

void SipLayerHarness::Stop() {
    if (!thread_) return;
    RunVoid([&] {
        if (sink_) sink_->UnInitialize();
        sink_.reset();
    });
    thread_->Stop();
    thread_.reset();
    port_ = 0;
}

void SipLayerHarness::Tick(uint32_t timer_id, int times) {
    RunVoid([&] {
        for (int i = 0; i < times; ++i) sink_->GetLayerObject()->OnLayerTimer(timer_id);
    });
}

}  // namespace kiv::test
