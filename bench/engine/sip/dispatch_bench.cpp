// In-process cost of one datagram: parse, dispatch and the answer built and
// handed to a transport that drops it. No socket, no thread hop.
#include <benchmark/benchmark.h>

#include <string>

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

}  // namespace

BENCHMARK_MAIN();
