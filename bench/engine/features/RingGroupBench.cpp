// From AddCallSessionToRingGroup to the first ring (the first leg rung on the
// caller's session, or every agent call dialled in ring all), per mode and
// with 10, 100 and 1,000 agents, all registered and idle. The module runs in
// process against the tests' fake call-session hub, so the figures are the
// module's own work: listing candidates, choosing, qualifying.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/features/RingGroupSIP.h"
#include "tests/engine/features/support/FakeCallSessionHub.h"
#include "tests/engine/features/support/ScriptedSeams.h"

namespace {

class Fixed final : public kiv::RandomSource {
  public:
    uint32_t NextRandom() override { return next_ += 2654435761u; }

  private:
    uint32_t next_ = 0;
};

void HandOverToFirstRing(benchmark::State& state) {
    const int32_t mode = static_cast<int32_t>(state.range(0));
    const int32_t agents = static_cast<int32_t>(state.range(1));
    kiv::test::FakeCallSessionHub hub;
    kiv::test::ScriptedClock clock;
    Fixed random;
    RingGroupSeams seams{&hub, &clock, &random, true};
    CNerlowRingGroup module(seams);
    module.AddRingGroup("bench");
    module.SetRingGroupProcessMode("bench", mode, 1);
    for (int32_t i = 0; i < agents; ++i) {
        const std::string name = "agent" + std::to_string(i);
        module.AddRingGroupAgent("bench", name.c_str());
        hub.AddUser(name, true, 0, 1000 - i);
    }
    // Caller ids far from the fake hub's agent sessions (1000 up).
    int32_t session = 1'000'000'000;
    for (auto _ : state) {
        const int32_t ok = module.AddCallSessionToRingGroup("bench", "Carol", "100", session);
        benchmark::DoNotOptimize(ok);
        state.PauseTiming();
        if (ok != 1) state.SkipWithError("hand-over refused");
        module.RemoveCallSessionFromRingGroup(session);
        // The hub's notices for the agent calls ring all closed.
        for (const auto& close : hub.Of("close")) module.OnSessionClosed(close.session, 1, 2009);
        module.RunPosted();
        hub.requests.clear();
        ++session;
        state.ResumeTiming();
    }
    state.SetLabel(mode == 0 ? "ring all: every agent dialled" : "hunting: first ring");
}

BENCHMARK(HandOverToFirstRing)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {10, 100, 1000}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
