// In-process cost of the chat and notification services: no socket, no
// thread hop.
//  BM_MessageAccepted     one received text MESSAGE from a direct peer,
//                         reported to the host, which accepts it at once
//                         (202 written to the transport).
//  BM_TrackedNotifyAnswered  one tracked NOTIFY built and sent, and its 200
//                         read and reported.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/sip/ChatMsgSIP.h"
#include "engine/sip/KivSIPLayerLib.h"
#include "engine/sip/SIPLayerLibImpl.h"
#include "engine/sip/SIPLayerObject.h"

namespace {

constexpr uint32_t kLoopback = 0x0100007fu;
constexpr uint16_t kPeerPort = 5070;

class KeepLast : public kiv::SipTransport {
  public:
    void SendTo(const void* data, int32_t length, uint32_t, uint16_t) override {
        last.assign(static_cast<const char*>(data), length);
        ++sent;
    }
    std::string last;
    int64_t sent = 0;
};

// The host accepts every text at once.
class AcceptingHost : public CKivSIPLayerLib {
  public:
    void OnChatMessageTextDirect(int32_t msg_id, const char*, const char*, const char*, const char*,
                                 const char*, const char*, int32_t) override {
        if (layer->AcceptChatMessage(msg_id)) ++accepted;
    }
    void OnSendNotifyMsgSuccess(int32_t) override { ++answered; }
    CSIPLayerObject* layer = nullptr;
    int64_t accepted = 0;
    int64_t answered = 0;
};

class ChatBench {
  public:
    ChatBench() : impl_(&host_) {
        layer_ = impl_.Layer();
        host_.layer = layer_;
        layer_->SetSink(&impl_);
        layer_->SetTransport(&transport_);
        layer_->StoreListenSettings("127.0.0.1", "127.0.0.1", 5060, "");
        layer_->Services().chat_messages = std::make_unique<CChatMsgSIP>(*layer_, *layer_);
    }

    void OneMessage() {
        const long n = ++count_;
        std::snprintf(text_, sizeof text_,
                      "MESSAGE sip:carol@127.0.0.1:5060 SIP/2.0\r\n"
                      "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-%ld;rport\r\n"
                      "From: <sip:bob@127.0.0.1:5070>;tag=b%ld\r\n"
                      "To: <sip:carol@127.0.0.1>\r\n"
                      "Call-ID: %ld-chat@127.0.0.1\r\nCSeq: 1 MESSAGE\r\n"
                      "Max-Forwards: 70\r\nContent-Type: text/plain\r\n"
                      "Content-Length: 5\r\n\r\nhello",
                      n, n, n);
        layer_->OnDatagram(text_, kLoopback, kPeerPort);
    }

    void OneNotify() {
        layer_->SendNotifyMsgToURI("<sip:server@127.0.0.1>", "<sip:desk@127.0.0.1:5070>",
                                   "127.0.0.1:5070");
        const std::string& n = transport_.last;
        auto header = [&](const char* name) {
            const std::string key = std::string("\r\n") + name + ": ";
            const size_t at = n.find(key);
            if (at == std::string::npos) return std::string();
            const size_t start = at + key.size();
            return n.substr(start, n.find("\r\n", start) - start);
        };
        std::snprintf(text_, sizeof text_,
                      "SIP/2.0 200 OK\r\nVia: %s\r\nFrom: %s\r\nTo: %s;tag=d1\r\n"
                      "Call-ID: %s\r\nCSeq: %s\r\nContent-Length: 0\r\n\r\n",
                      header("Via").c_str(), header("From").c_str(), header("To").c_str(),
                      header("Call-ID").c_str(), header("CSeq").c_str());
        layer_->OnDatagram(text_, kLoopback, kPeerPort);
    }

    // The two sweeps that forget answered messages.
    void Sweep() {
        layer_->ChatMessages()->OnSweep();
        layer_->ChatMessages()->OnSweep();
    }

    int64_t Accepted() const { return host_.accepted; }
    int64_t Answered() const { return host_.answered; }
    long Count() const { return count_; }

  private:
    AcceptingHost host_;
    CSIPLayerLibImpl impl_;
    CSIPLayerObject* layer_ = nullptr;
    KeepLast transport_;
    char text_[4096] = {};
    long count_ = 0;
};

void BM_MessageAccepted(benchmark::State& state) {
    ChatBench bench;
    for (auto _ : state) {
        bench.OneMessage();
        if (bench.Count() % 50000 == 0) {
            state.PauseTiming();
            bench.Sweep();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (bench.Accepted() != bench.Count()) state.SkipWithError("a message was not accepted");
}
BENCHMARK(BM_MessageAccepted);

void BM_TrackedNotifyAnswered(benchmark::State& state) {
    ChatBench bench;
    int64_t n = 0;
    for (auto _ : state) {
        bench.OneNotify();
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
    if (bench.Answered() != n) state.SkipWithError("a NOTIFY was not answered");
}
BENCHMARK(BM_TrackedNotifyAnswered);

}  // namespace

BENCHMARK_MAIN();
