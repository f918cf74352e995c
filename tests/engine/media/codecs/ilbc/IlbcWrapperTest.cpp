// The codec wrapper CiLBC on our real iLBC core: payload lengths choose the
// frame mode, several frames decode in order, encoding is 30 ms only, and a
// reset starts from fresh coder instances.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/media/codecs/iLBC.h"
#include "engine/media/codecs/ilbc/IlbcCore.h"
#include "tests/engine/media/TestILbcCore.h"
#include "tests/engine/media/codecs/SpeechSignal.h"
#include "tests/engine/media/codecs/ilbc/IlbcTestSupport.h"

namespace kiv::test {
namespace {

class IlbcWrapperTest : public ::testing::Test {
  protected:
    ScopedILbcCore core_{&ilbc::Core()};
    CiLBC codec_;
    const std::vector<int16_t> speech_ = SpeechLike(2400);
    const std::vector<uint8_t> frames30_ = IlbcEncode(30, speech_);  // 10 frames of 50 bytes
    const std::vector<uint8_t> frames20_ = IlbcEncode(20, speech_);  // 15 frames of 38 bytes

    std::vector<int16_t> Decode(const uint8_t* payload, int32_t length) {
        std::vector<int16_t> pcm(960, 0x5555);
        const int32_t n = codec_.Decode(payload, length, reinterpret_cast<uint8_t*>(pcm.data()),
                                        static_cast<int32_t>(pcm.size() * 2));
        pcm.resize(static_cast<size_t>(n / 2));
        return pcm;
    }
};

// What a fresh decoder with the enhancer (as the wrapper runs it) makes of frames.
std::vector<int16_t> Fresh(int ms, const std::vector<uint8_t>& frames, size_t first, size_t count) {
    const size_t bytes = static_cast<size_t>(IlbcBytes(ms));
    return IlbcDecode(
        ms,
        std::vector<uint8_t>(frames.begin() + static_cast<long>(first * bytes),
                             frames.begin() + static_cast<long>((first + count) * bytes)),
        true);
}

TEST_F(IlbcWrapperTest, TwoFramesInOnePayloadDecodeInOrder) {
    const auto pcm = Decode(frames30_.data(), 100);
    ASSERT_EQ(pcm.size(), 480u);  // 960 bytes
    // The second 240 samples come from bytes 50..99, decoded after the first.
    EXPECT_EQ(pcm, Fresh(30, frames30_, 0, 2));
    EXPECT_NE(std::vector<int16_t>(pcm.begin() + 240, pcm.end()), Fresh(30, frames30_, 0, 1));
    EXPECT_EQ(codec_.GetDecoderMode(), 30);
}

TEST_F(IlbcWrapperTest, PayloadLengthSwitchesTheFrameMode) {
    ASSERT_EQ(Decode(frames30_.data(), 50).size(), 240u);
    // 38 bytes: a fresh 20 ms decoder.
    const auto twenty = Decode(frames20_.data(), 38);
    ASSERT_EQ(twenty.size(), 160u);  // 320 bytes
    EXPECT_EQ(codec_.GetDecoderMode(), 20);
    EXPECT_EQ(twenty, Fresh(20, frames20_, 0, 1));
    // 76 bytes: two more 20 ms frames on the same decoder.
    const auto more = Decode(frames20_.data() + 38, 76);
    ASSERT_EQ(more.size(), 320u);
    auto expected = Fresh(20, frames20_, 0, 3);
    EXPECT_EQ(more, std::vector<int16_t>(expected.begin() + 160, expected.end()));
    // 50 bytes: back to a fresh 30 ms decoder.
    const auto thirty = Decode(frames30_.data() + 50, 50);
    EXPECT_EQ(codec_.GetDecoderMode(), 30);
    EXPECT_EQ(thirty, Fresh(30, frames30_, 1, 1));
    // No whole frame: nothing.
    EXPECT_TRUE(Decode(frames30_.data(), 49).empty());
}

TEST_F(IlbcWrapperTest, EncodesThirtyMillisecondFramesOnly) {
    const auto* pcm = reinterpret_cast<const uint8_t*>(speech_.data());
    std::vector<uint8_t> out(100, 0xEE);
    EXPECT_EQ(codec_.Encode(pcm, 320, out.data(), 100), 0);
    ASSERT_EQ(codec_.Encode(pcm, 480, out.data(), 100), 50);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 50, frames30_.begin()));
    // Two blocks at once continue the same encoder.
    ASSERT_EQ(codec_.Encode(pcm + 480, 960, out.data(), 100), 100);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), frames30_.begin() + 50));
    EXPECT_EQ(codec_.GetEncoderMode(), 30);
}

TEST_F(IlbcWrapperTest, ResetStartsFreshInstances) {
    const auto* pcm = reinterpret_cast<const uint8_t*>(speech_.data());
    std::vector<uint8_t> first(50), again(50);
    ASSERT_EQ(codec_.Encode(pcm + 960, 480, first.data(), 50), 50);
    ASSERT_EQ(codec_.Encode(pcm + 960, 480, again.data(), 50), 50);
    EXPECT_NE(first, again);  // the encoder carries its history
    Decode(frames20_.data(), 38);
    codec_.Reset();
    ASSERT_EQ(codec_.Encode(pcm + 960, 480, again.data(), 50), 50);
    EXPECT_EQ(first, again);
    EXPECT_EQ(codec_.GetDecoderMode(), 30);
    EXPECT_EQ(Decode(frames30_.data() + 100, 50), Fresh(30, frames30_, 2, 1));
}

}  // namespace
}  // namespace kiv::test
