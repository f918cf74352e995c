#include <gtest/gtest.h>

#include <vector>

#include "engine/media/codecs/AudioCodecPool.h"
#include "engine/media/codecs/CodecSilence.h"
#include "engine/media/codecs/G711Codec.h"
#include "tests/engine/media/TestILbcCore.h"
#include "tests/engine/media/codecs/SpeechSignal.h"

namespace {

TEST(AudioCodecPoolTest, PerCodecConstants) {
    kiv::test::ScopedTestILbcCore core;
    struct Case {
        int32_t codec;
        int32_t pcm_frame;
        int32_t frame_bytes;
        int32_t unit_bytes;
        int32_t unit_micros;
        int32_t encoded_of_pcm_frame;
    };
    const Case cases[] = {
        {0, 320, 33, 33, 20000, 33}, {1, 480, 50, 50, 30000, 50}, {2, 320, 160, 1, 125, 160},
        {3, 320, 160, 1, 125, 160},  {4, 320, 20, 10, 10000, 20},
    };
    CAudioCodecPool pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        EXPECT_EQ(CodecPcmFrameBytes(c.codec), c.pcm_frame);
        EXPECT_EQ(pool.GetFrameBytes(c.codec), c.frame_bytes);
        EXPECT_EQ(CodecUnitBytes(c.codec), c.unit_bytes);
        EXPECT_EQ(CodecUnitMicros(c.codec), c.unit_micros);
        EXPECT_EQ(CodecEncodedSize(c.codec, c.pcm_frame), c.encoded_of_pcm_frame);
        EXPECT_EQ(pool.GetPcmSize(c.codec, c.encoded_of_pcm_frame), c.pcm_frame);
        EXPECT_EQ(CodecEncodedSize(c.codec, 0), 0);
        EXPECT_EQ(CodecEncodedSize(c.codec, -320), 0);
    }
    for (int32_t unknown : {-1, 5, 101}) {
        EXPECT_EQ(CodecPcmFrameBytes(unknown), -1);
        EXPECT_EQ(CodecUnitBytes(unknown), -1);
        EXPECT_EQ(CodecUnitMicros(unknown), -1);
        EXPECT_EQ(CodecEncodedSize(unknown, 320), 0);
        EXPECT_EQ(pool.GetPcmSize(unknown, 160), 0);
        EXPECT_EQ(pool.GetFrameBytes(unknown), 0);
        uint8_t buffer[320] = {};
        EXPECT_EQ(pool.Encode(unknown, buffer, 320, buffer, 320), 0);
        EXPECT_EQ(pool.Decode(unknown, buffer, 160, buffer, 320), 0);
    }
}

TEST(AudioCodecPoolTest, EachPoolKeepsItsOwnCoderState) {
    const auto speech = kiv::test::ToBytes(kiv::test::SpeechLike(1600));
    CAudioCodecPool a;
    CAudioCodecPool b;
    std::vector<uint8_t> out_a(165);
    std::vector<uint8_t> out_b(165);
    // Pool a has coded speech before; pool b starts fresh on the same frames.
    a.Encode(kiv::kCodecGSM, speech.data(), 1600, out_a.data(), 165);
    a.Encode(kiv::kCodecGSM, speech.data() + 1600, 1600, out_a.data(), 165);
    b.Encode(kiv::kCodecGSM, speech.data() + 1600, 1600, out_b.data(), 165);
    EXPECT_NE(out_a, out_b);
    CAudioCodecPool c;
    std::vector<uint8_t> out_c(165);
    c.Encode(kiv::kCodecGSM, speech.data() + 1600, 1600, out_c.data(), 165);
    EXPECT_EQ(out_b, out_c);
}

TEST(AudioCodecPoolTest, SilencePayloadsDecodeToSilence) {
    struct Case {
        int32_t codec;
        int32_t payload;
        double max_rms;
    };
    const Case cases[] = {
        {kiv::kCodecPCMU, 160, 0.0},
        {kiv::kCodecPCMA, 160, 8.0},
        {kiv::kCodecGSM, 33, 40.0},
        {kiv::kCodecG729, 20, 40.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        CAudioCodecPool pool;
        // Speech first, so the decoder must come down to silence.
        const auto speech = kiv::test::ToBytes(kiv::test::SpeechLike(1600));
        std::vector<uint8_t> coded(1600);
        const int32_t n = pool.Encode(c.codec, speech.data(), 3200, coded.data(), 1600);
        ASSERT_GT(n, 0);
        std::vector<uint8_t> pcm(6400);
        ASSERT_GT(pool.Decode(c.codec, coded.data(), n, pcm.data(), 6400), 0);
        std::vector<uint8_t> silence(static_cast<size_t>(c.payload));
        ASSERT_TRUE(kiv::FillCodecSilence(c.codec, silence.data(), c.payload));
        EXPECT_NE(silence, std::vector<uint8_t>(silence.size(), 0));
        double rms = 0;
        for (int i = 0; i < 25; ++i) {
            const int32_t m = pool.Decode(c.codec, silence.data(), c.payload, pcm.data(), 6400);
            ASSERT_EQ(m, 320);
            rms = kiv::test::Rms(reinterpret_cast<const int16_t*>(pcm.data()), 160);
        }
        EXPECT_LE(rms, c.max_rms);
    }
}

TEST(AudioCodecPoolTest, SilenceNeedsWholeFramesOfAKnownCodec) {
    uint8_t out[40];
    EXPECT_FALSE(kiv::FillCodecSilence(kiv::kCodecGSM, out, 40));
    EXPECT_FALSE(kiv::FillCodecSilence(kiv::kCodecG729, out, 12));
    EXPECT_FALSE(kiv::FillCodecSilence(7, out, 10));
    EXPECT_FALSE(kiv::FillCodecSilence(kiv::kCodecPCMU, out, 0));
    EXPECT_TRUE(kiv::FillCodecSilence(kiv::kCodecPCMU, out, 3));
    EXPECT_EQ(out[2], kiv::kUlawSilence);
}

}  // namespace
