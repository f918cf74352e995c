#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/media/codecs/AudioCodecPool.h"
#include "engine/media/codecs/G729Codec.h"
#include "engine/media/codecs/G729Core.h"
#include "tests/engine/media/codecs/SpeechSignal.h"

namespace {

using kiv::kCodecG729;

// A core state block with its release, for tests that call the core directly.
class Encoder {
  public:
    Encoder() : block_(new uint8_t[G729EncoderSize()]()) {
        status_ = G729EncoderInit(block_.get());
    }
    ~Encoder() { G729EncoderRelease(block_.get()); }
    void* get() { return block_.get(); }
    int32_t status() const { return status_; }

  private:
    std::unique_ptr<uint8_t[]> block_;
    int32_t status_;
};

class Decoder {
  public:
    Decoder() : block_(new uint8_t[G729DecoderSize()]()) {
        status_ = G729DecoderInit(block_.get());
    }
    ~Decoder() { G729DecoderRelease(block_.get()); }
    void* get() { return block_.get(); }
    int32_t status() const { return status_; }
    std::vector<int16_t> Decode(const uint8_t* frame, int32_t erased = 0) {
        std::vector<int16_t> out(80);
        EXPECT_EQ(G729Decode(block_.get(), frame, out.data(), erased), 0);
        return out;
    }

  private:
    std::unique_ptr<uint8_t[]> block_;
    int32_t status_;
};

std::vector<uint8_t> EncodeAll(CAudioCodecPool& pool, const std::vector<uint8_t>& pcm) {
    std::vector<uint8_t> out(pcm.size() / 16);
    EXPECT_EQ(pool.Encode(kCodecG729, pcm.data(), static_cast<int32_t>(pcm.size()), out.data(),
                          static_cast<int32_t>(out.size())),
              static_cast<int32_t>(out.size()));
    return out;
}

TEST(G729CodecTest, PayloadSizesDecideWhatDecodes) {
    struct Case {
        int32_t payload;
        int32_t pcm;
    };
    const Case cases[] = {{20, 320}, {10, 160}, {2, 0}, {12, 0}, {0, 0}, {200, 3200}};
    CAudioCodecPool pool;
    for (const Case& c : cases)
        EXPECT_EQ(pool.GetPcmSize(kCodecG729, c.payload), c.pcm) << c.payload;
    EXPECT_EQ(pool.GetFrameBytes(kCodecG729), 20);
    EXPECT_EQ(CodecEncodedSize(kCodecG729, 320), 20);
    EXPECT_EQ(CodecEncodedSize(kCodecG729, 160), 10);
    EXPECT_EQ(CodecEncodedSize(kCodecG729, 100), 0);
    // A 2-byte (SID) payload never reaches the decoder.
    const uint8_t sid[2] = {0x12, 0x34};
    std::vector<uint8_t> pcm(320);
    EXPECT_EQ(pool.Decode(kCodecG729, sid, 2, pcm.data(), 320), 0);
}

TEST(G729CodecTest, TwentyBytesDecodeToThreeHundredTwentyOfSpeech) {
    CAudioCodecPool pool;
    const auto speech = kiv::test::ToBytes(kiv::test::SpeechLike(4000));
    const auto frames = EncodeAll(pool, speech);
    ASSERT_EQ(frames.size(), 500u);
    std::vector<uint8_t> pcm(8000);
    for (size_t offset = 0; offset < frames.size(); offset += 20) {
        ASSERT_EQ(
            pool.Decode(kCodecG729, frames.data() + offset, 20, pcm.data() + offset * 16, 320),
            320);
    }
    const auto decoded = kiv::test::ToSamples(pcm);
    EXPECT_GT(kiv::test::BestCorrelation(kiv::test::SpeechLike(4000), decoded), 0.6);
}

TEST(G729CodecTest, EverySilentFrameIsAFullSpeechFrame) {
    Encoder encoder;
    ASSERT_EQ(encoder.status(), 0);
    const int16_t silence[80] = {};
    for (int i = 0; i < 50; ++i) {
        uint8_t out[10];
        int32_t length = -1;
        ASSERT_EQ(G729Encode(encoder.get(), silence, out, &length), 0);
        ASSERT_EQ(length, 10) << i;
        EXPECT_NE(std::vector<uint8_t>(out, out + 10), std::vector<uint8_t>(10, 0)) << i;
    }
}

TEST(G729CodecTest, TenZeroBytesAreAnErasedFrame) {
    const auto speech = kiv::test::SpeechLike(1600);
    Encoder encoder;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t f = 0; f < 20; ++f) {
        std::vector<uint8_t> frame(10);
        int32_t length = 0;
        ASSERT_EQ(G729Encode(encoder.get(), speech.data() + f * 80, frame.data(), &length), 0);
        frames.push_back(frame);
    }
    // Two decoders with the same history: one gets ten zero bytes, the other
    // a speech frame marked erased. Both conceal alike.
    Decoder zeroed;
    Decoder marked;
    for (const auto& frame : frames) {
        zeroed.Decode(frame.data());
        marked.Decode(frame.data());
    }
    const uint8_t zeros[10] = {};
    std::vector<double> energy;
    for (int i = 0; i < 6; ++i) {
        const auto a = zeroed.Decode(zeros);
        const auto b = marked.Decode(frames[static_cast<size_t>(i)].data(), 1);
        EXPECT_EQ(a, b) << i;
        energy.push_back(kiv::test::Rms(a.data(), a.size()));
    }
    // The concealment continues the speech and fades over consecutive erasures.
    EXPECT_GT(energy[0], 50.0);
    EXPECT_LT(energy[5], energy[0]);

    // Through the codec pool the same holds: the pool never marks a frame.
    CAudioCodecPool pool;
    std::vector<uint8_t> all;
    for (const auto& frame : frames) all.insert(all.end(), frame.begin(), frame.end());
    std::vector<uint8_t> pcm(3200);
    ASSERT_EQ(pool.Decode(kCodecG729, all.data(), 200, pcm.data(), 3200), 3200);
    ASSERT_EQ(pool.Decode(kCodecG729, zeros, 10, pcm.data(), 160), 160);
    Decoder reference;
    for (const auto& frame : frames) reference.Decode(frame.data());
    const auto expected = reference.Decode(frames[0].data(), 1);
    EXPECT_EQ(std::vector<int16_t>(reinterpret_cast<int16_t*>(pcm.data()),
                                   reinterpret_cast<int16_t*>(pcm.data()) + 80),
              expected);
}

TEST(G729CodecTest, PitchParityErrorChangesTheDecodedFrame) {
    const auto speech = kiv::test::SpeechLike(1600);
    Encoder encoder;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t f = 0; f < 20; ++f) {
        std::vector<uint8_t> frame(10);
        int32_t length = 0;
        G729Encode(encoder.get(), speech.data() + f * 80, frame.data(), &length);
        frames.push_back(frame);
    }
    Decoder good;
    Decoder bad;
    for (size_t f = 0; f < 15; ++f) {
        good.Decode(frames[f].data());
        bad.Decode(frames[f].data());
    }
    // P0, the parity bit of P1, is bit 26 of the frame: byte 3, mask 0x20.
    std::vector<uint8_t> broken = frames[15];
    broken[3] ^= 0x20;
    const auto a = good.Decode(frames[15].data());
    const auto b = bad.Decode(broken.data());
    EXPECT_NE(a, b);
    EXPECT_GT(kiv::test::Rms(b.data(), b.size()), 10.0);
}

TEST(G729CodecTest, CoreCallsWithoutInputDoNothing) {
    Encoder encoder;
    uint8_t out[10] = {1, 2, 3};
    int32_t length = 99;
    EXPECT_EQ(G729Encode(encoder.get(), nullptr, out, &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(out[0], 1);
    Decoder decoder;
    int16_t pcm[80];
    pcm[0] = 77;
    EXPECT_EQ(G729Decode(decoder.get(), nullptr, pcm, 0), 0);
    EXPECT_EQ(pcm[0], 77);
    // A block that was never set up reports it instead of coding.
    std::unique_ptr<uint8_t[]> raw(new uint8_t[G729EncoderSize()]());
    const int16_t samples[80] = {};
    EXPECT_NE(G729Encode(raw.get(), samples, out, &length), 0);
    EXPECT_EQ(length, 0);
}

TEST(G729CodecTest, ResetMakesTheNextEncodeStartFromFreshState) {
    const auto speech = kiv::test::ToBytes(kiv::test::SpeechLike(1600));
    CAudioCodecPool pool;
    const auto first = EncodeAll(pool, speech);
    const auto continued = EncodeAll(pool, speech);
    EXPECT_NE(continued, first);
    pool.ResetAll();
    EXPECT_EQ(EncodeAll(pool, speech), first);
    CAudioCodecPool fresh;
    EXPECT_EQ(EncodeAll(fresh, speech), first);
}

TEST(G729CodecTest, PartialLastBlockIsEncodedAsPaddedWithSilence) {
    const auto speech = kiv::test::ToBytes(kiv::test::SpeechLike(200));
    std::vector<uint8_t> padded(speech);
    padded.resize(480, 0);
    CG729Codec a;
    CG729Codec b;
    std::vector<uint8_t> out_a(30);
    std::vector<uint8_t> out_b(30);
    ASSERT_EQ(a.Encode(speech.data(), 400, out_a.data(), 30), 30);
    ASSERT_EQ(b.Encode(padded.data(), 480, out_b.data(), 30), 30);
    EXPECT_EQ(out_a, out_b);
}

}  // namespace
