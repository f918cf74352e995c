#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/media/codecs/AudioCodecPool.h"
#include "engine/media/codecs/CodecSilence.h"
#include "engine/media/codecs/CodecTables.h"
#include "engine/media/codecs/iLBC.h"
#include "tests/engine/media/TestILbcCore.h"

namespace {

using kiv::kCodecILBC;
using kiv::test::TestILbcCounts;

TEST(iLBCTest, WithoutACoreILbcIsUnavailableEverywhere) {
    kiv::test::ScopedILbcCore no_core(nullptr);
    EXPECT_FALSE(kiv::CodecAvailable(kCodecILBC));
    EXPECT_EQ(CodecEncodedSize(kCodecILBC, 480), 0);
    CAudioCodecPool pool;
    EXPECT_EQ(pool.GetPcmSize(kCodecILBC, 50), 0);
    std::vector<uint8_t> pcm(960);
    std::vector<uint8_t> payload(100, 1);
    EXPECT_EQ(pool.Encode(kCodecILBC, pcm.data(), 480, payload.data(), 100), 0);
    EXPECT_EQ(pool.Decode(kCodecILBC, payload.data(), 100, pcm.data(), 960), 0);
    EXPECT_FALSE(kiv::FillCodecSilence(kCodecILBC, payload.data(), 50));
    EXPECT_EQ(kiv::ILbcSilenceFrame(30), nullptr);
}

TEST(iLBCTest, ModeComesFromThePayloadLength) {
    struct Case {
        int32_t length;
        int32_t mode;
    };
    const Case cases[] = {{50, 30},  {100, 30}, {38, 20}, {76, 20}, {1900, 30},
                          {950, 30}, {37, 0},   {0, 0},   {-38, 0}, {88, 0}};
    for (const Case& c : cases) EXPECT_EQ(CiLBC::ModeFromLength(c.length), c.mode) << c.length;
}

class iLBCWithCoreTest : public ::testing::Test {
  protected:
    kiv::test::ScopedTestILbcCore core_;
    CAudioCodecPool pool_;
};

TEST_F(iLBCWithCoreTest, SizesFollowTheFrameModes) {
    EXPECT_TRUE(kiv::CodecAvailable(kCodecILBC));
    struct Case {
        int32_t payload;
        int32_t pcm;
    };
    const Case cases[] = {{50, 480}, {100, 960}, {38, 320}, {76, 640}, {40, 0}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(pool_.GetPcmSize(kCodecILBC, c.payload), c.pcm) << c.payload;
    EXPECT_EQ(CodecEncodedSize(kCodecILBC, 480), 50);
    EXPECT_EQ(CodecEncodedSize(kCodecILBC, 960), 100);
    EXPECT_EQ(CodecEncodedSize(kCodecILBC, 320), 0);
    EXPECT_EQ(CodecPcmFrameBytes(kCodecILBC), 480);
    EXPECT_EQ(pool_.GetFrameBytes(kCodecILBC), 50);
}

TEST_F(iLBCWithCoreTest, EncodesThirtyMillisecondBlocksOnly) {
    std::vector<int16_t> pcm(480);
    pcm[0] = 7;
    pcm[240] = 9;
    std::vector<uint8_t> out(100, 0xEE);
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
    EXPECT_EQ(pool_.Encode(kCodecILBC, bytes, 320, out.data(), 100), 0);
    ASSERT_EQ(pool_.Encode(kCodecILBC, bytes, 960, out.data(), 100), 100);
    EXPECT_EQ(TestILbcCounts().init_encode_calls, 1);
    EXPECT_EQ(TestILbcCounts().last_encode_mode, 30);
    // Block k comes from samples 240k and goes to bytes 50k.
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[50], 9);
    EXPECT_EQ(out[52], 2);
    EXPECT_EQ(pool_.Encode(kCodecILBC, bytes, 480, out.data(), 49), 0);
}

TEST_F(iLBCWithCoreTest, DecodesFrameByFrameAndSwitchesModeWithThePayload) {
    std::vector<uint8_t> payload(100, 0);
    payload[0] = 129;   // (129 - 128) x 300.7 = 300.7 -> 300
    payload[50] = 127;  // -300.7 -> -300
    std::vector<int16_t> pcm(480);
    auto* out = reinterpret_cast<uint8_t*>(pcm.data());
    ASSERT_EQ(pool_.Decode(kCodecILBC, payload.data(), 100, out, 960), 960);
    EXPECT_EQ(pcm[0], 300);
    EXPECT_EQ(pcm[239], 300);
    EXPECT_EQ(pcm[240], -300);
    EXPECT_EQ(pcm[479], -300);
    EXPECT_EQ(TestILbcCounts().init_decode_calls, 1);
    EXPECT_EQ(TestILbcCounts().decoded_frames, 2);

    // 38 bytes: the decoder is set up again for 20 ms frames.
    std::vector<uint8_t> short_payload(38, 0);
    short_payload[0] = 255;  // 38188.9 is limited to 32767
    std::fill(pcm.begin(), pcm.end(), 1);
    ASSERT_EQ(pool_.Decode(kCodecILBC, short_payload.data(), 38, out, 960), 320);
    EXPECT_EQ(pcm[0], 32767);
    EXPECT_EQ(pcm[159], 32767);
    EXPECT_EQ(pcm[160], 1);
    EXPECT_EQ(TestILbcCounts().init_decode_calls, 2);
    EXPECT_EQ(TestILbcCounts().last_decode_mode, 20);

    // A following 50-byte payload switches back.
    payload[0] = 0;  // -38489.6 is limited to -32768
    ASSERT_EQ(pool_.Decode(kCodecILBC, payload.data(), 50, out, 960), 480);
    EXPECT_EQ(pcm[0], -32768);
    EXPECT_EQ(TestILbcCounts().init_decode_calls, 3);
    EXPECT_EQ(TestILbcCounts().last_decode_mode, 30);

    // Payloads that are no whole frames, or outputs too small, decode nothing.
    EXPECT_EQ(pool_.Decode(kCodecILBC, payload.data(), 49, out, 960), 0);
    EXPECT_EQ(pool_.Decode(kCodecILBC, payload.data(), 100, out, 959), 0);
}

TEST_F(iLBCWithCoreTest, ResetMakesTheNextUseStartFromFreshInstances) {
    std::vector<uint8_t> pcm(480, 0);
    std::vector<uint8_t> out(50);
    pool_.Encode(kCodecILBC, pcm.data(), 480, out.data(), 50);
    pool_.Encode(kCodecILBC, pcm.data(), 480, out.data(), 50);
    EXPECT_EQ(out[2], 2);  // second frame of the same encoder
    std::vector<uint8_t> payload(38, 128);
    pool_.Decode(kCodecILBC, payload.data(), 38, pcm.data(), 480);
    const int encodes = TestILbcCounts().init_encode_calls;
    const int decodes = TestILbcCounts().init_decode_calls;
    pool_.ResetAll();
    pool_.Encode(kCodecILBC, pcm.data(), 480, out.data(), 50);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(TestILbcCounts().init_encode_calls, encodes + 1);
    const std::vector<uint8_t> long_payload(50, 128);
    pool_.Decode(kCodecILBC, long_payload.data(), 50, pcm.data(), 480);
    EXPECT_EQ(TestILbcCounts().init_decode_calls, decodes + 1);  // fresh, in 30 ms mode
    EXPECT_EQ(TestILbcCounts().last_decode_mode, 30);
}

TEST_F(iLBCWithCoreTest, SilenceComesFromTheCoreInBothModes) {
    std::vector<uint8_t> out(100, 0xEE);
    ASSERT_TRUE(kiv::FillCodecSilence(kCodecILBC, out.data(), 100));
    EXPECT_EQ(out[1], 30);
    EXPECT_EQ(out[51], 30);
    ASSERT_TRUE(kiv::FillCodecSilence(kCodecILBC, out.data(), 38));
    EXPECT_EQ(out[1], 20);
    EXPECT_FALSE(kiv::FillCodecSilence(kCodecILBC, out.data(), 37));
}

}  // namespace
