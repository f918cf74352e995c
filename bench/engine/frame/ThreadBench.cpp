// Throughput of one worker thread: posted messages and waiting sends.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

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

// Round trips: each send waits until the handler has run. Back to back, the
// worker finds each request while it still looks for work.
void BM_WaitingSends(benchmark::State& state) {
    CountingThread thread;
    thread.Start();
    int result = 0;
    for (auto _ : state) {
        thread.SendMsg(1, nullptr, &result, true);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaitingSends)->UseRealTime()->MeasureProcessCPUTime();

// The same round trip to a worker that has gone to sleep (a pause of a
// millisecond before each, not timed): the cost of waking it, in time and in
// the CPU of both threads.
void BM_WaitingSendToASleepingWorker(benchmark::State& state) {
    CountingThread thread;
    thread.Start();
    int result = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.ResumeTiming();
        thread.SendMsg(1, nullptr, &result, true);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaitingSendToASleepingWorker)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(2000);

// One posted item to a sleeping worker, timed until the worker has handled
// it: the latency of a one-way crossing with its wake-up (the sender watches
// for it, so the CPU figure is mostly the sender's watching).
void BM_PostToASleepingWorker(benchmark::State& state) {
    CountingThread thread;
    thread.Start();
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int64_t before = thread.handled.load();
        state.ResumeTiming();
        thread.SendMsg(1, nullptr, nullptr, false);
        while (thread.handled.load() == before) {
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostToASleepingWorker)->UseRealTime()->MeasureProcessCPUTime()->Iterations(2000);

}  // namespace
