// Our iLBC core: encode and decode time in both frame modes, the decoder with
// its enhancer on and off, and ffmpeg's iLBC decoder on a long storage file
// of our frames for comparison. The core is installed for the whole program,
// so the codec-pool figures of CodecBench.cpp include iLBC (30 ms, enhancer
// on) beside G.711, GSM 06.10 and G.729A. Counters as in CodecBench.cpp:
//   per_10ms   CPU time per 10 ms of audio
//   channels   channels one core keeps up with
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/engine/media/BenchSpeech.h"
#include "engine/media/codecs/ilbc/IlbcCore.h"
#include "engine/media/codecs/ilbc/IlbcDecoder.h"
#include "engine/media/codecs/ilbc/IlbcEncoder.h"

namespace {

const bool kInstalled = [] {
    kiv::ilbc::InstallCore();
    return true;
}();

// Five seconds of the speech-like signal, as the core's float samples.
const std::vector<float>& FiveSeconds() {
    static const std::vector<float> speech = [] {
        const std::vector<int16_t> pcm = kiv::bench::SpeechPcm(40000);
        return std::vector<float>(pcm.begin(), pcm.end());
    }();
    return speech;
}

std::vector<uint8_t> Encoded(int ms, const std::vector<float>& speech) {
    kiv::ilbc::EncoderState encoder;
    const int n = kiv::ilbc::InitEncoder(encoder, ms);
    const int bytes = encoder.mode->bytes;
    std::vector<uint8_t> frames;
    for (size_t p = 0; p + static_cast<size_t>(n) <= speech.size(); p += static_cast<size_t>(n)) {
        uint8_t out[kiv::ilbc::kMaxBytes];
        kiv::ilbc::EncodeFrame(encoder, speech.data() + p, out);
        frames.insert(frames.end(), out, out + bytes);
    }
    return frames;
}

void SetCounters(benchmark::State& state, double tens_of_ms) {
    state.counters["per_10ms"] =
        benchmark::Counter(tens_of_ms, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["channels"] = benchmark::Counter(tens_of_ms * 0.01, benchmark::Counter::kIsRate);
}

void BM_IlbcEncode(benchmark::State& state) {
    const int ms = static_cast<int>(state.range(0));
    const auto& speech = FiveSeconds();
    kiv::ilbc::EncoderState encoder;
    const int n = kiv::ilbc::InitEncoder(encoder, ms);
    const size_t frames = speech.size() / static_cast<size_t>(n);
    uint8_t out[kiv::ilbc::kMaxBytes];
    size_t i = 0;
    for (auto _ : state) {
        kiv::ilbc::EncodeFrame(encoder, speech.data() + (i++ % frames) * static_cast<size_t>(n),
                               out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    SetCounters(state, static_cast<double>(state.iterations()) * ms / 10.0);
}

void BM_IlbcDecode(benchmark::State& state) {
    const int ms = static_cast<int>(state.range(0));
    const bool enhance = state.range(1) != 0;
    const auto frames = Encoded(ms, FiveSeconds());
    kiv::ilbc::DecoderState decoder;
    kiv::ilbc::InitDecoder(decoder, ms, enhance);
    const size_t bytes = static_cast<size_t>(decoder.mode->bytes);
    const size_t count = frames.size() / bytes;
    float out[kiv::ilbc::kMaxBlockLen];
    size_t i = 0;
    for (auto _ : state) {
        kiv::ilbc::DecodeFrame(decoder, frames.data() + (i++ % count) * bytes, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    SetCounters(state, static_cast<double>(state.iterations()) * ms / 10.0);
}

// ffmpeg's decoder over ten minutes of our frames in a storage file; the
// time is the user CPU time ffmpeg reports with -benchmark.
void BM_FfmpegIlbcDecode(benchmark::State& state) {
    const int ms = static_cast<int>(state.range(0));
    if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    const auto frames = Encoded(ms, FiveSeconds());
    char path[] = "/tmp/kiv-ilbc-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    FILE* file = fdopen(fd, "wb");
    const std::string header = ms == 20 ? "#!iLBC20\n" : "#!iLBC30\n";
    std::fwrite(header.data(), 1, header.size(), file);
    const int repeats = 120;  // 120 x 5 s = 10 minutes
    for (int r = 0; r < repeats; ++r) std::fwrite(frames.data(), 1, frames.size(), file);
    std::fclose(file);
    const std::string command = "ffmpeg -hide_banner -nostdin -benchmark -f ilbc -i " +
                                std::string(path) + " -f null - 2>&1";
    double seconds_of_audio = repeats * 5.0;
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        double utime = -1;
        char line[512];
        while (pipe && std::fgets(line, sizeof line, pipe)) {
            const std::string text(line);
            const size_t at = text.find("utime=");
            if (at != std::string::npos) utime = std::atof(text.c_str() + at + 6);
        }
        if (pipe) pclose(pipe);
        if (utime < 0) {
            state.SkipWithError("no -benchmark line from ffmpeg");
            break;
        }
        state.SetIterationTime(utime);
    }
    unlink(path);
    SetCounters(state, static_cast<double>(state.iterations()) * seconds_of_audio * 100.0);
}

BENCHMARK(BM_IlbcEncode)->ArgName("ms")->Arg(20)->Arg(30);
BENCHMARK(BM_IlbcDecode)->ArgNames({"ms", "enhancer"})->ArgsProduct({{20, 30}, {0, 1}});
BENCHMARK(BM_FfmpegIlbcDecode)->ArgName("ms")->Arg(20)->Arg(30)->UseManualTime()->Iterations(3);

}  // namespace
