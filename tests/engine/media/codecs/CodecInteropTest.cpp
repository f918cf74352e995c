// Our codecs against independent tools: sox for G.711 and GSM 06.10, ffmpeg's
// own G.729 decoder for G.729 Annex A.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/media/codecs/AudioCodecPool.h"
#include "engine/media/codecs/G711Codec.h"
#include "tests/engine/media/codecs/SpeechSignal.h"
#include "tests/support/RunTool.h"

namespace {

using kiv::test::FindProgram;
using kiv::test::RunTool;
using kiv::test::TempDir;

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// Runs a tool and fails the test (with its output) when it does not succeed.
void RunChecked(const std::vector<std::string>& argv) {
    const auto result = RunTool(argv, std::chrono::seconds(60));
    ASSERT_TRUE(result.started) << argv[0];
    ASSERT_FALSE(result.timed_out) << argv[0];
    ASSERT_EQ(result.exit_code, 0) << result.output;
}

const std::vector<std::string> kSoxRaw = {
    "-t", "raw", "-r", "8000", "-c", "1", "-e", "signed-integer", "-b", "16", "-L"};

std::vector<std::string> SoxDecode(const std::string& sox, const std::string& type,
                                   const std::string& in, const std::string& out) {
    std::vector<std::string> argv = {sox, "-D", "-t", type, "-r", "8000", "-c", "1", in};
    argv.insert(argv.end(), kSoxRaw.begin(), kSoxRaw.end());
    argv.push_back(out);
    return argv;
}

std::vector<uint8_t> Encode(CAudioCodecPool& pool, int32_t codec, const std::vector<uint8_t>& pcm) {
    std::vector<uint8_t> out(
        static_cast<size_t>(CodecEncodedSize(codec, static_cast<int32_t>(pcm.size()))));
    EXPECT_EQ(pool.Encode(codec, pcm.data(), static_cast<int32_t>(pcm.size()), out.data(),
                          static_cast<int32_t>(out.size())),
              static_cast<int32_t>(out.size()));
    return out;
}

std::vector<uint8_t> Decode(CAudioCodecPool& pool, int32_t codec,
                            const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> pcm(
        static_cast<size_t>(pool.GetPcmSize(codec, static_cast<int32_t>(payload.size()))));
    EXPECT_EQ(pool.Decode(codec, payload.data(), static_cast<int32_t>(payload.size()), pcm.data(),
                          static_cast<int32_t>(pcm.size())),
              static_cast<int32_t>(pcm.size()));
    return pcm;
}

TEST(CodecInteropTest, G711PayloadsDecodeExactlyAsSoxDecodesThem) {
    const std::string sox = FindProgram("sox");
    if (sox.empty()) GTEST_SKIP() << "sox is not installed";
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // Every code once, then a speech payload from our encoder.
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i) codes[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    const auto speech = kiv::test::ToBytes(kiv::test::SpeechLike(1600));
    struct Law {
        const char* type;
        int32_t codec;
    };
    for (const Law& law : {Law{"ul", kiv::kCodecPCMU}, Law{"al", kiv::kCodecPCMA}}) {
        SCOPED_TRACE(law.type);
        CAudioCodecPool pool;
        std::vector<uint8_t> payload = codes;
        const auto encoded = Encode(pool, law.codec, speech);
        payload.insert(payload.end(), encoded.begin(), encoded.end());
        const std::string in = dir / (std::string("payload.") + law.type);
        const std::string out = dir / (std::string(law.type) + ".raw");
        WriteFile(in, payload);
        ASSERT_NO_FATAL_FAILURE(RunChecked(SoxDecode(sox, law.type, in, out)));
        const auto theirs = ReadFile(out);
        const auto ours = Decode(pool, law.codec, payload);
        ASSERT_EQ(theirs.size(), ours.size());
        EXPECT_EQ(theirs, ours);
    }
}

TEST(CodecInteropTest, GsmFramesRoundTripWithSoxInBothDirections) {
    const std::string sox = FindProgram("sox");
    if (sox.empty()) GTEST_SKIP() << "sox is not installed";
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const auto samples = kiv::test::SpeechLike(16000);
    const auto speech = kiv::test::ToBytes(samples);

    // Our frames, decoded by sox and by us.
    CAudioCodecPool encoder;
    const auto frames = Encode(encoder, kiv::kCodecGSM, speech);
    WriteFile(dir / "ours.gsm", frames);
    ASSERT_NO_FATAL_FAILURE(RunChecked(SoxDecode(sox, "gsm", dir / "ours.gsm", dir / "ours.raw")));
    const auto sox_decoded = ReadFile(dir / "ours.raw");
    CAudioCodecPool decoder;
    const auto our_decoded = Decode(decoder, kiv::kCodecGSM, frames);
    ASSERT_EQ(sox_decoded.size(), our_decoded.size());
    EXPECT_EQ(sox_decoded, our_decoded);
    EXPECT_GT(kiv::test::BestCorrelation(samples, kiv::test::ToSamples(sox_decoded)), 0.8);

    // Sox's frames, decoded by us and by sox.
    WriteFile(dir / "speech.raw", speech);
    std::vector<std::string> encode = {sox, "-D"};
    encode.insert(encode.end(), kSoxRaw.begin(), kSoxRaw.end());
    encode.insert(encode.end(), {dir / "speech.raw", "-t", "gsm", dir / "theirs.gsm"});
    ASSERT_NO_FATAL_FAILURE(RunChecked(encode));
    const auto their_frames = ReadFile(dir / "theirs.gsm");
    ASSERT_EQ(their_frames.size(), frames.size());
    EXPECT_EQ(their_frames, frames);  // both are GSM 06.10 bit-exact encoders
    ASSERT_NO_FATAL_FAILURE(
        RunChecked(SoxDecode(sox, "gsm", dir / "theirs.gsm", dir / "theirs.raw")));
    CAudioCodecPool second;
    EXPECT_EQ(Decode(second, kiv::kCodecGSM, their_frames), ReadFile(dir / "theirs.raw"));
}

TEST(CodecInteropTest, G729FramesDecodeToSpeechWithAnIndependentDecoder) {
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const auto samples = kiv::test::SpeechLike(24000);
    CAudioCodecPool pool;
    const auto frames = Encode(pool, kiv::kCodecG729, kiv::test::ToBytes(samples));
    ASSERT_EQ(frames.size(), 3000u);
    WriteFile(dir / "speech.g729", frames);
    ASSERT_NO_FATAL_FAILURE(
        RunChecked({ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "g729",
                    "-i", dir / "speech.g729", "-f", "s16le", "-acodec", "pcm_s16le", "-ar", "8000",
                    "-ac", "1", dir / "speech.raw"}));
    const auto theirs = kiv::test::ToSamples(ReadFile(dir / "speech.raw"));
    ASSERT_GE(theirs.size(), samples.size() - 160);
    EXPECT_GT(kiv::test::BestCorrelation(samples, theirs), 0.6);
    // Our own decoder agrees with theirs closely.
    const auto ours = kiv::test::ToSamples(Decode(pool, kiv::kCodecG729, frames));
    EXPECT_GT(kiv::test::BestCorrelation(ours, theirs, 40), 0.9);
}

}  // namespace
