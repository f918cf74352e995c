// Answering-machine detection: the detector alone, stepped by the test, and
// fed over RTP in a one-call session.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/media/DetectAMD.h"
#include "tests/engine/media/AmdReference.h"
#include "tests/engine/media/AmdSignals.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

// The detector with its results recorded.
class RecordingAMD : public CDetectAMD {
  public:
    void OnResult(bool is_human) override { results.push_back(is_human); }
    void Packet(const std::vector<int16_t>& pcm, uint32_t timestamp) {
        Collect(0, kiv::kCodecPCMU, timestamp, reinterpret_cast<const uint8_t*>(pcm.data()),
                static_cast<int32_t>(pcm.size() * 2));
    }
    std::vector<bool> results;
};

TEST(AmdDetectorTest, MinusFiftyDoesNotStartItMinusFortyDoesAndTheResultComesAnalysisTimeLater) {
    // Levels as a fresh meter reads a packet (score 16 and 36).
    const auto quiet = PacketAtLevel(-50);
    const auto loud = PacketAtLevel(-40);
    ASSERT_EQ(quiet.size(), 160u);
    ASSERT_EQ(loud.size(), 160u);

    RecordingAMD amd;
    amd.SetAudioRunning(true);
    amd.Detect(true, 500, 100, 1);
    ASSERT_TRUE(amd.IsCollecting());
    for (int i = 0; i < 50; ++i) {
        amd.Packet(quiet, 160 * i);
        amd.Tick(10);
    }
    EXPECT_FALSE(amd.HasSpeechStarted());
    EXPECT_EQ(amd.GetBufferedBytes(), 0);
    amd.Packet(loud, 160 * 50);
    EXPECT_TRUE(amd.HasSpeechStarted());
    EXPECT_EQ(amd.GetBufferedBytes(), 320);
    // 49 steps of 10 ms: not yet; the 50th is the analysis time.
    for (int i = 0; i < 49; ++i) amd.Tick(10);
    EXPECT_TRUE(amd.results.empty());
    amd.Tick(10);
    ASSERT_EQ(amd.results.size(), 1u);
    // One packet, then nothing: the window ends in a pause of 100 ms or more.
    std::vector<int16_t> window = loud;
    window.resize(4000, 0);
    const std::vector<int> pauses = ReferencePauses(window);
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_GE(pauses[0], 100);
    EXPECT_TRUE(amd.results[0]);
    // Detection rests after its result.
    EXPECT_FALSE(amd.IsCollecting());
    amd.Packet(loud, 160 * 51);
    for (int i = 0; i < 100; ++i) amd.Tick(10);
    EXPECT_EQ(amd.results.size(), 1u);
}

TEST(AmdDetectorTest, FourSilentFramesMeasureThirtyMs) {
    // A word, silence, a word: the shortest silence in which the meter falls
    // to score 0 for four frames.
    const auto word = Sine(1000, 3000, 800);
    std::vector<int16_t> buffer;
    for (int gap = 0; gap < 8000; gap += 80) {
        buffer = word;
        buffer.resize(buffer.size() + static_cast<size_t>(gap), 0);
        buffer.insert(buffer.end(), word.begin(), word.end());
        const std::vector<int> pauses = ReferencePauses(buffer);
        if (!pauses.empty() && pauses[0] >= 30) break;
    }
    ASSERT_EQ(ReferencePauses(buffer), std::vector<int>{30});
    int32_t pauses[4] = {};
    EXPECT_EQ(CDetectAMD::AnalyzeGaps(reinterpret_cast<const uint8_t*>(buffer.data()),
                                      static_cast<int32_t>(buffer.size() * 2), pauses, 4),
              1);
    EXPECT_EQ(pauses[0], 30);
    // So a pause of that silence counts for a SilenceTime of 30 ms, not 40.
    for (const auto& [silence_ms, human] : {std::pair{30, true}, std::pair{40, false}}) {
        SCOPED_TRACE(silence_ms);
        RecordingAMD amd;
        amd.SetAudioRunning(true);
        const int32_t analysis_ms = static_cast<int32_t>(buffer.size() / 8);
        amd.Detect(true, analysis_ms, silence_ms, 1);
        for (size_t at = 0; at < buffer.size(); at += 160) {
            amd.Packet(std::vector<int16_t>(buffer.begin() + static_cast<long>(at),
                                            buffer.begin() + static_cast<long>(at + 160)),
                       static_cast<uint32_t>(at));
        }
        for (int32_t t = 0; t < analysis_ms; t += 10) amd.Tick(10);
        EXPECT_EQ(amd.results, std::vector<bool>{human});
    }
}

// The kept audio never exceeds the analysis window, whatever arrives, and
// the window never exceeds 60 s of audio, whatever is asked.
TEST(AmdDetectorTest, KeptAudioIsBoundedByTheWindow) {
    const std::vector<int16_t> loud = Sine(1000, 8000, 160);
    struct Case {
        const char* name;
        int32_t analysis_ms;
        int32_t window_bytes;
        int32_t packet_samples;
    };
    const std::vector<Case> cases = {
        {"a flood of 20 ms packets", 1000, 16000, 160},
        {"a flood of one-sample packets", 1000, 16000, 1},
        {"the largest analysis time", std::numeric_limits<int32_t>::max(), 960000, 160},
        {"a negative analysis time", -5, 0, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAMD amd;
        amd.SetAudioRunning(true);
        amd.Detect(true, c.analysis_ms, 300, 1);
        EXPECT_EQ(amd.GetWindowBytes(), c.window_bytes);
        EXPECT_EQ(amd.GetAnalysisMs(), c.window_bytes / 16);
        amd.Packet(loud, 0);
        std::vector<int16_t> piece(loud.begin(), loud.begin() + c.packet_samples);
        for (int i = 0; i < 100000; ++i) amd.Packet(piece, static_cast<uint32_t>(160 + i));
        EXPECT_LE(amd.GetBufferedBytes(), c.window_bytes);
        if (c.packet_samples == 160) {
            EXPECT_EQ(amd.GetBufferedBytes(), c.window_bytes);
        }
    }
}

// The edge cases over RTP, each on its own call in its own session, all at
// once.
struct AmdCase {
    const char* name;
    int32_t analysis_ms;
    int32_t silence_ms;
    int32_t silence_count;
    std::vector<int16_t> signal;
    enum Setup { kNormal, kBeforeAudio, kBeforeAudioThenAgain, kBeforeAudioThenResumed } setup;
    std::vector<bool> results;
};

std::vector<int16_t> Join(const std::vector<std::vector<int16_t>>& parts) {
    std::vector<int16_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<int16_t> Zeros(int ms) {
    return std::vector<int16_t>(static_cast<size_t>(ms * 8), 0);
}

TEST(AmdSessionTest, EdgeCasesOverRtp) {
    const auto greeting = Sine(440, 3000, 8000);  // 1 s, about -21 dBFS
    const auto talking = Sine(440, 3000, 32000);  // 4 s
    std::vector<int16_t> at_minus_50;
    const auto quiet = PacketAtLevel(-50);
    for (int i = 0; i < 200; ++i) at_minus_50.insert(at_minus_50.end(), quiet.begin(), quiet.end());
    const auto at_minus_40 = PacketAtLevel(-40);
    const std::vector<AmdCase> cases = {
        {"a 1 s greeting then silence is a person",
         3000,
         500,
         1,
         Join({greeting, Zeros(3000)}),
         AmdCase::kNormal,
         {true}},
        {"speech throughout is a machine", 3000, 500, 1, talking, AmdCase::kNormal, {false}},
        {"SilenceCount 0 is always a person", 3000, 500, 0, talking, AmdCase::kNormal, {true}},
        {"enabled before the audio started: nothing is collected",
         3000,
         500,
         1,
         Join({greeting, Zeros(3000)}),
         AmdCase::kBeforeAudio,
         {}},
        {"enabled before the audio started, then enabled again",
         3000,
         500,
         1,
         Join({greeting, Zeros(3000)}),
         AmdCase::kBeforeAudioThenAgain,
         {true}},
        {"enabled before the audio started, then suspended and resumed",
         3000,
         500,
         1,
         Join({greeting, Zeros(3000)}),
         AmdCase::kBeforeAudioThenResumed,
         {true}},
        {"-50 dB does not start it", 1000, 500, 1, at_minus_50, AmdCase::kNormal, {}},
        {"-40 dB starts it",
         1000,
         500,
         1,
         Join({Zeros(500), at_minus_40, Zeros(2000)}),
         AmdCase::kNormal,
         {true}},
        {"one result per start",
         2000,
         300,
         1,
         Join({greeting, Zeros(1000), greeting, Zeros(1000), greeting, Zeros(1000)}),
         AmdCase::kNormal,
         {true}},
    };
    MediaBench bench;
    std::vector<std::unique_ptr<AmdLeg>> legs;
    for (size_t i = 0; i < cases.size(); ++i) {
        const AmdCase& c = cases[i];
        const auto id = static_cast<int32_t>(i + 1);
        if (c.setup == AmdCase::kNormal) {
            legs.push_back(std::make_unique<AmdLeg>(bench, id));
            legs.back()->Detect(true, c.analysis_ms, c.silence_ms, c.silence_count);
        } else {
            legs.push_back(
                std::make_unique<AmdLeg>(bench, id, c.analysis_ms, c.silence_ms, c.silence_count));
            CCallPoolObject* call = legs.back()->leg.call;
            if (c.setup == AmdCase::kBeforeAudioThenAgain) {
                legs.back()->Detect(true, c.analysis_ms, c.silence_ms, c.silence_count);
            } else if (c.setup == AmdCase::kBeforeAudioThenResumed) {
                bench.Run([&] {
                    bench.Lib().SuspendCallMedia(call, 1, 0);
                    bench.Lib().SuspendCallMedia(call, 0, 0);
                });
            }
        }
    }
    bench.Sync();
    for (size_t i = 0; i < cases.size(); ++i) legs[i]->Stream(cases[i].signal);
    for (auto& leg : legs) leg->leg.peer->WaitStream();
    // Every analysis has had its time: the longest is 3 s after the start.
    ASSERT_TRUE(bench.WaitSteps(100));
    bench.Sync();
    for (size_t i = 0; i < cases.size(); ++i) {
        const AmdCase& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(legs[i]->Results(), c.results);
        // The expectation is what the arithmetic gives for the packets.
        if (c.results.empty()) continue;
        const auto window = ReferenceWindow(Packets(ThroughUlaw(c.signal)), c.analysis_ms);
        EXPECT_EQ(ReferenceIsHuman(ReferencePauses(window), c.silence_ms, c.silence_count),
                  c.results[0]);
    }
}

}  // namespace
}  // namespace kiv::test
