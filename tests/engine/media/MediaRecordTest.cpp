// Recording through the media core with RTP peers on 127.0.0.1: files that
// sox and ffprobe read, the recorded sum of a bridged pair, appending, the
// exclusive hold, PCM events, a call recording that keeps its two directions
// in time, and recordings that a media thread held back leaves whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/CallPoolObject.h"
#include "engine/media/JitterBufferRTP.h"
#include "engine/media/MediaObject.h"
#include "engine/media/MediaThread.h"
#include "engine/media/RecordCall.h"
#include "engine/media/SessionObject.h"
#include "engine/media/WaveWrite.h"
#include "engine/media/codecs/AudioCodecPool.h"
#include "engine/media/codecs/CodecTables.h"
#include "tests/engine/media/MediaTestHarness.h"
#include "tests/engine/media/WaveFiles.h"
#include "tests/support/RunTool.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

constexpr auto k20ms = std::chrono::microseconds(20000);

// The samples of a file this engine wrote, after checking its header.
std::vector<int16_t> OurWavSamples(const std::string& path) {
    const auto file = ReadFileBytes(path);
    EXPECT_GE(file.size(), 46u);
    if (file.size() < 46) return {};
    EXPECT_TRUE(CWaveFileWrite::IsOwnHeader(file.data()));
    EXPECT_EQ(GetLe32(file, 4), file.size() - 8);
    EXPECT_EQ(GetLe32(file, 42), file.size() - 46);
    return BytesToSamples(file.data() + 46, file.size() - 46);
}

// What a far peer's mu-law tone becomes inside the engine.
std::vector<int16_t> UlawRoundTrip(const std::vector<int16_t>& samples) {
    CAudioCodecPool pool;
    std::vector<uint8_t> ulaw(samples.size());
    pool.Encode(kiv::kCodecPCMU, reinterpret_cast<const uint8_t*>(samples.data()),
                static_cast<int32_t>(samples.size() * 2), ulaw.data(),
                static_cast<int32_t>(ulaw.size()));
    std::vector<int16_t> out(samples.size());
    pool.Decode(kiv::kCodecPCMU, ulaw.data(), static_cast<int32_t>(ulaw.size()),
                reinterpret_cast<uint8_t*>(out.data()), static_cast<int32_t>(out.size() * 2));
    return out;
}

constexpr int kToneSamplesPerPacket = 160;

// True when the pieces occur in haystack one after the other, each
// contiguous, in their order.
bool FindInOrder(const std::vector<int16_t>& haystack,
                 const std::vector<std::vector<int16_t>>& pieces) {
    auto from = haystack.begin();
    for (size_t k = 0; k < pieces.size(); ++k) {
        const auto it = std::search(from, haystack.end(), pieces[k].begin(), pieces[k].end());
        if (it == haystack.end()) {
            ADD_FAILURE() << "piece " << k << " of " << pieces.size() << " (" << pieces[k].size()
                          << " samples) not found";
            return false;
        }
        from = it + static_cast<std::ptrdiff_t>(pieces[k].size());
    }
    return true;
}

// How long a media thread may be held back before a session's recording may
// lose audio: a jitter buffer holds its starting depth, and what arrives
// meanwhile on top of it beyond the 400 ms bound is dropped, oldest first (a
// tick batch and a packet of slack). A call's recording takes the audio as
// it comes and has no such bound.
double SessionKeepsAllAfterLatenessMs() {
    return (CJitterBufferRTP::kMaxTarget - CJitterBufferRTP::kInitialTarget) / 16.0 - 60.0;
}

// A mu-law tone in packets of 20 ms, and what the engine makes of it. Its
// waveform repeats only after a second (613 Hz against 8 kHz), so a piece of
// it matches a recording only in its own place.
class TonePackets {
  public:
    explicit TonePackets(int samples) : tone_(Tone(613.0, 6000.0, 0, samples)) {
        heard_ = UlawRoundTrip(tone_);
        CAudioCodecPool pool;
        for (int i = 0; i < Count(); ++i) {
            std::vector<uint8_t> payload(kToneSamplesPerPacket);
            pool.Encode(kiv::kCodecPCMU,
                        reinterpret_cast<const uint8_t*>(tone_.data() + i * kToneSamplesPerPacket),
                        kToneSamplesPerPacket * 2, payload.data(), kToneSamplesPerPacket);
            packets_.push_back(MakeRtp(0, static_cast<uint16_t>(i),
                                       static_cast<uint32_t>(i * kToneSamplesPerPacket), 0x77,
                                       payload));
        }
    }
    int Count() const { return static_cast<int>(tone_.size()) / kToneSamplesPerPacket; }
    std::vector<uint8_t> Packet(int i) const { return packets_[static_cast<size_t>(i)]; }

    // What a recording must hold without a gap: the tone as heard, less
    // 100 ms at each end, in pieces between the places where the sender
    // stalled (a send more than 40 ms after the one before). A far end that
    // sends nothing for a while leaves a gap in a call recording, and a
    // loaded machine can hold the sender back as it holds anything; the
    // stamp of a send may be late itself, so the packets on both sides of a
    // stall are left out.
    std::vector<std::vector<int16_t>> PiecesAsSent(
        const std::vector<Clock::time_point>& sent) const {
        std::vector<std::vector<int16_t>> pieces;
        EXPECT_EQ(sent.size(), packets_.size());
        if (sent.size() != packets_.size()) return pieces;
        std::vector<bool> kept(sent.size(), true);
        for (size_t i = 1; i < sent.size(); ++i) {
            if (sent[i] - sent[i - 1] > std::chrono::milliseconds(40)) {
                kept[i - 1] = false;
                kept[i] = false;
            }
        }
        constexpr size_t kTrim = 800;
        std::vector<int16_t> piece;
        for (size_t s = kTrim; s + kTrim < heard_.size(); ++s) {
            if (kept[s / kToneSamplesPerPacket]) {
                piece.push_back(heard_[s]);
            } else if (!piece.empty()) {
                pieces.push_back(std::move(piece));
                piece.clear();
            }
        }
        if (!piece.empty()) pieces.push_back(std::move(piece));
        return pieces;
    }

  private:
    std::vector<int16_t> tone_;
    std::vector<int16_t> heard_;
    std::vector<std::vector<uint8_t>> packets_;
};

// Holds one thread of this process where it is, as a loaded machine would
// not run it: a signal makes it wait in the handler until the hold ends.
class ThreadHold {
  public:
    explicit ThreadHold(uint32_t tid) {
        holding_.store(true);
        entered_.store(false);
        struct sigaction action {};
        action.sa_handler = &ThreadHold::Wait;
        sigemptyset(&action.sa_mask);
        sigaction(Signal(), &action, &previous_);
        syscall(SYS_tgkill, getpid(), static_cast<pid_t>(tid), Signal());
        held_ = WaitUntil([] { return entered_.load(); });
    }
    ~ThreadHold() {
        holding_.store(false);
        // The handler has returned before the old action comes back.
        WaitUntil([] { return !inside_.load(); });
        sigaction(Signal(), &previous_, nullptr);
    }
    ThreadHold(const ThreadHold&) = delete;
    ThreadHold& operator=(const ThreadHold&) = delete;

    bool Held() const { return held_; }

  private:
    static int Signal() { return SIGRTMIN + 5; }
    static void Wait(int) {
        inside_.store(true);
        entered_.store(true);
        // Ten seconds at most, should the test never end the hold.
        for (int i = 0; i < 10000 && holding_.load(); ++i) {
            const timespec ms{0, 1000000};
            nanosleep(&ms, nullptr);
        }
        inside_.store(false);
    }

    static inline std::atomic<bool> holding_{false};
    static inline std::atomic<bool> entered_{false};
    static inline std::atomic<bool> inside_{false};
    struct sigaction previous_ {};
    bool held_ = false;
};

// Exact for a window of the recording: offsets a and b (in 10 ms steps) such
// that every sample is the clamped sum of the two streams there.
bool MatchesSum(const std::vector<int16_t>& recorded, size_t from, size_t count,
                const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    for (int64_t oa = 0; oa < 400; ++oa) {
        for (int64_t ob = 0; ob < 400; ++ob) {
            bool all = true;
            for (size_t i = from; i < from + count && all; ++i) {
                const int64_t ia = static_cast<int64_t>(i) - oa * 80;
                const int64_t ib = static_cast<int64_t>(i) - ob * 80;
                if (ia < 0 || ib < 0 || ia >= static_cast<int64_t>(a.size()) ||
                    ib >= static_cast<int64_t>(b.size())) {
                    all = false;
                    break;
                }
                const int sum = std::clamp(a[static_cast<size_t>(ia)] + b[static_cast<size_t>(ib)],
                                           -32768, 32767);
                all = recorded[i] == sum;
            }
            if (all) return true;
        }
    }
    return false;
}

// The energy share of a frequency in 20 ms windows of a signal.
std::vector<double> Shares(const std::vector<int16_t>& samples, double frequency) {
    std::vector<double> out;
    for (size_t at = 0; at + 160 <= samples.size(); at += 160) {
        const std::vector<int16_t> window(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                          samples.begin() + static_cast<std::ptrdiff_t>(at + 160));
        out.push_back(RmsDbfs(window) > -50 ? ToneShare(window, frequency) : 0.0);
    }
    return out;
}

TEST(MediaRecordTest, ABridgedPairIsRecordedAsTheSumOfBothDirections) {
    TempDir dir;
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
    CSessionPoolObject* session = bench.Bridge({a.call, b.call}, 5);
    const std::string path = dir / "pair.wav";
    bench.Run([&] { ASSERT_TRUE(bench.Lib().RecordWaveStartToSession(path, session)); });

    constexpr int kPackets = 150;  // 3 s
    const auto tone_a = Tone(440.0, 7000.0, 0, kPackets * 160);
    const auto tone_b = Tone(1000.0, 7000.0, 0, kPackets * 160);
    CAudioCodecPool pool;
    const auto packet = [&](const std::vector<int16_t>& tone, int i, uint32_t ssrc) {
        std::vector<uint8_t> payload(160);
        pool.Encode(kiv::kCodecPCMU, reinterpret_cast<const uint8_t*>(tone.data() + i * 160), 320,
                    payload.data(), 160);
        return MakeRtp(0, static_cast<uint16_t>(i), static_cast<uint32_t>(i * 160), ssrc, payload);
    };
    std::vector<std::vector<uint8_t>> packets_a, packets_b;
    for (int i = 0; i < kPackets; ++i) {
        packets_a.push_back(packet(tone_a, i, 0xA));
        packets_b.push_back(packet(tone_b, i, 0xB));
    }
    a.peer->StartStream(static_cast<uint16_t>(a.port), kPackets, k20ms,
                        [&](int i) { return packets_a[static_cast<size_t>(i)]; });
    b.peer->StartStream(static_cast<uint16_t>(b.port), kPackets, k20ms,
                        [&](int i) { return packets_b[static_cast<size_t>(i)]; });
    a.peer->WaitStream();
    b.peer->WaitStream();
    ASSERT_TRUE(bench.WaitSteps(40));
    bench.Run([&] { bench.Lib().RecordWaveStopToSession(session); });

    const auto recorded = OurWavSamples(path);
    ASSERT_GT(recorded.size(), 24000u);
    const auto heard_a = UlawRoundTrip(tone_a);
    const auto heard_b = UlawRoundTrip(tone_b);
    // Ten windows of an eighth of a second in the middle: each is exactly the
    // sum, except where a packet came late and a jitter buffer repeated a
    // frame. On a busy machine the streams' sender is late now and then, so
    // at least half must be exact; a recording that is not the sum of both
    // directions matches none.
    int exact = 0;
    for (size_t from = 5000; from < 15000; from += 1000) {
        if (MatchesSum(recorded, from, 1000, heard_a, heard_b)) ++exact;
    }
    EXPECT_GE(exact, 5);

    const std::string sox = FindProgram("sox");
    if (!sox.empty()) {
        EXPECT_EQ(SoxSamples(sox, path, dir / "sox.raw"), recorded);
    }
    const std::string ffprobe = FindProgram("ffprobe");
    if (!ffprobe.empty()) {
        const auto result = RunTool({ffprobe, "-v", "error", "-show_entries",
                                     "stream=codec_name,sample_rate,channels", "-of",
                                     "default=noprint_wrappers=1", path});
        EXPECT_EQ(result.exit_code, 0) << result.output;
        EXPECT_NE(result.output.find("codec_name=pcm_s16le"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("sample_rate=8000"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("channels=1"), std::string::npos) << result.output;
    }
}

TEST(MediaRecordTest, ASecondRecordingToAFileBeingWrittenFailsAndAppendingLater) {
    TempDir dir;
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecPCMA);
    CSessionPoolObject* first = bench.Settle(a.call, 1);
    CSessionPoolObject* second = bench.Settle(b.call, 2);
    const std::string path = dir / "shared.wav";
    ToneStream tone(kiv::kCodecPCMU, 160, 5000.0);
    bench.Run([&] {
        ASSERT_TRUE(bench.Lib().RecordWaveStartToSession(path, first));
        EXPECT_FALSE(bench.Lib().RecordWaveStartToSession(path, second));
        EXPECT_EQ(bench.Lib().GetLastError(), 206);
        EXPECT_FALSE(bench.Lib().RecordWaveStartToCall(path, b.call));
        EXPECT_EQ(bench.Lib().GetLastError(), 206);
    });
    a.peer->StartStream(static_cast<uint16_t>(a.port), 25, k20ms,
                        [&](int i) { return tone.Packet(i); });
    a.peer->WaitStream();
    ASSERT_TRUE(bench.WaitSteps(30));
    bench.Run([&] { bench.Lib().RecordWaveStopToSession(first); });
    const auto once = OurWavSamples(path);
    ASSERT_GT(once.size(), 4000u);

    // Free again: the second session appends to it.
    bench.Run([&] { ASSERT_TRUE(bench.Lib().RecordWaveStartToSession(path, second)); });
    ASSERT_TRUE(bench.WaitSteps(30));
    bench.Run([&] { bench.Lib().RecordWaveStopToSession(second); });
    const auto twice = OurWavSamples(path);
    ASSERT_GE(twice.size(), once.size() + 30 * 80);
    EXPECT_TRUE(std::equal(once.begin(), once.end(), twice.begin()));

    // A foreign file is refused and left as it was.
    const auto theirs = PcmWav(std::vector<int16_t>(800, 7));
    WriteFileBytes(dir / "theirs.wav", theirs);
    bench.Run([&] {
        EXPECT_FALSE(bench.Lib().RecordWaveStartToSession(dir / "theirs.wav", first));
        EXPECT_EQ(bench.Lib().GetLastError(), 206);
    });
    EXPECT_EQ(ReadFileBytes(dir / "theirs.wav"), theirs);
}

TEST(MediaRecordTest, PcmEventsCarryTheRecordedSamplesUnderTheirIds) {
    MediaBench bench;
    auto leg = bench.MakeLeg(7, kiv::kCodecPCMU);
    CSessionPoolObject* session = bench.Settle(leg.call, 70);
    bench.Run([&] {
        ASSERT_TRUE(bench.Lib().RecordWaveStartToSession("", session));
        ASSERT_TRUE(bench.Lib().RecordWaveStartToCall("", leg.call));
    });
    const TonePackets tone(kToneSamplesPerPacket * 60);
    leg.peer->StartStream(static_cast<uint16_t>(leg.port), tone.Count(), k20ms,
                          [&](int i) { return tone.Packet(i); });
    leg.peer->WaitStream();
    ASSERT_TRUE(bench.WaitSteps(40));
    bench.Run([&] {
        bench.Lib().RecordWaveStopToSession(session);
        bench.Lib().RecordWaveStopToCall(leg.call);
    });
    bench.Sync();
    for (const RecordedPcmEvent& event : bench.Lib().RecordedPcm()) {
        EXPECT_TRUE((event.session_id == 70 && event.call_id == -1) ||
                    (event.session_id == -1 && event.call_id == 7))
            << event.session_id << " " << event.call_id;
    }
    const auto pieces = tone.PiecesAsSent(leg.peer->StreamSent());
    ASSERT_FALSE(pieces.empty());
    const double late = bench.MaxTickLatenessMs();
    if (late <= SessionKeepsAllAfterLatenessMs()) {
        EXPECT_TRUE(FindInOrder(bench.Lib().RecordedSamples(70, -1), pieces));
    }
    EXPECT_TRUE(FindInOrder(bench.Lib().RecordedSamples(-1, 7), pieces))
        << "a media step was up to " << late << " ms late";
}

TEST(MediaRecordTest, AMediaThreadHeldBackRecordsTheAudioThatCameMeanwhileInItsPlace) {
    MediaBench bench;
    auto leg = bench.MakeLeg(8, kiv::kCodecPCMU);
    CSessionPoolObject* session = bench.Settle(leg.call, 80);
    uint32_t media_tid = 0;
    bench.Run([&] {
        media_tid = session->GetMediaThread()->GetThreadId();
        ASSERT_TRUE(bench.Lib().RecordWaveStartToSession("", session));
        ASSERT_TRUE(bench.Lib().RecordWaveStartToCall("", leg.call));
    });
    ASSERT_NE(media_tid, 0u);
    const TonePackets tone(kToneSamplesPerPacket * 60);
    leg.peer->StartStream(static_cast<uint16_t>(leg.port), tone.Count(), k20ms,
                          [&](int i) { return tone.Packet(i); });
    // Halfway, the media thread is held for 150 ms, as a loaded machine
    // holds it: the ticks and the packets of that time wait for it.
    ASSERT_TRUE(WaitUntil([&] { return leg.peer->StreamSent().size() >= 30; }));
    {
        ThreadHold hold(media_tid);
        ASSERT_TRUE(hold.Held());
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(150);
        ASSERT_TRUE(WaitUntil([&] { return Clock::now() >= until; }));
    }
    leg.peer->WaitStream();
    ASSERT_TRUE(bench.WaitSteps(40));
    const double late = bench.MaxTickLatenessMs();
    ASSERT_GE(late, 100.0) << "the media thread was not held back";
    bench.Run([&] {
        bench.Lib().RecordWaveStopToSession(session);
        bench.Lib().RecordWaveStopToCall(leg.call);
    });
    bench.Sync();
    // The audio was on the wire all along (apart from where the sender
    // itself stalled): the call's recording has it without a gap, and so has
    // the session's unless a busy machine held the thread back further than
    // a jitter buffer's bound allows.
    const auto pieces = tone.PiecesAsSent(leg.peer->StreamSent());
    ASSERT_FALSE(pieces.empty());
    EXPECT_TRUE(FindInOrder(bench.Lib().RecordedSamples(-1, 8), pieces));
    if (late <= SessionKeepsAllAfterLatenessMs()) {
        EXPECT_TRUE(FindInOrder(bench.Lib().RecordedSamples(80, -1), pieces));
    }
}

double SecondsApart(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// How long a sender was held back between two points: every interval
// between its packets beyond the 20 ms of a packet, summed.
double HeldBetween(const std::vector<Clock::time_point>& sent, Clock::time_point from,
                   Clock::time_point to) {
    double held = 0.0;
    for (size_t i = 1; i < sent.size(); ++i) {
        if (sent[i] <= from || sent[i - 1] >= to) continue;
        held += std::max(0.0, SecondsApart(sent[i - 1], sent[i]) - 0.02);
    }
    return held;
}

// A media thread's 10 ms steps, read with the time they were read at.
struct StepReading {
    Clock::time_point at;
    uint64_t steps = 0;
};

StepReading ReadSteps(MediaBench& bench, CCallPoolObject* call) {
    StepReading reading;
    bench.Run([&] {
        reading.at = Clock::now();
        reading.steps = call->GetMediaThread()->GetStepCount();
    });
    return reading;
}

// The time between two readings that the thread's steps fell short of: the
// steps it still owed at the second one, and those it never ran (a thread
// held back beyond its pending ticks drops the ticks after them, and their
// time is on no recording's time line).
double StepsShortBy(const StepReading& first, const StepReading& second) {
    const double steps = static_cast<double>(second.steps - first.steps) * 0.01;
    return std::max(0.0, SecondsApart(first.at, second.at) - steps);
}

TEST(MediaRecordTest, ACallRecordingKeepsAGapOfTheFarEndInItsPlace) {
    TempDir dir;
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
    bench.Bridge({a.call, b.call});
    const std::string path = dir / "call.wav";
    bench.Run([&] { ASSERT_TRUE(bench.Lib().RecordWaveStartToCall(path, a.call)); });
    // a's far end talks for a second, is silent (sends nothing) for one and
    // talks again, in another tone; b's far end talks all along, so a sends
    // all along.
    constexpr double kFirstTone = 700.0;
    constexpr double kSecondTone = 500.0;
    ToneStream far_b(kiv::kCodecPCMU, 160, 7000.0);
    // a's packets are numbered through the silence, as a sender's clock runs on.
    std::vector<std::vector<uint8_t>> packets_a;
    CAudioCodecPool pool;
    for (int i = 0; i < 150; ++i) {
        const auto samples = Tone(i < 100 ? kFirstTone : kSecondTone, 7000.0, i * 160, 160);
        std::vector<uint8_t> payload(160);
        pool.Encode(kiv::kCodecPCMU, reinterpret_cast<const uint8_t*>(samples.data()), 320,
                    payload.data(), 160);
        packets_a.push_back(
            MakeRtp(0, static_cast<uint16_t>(i), static_cast<uint32_t>(i * 160), 0xA, payload));
    }
    b.peer->StartStream(static_cast<uint16_t>(b.port), 200, k20ms,
                        [&](int i) { return far_b.Packet(i); });
    // The call's recording takes the far end's audio as it comes (the
    // bridge relays it; no jitter buffer is on the way), each packet right
    // after the one before, unless that one ends more than the recorder's
    // allowance (kGapBytes) before the new one: then silence fills the time
    // between, and the new packet ends where the recording's clock of media
    // steps stands. a's far end begins once that clock has run past the
    // allowance and a packet, so that its first talk-spurt is placed on
    // arrival as the second is after the gap (audio that came sooner would
    // begin the recording, up to the allowance ahead of its time, and the
    // gap after it would be recorded that much longer).
    constexpr int kPlacedOnArrivalSteps = (CRecordCall::kGapBytes + 2 * 160) / 160 + 2;
    ASSERT_TRUE(bench.WaitSteps(kPlacedOnArrivalSteps));
    const StepReading before = ReadSteps(bench, a.call);
    a.peer->StartStream(static_cast<uint16_t>(a.port), 50, k20ms,
                        [&](int i) { return packets_a[static_cast<size_t>(i)]; });
    a.peer->WaitStream();
    const std::vector<Clock::time_point> sent_first = a.peer->StreamSent();
    ASSERT_EQ(sent_first.size(), 50u);
    // The second of silence counts from the last packet that went out, so a
    // sender that a busy machine held back keeps it all the same.
    const Clock::time_point resume = sent_first.back() + std::chrono::milliseconds(1020);
    ASSERT_TRUE(WaitUntil([&] { return Clock::now() >= resume; }));
    a.peer->StartStream(static_cast<uint16_t>(a.port), 50, k20ms,
                        [&](int i) { return packets_a[static_cast<size_t>(100 + i)]; });
    a.peer->WaitStream();
    const std::vector<Clock::time_point> sent_second = a.peer->StreamSent();
    ASSERT_EQ(sent_second.size(), 50u);
    b.peer->WaitStream();
    const StepReading after = ReadSteps(bench, a.call);
    ASSERT_TRUE(bench.WaitSteps(20));
    bench.Run([&] { bench.Lib().RecordWaveStopToCall(a.call); });

    const auto recorded = OurWavSamples(path);
    const auto other = Shares(recorded, 1000.0);
    // Where each of a's talk-spurts is heard, in 20 ms windows.
    const auto heard = [&](double frequency) {
        const auto share = Shares(recorded, frequency);
        std::vector<size_t> on;
        for (size_t w = 0; w < share.size(); ++w) {
            if (share[w] > 0.3) on.push_back(w);
        }
        return on;
    };
    const std::vector<size_t> first = heard(kFirstTone);
    const std::vector<size_t> second = heard(kSecondTone);
    ASSERT_GE(first.size(), 45u);
    ASSERT_GE(second.size(), 45u);
    const size_t gap_start = first.back();
    const size_t gap_end = second.front();
    ASSERT_GT(gap_end, gap_start + 1) << "a's far end is heard without a pause: the gap was closed";
    // Each talk-spurt begins where the recording's clock stood when its
    // first packet came, so the second begins as long after the first as it
    // was sent: the second of silence is in the recording in its place, not
    // closed up or shortened. (Where a busy machine held a's sender back
    // within the first talk-spurt for longer than the allowance, the
    // recording keeps that time as silence inside it and the gap after it
    // is that much shorter; the second talk-spurt stays in its place.)
    // Give or take a window at either end and the most a media step was
    // late (a held-back media thread takes in the packets that came
    // meanwhile before the steps it catches up, so a first packet may go up
    // to that much early), and less whatever time the media thread's steps
    // fell short of meanwhile.
    const double late = bench.MaxTickLatenessMs() / 1000.0;
    const double short_by = StepsShortBy(before, after);
    EXPECT_NEAR(static_cast<double>(gap_end - first.front()) * 0.02,
                SecondsApart(sent_first.front(), sent_second.front()), 0.1 + late + short_by)
        << "a media step was up to " << late << " s late; the steps fell " << short_by
        << " s short of the time";
    // b's side went on through the gap, but for where its packets came
    // later than the allowance: its sender held back, or the media thread
    // running its steps before taking them in (at most as late as it ran).
    // The recording keeps such time as silence.
    const double held_b = HeldBetween(b.peer->StreamSent(), sent_first.back(), sent_second.front());
    int b_in_gap = 0;
    for (size_t w = gap_start + 5; w + 5 < gap_end; ++w) {
        if (other[w] > 0.3) ++b_in_gap;
    }
    EXPECT_GE(b_in_gap, static_cast<int>(gap_end - gap_start) - 15 -
                            static_cast<int>(std::ceil((held_b + late) / 0.02)))
        << "b's sender was held back for " << held_b << " s in the gap; a media step was up to "
        << late << " s late";
}

TEST(MediaRecordTest, AWaveThatHoldsTheVoiceOffTheSessionLeavesItInTheCallRecording) {
    TempDir dir;
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
    bench.Bridge({a.call, b.call});
    CPlayWaveFile* wave = nullptr;
    const auto hold_music = Tone(300.0, 4000.0, 0, 4800);
    const std::string path = dir / "a.wav";
    bench.Run([&] {
        wave = bench.Lib().LoadWave("", reinterpret_cast<const uint8_t*>(hold_music.data()),
                                    static_cast<int32_t>(hold_music.size() * 2));
        bench.Lib().PlayWaveStart(wave, nullptr, a.call, true, 0);  // play mode 0
        ASSERT_TRUE(bench.Lib().RecordWaveStartToCall(path, a.call));
    });
    ToneStream far_a(kiv::kCodecPCMU, 160, 7000.0);  // 1 kHz
    a.peer->StartStream(static_cast<uint16_t>(a.port), 100, k20ms,
                        [&](int i) { return far_a.Packet(i); });
    a.peer->WaitStream();
    ASSERT_TRUE(bench.WaitSteps(20));
    bench.Run([&] { bench.Lib().RecordWaveStopToCall(a.call); });
    ASSERT_TRUE(b.peer->Flush());
    ASSERT_TRUE(a.peer->Flush());

    // b's far end does not hear a's (the wave holds it off the session) ...
    const auto heard_by_b = DecodeVoice(b.peer->Received(), kiv::kCodecPCMU);
    EXPECT_LT(heard_by_b.empty() ? 0.0 : ToneShare(heard_by_b, 1000.0), 0.01);
    // ... a's far end hears only the wave ...
    const auto heard_by_a = DecodeVoice(a.peer->Received(), kiv::kCodecPCMU);
    ASSERT_GT(heard_by_a.size(), 8000u);
    EXPECT_GT(ToneShare(heard_by_a, 300.0), 0.9);
    // ... and a's recording has what its far end said.
    const auto recorded = OurWavSamples(path);
    ASSERT_GT(recorded.size(), 12000u);
    EXPECT_GT(ToneShare(recorded, 1000.0), 0.8);
}

}  // namespace
}  // namespace kiv::test
