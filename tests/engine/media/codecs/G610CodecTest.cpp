#include <gtest/gtest.h>

#include <vector>

#include "engine/media/codecs/AudioCodecPool.h"
#include "engine/media/codecs/G610Codec.h"
#include "tests/engine/media/codecs/SpeechSignal.h"

namespace {

using kiv::kCodecGSM;

std::vector<uint8_t> Encode(CAudioCodecPool& pool, const std::vector<uint8_t>& pcm) {
    std::vector<uint8_t> out(
        static_cast<size_t>(CodecEncodedSize(kCodecGSM, static_cast<int32_t>(pcm.size()))));
    const int32_t n = pool.Encode(kCodecGSM, pcm.data(), static_cast<int32_t>(pcm.size()),
                                  out.data(), static_cast<int32_t>(out.size()));
    EXPECT_EQ(n, static_cast<int32_t>(out.size()));
    return out;
}

TEST(G610CodecTest, PayloadSizesDecideWhatDecodes) {
    struct Case {
        int32_t payload;
        int32_t pcm;
    };
    const Case cases[] = {{33, 320}, {66, 640}, {40, 0}, {0, 0}, {32, 0}, {330, 3200}};
    CAudioCodecPool pool;
    for (const Case& c : cases)
        EXPECT_EQ(pool.GetPcmSize(kCodecGSM, c.payload), c.pcm) << c.payload;
    EXPECT_EQ(pool.GetFrameBytes(kCodecGSM), 33);
    EXPECT_EQ(CodecEncodedSize(kCodecGSM, 320), 33);
    EXPECT_EQ(CodecEncodedSize(kCodecGSM, 640), 66);
    EXPECT_EQ(CodecEncodedSize(kCodecGSM, 480), 0);
}

TEST(G610CodecTest, SixtySixBytesDecodeToSixHundredFortyOfSpeech) {
    CAudioCodecPool pool;
    const auto speech = kiv::test::ToBytes(kiv::test::SpeechLike(1600));
    const auto frames = Encode(pool, speech);
    ASSERT_EQ(frames.size(), 330u);
    for (size_t f = 0; f < 10; ++f) EXPECT_EQ(frames[f * 33] >> 4, 0xD) << f;  // GSM signature
    std::vector<uint8_t> pcm(640);
    ASSERT_EQ(pool.Decode(kCodecGSM, frames.data() + 132, 66, pcm.data(), 640), 640);
    EXPECT_GT(kiv::test::Rms(reinterpret_cast<const int16_t*>(pcm.data()), 320), 300.0);
    // A 40-byte payload has no PCM size, so a caller drops it.
    EXPECT_EQ(pool.GetPcmSize(kCodecGSM, 40), 0);
    EXPECT_EQ(pool.Decode(kCodecGSM, frames.data(), 66, pcm.data(), 639), 0);
}

TEST(G610CodecTest, FrameWithoutTheGsmSignatureDecodesToSilence) {
    CAudioCodecPool pool;
    std::vector<uint8_t> frame(33, 0x11);
    std::vector<uint8_t> pcm(320, 0x55);
    ASSERT_EQ(pool.Decode(kCodecGSM, frame.data(), 33, pcm.data(), 320), 320);
    EXPECT_EQ(pcm, std::vector<uint8_t>(320, 0));
}

TEST(G610CodecTest, ResetMakesTheNextEncodeStartFromFreshState) {
    const auto speech = kiv::test::ToBytes(kiv::test::SpeechLike(1600));
    CAudioCodecPool pool;
    const auto first = Encode(pool, speech);
    const auto continued = Encode(pool, speech);
    EXPECT_NE(continued, first);  // the encoder carries state from frame to frame
    pool.ResetAll();
    EXPECT_EQ(Encode(pool, speech), first);
}

TEST(G610CodecTest, PartialLastBlockIsEncodedAsPaddedWithSilence) {
    const auto speech = kiv::test::ToBytes(kiv::test::SpeechLike(200));
    std::vector<uint8_t> padded(speech);
    padded.resize(640, 0);
    CG610Codec a;
    CG610Codec b;
    std::vector<uint8_t> out_a(66);
    std::vector<uint8_t> out_b(66);
    ASSERT_EQ(a.Encode(speech.data(), 400, out_a.data(), 66), 66);
    ASSERT_EQ(b.Encode(padded.data(), 640, out_b.data(), 66), 66);
    EXPECT_EQ(out_a, out_b);
    EXPECT_EQ(a.Encode(speech.data(), 400, out_a.data(), 65), 0);
}

}  // namespace
