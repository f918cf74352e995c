// Engine time per datagram for the shapes one sender can flood with: each
// shape handed to the layer as the receive thread hands it over (rate limit,
// scan, parse, dispatch, answer built and dropped), beside what the message
// library alone takes to parse it (what every datagram cost before any
// check could refuse it).
//  BM_Datagram/<shape>       the layer's whole handling of one datagram
//  BM_LibraryParse/<shape>   the library's parse of the same text
//  BM_CallIdLookup/<hash>    one lookup among 4,096 Call-IDs built to share
//                            one h * 33 + c hash, in a table of 32,768
//                            buckets: 0 with that hash, 1 with the keyed one
//  BM_CollidingInvites       a stranger's INVITE under a new such Call-ID
//                            into the layer's call table, which keeps them
// Shapes: 0 normal OPTIONS, 1 about 3,000 header lines, 2 one header of
// about 5,000 values, 3 about 900 Via lines, 4 an SDP of about 5,000
// payload types.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/frame/KivHash.h"
#include "engine/sip/KivSIPLayerLib.h"
#include "engine/sip/PacketBuildSDP.h"
#include "engine/sip/SIPLayerLibImpl.h"
#include "engine/sip/SIPLayerObject.h"
#include "engine/sip/SIPMessage.h"
#include "flood_shapes.h"

namespace {

class DropTransport : public kiv::SipTransport {
  public:
    void SendTo(const void*, int32_t length, uint32_t, uint16_t) override { bytes += length; }
    int64_t bytes = 0;
};

std::string Shape(int64_t which) {
    using namespace kiv::bench;
    switch (which) {
        case 1:
            return ManyHeaders("shape-1@127.0.0.1", 5070);
        case 2:
            return ManyValues("shape-2@127.0.0.1", 5070);
        case 3:
            return ManyVias("shape-3@127.0.0.1", 5070);
        case 4:
            return ManyPayloadTypes("shape-4@127.0.0.1", 5070);
        default:
            return NormalOptions("shape-0@127.0.0.1", 5070);
    }
}

// Loopback: the rate limit lets it through without counting, so the figure
// is the cost of what a source within its allowance sends.
constexpr uint32_t kSource = 0x0100007fu;

void BM_Datagram(benchmark::State& state) {
    CKivSIPLayerLib events;
    CSIPLayerLibImpl impl(&events);
    DropTransport transport;
    CSIPLayerObject* layer = impl.Layer();
    layer->SetSink(&impl);
    layer->SetTransport(&transport);
    layer->StoreListenSettings("127.0.0.1", "127.0.0.1", 5060, "");
    const std::string text = Shape(state.range(0));
    for (auto _ : state) layer->OnDatagram(text.c_str(), kSource, 5070);
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = static_cast<double>(text.size());
    if (transport.bytes == 0) state.SkipWithError("nothing was answered");
}
BENCHMARK(BM_Datagram)->DenseRange(0, 4);

void BM_LibraryParse(benchmark::State& state) {
    const std::string text = Shape(state.range(0));
    for (auto _ : state) {
        kiv::SipArena arena;
        CSIPMessage m;
        benchmark::DoNotOptimize(m.Parse(text.c_str(), arena));
        // An INVITE's SDP is read by the call that takes it.
        if (m.IsINVITE() && m.GetBody()) {
            benchmark::DoNotOptimize(kiv::ParseSdpBody(m.GetBody(), arena));
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibraryParse)->DenseRange(0, 4);

// The table as it hashed before: h * 33 + c on the exact bytes.
class OldHashTable : public CKivStringMAP<int> {
  public:
    OldHashTable() : CKivStringMAP<int>(32768) {}
    uint32_t HashKey(const char* s) const override { return kiv::HashStringKey(s); }
};

// The call table's hash now: keyed.
class KeyedTable : public CKivStringMAP<int> {
  public:
    KeyedTable() : CKivStringMAP<int>(32768) {}
    uint32_t HashKey(const char* s) const override { return kiv::HashPeerKey(s); }
};

void BM_CallIdLookup(benchmark::State& state) {
    OldHashTable old_table;
    KeyedTable keyed_table;
    CKivStringMAP<int>& table =
        state.range(0) == 0 ? static_cast<CKivStringMAP<int>&>(old_table) : keyed_table;
    std::vector<std::string> keys;
    for (unsigned i = 0; i < 4096; ++i) keys.push_back(kiv::bench::CollidingCallId(i));
    for (const std::string& k : keys) table.SetAt(k.c_str(), 1);
    const std::string absent = kiv::bench::CollidingCallId(5000);
    for (auto _ : state) {
        int v = 0;
        benchmark::DoNotOptimize(table.Lookup(absent.c_str(), v));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallIdLookup)->Arg(0)->Arg(1);

void BM_CollidingInvites(benchmark::State& state) {
    CKivSIPLayerLib events;
    CSIPLayerLibImpl impl(&events);
    DropTransport transport;
    CSIPLayerObject* layer = impl.Layer();
    layer->SetSink(&impl);
    layer->SetTransport(&transport);
    layer->StoreListenSettings("127.0.0.1", "127.0.0.1", 5060, "");
    unsigned n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string text = kiv::bench::PlainInvite(kiv::bench::CollidingCallId(n), 5070);
        state.ResumeTiming();
        layer->OnDatagram(text.c_str(), kSource, 5070);
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["calls"] = static_cast<double>(layer->GetCallCount());
}
BENCHMARK(BM_CollidingInvites)->Iterations(4000);

}  // namespace

BENCHMARK_MAIN();
