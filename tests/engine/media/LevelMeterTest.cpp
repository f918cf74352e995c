// The voice-activity level meter against its arithmetic, on sines made by sox
// at known levels, and the score scale: 30 at -43 dB (speech starts), 0 at
// -58 dB and below (silence).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/media/DetectAMD.h"
#include "engine/media/VoiceActivityDetector.h"
#include "tests/engine/media/AmdReference.h"
#include "tests/engine/media/DtmfTools.h"

namespace kiv::test {
namespace {

TEST(LevelMeterTest, ScoreIsThirtyAtMinus43AndZeroFromMinus58Down) {
    const std::vector<std::pair<int32_t, int32_t>> cases = {
        {0, 100},  {-7, 100}, {-8, 100}, {-9, 98}, {-30, 56}, {-42, 32}, {-43, 30},
        {-44, 28}, {-57, 2},  {-58, 0},  {-59, 0}, {-93, 0},  {3, 100},
    };
    for (const auto& [level, score] : cases) {
        SCOPED_TRACE(level);
        EXPECT_EQ(CVoiceActivityDetector::Score(level), score);
        EXPECT_EQ(ReferenceScore(level), score);
    }
    // The level of an envelope goes through single precision and is cut
    // toward zero: 10 log10(2^31) - 93.32 is just below 0.
    EXPECT_EQ(CVoiceActivityDetector::LevelOf(0x80000000u), 0);
    EXPECT_EQ(CVoiceActivityDetector::LevelOf(10000), -53);
    EXPECT_EQ(CVoiceActivityDetector::LevelOf(0), -93);
    EXPECT_EQ(CVoiceActivityDetector::LevelOf(1), -93);
}

// 10 ms frames of sox sines from 0 to -72 dBFS: every frame's level as the
// arithmetic gives it, and the table of levels and scores in the log.
TEST(LevelMeterTest, SoxSinesMeterAsTheArithmeticSays) {
    TempDir dir;
    std::string table = "sine      dBFS   level  score  speech starts\n";
    bool seen_start = false;
    bool seen_silence = false;
    for (int32_t frequency : {300, 1000, 3000}) {
        for (int32_t dbfs = 0; dbfs >= -72; dbfs -= 3) {
            SCOPED_TRACE(std::to_string(frequency) + " Hz at " + std::to_string(dbfs) + " dBFS");
            const std::string out = dir / "sine.raw";
            char vol[32];
            std::snprintf(vol, sizeof vol, "%.8f", std::pow(10.0, dbfs / 20.0));
            std::vector<std::string> args = {"-n"};
            const auto raw = RawPcmArgs();
            args.insert(args.end(), raw.begin(), raw.end());
            args.insert(args.end(),
                        {out, "synth", "0.5", "sine", std::to_string(frequency), "vol", vol});
            ASSERT_EQ(Sox(args), "");
            const std::vector<int16_t> pcm = ReadPcm(out);
            ASSERT_EQ(pcm.size(), 4000u);

            CVoiceActivityDetector meter;
            ReferenceMeter reference;
            int32_t level = 0;
            for (size_t at = 0; at < pcm.size(); at += 80) {
                level = meter.Meter(pcm.data() + at, 80);
                ASSERT_EQ(level, reference.Run(pcm.data() + at, 80)) << "frame " << at / 80;
            }
            // A 20 ms packet of it, metered afresh: does speech start?
            const bool starts =
                CDetectAMD::SpeechStarts(reinterpret_cast<const uint8_t*>(pcm.data() + 2000), 320);
            ReferenceMeter packet;
            EXPECT_EQ(starts, ReferenceScore(packet.Run(pcm.data() + 2000, 160)) >= 30);
            seen_start = seen_start || starts;
            seen_silence = seen_silence || CVoiceActivityDetector::Score(level) == 0;
            char line[96];
            std::snprintf(line, sizeof line, "%5d Hz  %4d  %5d  %5d  %s\n", frequency, dbfs, level,
                          CVoiceActivityDetector::Score(level), starts ? "yes" : "no");
            table += line;
        }
    }
    std::printf("%s", table.c_str());
    EXPECT_TRUE(seen_start);
    EXPECT_TRUE(seen_silence);
}

}  // namespace
}  // namespace kiv::test
