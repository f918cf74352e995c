// Answering-machine detection on synthesised answers streamed over RTP: a
// short spoken "Hello?" and a recorded phrase followed by silence are
// people, a long spoken greeting is a machine, and tone bursts whose pauses
// measure just under or just over SilenceTime fall on either side of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/media/AmdReference.h"
#include "tests/engine/media/AmdSignals.h"
#include "tests/engine/media/DtmfTools.h"
#include "tests/support/RunTool.h"

namespace kiv::test {
namespace {

constexpr int32_t kAnalysisMs = 4000;
constexpr int32_t kSilenceMs = 500;

// espeak-ng saying the text, at 8 kHz, peaks at -3 dBFS.
std::vector<int16_t> Spoken(const TempDir& dir, const std::string& text) {
    const std::string espeak = FindProgram("espeak-ng");
    if (espeak.empty()) return {};
    const std::string wav = dir / "spoken.wav";
    const ToolResult r = RunTool({espeak, "-v", "en-us", "-s", "165", "-w", wav, text});
    if (r.exit_code != 0) return {};
    std::vector<std::string> args = {wav};
    const auto raw = RawPcmArgs();
    args.insert(args.end(), raw.begin(), raw.end());
    args.insert(args.end(), {dir / "spoken.raw", "gain", "-n", "-3"});
    return Sox(args).empty() ? ReadPcm(dir / "spoken.raw") : std::vector<int16_t>{};
}

std::vector<int16_t> Recorded(const TempDir& dir, const std::string& file) {
    std::vector<std::string> args = {file};
    const auto raw = RawPcmArgs();
    args.insert(args.end(), raw.begin(), raw.end());
    args.insert(args.end(), {dir / "recorded.raw", "gain", "-n", "-3"});
    return Sox(args).empty() ? ReadPcm(dir / "recorded.raw") : std::vector<int16_t>{};
}

std::vector<int16_t> Then(std::vector<int16_t> first, const std::vector<int16_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::vector<int16_t> Silence(int32_t ms) {
    return std::vector<int16_t>(static_cast<size_t>(ms) * 8, 0);
}

// The longest pause the analysis finds (0 for none).
int LongestPause(const std::vector<int16_t>& signal) {
    const auto pauses = ReferencePauses(ReferenceWindow(Packets(ThroughUlaw(signal)), kAnalysisMs));
    int longest = 0;
    for (int p : pauses) longest = std::max(longest, p);
    return longest;
}

// 300 ms bursts made by sox, each followed by a pause of pause_ms, for
// six seconds.
std::vector<int16_t> Bursts(const std::vector<int16_t>& burst, int32_t pause_ms) {
    std::vector<int16_t> out;
    while (out.size() < 48000) out = Then(Then(out, burst), Silence(pause_ms));
    return out;
}

struct Answer {
    std::string name;
    std::vector<int16_t> signal;
    bool human;
};

TEST(AmdAnswersTest, SynthesisedAnswersAreTakenForPeopleOrMachines) {
    TempDir dir;
    std::vector<Answer> answers;
    const auto hello = Spoken(dir, "Hello?");
    ASSERT_FALSE(hello.empty());
    answers.push_back({"espeak-ng: Hello? and silence", Then(hello, Silence(5000)), true});
    const auto phrase = Recorded(dir, "/usr/share/sounds/alsa/Front_Center.wav");
    ASSERT_FALSE(phrase.empty());
    answers.push_back({"alsa-utils: Front Center and silence", Then(phrase, Silence(5000)), true});
    const auto greeting = Spoken(
        dir,
        "Hello, you have reached Doctor Smith. Sorry, I cannot take your call, so please leave "
        "your name, number and a short message after the tone.");
    ASSERT_FALSE(greeting.empty());
    ASSERT_GE(greeting.size(), 6u * 8000);
    ASSERT_LE(greeting.size(), 10u * 8000);
    answers.push_back({"espeak-ng: a greeting of 6 to 10 s", Then(greeting, Silence(1000)), false});

    // Tone bursts: the longest pause between them, as the meter measures it,
    // just under SilenceTime and just at it.
    std::vector<std::string> args = {"-n"};
    const auto raw = RawPcmArgs();
    args.insert(args.end(), raw.begin(), raw.end());
    args.insert(args.end(), {dir / "burst.raw", "synth", "0.3", "sine", "500", "vol", "0.06"});
    ASSERT_EQ(Sox(args), "");
    const auto burst = ReadPcm(dir / "burst.raw");
    ASSERT_EQ(burst.size(), 2400u);
    int32_t over = 0;
    for (int32_t pause = 100; pause < 2000 && over == 0; pause += 10) {
        if (LongestPause(Bursts(burst, pause)) >= kSilenceMs) over = pause;
    }
    ASSERT_GT(over, 100);
    char name[96];
    std::snprintf(name, sizeof name, "sox bursts, %d ms apart: longest pause %d ms", over - 10,
                  LongestPause(Bursts(burst, over - 10)));
    answers.push_back({name, Bursts(burst, over - 10), false});
    std::snprintf(name, sizeof name, "sox bursts, %d ms apart: longest pause %d ms", over,
                  LongestPause(Bursts(burst, over)));
    answers.push_back({name, Bursts(burst, over), true});

    MediaBench bench;
    std::vector<std::unique_ptr<AmdLeg>> legs;
    for (size_t i = 0; i < answers.size(); ++i) {
        legs.push_back(std::make_unique<AmdLeg>(bench, static_cast<int32_t>(i + 1)));
        legs.back()->Detect(true, kAnalysisMs, kSilenceMs, 1);
    }
    bench.Sync();
    for (size_t i = 0; i < answers.size(); ++i) legs[i]->Stream(answers[i].signal);
    for (auto& leg : legs) leg->leg.peer->WaitStream();
    ASSERT_TRUE(bench.WaitSteps(50));
    bench.Sync();
    for (size_t i = 0; i < answers.size(); ++i) {
        const Answer& a = answers[i];
        SCOPED_TRACE(a.name);
        std::printf("%s: %s\n", a.name.c_str(), a.human ? "person" : "machine");
        // The rule, applied to what the detector hears, says so.
        const auto pauses =
            ReferencePauses(ReferenceWindow(Packets(ThroughUlaw(a.signal)), kAnalysisMs));
        EXPECT_EQ(ReferenceIsHuman(pauses, kSilenceMs, 1), a.human);
        EXPECT_EQ(legs[i]->Results(), std::vector<bool>{a.human});
    }
}

}  // namespace
}  // namespace kiv::test
