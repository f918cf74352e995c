// Throughput of one worker thread: posted messages and waiting sends.
#include <benchmark/benchmark.h>

#include <atomic>

#include "engine/frame/KivThreadUI.h"

namespace {

class CountingThread : public CKivThreadUI {
  public:
    ~CountingThread() override { Stop(); }
    void OnThreadMessage(int32_t, void*, void* second) override {
        ++handled;
        if (second) *static_cast<int*>(second) = 1;
    }
    std::atomic<int64_t> handled{0};
};

// Messages posted without waiting, in bursts below the queue limit, each burst
// closed by one waiting send so that the figure counts handled messages.
void BM_PostedMessages(benchmark::State& state) {
    CountingThread thread;
    thread.Start();
    const int burst = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i) {
            while (!thread.SendMsg(1, nullptr, nullptr, false)) {
            }
        }
        int done = 0;
        thread.SendMsg(2, nullptr, &done, true);
    }
    state.SetItemsProcessed(state.iterations() * (burst + 1));
}
BENCHMARK(BM_PostedMessages)->Arg(10000)->UseRealTime();

// Round trips: each send waits until the handler has run.
void BM_WaitingSends(benchmark::State& state) {
    CountingThread thread;
    thread.Start();
    int result = 0;
    for (auto _ : state) {
        thread.SendMsg(1, nullptr, &result, true);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaitingSends)->UseRealTime();

}  // namespace
