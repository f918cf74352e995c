// Encode and decode cost of each codec. Each iteration codes one PCM frame of
// the codec (20 ms, 30 ms for iLBC) of a speech-like signal, so the coders run
// on material like a call's. BM_DecodeConceal decodes a frame and then
// conceals one lost frame after it, every iteration: less BM_Decode, it is the
// cost of concealing a lost packet at the start of a loss (the worst case of
// the waveform substitution, which searches the pitch then). Counters:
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

// The speech in the codec's encoded frames.
struct Coded {
    int32_t frame = 0;    // PCM bytes of a frame
    int32_t payload = 0;  // encoded bytes of a frame
    size_t frames = 0;
    std::vector<uint8_t> bytes;
    const uint8_t* Frame(size_t i) const {
        return bytes.data() + (i % frames) * static_cast<size_t>(payload);
    }
};

Coded EncodeSpeech(int32_t codec) {
    Coded coded;
    coded.frame = CodecPcmFrameBytes(codec);
    coded.payload = CodecEncodedSize(codec, coded.frame);
    const auto& speech = SpeechBytes();
    coded.frames = speech.size() / static_cast<size_t>(coded.frame);
    coded.bytes.resize(coded.frames * static_cast<size_t>(coded.payload));
    CAudioCodecPool encoder;
    for (size_t f = 0; f < coded.frames; ++f) {
        encoder.Encode(codec, speech.data() + f * static_cast<size_t>(coded.frame), coded.frame,
                       coded.bytes.data() + f * static_cast<size_t>(coded.payload), coded.payload);
    }
    return coded;
}

// Decodes a frame every iteration; with conceal, also conceals one lost frame after it.
void DecodeLoop(benchmark::State& state, bool conceal) {
    const auto codec = static_cast<int32_t>(state.range(0));
    if (!kiv::CodecAvailable(codec)) {
        state.SkipWithError("codec not available (no core installed)");
        return;
    }
    const Coded coded = EncodeSpeech(codec);
    CAudioCodecPool pool;
    uint8_t pcm[960];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            pool.Decode(codec, coded.Frame(i++), coded.payload, pcm, sizeof pcm));
        if (conceal) benchmark::DoNotOptimize(pool.Conceal(codec, pcm, coded.frame));
        benchmark::ClobberMemory();
    }
    SetCounters(state, coded.frame);
}

void BM_Decode(benchmark::State& state) {
    DecodeLoop(state, false);
}

void BM_DecodeConceal(benchmark::State& state) {
    DecodeLoop(state, true);
}

void Codecs(benchmark::internal::Benchmark* b) {
    b->ArgName("codec");
    for (int codec = 0; codec < kiv::kCodecCount; ++codec) b->Arg(codec);
}

BENCHMARK(BM_Encode)->Apply(Codecs);
BENCHMARK(BM_Decode)->Apply(Codecs);
BENCHMARK(BM_DecodeConceal)->Apply(Codecs);

}  // namespace
