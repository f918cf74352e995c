#include <gtest/gtest.h>

#include <algorithm>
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
        {0, 0xFF, 0xD5},      {3, 0xFF, 0xD5},     {-3, 0x7F, 0x55},     {-1, 0x7F, 0x55},
        {-4, 0x7F, 0x55},     {-7, 0x7E, 0x55},    {4, 0xFE, 0xD5},      {-8, 0x7E, 0x55},
        {-16, 0x7D, 0x55},    {-17, 0x7D, 0x54},   {16, 0xFD, 0xD4},     {32767, 0x80, 0xAA},
        {-32768, 0x00, 0x2A}, {32635, 0x80, 0xAA}, {-32124, 0x00, 0x2A}, {1000, 0xCE, 0xFA},
        {-1000, 0x4E, 0x7A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        EXPECT_EQ(kiv::LinearToUlaw(c.sample), c.ulaw);
        EXPECT_EQ(kiv::LinearToAlaw(c.sample), c.alaw);
    }
}

// The two laws as their decision levels define them, written independently of
// the codec's bit arithmetic. A 16-bit sample is brought to the law's uniform
// range (14 bits for µ-law, 13 for A-law) by dropping its low bits (rounding
// toward minus infinity), and a negative value is placed by its ones'
// complement, -value - 1, among the decision levels of the positive half: the
// 128 intervals k = 16 x segment + step have these lower decision levels
//   µ-law: ((16 + step) << (segment + 1)) - 33, the first interval being 0 alone,
//          and everything from 8159 on falls in the last interval;
//   A-law: 2 x step in segment 0, (16 + step) << segment above it.
// The code is the interval with the sign: µ-law sends it inverted with the
// sign bit set for negative values; A-law sets the sign bit for positive values
// and inverts the even bits (0x55).
int32_t FloorDiv(int32_t value, int32_t divisor) {
    const int32_t q = value / divisor;
    return (value % divisor != 0 && value < 0) ? q - 1 : q;
}

int32_t IntervalOf(const std::vector<int32_t>& lower, int32_t magnitude) {
    int32_t k = 0;
    while (k + 1 < static_cast<int32_t>(lower.size()) && magnitude >= lower[k + 1]) ++k;
    return k;
}

std::vector<int32_t> UlawLevels() {
    std::vector<int32_t> lower;
    for (int32_t segment = 0; segment < 8; ++segment) {
        for (int32_t step = 0; step < 16; ++step) {
            lower.push_back(std::max(0, ((16 + step) << (segment + 1)) - 33));
        }
    }
    return lower;
}

std::vector<int32_t> AlawLevels() {
    std::vector<int32_t> lower;
    for (int32_t segment = 0; segment < 8; ++segment) {
        for (int32_t step = 0; step < 16; ++step) {
            lower.push_back(segment == 0 ? 2 * step : (16 + step) << segment);
        }
    }
    return lower;
}

uint8_t ReferenceUlaw(const std::vector<int32_t>& levels, int32_t sample) {
    const int32_t uniform = FloorDiv(sample, 4);
    const bool negative = uniform < 0;
    const int32_t k = IntervalOf(levels, negative ? -uniform - 1 : uniform);
    return static_cast<uint8_t>(negative ? 0x7F - k : 0xFF - k);
}

uint8_t ReferenceAlaw(const std::vector<int32_t>& levels, int32_t sample) {
    const int32_t uniform = FloorDiv(sample, 8);
    const bool negative = uniform < 0;
    const int32_t k = IntervalOf(levels, negative ? -uniform - 1 : uniform);
    return static_cast<uint8_t>((negative ? k : 0x80 | k) ^ 0x55);
}

TEST(G711CodecTest, EveryLinearInputEncodesAsTheLawsDecisionLevelsSay) {
    const std::vector<int32_t> ulaw = UlawLevels();
    const std::vector<int32_t> alaw = AlawLevels();
    // The levels' own landmarks: segment starts of µ-law and the top of A-law.
    ASSERT_EQ(ulaw[16], 31);
    ASSERT_EQ(ulaw[112], 4063);
    ASSERT_EQ(alaw[127], 3968);
    int32_t ulaw_wrong = 0;
    int32_t alaw_wrong = 0;
    for (int32_t s = -32768; s <= 32767; ++s) {
        const auto sample = static_cast<int16_t>(s);
        const uint8_t u = ReferenceUlaw(ulaw, s);
        const uint8_t a = ReferenceAlaw(alaw, s);
        if (kiv::LinearToUlaw(sample) != u && ulaw_wrong++ < 5) {
            ADD_FAILURE() << "mu-law " << s << ": " << int{kiv::LinearToUlaw(sample)} << " not "
                          << int{u};
        }
        if (kiv::LinearToAlaw(sample) != a && alaw_wrong++ < 5) {
            ADD_FAILURE() << "A-law " << s << ": " << int{kiv::LinearToAlaw(sample)} << " not "
                          << int{a};
        }
    }
    EXPECT_EQ(ulaw_wrong, 0);
    EXPECT_EQ(alaw_wrong, 0);
    // The codec's frame path uses the same quantiser as the single-sample one.
    for (int32_t codec : {kiv::kCodecPCMA, kiv::kCodecPCMU}) {
        CAudioCodecPool pool;
        std::vector<int16_t> pcm(160);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<int16_t>(static_cast<int>(i) - 80);
        uint8_t out[160];
        ASSERT_EQ(pool.Encode(codec, reinterpret_cast<const uint8_t*>(pcm.data()), 320, out, 160),
                  160);
        for (size_t i = 0; i < pcm.size(); ++i) {
            const uint8_t want = codec == kiv::kCodecPCMU ? ReferenceUlaw(ulaw, pcm[i])
                                                          : ReferenceAlaw(alaw, pcm[i]);
            EXPECT_EQ(out[i], want) << codec << " " << pcm[i];
        }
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
