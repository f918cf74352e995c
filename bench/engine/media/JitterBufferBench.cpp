// Jitter buffer: one 20 ms packet inserted and read out (two 10 ms frames)
// per iteration, in order and with neighbouring packets swapped.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/media/JitterBufferRTP.h"

namespace {

void BM_JitterInsertAndRead(benchmark::State& state) {
    const bool reordered = state.range(0) != 0;
    CJitterBufferRTP jb;
    std::vector<uint8_t> pcm(320, 0x11);
    uint8_t frame[160];
    uint32_t n = 0;
    // Prime to the target depth so every iteration reads real audio.
    for (; n < 8; ++n) jb.AddPacket(static_cast<int32_t>(n), 3, n * 160, pcm.data(), 320);
    for (auto _ : state) {
        // With reordering, packets arrive in pairs swapped: 9, 8, 11, 10, ...
        const uint32_t seq = reordered ? (n ^ 1u) : n;
        jb.AddPacket(static_cast<int32_t>(seq), 3, seq * 160, pcm.data(), 320);
        ++n;
        benchmark::DoNotOptimize(jb.ReadFrame(frame));
        benchmark::DoNotOptimize(jb.ReadFrame(frame));
        benchmark::ClobberMemory();
    }
    state.counters["per_packet"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_JitterInsertAndRead)->ArgName("reordered")->Arg(0)->Arg(1);

}  // namespace
