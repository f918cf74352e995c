// Talk-off over hours of synthesised speech: every talk-off text said by
// espeak-ng with eight English voices at three speeds and two pitches (and
// the other languages' own voices), and by flite with five voices at three
// speeds. No digit may be found.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/engine/media/TalkOffCorpus.h"

namespace kiv::test {
namespace {

TEST(DtmfTalkOffSlowTest, NoDigitInHoursOfSynthesisedSpeech) {
    TempDir dir;
    TalkOffTally tally;
    SpeechGrid grid;
    grid.espeak_voices = {"en-us",    "en-gb",        "en-us+f3",       "en-us+f5",
                          "en-gb+m3", "en-us+klatt4", "en-gb-scotland", "en-029"};
    grid.espeak_speeds = {130, 175, 240};
    grid.espeak_pitches = {40, 75};
    grid.flite_voices = {"kal", "kal16", "awb", "rms", "slt"};
    grid.flite_stretches = {0.75, 1.0, 1.4};
    std::string error;
    ASSERT_TRUE(SynthesisedSpeech(
        dir, grid, [&](const TalkOffItem& item) { tally.Listen(item); }, &error))
        << error;
    std::printf("%s", tally.Table().c_str());
    EXPECT_GT(tally.Hours(), 1.0);
    EXPECT_EQ(tally.Digits(), 0) << tally.Table();
}

}  // namespace
}  // namespace kiv::test
