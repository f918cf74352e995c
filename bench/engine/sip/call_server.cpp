// The SIP layer on its engine thread, listening on 127.0.0.1, as a
// back-to-back bridge for call-rate tests from other processes: every
// incoming call is dialled on at once to the answerer's URI (DialCallToURI),
// its 180 is passed back to the caller, the caller is answered when the
// answerer answers, and a hang-up or failure on one leg closes the other.
// Prints "port N" once it listens; stops on SIGINT or SIGTERM, then prints
// what the host saw.
//   sip_call_server PORT ANSWERER_URI [media|signalling]
// media (the default) keeps the layer's own media engine, so every leg gets
// its RTP ports; signalling puts a media bridge in its place that opens
// nothing, so the figure is the signalling's alone.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "bench/engine/sip/BenchEngine.h"
#include "engine/frame/KivThreadUI.h"
#include "engine/sip/KivSIPLayerLib.h"
#include "engine/sip/SIPLayerObject.h"

namespace {

using kiv::bench::EngineThread;

// Media that always works and opens nothing.
class SignallingOnlyMedia : public kiv::SipMediaBridge {
  public:
    int32_t Start(int32_t, const char*, int32_t) override { return 0; }
    void Stop() override {}
    void ReleaseCallMedia(int32_t) override {}
    void SuspendMediaChecks(int32_t) override {}
    void ResumeMediaChecks(int32_t) override {}
    int32_t GetErrorCode() const override { return 0; }
    bool CreateCallMedia(int32_t) override { return true; }
    bool OpenCallPorts(int32_t call_id, bool, int32_t* audio, int32_t* video) override {
        *audio = 20000 + 2 * (call_id % 10000);
        *video = -1;
        return true;
    }
};

// The host: each call id maps to the other leg of its bridge.
class Bridge : public CKivSIPLayerLib {
  public:
    explicit Bridge(std::string answerer) : answerer_(std::move(answerer)) {}

    // The callers are one trunk: the load comes from one address.
    bool IsDirectProxyAddress(const char*, int32_t) override { return true; }
    void OnIncomingCallDirect(int32_t call_id, const char*, const char*, const char*, const char*,
                              const char*, const char*, const char*, int32_t) override {
        ++incoming;
        const int32_t far = DialCallToURI("<sip:bridge@127.0.0.1>", answerer_.c_str(),
                                          answerer_.c_str(), "", "", "", "", 30);
        if (far < 0) {
            ++dial_failed;
            SendCallStatusResponse(call_id, 503, "Service Unavailable", "", nullptr, "");
            return;
        }
        other_[call_id] = far;
        other_[far] = call_id;
    }
    void OnCallConnecting(int32_t call_id, int32_t status, const char* reason) override {
        const int32_t caller = Other(call_id);
        if (caller >= 0 && status > 100)
            SendCallStatusResponse(caller, status, reason, "", nullptr, "");
    }
    void OnCallConnected(int32_t call_id) override {
        const int32_t caller = Other(call_id);
        if (caller >= 0) AcceptCall(caller, "", "", "", "", 30);
    }
    void OnIncomingCallConnected(int32_t) override { ++bridged; }
    void OnCallHangup(int32_t call_id) override {
        ++hangups;
        CloseBoth(call_id);
    }
    void OnCallFailed(int32_t call_id, int32_t, const char*) override {
        ++failed;
        CloseBoth(call_id);
    }
    void OnCallCancelled(int32_t call_id) override { CloseBoth(call_id); }
    void OnCallTimeout(int32_t call_id) override { CloseBoth(call_id); }
    void OnIncomingCallTimeout(int32_t call_id) override { CloseBoth(call_id); }
    void OnCallEnded(int32_t call_id, int32_t) override { other_.erase(call_id); }

    long incoming = 0;
    long bridged = 0;
    long hangups = 0;
    long failed = 0;
    long dial_failed = 0;

  private:
    int32_t Other(int32_t call_id) const {
        const auto it = other_.find(call_id);
        return it == other_.end() ? -1 : it->second;
    }
    // Closes the call and the other leg of its bridge, once each.
    void CloseBoth(int32_t call_id) {
        const int32_t other = Other(call_id);
        other_.erase(call_id);
        CloseCall(call_id);
        if (other >= 0) {
            other_.erase(other);
            CloseCall(other);
        }
    }

    std::string answerer_;
    std::unordered_map<int32_t, int32_t> other_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PORT ANSWERER_URI [media|signalling]\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string answerer = argv[2];
    const bool media = !(argc > 3 && std::strcmp(argv[3], "signalling") == 0);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the engine's threads inherit the mask

    EngineThread engine;
    if (!engine.Start(32000000)) return 1;
    Bridge* layer = nullptr;
    bool ok = false;
    int bound = 0;
    engine.Run([&] {
        layer = new Bridge(answerer);
        if (!media)
            layer->GetLayerObject()->Services().media = std::make_unique<SignallingOnlyMedia>();
        ok = layer->Initialize("127.0.0.1", "127.0.0.1", port, "", 0);
        if (!ok) return;
        bound = layer->GetLayerObject()->Socket().GetLocalPort();
    });
    if (!ok) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("port %d\n", bound);
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stop, &signal);
    engine.Run([&] {
        std::printf("incoming %ld bridged %ld hangups %ld failed %ld dial_failed %ld\n",
                    layer->incoming, layer->bridged, layer->hangups, layer->failed,
                    layer->dial_failed);
        layer->UnInitialize();
        delete layer;
    });
    return 0;
}
