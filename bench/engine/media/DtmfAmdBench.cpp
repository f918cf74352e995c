// Cost of in-band DTMF detection, answering-machine detection and in-band
// digit sending.
//
//   BM_DetectInband     one call's 10 ms step of the in-band filter and
//                       detector, mu-law decoding included, over a stream
//                       of digits and speech-like sound
//   BM_SpandspDtmfRx    spandsp's DTMF receiver on the same stream, decoded
//                       the same way: the outside anchor (linked only here)
//   BM_AmdStep          one call's 10 ms of answering-machine detection
//                       while it collects: a 10 ms packet kept and a tick
//   BM_AmdAnalysis5s    one whole 5 s analysis: meter and pause count over
//                       the kept audio, from the tick that ends the window
//   BM_SendDigitInband  one digit sent in band on a mu-law call: tone,
//                       encoding, six RTP packets onto a loopback socket
// Counters: per_10ms (CPU time per 10 ms of audio), channels (calls one core
// keeps up with), digits_per_pass (digits a receiver finds in one pass over
// the stream, which holds 168), digits (digits sent per second of one thread).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <spandsp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/media/AudioCOMM.h"
#include "engine/media/CallObject.h"
#include "engine/media/DetectAMD.h"
#include "engine/media/ToneGeneratorDTMF.h"
#include "engine/media/codecs/CodecTables.h"
#include "engine/media/codecs/G711Codec.h"

namespace {

// 61.6 s of mu-law: the twelve digits (120 ms tones, 80 ms gaps) after every
// two seconds of a voiced sound with a gliding pitch, 14 times.
const std::vector<uint8_t>& Stream() {
    static const std::vector<uint8_t> stream = [] {
        std::vector<uint8_t> out;
        double phase = 0.0;
        int32_t t = 0;
        while (out.size() < 480000) {
            for (int32_t i = 0; i < 16000; ++i, ++t) {
                const double f0 = 120.0 + 40.0 * std::sin(t / 8000.0 * 7.0);
                phase += f0 / 8000.0;
                double s = 0.0;
                for (int k = 1; k * f0 < 3400.0; ++k) s += std::sin(2 * M_PI * k * phase) / k;
                out.push_back(kiv::LinearToUlaw(static_cast<int16_t>(3000.0 * s)));
            }
            for (int32_t code = 0; code < 12; ++code) {
                for (int32_t n = 0; n < CToneGeneratorDTMF::kToneSamples; ++n) {
                    out.push_back(kiv::LinearToUlaw(CToneGeneratorDTMF::Sample(code, n)));
                }
                out.insert(out.end(), 640, kiv::kUlawSilence);
            }
        }
        out.resize(out.size() / 80 * 80);
        return out;
    }();
    return stream;
}

// Digits found per pass over the whole stream, so that two
// receivers run for different numbers of steps compare.
double DigitsPerPass(const benchmark::State& state, int64_t digits) {
    const double passes =
        static_cast<double>(state.iterations()) * 80.0 / static_cast<double>(Stream().size());
    return passes > 0 ? static_cast<double>(digits) / passes : 0.0;
}

void SetCounters(benchmark::State& state) {
    const auto blocks = static_cast<double>(state.iterations());
    state.counters["per_10ms"] =
        benchmark::Counter(blocks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["channels"] = benchmark::Counter(blocks * 0.01, benchmark::Counter::kIsRate);
}

class Listener : public CAudioCOMM {
  public:
    Listener() { SetDetectInband(true); }
    void OnInbandDigit(int32_t /*digit*/) override { ++digits; }
    int64_t digits = 0;
};

void BM_DetectInband(benchmark::State& state) {
    const std::vector<uint8_t>& stream = Stream();
    Listener listener;
    size_t at = 0;
    int16_t block[80];
    for (auto _ : state) {
        for (int32_t i = 0; i < 80; ++i) block[i] = kiv::UlawToLinear(stream[at + i]);
        listener.FilterInband(reinterpret_cast<uint8_t*>(block), true);
        benchmark::DoNotOptimize(block);
        at += 80;
        if (at >= stream.size()) at = 0;
    }
    SetCounters(state);
    state.counters["digits_per_pass"] = DigitsPerPass(state, listener.digits);
}
BENCHMARK(BM_DetectInband);

void CountDigits(void* user_data, const char* /*digits*/, int length) {
    *static_cast<int64_t*>(user_data) += length;
}

void BM_SpandspDtmfRx(benchmark::State& state) {
    const std::vector<uint8_t>& stream = Stream();
    int64_t digits = 0;
    dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, CountDigits, &digits);
    size_t at = 0;
    int16_t block[80];
    for (auto _ : state) {
        for (int32_t i = 0; i < 80; ++i) block[i] = kiv::UlawToLinear(stream[at + i]);
        dtmf_rx(rx, block, 80);
        at += 80;
        if (at >= stream.size()) at = 0;
    }
    dtmf_rx_free(rx);
    SetCounters(state);
    state.counters["digits_per_pass"] = DigitsPerPass(state, digits);
}
BENCHMARK(BM_SpandspDtmfRx);

// Speech-like packets of 10 ms, loud enough to start detection.
std::vector<std::vector<int16_t>> AmdPackets(int32_t count) {
    std::vector<std::vector<int16_t>> packets;
    for (int32_t p = 0; p < count; ++p) {
        std::vector<int16_t> pcm(80);
        for (int32_t i = 0; i < 80; ++i) {
            const double t = (p * 80 + i) / 8000.0;
            const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3.0 * t);
            pcm[static_cast<size_t>(i)] =
                static_cast<int16_t>(6000.0 * envelope * std::sin(2 * M_PI * 220.0 * t));
        }
        packets.push_back(pcm);
    }
    return packets;
}

class QuietAMD : public CDetectAMD {
  public:
    void OnResult(bool is_human) override { results += is_human ? 1 : 2; }
    int64_t results = 0;
};

void BM_AmdStep(benchmark::State& state) {
    const auto packets = AmdPackets(500);
    QuietAMD amd;
    amd.SetAudioRunning(true);
    // A window longer than the run: every step collects and ticks.
    amd.Detect(true, CDetectAMD::kMaxAnalysisMs, 500, 1);
    uint32_t timestamp = 0;
    size_t p = 0;
    for (auto _ : state) {
        amd.Collect(0, kiv::kCodecPCMU, timestamp,
                    reinterpret_cast<const uint8_t*>(packets[p].data()), 160);
        amd.Tick(10);
        timestamp += 80;
        if (++p == packets.size()) p = 0;
        if (!amd.IsCollecting()) {
            state.PauseTiming();
            amd.Detect(true, CDetectAMD::kMaxAnalysisMs, 500, 1);
            state.ResumeTiming();
        }
    }
    SetCounters(state);
}
BENCHMARK(BM_AmdStep);

void BM_AmdAnalysis5s(benchmark::State& state) {
    const auto packets = AmdPackets(500);
    QuietAMD amd;
    amd.SetAudioRunning(true);
    for (auto _ : state) {
        state.PauseTiming();
        amd.Detect(true, 5000, 500, 1);
        for (size_t p = 0; p < packets.size(); ++p) {
            amd.Collect(0, kiv::kCodecPCMU, static_cast<uint32_t>(80 * p),
                        reinterpret_cast<const uint8_t*>(packets[p].data()), 160);
        }
        for (int32_t t = 0; t < 499; ++t) amd.Tick(10);
        state.ResumeTiming();
        amd.Tick(10);  // the analysis
    }
    state.counters["results"] = static_cast<double>(amd.results);
}
BENCHMARK(BM_AmdAnalysis5s);

void BM_SendDigitInband(benchmark::State& state) {
    // A receiver that is never read: the kernel drops what overflows it.
    const int sink = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (sink < 0 || bind(sink, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(sink, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        state.SkipWithError("no loopback socket");
        return;
    }
    CCallObject call(1, 1, nullptr);
    if (!call.OpenAudioSocket("127.0.0.1", 0)) {
        state.SkipWithError("no call socket");
        close(sink);
        return;
    }
    CAudioCodecList codecs;
    codecs.Add(kiv::kCodecPCMU, 0);
    call.StartAudio(0, htonl(INADDR_LOOPBACK), ntohs(addr.sin_port), codecs, 101);
    int32_t digit = 0;
    for (auto _ : state) {
        call.SendDigitInband(digit);
        digit = (digit + 1) % 12;
    }
    state.counters["digits"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    call.CloseSockets();
    close(sink);
}
BENCHMARK(BM_SendDigitInband);

}  // namespace
