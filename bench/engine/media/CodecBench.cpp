// Encode and decode cost of each codec. Each iteration codes one PCM frame of
// the codec (20 ms, 30 ms for iLBC) of a speech-like signal, so the coders run
// on material like a call's. Counters:
//   per_10ms      CPU time to code 10 ms of audio
//   channels      how many channels one core keeps up with (10 ms of audio
//                 every 10 ms per channel); Google Benchmark shows it as a
//                 rate ("1.7k/s" reads 1,700 channels per core)
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/engine/media/BenchSpeech.h"
#include "engine/media/codecs/AudioCodecPool.h"
#include "engine/media/codecs/CodecTables.h"

namespace {

// Five seconds of the speech-like signal, as PCM bytes.
std::vector<uint8_t> Speech() {
    const std::vector<int16_t> pcm = kiv::bench::SpeechPcm(40000);
    std::vector<uint8_t> bytes(pcm.size() * 2);
    std::memcpy(bytes.data(), pcm.data(), bytes.size());
    return bytes;
}

const std::vector<uint8_t>& SpeechBytes() {
    static const std::vector<uint8_t> speech = Speech();
    return speech;
}

void SetCounters(benchmark::State& state, int32_t pcm_frame) {
    const double tens_of_ms = static_cast<double>(state.iterations()) * (pcm_frame / 160.0);
    state.counters["per_10ms"] =
        benchmark::Counter(tens_of_ms, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // 10 ms of audio per channel every 10 ms: channels = audio time coded per CPU second.
    state.counters["channels"] = benchmark::Counter(tens_of_ms * 0.01, benchmark::Counter::kIsRate);
}

void BM_Encode(benchmark::State& state) {
    const auto codec = static_cast<int32_t>(state.range(0));
    if (!kiv::CodecAvailable(codec)) {
        state.SkipWithError("codec not available (no core installed)");
        return;
    }
    const int32_t frame = CodecPcmFrameBytes(codec);
    const auto& speech = SpeechBytes();
    const size_t frames = speech.size() / static_cast<size_t>(frame);
    CAudioCodecPool pool;
    uint8_t out[512];
    size_t i = 0;
    for (auto _ : state) {
        const uint8_t* pcm = speech.data() + (i++ % frames) * static_cast<size_t>(frame);
        benchmark::DoNotOptimize(pool.Encode(codec, pcm, frame, out, sizeof out));
        benchmark::ClobberMemory();
    }
    SetCounters(state, frame);
}

void BM_Decode(benchmark::State& state) {
    const auto codec = static_cast<int32_t>(state.range(0));
    if (!kiv::CodecAvailable(codec)) {
        state.SkipWithError("codec not available (no core installed)");
        return;
    }
    const int32_t frame = CodecPcmFrameBytes(codec);
    const int32_t payload = CodecEncodedSize(codec, frame);
    const auto& speech = SpeechBytes();
    const size_t frames = speech.size() / static_cast<size_t>(frame);
    CAudioCodecPool encoder;
    std::vector<uint8_t> coded(frames * static_cast<size_t>(payload));
    for (size_t f = 0; f < frames; ++f) {
        encoder.Encode(codec, speech.data() + f * static_cast<size_t>(frame), frame,
                       coded.data() + f * static_cast<size_t>(payload), payload);
    }
    CAudioCodecPool pool;
    uint8_t pcm[960];
    size_t i = 0;
    for (auto _ : state) {
        const uint8_t* in = coded.data() + (i++ % frames) * static_cast<size_t>(payload);
        benchmark::DoNotOptimize(pool.Decode(codec, in, payload, pcm, sizeof pcm));
        benchmark::ClobberMemory();
    }
    SetCounters(state, frame);
}

void Codecs(benchmark::internal::Benchmark* b) {
    b->ArgName("codec");
    for (int codec = 0; codec < kiv::kCodecCount; ++codec) b->Arg(codec);
}

BENCHMARK(BM_Encode)->Apply(Codecs);
BENCHMARK(BM_Decode)->Apply(Codecs);

}  // namespace
