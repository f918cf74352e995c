#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/media/PlayWave.h"
#include "engine/media/codecs/ilbc/IlbcCore.h"
#include "tests/engine/media/TestILbcCore.h"

namespace {

std::vector<uint8_t> Wave(int32_t bytes) {
    std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
    for (int32_t i = 0; i < bytes / 2; ++i) {
        const auto s = static_cast<int16_t>((i % 80 - 40) * 500);
        std::memcpy(&pcm[static_cast<size_t>(2 * i)], &s, 2);
    }
    return pcm;
}

TEST(PlayWaveTest, FramesAreEncodedOnceAndCached) {
    const auto pcm = Wave(1920);
    CPlayWave wave(pcm.data(), 1920);
    struct Case {
        int32_t codec;
        int32_t position;
        int32_t bytes;
    };
    const Case cases[] = {{0, 320, 33}, {2, 0, 160}, {3, 1600, 160}, {4, 640, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        const uint8_t* first = nullptr;
        int32_t length = 0;
        ASSERT_TRUE(wave.GetFrame(c.codec, &first, &length, c.position));
        EXPECT_EQ(length, c.bytes);
        const std::vector<uint8_t> copy(first, first + length);
        const uint8_t* second = nullptr;
        ASSERT_TRUE(wave.GetFrame(c.codec, &second, &length, c.position));
        EXPECT_EQ(second, first);
        EXPECT_EQ(std::vector<uint8_t>(second, second + length), copy);
    }
}

TEST(PlayWaveTest, PositionsMustBeWholeFramesInsideTheWave) {
    const auto pcm = Wave(960);
    CPlayWave wave(pcm.data(), 960);
    const uint8_t* frame = nullptr;
    int32_t length = 0;
    EXPECT_FALSE(wave.GetFrame(3, &frame, &length, 160));
    EXPECT_FALSE(wave.GetFrame(3, &frame, &length, 960));
    EXPECT_FALSE(wave.GetFrame(3, &frame, &length, -320));
    EXPECT_FALSE(wave.GetFrame(5, &frame, &length, 0));
    EXPECT_TRUE(wave.GetFrame(3, &frame, &length, 640));
    // iLBC frames are 480 bytes, and iLBC needs a core.
    {
        kiv::test::ScopedILbcCore no_core(nullptr);
        EXPECT_FALSE(wave.GetFrame(1, &frame, &length, 480));
    }
    kiv::test::ScopedILbcCore core(&kiv::ilbc::Core());
    EXPECT_FALSE(wave.GetFrame(1, &frame, &length, 320));
    EXPECT_TRUE(wave.GetFrame(1, &frame, &length, 480));
    EXPECT_EQ(length, 50);
}

TEST(PlayWaveTest, CopyPcmFillsWhatLiesPastTheEndWithSilence) {
    const auto pcm = Wave(1000);
    CPlayWave wave(pcm.data(), 1000);
    uint8_t out[160];
    ASSERT_TRUE(wave.CopyPcm(out, 160));
    EXPECT_EQ(std::memcmp(out, pcm.data() + 160, 160), 0);
    std::memset(out, 0x55, sizeof out);
    ASSERT_TRUE(wave.CopyPcm(out, 960));
    EXPECT_EQ(std::memcmp(out, pcm.data() + 960, 40), 0);
    EXPECT_EQ(std::vector<uint8_t>(out + 40, out + 160), std::vector<uint8_t>(120, 0));
    EXPECT_FALSE(wave.CopyPcm(out, 1000));
    EXPECT_FALSE(wave.CopyPcm(out, -1));
}

}  // namespace
