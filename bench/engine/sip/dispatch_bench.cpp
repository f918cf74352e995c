// In-process cost of one datagram: parse, dispatch and the answer built and
// handed to a transport that drops it. No socket, no thread hop.
//  BM_OptionsAnswered       one OPTIONS answered 200
//  BM_ParseOnly             one OPTIONS parsed
//  BM_RegisterWithDigest    one registration of one of 10,000 accounts with
//                           a new Call-ID: REGISTER and 401, REGISTER
//                           with credentials and 200 once the host
//                           accepts (Arg 0: AcceptRegister; 1:
//                           AuthRegister, the credentials checked as
//                           well). The phone's side (formatting the two
//                           requests, reading the nonce, its digest) is
//                           inside the figure.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/sip/Digest.h"
#include "engine/sip/KivSIPLayerLib.h"
#include "engine/sip/SIPLayerLibImpl.h"
#include "engine/sip/SIPLayerObject.h"
#include "engine/sip/SIPMessage.h"

namespace {

class DropTransport : public kiv::SipTransport {
  public:
    void SendTo(const void*, int32_t length, uint32_t, uint16_t) override { bytes += length; }
    int64_t bytes = 0;
};

const char* kOptions =
    "OPTIONS sip:service@127.0.0.1:5060 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-bench;rport\r\n"
    "From: sipp <sip:sipp@127.0.0.1:5070>;tag=1\r\n"
    "To: <sip:service@127.0.0.1:5060>\r\n"
    "Call-ID: bench-1@127.0.0.1\r\n"
    "CSeq: 1 OPTIONS\r\n"
    "Contact: <sip:sipp@127.0.0.1:5070>\r\n"
    "Max-Forwards: 70\r\n"
    "Content-Length: 0\r\n\r\n";

void BM_OptionsAnswered(benchmark::State& state) {
    CKivSIPLayerLib events;
    CSIPLayerLibImpl impl(&events);
    DropTransport transport;
    CSIPLayerObject* layer = impl.Layer();
    layer->SetSink(&impl);
    layer->SetTransport(&transport);
    layer->StoreListenSettings("127.0.0.1", "127.0.0.1", 5060, "");
    for (auto _ : state) layer->OnDatagram(kOptions, 0x0100007fu, 5070);
    state.SetItemsProcessed(state.iterations());
    if (transport.bytes == 0) state.SkipWithError("nothing was answered");
}
BENCHMARK(BM_OptionsAnswered);

void BM_ParseOnly(benchmark::State& state) {
    for (auto _ : state) {
        kiv::SipArena arena;
        CSIPMessage m;
        benchmark::DoNotOptimize(m.Parse(kOptions, arena));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseOnly);

// Keeps the nonce of the last 401 and counts the 200s.
class RegisterTransport : public kiv::SipTransport {
  public:
    void SendTo(const void* data, int32_t length, uint32_t, uint16_t) override {
        const char* text = static_cast<const char*>(data);
        if (length > 12 && std::strncmp(text, "SIP/2.0 401 ", 12) == 0) {
            const char* at = std::strstr(text, "nonce=\"");
            nonce[0] = '\0';
            if (!at) return;
            at += 7;
            size_t n = 0;
            while (at[n] && at[n] != '"' && n + 1 < sizeof nonce) ++n;
            std::memcpy(nonce, at, n);
            nonce[n] = '\0';
        } else if (length > 12 && std::strncmp(text, "SIP/2.0 200 ", 12) == 0) {
            ++accepted;
        }
    }
    char nonce[128] = {};
    int64_t accepted = 0;
};

// The host: answers every REGISTER that waits for it at once.
class RegisterHost : public CKivSIPLayerLib {
  public:
    void OnRegisterUser(const char*, const char*, const char*, const char*, int32_t,
                        int32_t reg_id) override {
        if (check) {
            layer->AuthRegister(reg_id);
        } else {
            layer->AcceptRegister(reg_id);
        }
    }
    CSIPLayerObject* layer = nullptr;
    bool check = false;
};

void BM_RegisterWithDigest(benchmark::State& state) {
    constexpr int kUsers = 10000;
    RegisterHost host;
    CSIPLayerLibImpl impl(&host);
    RegisterTransport transport;
    CSIPLayerObject* layer = impl.Layer();
    host.layer = layer;
    host.check = state.range(0) != 0;
    layer->SetSink(&impl);
    layer->SetTransport(&transport);
    layer->StoreListenSettings("127.0.0.1", "127.0.0.1", 5060, "");
    std::vector<std::string> names, passwords;
    for (int i = 0; i < kUsers; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "u%05d", i);
        names.emplace_back(text);
        std::snprintf(text, sizeof text, "pw%05d", i);
        passwords.emplace_back(text);
        layer->AddUser(names.back().c_str(), passwords.back().c_str());
    }
    static const char kUri[] = "sip:127.0.0.1:5060";
    char request[2048];
    int64_t n = 0;
    for (auto _ : state) {
        const char* user = names[n % kUsers].c_str();
        std::snprintf(request, sizeof request,
                      "REGISTER %s SIP/2.0\r\n"
                      "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-%ld-1;rport\r\n"
                      "From: <sip:%s@127.0.0.1>;tag=%ld\r\n"
                      "To: <sip:%s@127.0.0.1>\r\n"
                      "Call-ID: %ld-bench@127.0.0.1\r\n"
                      "CSeq: 1 REGISTER\r\n"
                      "Contact: <sip:%s@127.0.0.1:5070>\r\n"
                      "Max-Forwards: 70\r\nExpires: 3600\r\nContent-Length: 0\r\n\r\n",
                      kUri, static_cast<long>(n), user, static_cast<long>(n), user,
                      static_cast<long>(n), user);
        layer->OnDatagram(request, 0x0100007fu, 5070);
        kiv::DigestHex response;
        kiv::DigestResponse(user, passwords[n % kUsers].c_str(), "REGISTER", kUri, "127.0.0.1",
                            transport.nonce, response);
        std::snprintf(request, sizeof request,
                      "REGISTER %s SIP/2.0\r\n"
                      "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-%ld-2;rport\r\n"
                      "From: <sip:%s@127.0.0.1>;tag=%ld\r\n"
                      "To: <sip:%s@127.0.0.1>\r\n"
                      "Call-ID: %ld-bench@127.0.0.1\r\n"
                      "CSeq: 2 REGISTER\r\n"
                      "Contact: <sip:%s@127.0.0.1:5070>\r\n"
                      "Authorization: Digest username=\"%s\", realm=\"127.0.0.1\", "
                      "nonce=\"%s\", uri=\"%s\", response=\"%s\", algorithm=MD5\r\n"
                      "Max-Forwards: 70\r\nExpires: 3600\r\nContent-Length: 0\r\n\r\n",
                      kUri, static_cast<long>(n), user, static_cast<long>(n), user,
                      static_cast<long>(n), user, user, transport.nonce, kUri, response);
        layer->OnDatagram(request, 0x0100007fu, 5070);
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
    if (transport.accepted != n) state.SkipWithError("a registration was not accepted");
}
BENCHMARK(BM_RegisterWithDigest)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
