// One firing of the queue timer with 100 queues, each with 100 waiting calls
// and 500 agents, per mode. Every agent is registered but in a call and the
// mode type asks for free agents, so each queue's head call walks all 500
// agents and finds nobody: the dearest firing, as the candidate list is built
// anew for every queue. The module runs in process against the tests' fake
// call-session hub, so the figures are the module's own work.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/features/QueueSIP.h"
#include "tests/engine/features/support/FakeCallSessionHub.h"
#include "tests/engine/features/support/ScriptedSeams.h"

namespace {

class Fixed final : public kiv::RandomSource {
  public:
    uint32_t NextRandom() override { return next_ += 2654435761u; }

  private:
    uint32_t next_ = 0;
};

void TimerFiringNobodyFree(benchmark::State& state) {
    const int32_t mode = static_cast<int32_t>(state.range(0));
    constexpr int32_t kQueues = 100;
    constexpr int32_t kCalls = 100;
    constexpr int32_t kAgents = 500;
    kiv::test::FakeCallSessionHub hub;
    kiv::test::ScriptedClock clock;
    Fixed random;
    QueueSeams seams{&hub, &clock, &random, true};
    CNerlowQueue module(seams);
    for (int32_t a = 0; a < kAgents; ++a)
        hub.AddUser("agent" + std::to_string(a), true, 1, 1000 - a);
    int32_t session = 1'000'000;
    for (int32_t q = 0; q < kQueues; ++q) {
        const std::string queue = "queue" + std::to_string(q);
        module.AddQueue(queue.c_str());
        module.SetQueueProcessMode(queue.c_str(), mode, 0);
        for (int32_t a = 0; a < kAgents; ++a)
            module.AddQueueAgent(queue.c_str(), ("agent" + std::to_string(a)).c_str());
        for (int32_t c = 0; c < kCalls; ++c) {
            hub.connected_callers.insert(session);
            module.AddCallSessionToQueue(queue.c_str(), "Carol", "100", session++, 20);
        }
    }
    for (auto _ : state) {
        module.FireTimer();
        benchmark::ClobberMemory();
    }
    if (!hub.Rung().empty()) state.SkipWithError("an agent was rung");
}

BENCHMARK(TimerFiringNobodyFree)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
