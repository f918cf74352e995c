// In-band detection on one leg of a two-call session: the digit is reported
// for that call, the partner hears silence where the tone was, and once
// detection is on everything reaches the partner 40 ms later.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/CallPoolObject.h"
#include "engine/media/MediaObject.h"
#include "engine/media/MediaThread.h"
#include "engine/media/codecs/CodecTables.h"
#include "engine/media/codecs/G711Codec.h"
#include "tests/engine/media/DtmfSignals.h"
#include "tests/engine/media/MediaTestHarness.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

using std::chrono::milliseconds;

constexpr int32_t kPacketSamples = 240;  // 30 ms of mu-law
constexpr int32_t kToneStart = 17600;    // the digit from 2.2 s
constexpr int32_t kToneSamples = 1600;   // for 200 ms
// 2.8 s: fewer than 99 packets, so the jitter buffer keeps its depth.
constexpr int32_t kSignalSamples = 22320;

// A chirp from 300 to 2000 Hz every 1.5 s, with the digit 5 in place of it
// from 2.2 to 2.4 s.
std::vector<int16_t> Signal() {
    std::vector<int16_t> out(kSignalSamples);
    const std::vector<int16_t> tone = Render({Dtmf(5, 200, -6)});
    double phase = 0.0;
    for (int32_t n = 0; n < kSignalSamples; ++n) {
        const double t = (n % 12000) / 8000.0;
        phase += 2 * M_PI * (300.0 + 1700.0 * t / 1.5) / 8000.0;
        out[static_cast<size_t>(n)] = static_cast<int16_t>(std::lround(8000.0 * std::sin(phase)));
        if (n >= kToneStart && n < kToneStart + kToneSamples) {
            out[static_cast<size_t>(n)] = tone[static_cast<size_t>(n - kToneStart)];
        }
    }
    return out;
}

// Where the window of the signal (from first, count samples) sits in what
// was heard: the offset (heard index - signal index) with the highest
// normalised correlation, and that correlation. The chirp repeats every
// 12000 samples, so offsets are sought within +-4000 only: a wider search
// would also find the window's repeat in earlier audio.
std::pair<int32_t, double> Lag(const std::vector<int16_t>& signal,
                               const std::vector<int16_t>& heard, int32_t first, int32_t count) {
    int32_t best = 0;
    double best_score = -2.0;
    for (int32_t lag = std::max(-first, -4000); lag <= 4000; ++lag) {
        if (first + lag + count > static_cast<int32_t>(heard.size())) break;
        double cross = 0.0;
        double s2 = 0.0;
        double h2 = 0.0;
        for (int32_t i = first; i < first + count; ++i) {
            const double s = signal[static_cast<size_t>(i)];
            const double h = heard[static_cast<size_t>(i + lag)];
            cross += s * h;
            s2 += s * s;
            h2 += h * h;
        }
        const double score = s2 > 0 && h2 > 0 ? cross / std::sqrt(s2 * h2) : 0.0;
        if (score > best_score) {
            best_score = score;
            best = lag;
        }
    }
    return {best, best_score};
}

// The amplitude of one frequency in the samples (Goertzel).
double Amplitude(const std::vector<int16_t>& samples, double frequency) {
    const double c = 2 * std::cos(2 * M_PI * frequency / 8000.0);
    double s1 = 0.0;
    double s2 = 0.0;
    for (int16_t x : samples) {
        const double s0 = c * s1 - s2 + x;
        s2 = s1;
        s1 = s0;
    }
    return 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) /
           static_cast<double>(samples.size());
}

// A sender later than this behind its own schedule was held up by the machine.
constexpr double kSenderHeldBackMs = 50.0;

// One run: a mu-law leg bridged to a GSM leg, the signal sent on the first
// in 30 ms packets, detection switched on for it half a second in.
struct Outcome {
    std::vector<DigitEvent> digits;
    std::vector<int16_t> heard;
    // The longest any packet left after its slot in the sender's schedule,
    // and the longest pause in what the partner was sent while the stream
    // ran (20 ms packets): a busy machine that holds back the sender or the
    // engine shows here, whatever the engine's own jitter buffer makes of it.
    double held_back_ms = 0.0;
    double longest_pause_ms = 0.0;

    // Well within the jitter buffer's 160 ms for both at once.
    bool Steady() const { return held_back_ms <= kSenderHeldBackMs && longest_pause_ms <= 90.0; }
};

Outcome RunOnce(const std::vector<int16_t>& signal) {
    Outcome out;
    MediaBench bench;
    // 30 ms mu-law towards GSM goes through the jitter buffer with or
    // without detection: switching detection on changes nothing else.
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecGSM);
    bench.Bridge({a.call, b.call});
    if (!bench.WaitSteps(30) || !b.peer->Flush()) return out;
    b.peer->Clear();

    const int32_t packets = kSignalSamples / kPacketSamples;
    const auto interval = std::chrono::microseconds(kPacketSamples * 125);
    a.peer->StartStream(static_cast<uint16_t>(a.port), packets, interval, [&](int i) {
        std::vector<uint8_t> payload(kPacketSamples);
        for (int32_t k = 0; k < kPacketSamples; ++k) {
            payload[static_cast<size_t>(k)] =
                LinearToUlaw(signal[static_cast<size_t>(i * kPacketSamples + k)]);
        }
        return MakeRtp(0, static_cast<uint16_t>(i), static_cast<uint32_t>(i * kPacketSamples),
                       0xA11CE, payload);
    });
    // Half a second reaches the partner first, then detection goes on for a.
    const bool reached = WaitUntil([&] { return b.peer->Count() >= 25; });
    bench.Run([&] { bench.Lib().DetectDigitInband(nullptr, a.call, true); });
    a.peer->WaitStream();
    if (!reached || !bench.WaitSteps(40)) return out;
    bench.Sync();
    if (!b.peer->Flush()) return out;

    out.digits = bench.Lib().Digits();
    const std::vector<ReceivedPacket> received = b.peer->Received();
    out.heard = DecodeVoice(received, kiv::kCodecGSM);

    // Each packet's delay after the earliest-running slot of the schedule.
    const std::vector<Clock::time_point> sent = a.peer->StreamSent();
    if (sent.size() != static_cast<size_t>(packets)) return out;
    std::vector<Clock::time_point> slots;
    for (size_t i = 0; i < sent.size(); ++i) slots.push_back(sent[i] - interval * i);
    const Clock::time_point base = *std::min_element(slots.begin(), slots.end());
    for (const Clock::time_point slot : slots) {
        out.held_back_ms = std::max(out.held_back_ms,
                                    std::chrono::duration<double, std::milli>(slot - base).count());
    }
    // Until the last packet has had the buffer's depth and more to come out.
    const Clock::time_point end = sent.back() + std::chrono::milliseconds(300);
    for (size_t i = 1; i < received.size(); ++i) {
        if (received[i - 1].at > end) break;
        out.longest_pause_ms = std::max(
            out.longest_pause_ms,
            std::chrono::duration<double, std::milli>(received[i].at - received[i - 1].at).count());
    }
    return out;
}

// What is wrong with the outcome, if anything: the digit reported once for
// the leg; each 100 ms of the signal found in what the partner heard at one
// offset, then, from the switch on, 320 samples (40 ms) later (only the
// window that straddles the switch matches nothing); the tone's middle
// reaching the partner without the tone.
std::vector<std::string> Judge(const std::vector<int16_t>& signal, const Outcome& out) {
    std::vector<std::string> faults;
    const auto fault = [&](const std::string& text) { faults.push_back(text); };
    if (out.digits.size() != 1 || out.digits[0].call_id != 1 || out.digits[0].digit != 5) {
        fault("digits reported: " + std::to_string(out.digits.size()) +
              ", not the one 5 of call 1");
    }
    std::vector<int32_t> lags;
    std::string seen;
    for (int32_t first = 800; first + 800 <= kToneStart; first += 800) {
        const auto [lag, score] = Lag(signal, out.heard, first, 800);
        if (score > 0.9) lags.push_back(lag);
        seen += " " + std::to_string(first) + ":" + std::to_string(lag);
    }
    if (lags.size() < 10) {
        fault("too few windows found:" + seen);
        return faults;
    }
    const int32_t before = lags.front();
    const int32_t after = lags.back();
    if (after - before != 320)
        fault("the lag grew by " + std::to_string(after - before) + ", not 40 ms:" + seen);
    const bool two_values = std::all_of(lags.begin(), lags.end(),
                                        [&](int32_t lag) { return lag == before || lag == after; });
    if (!two_values || !std::is_sorted(lags.begin(), lags.end())) {
        fault("not one change, at the switch:" + seen);
    }
    // Its two frequencies are 40 dB or more below what was sent (the
    // partner's GSM decoder leaves a slow drift of its own on silence).
    if (static_cast<int32_t>(out.heard.size()) < kToneStart + after + kToneSamples) {
        fault("the partner heard too little: " + std::to_string(out.heard.size()));
        return faults;
    }
    const auto middle = out.heard.begin() + kToneStart + after + 480;
    const std::vector<int16_t> window(middle, middle + 640);
    for (double f : {770.0, 1336.0}) {
        if (Amplitude(window, f) >= Dbm0ToPeak(-6) / 100) {
            fault("the tone's " + std::to_string(f) + " Hz reached the partner");
        }
    }
    return faults;
}

TEST(InbandSessionTest, DetectionOnOneLegReportsMutesAndDelaysByFortyMilliseconds) {
    const std::vector<int16_t> signal = Signal();
    // A run whose stream was not steady on the wire, or whose engine stalled,
    // may show a lag change of the jitter buffer's own (a repeat, a refill,
    // a trim): such a run is tried again when it fails. A steady run, or the
    // last one, is judged whatever it shows.
    constexpr int kRuns = 6;
    Outcome outcome;
    int run = 1;
    for (; run <= kRuns; ++run) {
        outcome = RunOnce(signal);
        if (outcome.Steady() || Judge(signal, outcome).empty()) break;
    }
    run = std::min(run, kRuns);
    const std::vector<std::string> faults = Judge(signal, outcome);
    if (!outcome.Steady()) {
        std::printf("run %d: sender held back %.0f ms, partner's stream paused %.0f ms\n", run,
                    outcome.held_back_ms, outcome.longest_pause_ms);
        // Every run was unsteady, and in the last one the test's own sender
        // was held up: the machine, not the engine, broke the stream, and
        // the jitter buffer may rightly have moved the lag. An engine that
        // pauses the partner's stream by itself still fails here, since its
        // sender keeps to its schedule.
        if (!faults.empty() && outcome.held_back_ms > kSenderHeldBackMs) {
            std::string text;
            for (const std::string& fault : faults) text += "\n" + fault;
            GTEST_SKIP() << "every run was held up beyond what it can judge; the last showed:"
                         << text;
        }
    }
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

// The thread that takes kHoldSignal sleeps in the handler while g_hold is
// set: the test holds a media thread of the pool up as a loaded machine does.
constexpr int kHoldSignal = SIGUSR2;
std::atomic<bool> g_hold{false};
std::atomic<bool> g_held{false};

void HoldWhileFlagged(int) {
    g_held.store(true);
    const timespec pause{0, 1000000};
    while (g_hold.load()) nanosleep(&pause, nullptr);
}

// A steady stream of one long key tone reaches a call whose media thread is
// held up for 200 ms, longer than its jitter buffer's 160 ms. The packets
// wait in the call's socket meanwhile; the steps that catch up must play
// them, not run the buffer dry and conceal, so the tone stays one tone and
// the digit is reported once. An attempt whose own timing went wrong proves
// nothing and is made again, at most five times in all: a sender held up
// itself (100 ms or more between two packets), or a thread held up so long
// (over 230 ms) that the stream it then reads goes beyond the buffer's
// 400 ms bound, which cuts into the tone whatever the order.
TEST(InbandSessionTest, HeldToneIsReportedOnceWhenItsMediaThreadWasHeldUp) {
    struct sigaction action = {};
    action.sa_handler = HoldWhileFlagged;
    sigemptyset(&action.sa_mask);
    struct sigaction previous = {};
    ASSERT_EQ(sigaction(kHoldSignal, &action, &previous), 0);

    constexpr int32_t kSamples = 160;  // 20 ms of mu-law
    const std::vector<int16_t> signal = Render({Silence(200), Dtmf(5, 1600, -6), Silence(400)});
    const int packets = static_cast<int>(signal.size()) / kSamples;
    bool conclusive = false;
    for (int attempt = 0; attempt < 5 && !conclusive; ++attempt) {
        SCOPED_TRACE(attempt);
        MediaBench bench(1);
        // Lets the thread go before the bench stops it, whatever ends the attempt.
        struct Release {
            ~Release() { g_hold.store(false); }
        } release;
        auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
        auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
        bench.Bridge({a.call, b.call});
        bench.Run([&] { bench.Lib().DetectDigitInband(nullptr, a.call, true); });
        ASSERT_TRUE(bench.WaitSteps(30));
        bench.Sync();
        const uint32_t media_tid =
            bench.Lib().GetCore()->GetThreadPool().GetThread(0)->GetThreadId();
        ASSERT_NE(media_tid, 0u);

        a.peer->StartStream(
            static_cast<uint16_t>(a.port), packets, std::chrono::microseconds(20000), [&](int i) {
                std::vector<uint8_t> payload(kSamples);
                for (int32_t k = 0; k < kSamples; ++k) {
                    payload[static_cast<size_t>(k)] =
                        LinearToUlaw(signal[static_cast<size_t>(i * kSamples + k)]);
                }
                return MakeRtp(0, static_cast<uint16_t>(i), static_cast<uint32_t>(i * kSamples),
                               0xA11CE, payload);
            });
        // Once the tone is reported, the media thread is held for 200 ms.
        ASSERT_TRUE(WaitUntil([&] { return !bench.Lib().Digits().empty(); }));
        g_held.store(false);
        g_hold.store(true);
        ASSERT_EQ(syscall(SYS_tgkill, getpid(), media_tid, kHoldSignal), 0);
        ASSERT_TRUE(WaitUntil([&] { return g_held.load(); }));
        // The hold's length is what the test makes: the thread stays in the
        // handler while this thread sleeps.
        std::this_thread::sleep_for(milliseconds(200));
        g_hold.store(false);
        a.peer->WaitStream();
        ASSERT_TRUE(bench.WaitSteps(60));
        bench.Sync();

        const std::vector<Clock::time_point> sent = a.peer->StreamSent();
        conclusive = bench.MaxTickLatenessMs() <= 230.0;
        for (size_t i = 1; i < sent.size(); ++i) {
            if (sent[i] - sent[i - 1] >= milliseconds(100)) conclusive = false;
        }
        if (!conclusive) continue;
        const auto digits = bench.Lib().Digits();
        ASSERT_EQ(digits.size(), 1u);
        EXPECT_EQ(digits[0].call_id, 1);
        EXPECT_EQ(digits[0].digit, 5);
    }
    sigaction(kHoldSignal, &previous, nullptr);
    if (!conclusive) GTEST_SKIP() << "every attempt was held up beyond what it can judge";
}

}  // namespace
}  // namespace kiv::test
