// Talk-off: audio that is not DTMF must give no digit. Recorded phrases,
// noise, chirps and chords, and a first portion of synthesised speech here;
// hours of synthesised speech in the slow run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/engine/media/TalkOffCorpus.h"

namespace kiv::test {
namespace {

TEST(DtmfTalkOffTest, NoDigitInPhrasesNoiseChirpsChordsOrSomeSpeech) {
    TempDir dir;
    TalkOffTally tally;
    const auto listen = [&](const TalkOffItem& item) { tally.Listen(item); };
    std::string error;
    ASSERT_TRUE(RecordedPhrases(dir, listen, &error)) << error;
    ASSERT_TRUE(SoxSignals(dir, listen, &error)) << error;
    SpeechGrid grid;
    grid.espeak_voices = {"en-us", "en-us+f3"};
    grid.espeak_speeds = {175};
    grid.espeak_pitches = {50};
    grid.flite_voices = {"slt"};
    grid.flite_stretches = {1.0};
    ASSERT_TRUE(SynthesisedSpeech(dir, grid, listen, &error)) << error;
    std::printf("%s", tally.Table().c_str());
    EXPECT_EQ(tally.Digits(), 0) << tally.Table();
}

}  // namespace
}  // namespace kiv::test
