#include <gtest/gtest.h>

#include <vector>

#include "engine/media/codecs/AudioCodecPool.h"
#include "engine/media/codecs/CodecTables.h"
#include "engine/media/codecs/G711Codec.h"

namespace {

TEST(G711CodecTest, EncodingEdgeValues) {
    struct Case {
        int16_t sample;
        uint8_t ulaw;
        uint8_t alaw;
    };
    const Case cases[] = {
        {0, 0xFF, 0xD5},      {3, 0xFF, 0xD5},     {-3, 0xFF, 0xD5},     {-1, 0xFF, 0xD5},
        {-4, 0x7E, 0x55},     {-7, 0x7E, 0x55},    {4, 0xFE, 0xD5},      {-8, 0x7E, 0x55},
        {16, 0xFD, 0xD4},     {32767, 0x80, 0xAA}, {-32768, 0x00, 0x2A}, {32635, 0x80, 0xAA},
        {-32124, 0x00, 0x2A}, {1000, 0xCE, 0xFA},  {-1000, 0x4E, 0x7A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        EXPECT_EQ(kiv::LinearToUlaw(c.sample), c.ulaw);
        EXPECT_EQ(kiv::LinearToAlaw(c.sample), c.alaw);
    }
}

TEST(G711CodecTest, DecodingEdgeValues) {
    struct Case {
        uint8_t code;
        int16_t value;
    };
    const Case ulaw[] = {{0x00, -32124}, {0x80, 32124}, {0xFF, 0},
                         {0x7F, 0},      {0xFE, 8},     {0x7E, -8}};
    for (const Case& c : ulaw) EXPECT_EQ(kiv::UlawToLinear(c.code), c.value) << int{c.code};
    const Case alaw[] = {{0x00, -5504}, {0x80, 5504},   {0xD5, 8},   {0x55, -8},
                         {0xAA, 32256}, {0x2A, -32256}, {0xFF, 848}, {0x7F, -848}};
    for (const Case& c : alaw) EXPECT_EQ(kiv::AlawToLinear(c.code), c.value) << int{c.code};
}

TEST(G711CodecTest, EveryCodeReencodesToItself) {
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const auto c = static_cast<uint8_t>(code);
        EXPECT_EQ(kiv::LinearToAlaw(kiv::AlawToLinear(c)), c);
        // µ-law has two zeros; the negative one encodes as the positive one.
        EXPECT_EQ(kiv::LinearToUlaw(kiv::UlawToLinear(c)), c == 0x7F ? 0xFF : c);
    }
}

TEST(G711CodecTest, QuantisationIsMonotonic) {
    int previous_u = -40000;
    int previous_a = -40000;
    for (int s = -32768; s <= 32767; ++s) {
        const int u = kiv::UlawToLinear(kiv::LinearToUlaw(static_cast<int16_t>(s)));
        const int a = kiv::AlawToLinear(kiv::LinearToAlaw(static_cast<int16_t>(s)));
        ASSERT_GE(u, previous_u) << s;
        ASSERT_GE(a, previous_a) << s;
        ASSERT_LE(std::abs(u - s), 1100) << s;  // within half of the widest step
        ASSERT_LE(std::abs(a - s), 1100) << s;
        previous_u = u;
        previous_a = a;
    }
}

TEST(G711CodecTest, EncodesWhole20MsFramesOnlyButDecodesAnyLength) {
    for (int32_t codec : {kiv::kCodecPCMA, kiv::kCodecPCMU}) {
        SCOPED_TRACE(codec);
        EXPECT_EQ(CodecEncodedSize(codec, 300), 0);
        EXPECT_EQ(CodecEncodedSize(codec, 320), 160);
        EXPECT_EQ(CodecEncodedSize(codec, 960), 480);
        CAudioCodecPool pool;
        EXPECT_EQ(pool.GetPcmSize(codec, 1), 2);
        EXPECT_EQ(pool.GetPcmSize(codec, 7), 14);
        EXPECT_EQ(pool.GetPcmSize(codec, 0), 0);
        const uint8_t payload[7] = {0, 1, 2, 3, 0x80, 0xD5, 0xFF};
        uint8_t pcm[14];
        EXPECT_EQ(pool.Decode(codec, payload, 7, pcm, sizeof pcm), 14);
        EXPECT_EQ(pool.Decode(codec, payload, 7, pcm, 13), 0);
        EXPECT_EQ(pool.GetFrameBytes(codec), 160);
        std::vector<uint8_t> in(320, 0);
        std::vector<uint8_t> out(160);
        EXPECT_EQ(pool.Encode(codec, in.data(), 320, out.data(), 160), 160);
        EXPECT_EQ(out[0], codec == kiv::kCodecPCMU ? 0xFF : 0xD5);
        EXPECT_EQ(pool.Encode(codec, in.data(), 320, out.data(), 159), 0);
    }
}

}  // namespace
