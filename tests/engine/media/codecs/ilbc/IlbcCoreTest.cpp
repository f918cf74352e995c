// The iLBC core's stages on their own: bit packing, LPC and LSF conversions,
// the LSF ordering fix, the start state, the codebook's vectors, the search
// shortcuts against the plain computations they stand for, frame validity,
// determinism and our own encoder-decoder round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/media/codecs/ilbc/IlbcCodebook.h"
#include "engine/media/codecs/ilbc/IlbcFilters.h"
#include "engine/media/codecs/ilbc/IlbcLpc.h"
#include "engine/media/codecs/ilbc/IlbcPacking.h"
#include "engine/media/codecs/ilbc/IlbcStartState.h"
#include "tests/engine/media/codecs/SpeechSignal.h"
#include "tests/engine/media/codecs/ilbc/IlbcTestSupport.h"

namespace kiv::ilbc {
namespace {

using kiv::test::IlbcDecode;
using kiv::test::IlbcEncode;
using kiv::test::IlbcSamples;

// Bits each slot carries in a mode, summed over the packing table.
std::vector<int> SlotBits(const Mode& mode) {
    std::vector<int> bits(kSlots, 0);
    for (int f = 0; f < mode.packing_fields; ++f) {
        const PackField& field = mode.packing[f];
        bits[field.slot] += field.hi - field.lo + 1;
    }
    return bits;
}

TEST(IlbcPackingTest, BitAllocationIsTheBitstreamTable) {
    struct Expected {
        int ms;
        int total, start_bits, state_samples, sub_blocks;
    };
    for (const Expected& e : {Expected{20, 304, 2, 57, 2}, Expected{30, 400, 3, 58, 4}}) {
        SCOPED_TRACE(e.ms);
        const Mode& mode = *ModeFor(e.ms);
        const std::vector<int> bits = SlotBits(mode);
        int total = 0;
        for (int b : bits) total += b;
        EXPECT_EQ(total, e.total);
        EXPECT_EQ(total, mode.bytes * 8);
        const int lsf[] = {6, 7, 7, 6, 7, 7};
        for (int s = 0; s < 6; ++s) EXPECT_EQ(bits[kSlotLsf + s], s < 3 * mode.lpc_n ? lsf[s] : 0);
        EXPECT_EQ(bits[kSlotStart], e.start_bits);
        EXPECT_EQ(bits[kSlotStateFirst], 1);
        EXPECT_EQ(bits[kSlotScale], 6);
        for (int i = 0; i < 58; ++i) EXPECT_EQ(bits[kSlotState + i], i < e.state_samples ? 3 : 0);
        const int gains[] = {5, 4, 3};
        for (int stage = 0; stage < 3; ++stage) {
            EXPECT_EQ(bits[kSlotExtraCb + stage], 7);
            EXPECT_EQ(bits[kSlotExtraGain + stage], gains[stage]);
            for (int sub = 0; sub < 4; ++sub) {
                const bool used = sub < e.sub_blocks;
                const int cb = sub == 0 && stage > 0 ? 7 : 8;
                EXPECT_EQ(bits[kSlotCb + 3 * sub + stage], used ? cb : 0) << sub;
                EXPECT_EQ(bits[kSlotGain + 3 * sub + stage], used ? gains[stage] : 0) << sub;
            }
        }
        EXPECT_EQ(bits[kSlotEmpty], 1);
        // The empty-frame indicator is the frame's very last bit.
        const PackField& last = mode.packing[mode.packing_fields - 1];
        EXPECT_EQ(last.slot, kSlotEmpty);
    }
}

TEST(IlbcPackingTest, UnpackReadsBackEveryPackedIndex) {
    std::mt19937 random(7);
    for (int ms : {20, 30}) {
        SCOPED_TRACE(ms);
        const Mode& mode = *ModeFor(ms);
        const std::vector<int> bits = SlotBits(mode);
        for (int round = 0; round < 200; ++round) {
            int slots[kSlots];
            for (int s = 0; s < kSlots; ++s) {
                slots[s] = bits[s] ? static_cast<int>(random() % (1u << bits[s])) : 0;
            }
            uint8_t bytes[kMaxBytes];
            Pack(mode, slots, bytes);
            int back[kSlots];
            Unpack(mode, bytes, back);
            for (int s = 0; s < kSlots; ++s) ASSERT_EQ(back[s], slots[s]) << "slot " << s;
        }
        // A single index lands where the table says: the first LSF index
        // fills the first bits, most significant first.
        int slots[kSlots] = {};
        slots[kSlotLsf] = 0x2A;
        uint8_t bytes[kMaxBytes];
        Pack(mode, slots, bytes);
        EXPECT_EQ(bytes[0], 0x2A << 2);
        slots[kSlotLsf] = 0;
        slots[kSlotEmpty] = 1;
        Pack(mode, slots, bytes);
        EXPECT_EQ(bytes[mode.bytes - 1], 0x01);
    }
}

TEST(IlbcPackingTest, FirstSubBlockIndicesConvertBothWays) {
    // Base 0..43, augmented base 108..127, expanded 128..171, augmented
    // expanded 236..255 are the searchable entries; they map onto 0..127.
    std::vector<bool> seen(128, false);
    for (int searched = 0; searched < 256; ++searched) {
        const bool searchable =
            searched < 44 || (searched >= 108 && searched < 172) || searched >= 236;
        if (!searchable) continue;
        const int sent = SentIndex(searched);
        ASSERT_GE(sent, 0);
        ASSERT_LT(sent, 128);
        EXPECT_FALSE(seen[static_cast<size_t>(sent)]);
        seen[static_cast<size_t>(sent)] = true;
        EXPECT_EQ(SearchedIndex(sent), searched);
    }
}

// LPC coefficients of a resonant signal, as the encoder analyses it.
void ResonantLpc(float* a, double f1, double f2) {
    float windowed[kWindowLen];
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 50.0f);
    for (int i = 0; i < kWindowLen; ++i) {
        const float x = 3000.0f * std::sin(0.0f + 2.0f * 3.14159265f * f1 * i / 8000.0f) +
                        1500.0f * std::sin(2.0f * 3.14159265f * f2 * i / 8000.0f) + noise(random);
        windowed[i] = x * tables::kLpcAsymWindow[i];
    }
    AnalyseWindowed(windowed, a);
}

TEST(IlbcLpcTest, LsfConversionRoundTrips) {
    for (auto [f1, f2] : {std::pair{300.0, 2200.0}, {700.0, 1200.0}, {150.0, 3500.0}}) {
        SCOPED_TRACE(f1);
        float a[kLpcLen];
        ResonantLpc(a, f1, f2);
        float lsf[kOrder];
        ASSERT_TRUE(LpcToLsf(a, lsf));
        for (int i = 0; i < kOrder; ++i) {
            EXPECT_GT(lsf[i], 0.0f);
            EXPECT_LT(lsf[i], 3.1416f);
            if (i) {
                EXPECT_GT(lsf[i], lsf[i - 1]);
            }
        }
        float back[kLpcLen];
        LsfToLpc(lsf, back);
        for (int i = 0; i <= kOrder; ++i) EXPECT_NEAR(back[i], a[i], 2e-4f) << i;
    }
    // A flat spectrum has equally spaced LSFs.
    const float flat[kLpcLen] = {1.0f};
    float lsf[kOrder];
    ASSERT_TRUE(LpcToLsf(flat, lsf));
    for (int i = 0; i < kOrder; ++i) EXPECT_NEAR(lsf[i], 3.14159265f * (i + 1) / 11, 1e-4f);
}

TEST(IlbcLpcTest, StabilityFixOrdersAndSeparatesTheVector) {
    struct Case {
        const char* name;
        float lsf[kOrder];
    };
    const Case cases[] = {
        {"crossed at a split boundary",
         {0.3f, 0.5f, 0.9f, 0.85f, 1.2f, 1.5f, 1.49f, 2.0f, 2.4f, 2.8f}},
        {"too close", {0.3f, 0.31f, 0.9f, 1.0f, 1.2f, 1.5f, 1.8f, 2.0f, 2.4f, 2.8f}},
        {"outside the range", {0.001f, 0.5f, 0.9f, 1.0f, 1.2f, 1.5f, 1.8f, 2.0f, 2.4f, 3.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float lsf[kOrder];
        std::memcpy(lsf, c.lsf, sizeof lsf);
        StabiliseLsf(lsf);
        for (int i = 0; i < kOrder; ++i) {
            EXPECT_GE(lsf[i], tables::kLsfMin);
            EXPECT_LE(lsf[i], tables::kLsfMax);
            if (i) {
                EXPECT_GT(lsf[i] - lsf[i - 1], 0.5f * tables::kLsfMinGap) << i;
            }
        }
        // The filter built from it is stable: its impulse response decays.
        float a[kLpcLen];
        LsfToLpc(lsf, a);
        constexpr int kLen = 8000;
        std::vector<float> y(kOrder + kLen, 0.0f);
        for (int n = kOrder; n < kOrder + kLen; ++n) {
            float v = n == kOrder ? 1.0f : 0.0f;
            for (int i = 1; i <= kOrder; ++i) v -= a[i] * y[n - i];
            y[n] = v;
        }
        auto peak = [&](int from, int to) {
            float m = 0.0f;
            for (int n = kOrder + from; n < kOrder + to; ++n) m = std::max(m, std::fabs(y[n]));
            return m;
        };
        EXPECT_LT(peak(kLen - 1000, kLen), 0.5f * peak(1000, 2000));
    }
}

TEST(IlbcStartStateTest, ScalarStateDecodesCloseToTheResidual) {
    float a[kLpcLen];
    ResonantLpc(a, 500.0, 1500.0);
    float weight[2 * kLpcLen];
    Chirp(a, weight, tables::kChirpWeighting);
    Chirp(a, weight + kLpcLen, tables::kChirpWeighting);
    std::mt19937 random(11);
    for (int ms : {20, 30}) {
        for (float level : {30.0f, 800.0f, 3000.0f}) {
            SCOPED_TRACE(testing::Message() << ms << " ms, level " << level);
            const Mode& mode = *ModeFor(ms);
            std::normal_distribution<float> noise(0.0f, level);
            float residual[kMaxStateShort];
            for (int i = 0; i < mode.state_short; ++i) residual[i] = noise(random);
            int scale = -1;
            int index[kMaxStateShort];
            EncodeState(mode, residual, a, weight, 40, &scale, index);
            ASSERT_GE(scale, 0);
            ASSERT_LT(scale, 64);
            float decoded[kMaxStateShort];
            ASSERT_TRUE(DecodeState(mode, scale, index, a, decoded));
            double signal = 0, error = 0;
            for (int i = 0; i < mode.state_short; ++i) {
                signal += residual[i] * residual[i];
                error += (residual[i] - decoded[i]) * (residual[i] - decoded[i]);
            }
            EXPECT_GT(10 * std::log10(signal / error), 9.0);
        }
    }
}

TEST(IlbcCodebookTest, VectorsFollowTheCodebookConstruction) {
    float mem[kCbMemLen];
    for (int i = 0; i < kCbMemLen; ++i) mem[i] = static_cast<float>((i * 37) % 101) - 50.0f;
    float expanded[kCbMemLen];
    ExpandMemory(mem, kCbMemLen, expanded);
    // The expanded memory is the 8-tap filter with its delay of four removed.
    for (int k : {0, 3, 70, 146}) {
        float sum = 0.0f;
        for (int i = 0; i < 8; ++i) {
            const int j = k - i + 4;
            if (j >= 0 && j < kCbMemLen) sum += tables::kCbExpansion[i] * mem[j];
        }
        EXPECT_FLOAT_EQ(expanded[k], sum) << k;
    }
    float v[kSubLen];
    // Base vector n: memory samples lMem-lTarget-n .. lMem-n-1.
    for (int n : {0, 1, 50, 107}) {
        CodebookVector(mem, expanded, kCbMemLen, kSubLen, n, v);
        for (int i = 0; i < kSubLen; ++i) ASSERT_EQ(v[i], mem[kCbMemLen - kSubLen - n + i]) << n;
    }
    // Augmented vector of delay d (index 108 + d - 20): d-5 samples from d
    // back, five cross-faded with the samples one period earlier, then the
    // start of the period again.
    for (int d : {20, 21, 39}) {
        CodebookVector(mem, expanded, kCbMemLen, kSubLen, 108 + d - 20, v);
        const float* pp = mem + kCbMemLen - d;
        for (int i = 0; i < d - 5; ++i) EXPECT_EQ(v[i], pp[i]) << d;
        for (int i = 0; i < 5; ++i) {
            const float w = 0.2f * i;
            EXPECT_NEAR(v[d - 5 + i],
                        w * mem[kCbMemLen - d - 5 + i] + (1 - w) * mem[kCbMemLen - 5 + i], 1e-4f);
        }
        for (int i = 0; i < kSubLen - d; ++i) EXPECT_EQ(v[d + i], pp[i]) << d;
    }
    // The expanded section repeats the layout on the filtered memory.
    CodebookVector(mem, expanded, kCbMemLen, kSubLen, 128 + 5, v);
    for (int i = 0; i < kSubLen; ++i) EXPECT_EQ(v[i], expanded[kCbMemLen - kSubLen - 5 + i]);
    // The short block's codebooks have no augmented vectors.
    EXPECT_EQ(CodebookSize(kExtraMemLen, 22), 128);
    EXPECT_EQ(CodebookSize(kExtraMemLen, 23), 126);
    EXPECT_EQ(CodebookSize(kCbMemLen, kSubLen), 256);
}

// The searches correlate runs of vectors one sample apart four at a time;
// every lane must be the scalar product to the last bit, or the coded
// frames would change.
TEST(IlbcSearchTest, SlidingDotsAreTheScalarDotsBitForBit) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-20, 20);
    for (int n : {1, 3, 4, 22, 23, 40, 80}) {
        SCOPED_TRACE(n);
        for (int round = 0; round < 50; ++round) {
            // Values of very different sizes, so that the order of the sums shows.
            float a[80], b[83];
            for (float& v : a) v = std::ldexp(unit(random), exponent(random));
            for (float& v : b) v = std::ldexp(unit(random), exponent(random));
            float four[4], energies[4];
            SlidingDots(a, b, n, four);
            SlidingDots(nullptr, b, n, energies);
            for (int k = 0; k < 4; ++k) {
                const float dot = Dot(a, b + k, n);
                const float energy = Dot(b + k, b + k, n);
                ASSERT_EQ(std::memcmp(&four[k], &dot, sizeof dot), 0) << k;
                ASSERT_EQ(std::memcmp(&energies[k], &energy, sizeof energy), 0) << k;
            }
        }
    }
}

// The searches decide most candidates without dividing; each decision must
// be the one the rounded quotient gives, above all next to the bound.
TEST(IlbcSearchTest, QuotientTestsDecideAsTheDivisionDoes) {
    std::mt19937 random(13);
    std::uniform_real_distribution<float> unit(0.5f, 1.0f);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::bernoulli_distribution negative(0.3);
    int near_bound = 0;
    for (int round = 0; round < 200000; ++round) {
        float numerator = std::ldexp(unit(random), exponent(random));
        if (negative(random)) numerator = -numerator;
        const float denominator = std::ldexp(unit(random), exponent(random));
        const float quotient = numerator / denominator;
        const float magnitude = std::fabs(quotient);
        // Bounds at the quotient, a step either side of it, and anywhere.
        const float bounds[] = {magnitude,
                                std::nextafter(magnitude, 0.0f),
                                std::nextafter(magnitude, INFINITY),
                                quotient,
                                std::nextafter(quotient, -INFINITY),
                                std::nextafter(quotient, INFINITY),
                                std::ldexp(unit(random), exponent(random))};
        for (float bound : bounds) {
            // Skipping a candidate is allowed only when it cannot win.
            if (!QuotientMayExceed(numerator, denominator, bound)) {
                ASSERT_LE(quotient, bound) << numerator << " / " << denominator;
            }
            if (quotient > bound) {
                ASSERT_TRUE(QuotientMayExceed(numerator, denominator, bound));
            }
            if (std::fabs(magnitude - bound) <= std::ldexp(std::fabs(bound), -22)) ++near_bound;
        }
    }
    EXPECT_GT(near_bound, 100000);  // the close calls were really tried
    // What cannot be a number is never skipped.
    EXPECT_TRUE(QuotientMayExceed(NAN, 1.0f, 1.3f));
}

// A frame of our encoder, unpacked, to be altered by the cases below.
std::vector<int> EncodedSlots(int ms) {
    const auto frames = IlbcEncode(ms, kiv::test::SpeechLike(IlbcSamples(ms)));
    std::vector<int> slots(kSlots);
    Unpack(*ModeFor(ms), frames.data(), slots.data());
    return slots;
}

TEST(IlbcDecoderTest, FramesThatCannotBeValidAreConcealed) {
    struct Case {
        const char* name;
        int ms;
        int slot;
        int value;
        bool valid;
    };
    const Case cases[] = {
        {"as encoded, 20 ms", 20, -1, 0, true},
        {"as encoded, 30 ms", 30, -1, 0, true},
        {"empty-frame indicator", 30, kSlotEmpty, 1, false},
        {"start position 0, 20 ms", 20, kSlotStart, 0, false},
        {"start position 0, 30 ms", 30, kSlotStart, 0, false},
        {"start position 6", 30, kSlotStart, 6, false},
        {"start position 7", 30, kSlotStart, 7, false},
        {"short block index 126 of 126", 20, kSlotExtraCb + 1, 126, false},
        {"short block index 127 of 126", 20, kSlotExtraCb + 2, 127, false},
        {"short block index 127 of 128", 30, kSlotExtraCb, 127, true},
        {"last start position, 20 ms", 20, kSlotStart, 3, true},
        {"last start position, 30 ms", 30, kSlotStart, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mode& mode = *ModeFor(c.ms);
        std::vector<int> slots = EncodedSlots(c.ms);
        if (c.slot >= 0) slots[static_cast<size_t>(c.slot)] = c.value;
        uint8_t bytes[kMaxBytes];
        Pack(mode, slots.data(), bytes);
        DecoderState decoder;
        InitDecoder(decoder, c.ms, true);
        float out[kMaxBlockLen];
        EXPECT_EQ(DecodeFrame(decoder, bytes, out), c.valid);
        for (int i = 0; i < mode.block_len; ++i) ASSERT_TRUE(std::isfinite(out[i]));
    }
}

TEST(IlbcDecoderTest, ArbitraryBytesGiveFiniteSamples) {
    std::mt19937 random(5);
    for (int ms : {20, 30}) {
        for (bool enhance : {false, true}) {
            DecoderState decoder;
            const int n = InitDecoder(decoder, ms, enhance);
            for (int f = 0; f < 300; ++f) {
                uint8_t bytes[kMaxBytes];
                for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
                bytes[kiv::test::IlbcBytes(ms) - 1] &= 0xFE;
                float out[kMaxBlockLen];
                DecodeFrame(decoder, f % 7 == 3 ? nullptr : bytes, out);
                for (int i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite(out[i])) << f;
            }
        }
    }
}

TEST(IlbcEncoderTest, SameInputGivesTheSameBytes) {
    const auto speech = kiv::test::SpeechLike(8000);
    for (int ms : {20, 30}) {
        SCOPED_TRACE(ms);
        const auto first = IlbcEncode(ms, speech);
        ASSERT_EQ(first.size(), 8000u / IlbcSamples(ms) * kiv::test::IlbcBytes(ms));
        EXPECT_EQ(IlbcEncode(ms, speech), first);
    }
}

TEST(IlbcEncoderTest, OwnDecoderFollowsTheSpeechInBothModes) {
    const auto speech = kiv::test::SpeechLike(24000);
    for (int ms : {20, 30}) {
        for (bool enhance : {false, true}) {
            SCOPED_TRACE(testing::Message() << ms << " ms, enhancer " << enhance);
            const auto decoded = IlbcDecode(ms, IlbcEncode(ms, speech), enhance);
            ASSERT_EQ(decoded.size(), speech.size() / IlbcSamples(ms) * IlbcSamples(ms));
            int lag = 0;
            const double r = kiv::test::BestPearson(speech, decoded, 480, 100, &lag);
            EXPECT_GT(r, 0.92);
            // The enhancer's look-ahead delays the output by one or two sub-blocks.
            const int delay = enhance ? (ms == 20 ? 40 : 80) : 0;
            EXPECT_NEAR(lag, delay, 2);
        }
    }
}

}  // namespace
}  // namespace kiv::ilbc
