// Our iLBC encoder and decoder against an independent decoder: frames go
// into RFC 3952 storage files that ffmpeg's own iLBC decoder reads.
//
// ffmpeg's decoder needs a frame or two to settle: its first frame after
// start-up can carry a full-scale spike. Every comparison therefore leaves
// out the first 90 ms of both outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/engine/media/codecs/SpeechSignal.h"
#include "tests/engine/media/codecs/ilbc/IlbcTestSupport.h"
#include "tests/support/RunTool.h"

namespace kiv::test {
namespace {

constexpr size_t kSettle = 720;  // 90 ms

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

class IlbcOracleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ffmpeg_ = FindProgram("ffmpeg");
        if (ffmpeg_.empty()) GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_FALSE(dir_.path().empty());
    }

    // ffmpeg's decoding of our frames, read as a storage file.
    std::vector<int16_t> Ffmpeg(int ms, const std::vector<uint8_t>& frames) {
        const std::string in = dir_ / "in.lbc";
        const std::string out = dir_ / "out.raw";
        WriteFile(in, IlbcStorageFile(ms, frames));
        const auto result =
            RunTool({ffmpeg_, "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "ilbc",
                     "-i", in, "-f", "s16le", "-ar", "8000", "-ac", "1", out});
        EXPECT_TRUE(result.started && !result.timed_out && result.exit_code == 0) << result.output;
        return ToSamples(ReadFile(out));
    }

    // A recording at 8 kHz, mono, 16 bits, without dither.
    std::vector<int16_t> Resampled(const std::string& wav) {
        const std::string sox = FindProgram("sox");
        if (sox.empty()) return {};
        const std::string out = dir_ / "rec.raw";
        const auto result = RunTool({sox, "-D", wav, "-r", "8000", "-c", "1", "-b", "16", "-e",
                                     "signed-integer", "-t", "raw", out});
        if (!result.started || result.exit_code != 0) return {};
        return ToSamples(ReadFile(out));
    }

    std::string ffmpeg_;
    TempDir dir_;
};

struct Signal {
    std::string name;
    std::vector<int16_t> pcm;
    double floor;  // least correlation with the input
};

TEST_F(IlbcOracleTest, OurFramesDecodeCloseToTheInputAndOurDecoderAgrees) {
    std::vector<Signal> signals = {{"speech-like", SpeechLike(24000), 0.93}};
    const std::string alsa = "/usr/share/sounds/alsa";
    const std::string sox = FindProgram("sox");
    if (sox.empty() || !std::filesystem::is_directory(alsa)) {
        std::cout << "recordings left out: sox or " << alsa << " (alsa-utils) missing\n";
    } else {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(alsa)) {
            if (entry.path().extension() == ".wav") files.push_back(entry.path().string());
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files.size(), 9u);
        for (const std::string& file : files) {
            // Eight spoken phrases and one of pink noise, which a speech
            // coder follows less closely.
            const bool noise = file.find("Noise") != std::string::npos;
            signals.push_back({std::filesystem::path(file).filename().string(), Resampled(file),
                               noise ? 0.84 : 0.92});
            ASSERT_GT(signals.back().pcm.size(), 8000u) << file;
        }
    }
    for (const Signal& signal : signals) {
        for (int ms : {20, 30}) {
            SCOPED_TRACE(testing::Message() << signal.name << ", " << ms << " ms");
            const auto frames = IlbcEncode(ms, signal.pcm);
            const auto theirs = Ffmpeg(ms, frames);
            const size_t expected = signal.pcm.size() / IlbcSamples(ms) * IlbcSamples(ms);
            ASSERT_EQ(theirs.size(), expected);
            int lag = 0;
            const double r = BestPearson(signal.pcm, theirs, kSettle, 40, &lag);
            const double seg = SegmentalSnr(signal.pcm, theirs, kSettle, lag);
            // Ours without the enhancer, as ffmpeg's runs none.
            const auto ours = IlbcDecode(ms, frames, false);
            const double agree = SegmentalSnr(theirs, ours, kSettle);
            std::cout << signal.name << " " << ms << " ms: correlation " << r << " (delay " << lag
                      << "), segmental SNR " << seg << " dB; ours against ffmpeg's " << agree
                      << " dB\n";
            EXPECT_GT(r, signal.floor);
            EXPECT_LE(std::abs(lag), 2);
            EXPECT_GT(agree, 27.0);
        }
    }
}

TEST_F(IlbcOracleTest, ToneSilenceAndFullScaleSquaresComeBackIntact) {
    for (int ms : {20, 30}) {
        SCOPED_TRACE(testing::Message() << ms << " ms");
        // 1 kHz at -10 dBFS.
        std::vector<int16_t> tone(16000);
        const double amplitude = 32768.0 * std::pow(10.0, -10.0 / 20.0) * std::sqrt(2.0);
        for (size_t i = 0; i < tone.size(); ++i) {
            tone[i] = static_cast<int16_t>(std::lround(
                amplitude * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 8000.0)));
        }
        for (bool ours : {false, true}) {
            SCOPED_TRACE(ours ? "our decoder" : "ffmpeg");
            const auto frames = IlbcEncode(ms, tone);
            const auto out = ours ? IlbcDecode(ms, frames, true) : Ffmpeg(ms, frames);
            const double f = ToneFrequency(out, kSettle);
            const double level = RmsDb(out, kSettle);
            std::cout << (ours ? "ours" : "ffmpeg") << " " << ms << " ms: tone " << f << " Hz at "
                      << level << " dBFS\n";
            EXPECT_NEAR(f, 1000.0, 5.0);
            EXPECT_NEAR(level, RmsDb(tone, kSettle), 1.5);

            const std::vector<int16_t> silence(16000, 0);
            const auto quiet = ours ? IlbcDecode(ms, IlbcEncode(ms, silence), true)
                                    : Ffmpeg(ms, IlbcEncode(ms, silence));
            EXPECT_LT(RmsDb(quiet, 0), -60.0);
        }
        // Full-scale squares: the coded signal follows them without wrapping.
        for (int period : {80, 32, 8}) {
            SCOPED_TRACE(testing::Message() << "square of period " << period);
            std::vector<int16_t> square(16000);
            for (size_t i = 0; i < square.size(); ++i) {
                square[i] = (i / static_cast<size_t>(period / 2)) % 2 ? -32768 : 32767;
            }
            const auto frames = IlbcEncode(ms, square);
            const auto theirs = Ffmpeg(ms, frames);
            std::vector<float> raw;
            const auto ours = IlbcDecode(ms, frames, true, nullptr, &raw);
            for (float v : raw) ASSERT_TRUE(std::isfinite(v));
            const double r_theirs = BestPearson(square, theirs, kSettle, 40);
            const double r_ours = BestPearson(square, ours, kSettle, 100);
            std::cout << ms << " ms square " << period << ": correlation ffmpeg " << r_theirs
                      << ", ours " << r_ours << "\n";
            EXPECT_GT(r_theirs, 0.8);
            EXPECT_GT(r_ours, 0.8);
        }
    }
}

TEST_F(IlbcOracleTest, EmptyFramesAreConcealedByBothDecoders) {
    const auto speech = SpeechLike(24000);
    for (int ms : {20, 30}) {
        SCOPED_TRACE(testing::Message() << ms << " ms");
        const size_t len = static_cast<size_t>(IlbcSamples(ms));
        const auto clean_frames = IlbcEncode(ms, speech);
        auto frames = clean_frames;
        struct Run {
            size_t first;
            size_t count;
        };
        const Run runs[] = {{20, 1}, {40, 2}, {60, 3}, {80, 5}};
        for (const Run& run : runs) {
            for (size_t k = 0; k < run.count; ++k) MarkFrameEmpty(ms, frames, run.first + k);
        }
        const auto ours = IlbcDecode(ms, frames, false);
        const auto ours_clean = IlbcDecode(ms, clean_frames, false);
        const auto theirs = Ffmpeg(ms, frames);
        const auto theirs_clean = Ffmpeg(ms, clean_frames);
        ASSERT_EQ(theirs.size(), ours.size());
        const int largest_step = LargestStep(ours_clean, kSettle, ours_clean.size());
        for (const Run& run : runs) {
            SCOPED_TRACE(testing::Message() << run.count << " lost from frame " << run.first);
            const size_t start = run.first * len;
            const size_t end = (run.first + run.count) * len;
            // Both decoders replace the frames: neither decodes them as sent.
            const std::vector<int16_t> lost(ours.begin() + static_cast<long>(start),
                                            ours.begin() + static_cast<long>(end));
            const std::vector<int16_t> lost_clean(ours_clean.begin() + static_cast<long>(start),
                                                  ours_clean.begin() + static_cast<long>(end));
            const std::vector<int16_t> theirs_lost(theirs.begin() + static_cast<long>(start),
                                                   theirs.begin() + static_cast<long>(end));
            const std::vector<int16_t> theirs_lost_clean(
                theirs_clean.begin() + static_cast<long>(start),
                theirs_clean.begin() + static_cast<long>(end));
            EXPECT_NE(lost, lost_clean);
            EXPECT_NE(theirs_lost, theirs_lost_clean);
            // Ours continues the last good frame's pitch ...
            const int period = DominantPeriod(ours, start - len, len);
            EXPECT_NEAR(DominantPeriod(ours, start, len), period, 3);
            // ... with energy falling from each concealed frame to the next ...
            for (size_t k = 1; k < run.count; ++k) {
                EXPECT_LT(FrameEnergy(ours, start + k * len, len),
                          FrameEnergy(ours, start + (k - 1) * len, len))
                    << "frame " << k;
            }
            // ... and the first good frame joins without a step larger than
            // the signal's own largest.
            EXPECT_LE(LargestStep(ours, end - 1, end + 1), largest_step);
            // The two concealments differ (neither is normative); how much,
            // for the record, over the lost frames and the first good one.
            const auto span = [&](const std::vector<int16_t>& pcm) {
                return std::vector<int16_t>(pcm.begin() + static_cast<long>(start),
                                            pcm.begin() + static_cast<long>(end + len));
            };
            std::cout << ms << " ms, " << run.count << " lost: ours against ffmpeg's "
                      << SegmentalSnr(span(theirs), span(ours), 0)
                      << " dB over the lost frames and the next\n";
        }
    }
}

}  // namespace
}  // namespace kiv::test
