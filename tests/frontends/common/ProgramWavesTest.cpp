// The waves that come with the programs: what they hold (the dial tone's two
// tones, the hold music's notes, levels, a loop without a click), how they are
// written, and where a program looks for a wave named without a folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontends/common/ProgramFiles.h"
#include "frontends/common/ProgramWaves.h"
#include "tests/frontends/common/support/QtTestSupport.h"
#include "tests/support/PowerShare.h"
#include "tests/support/TempDir.h"

namespace {

using kiv::test::PowerShare;

double RmsDbfs(const std::vector<int16_t>& s, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count; ++i) sum += static_cast<double>(s[i]) * s[i];
    const double rms = std::sqrt(sum / static_cast<double>(count)) / 32768.0;
    return rms > 0 ? 20.0 * std::log10(rms) : -200.0;
}

TEST(ProgramWavesTest, TheDialToneIsItsTwoTonesSteadyAndLoopsWithoutAClick) {
    const std::vector<int16_t> tone = kiv::DialToneSamples();
    ASSERT_EQ(tone.size(), 4u * kiv::kProgramWaveRate);
    EXPECT_EQ(kiv::DialToneFrequencies(), (std::vector<double>{350.0, 440.0}));
    // Every second alike: two tones at -19 dBFS each make -16 dBFS.
    for (size_t second = 0; second < 4; ++second) {
        SCOPED_TRACE(second);
        const size_t from = second * kiv::kProgramWaveRate;
        EXPECT_NEAR(RmsDbfs(tone, from, kiv::kProgramWaveRate), -15.9, 0.5);
        EXPECT_NEAR(PowerShare(tone, from, kiv::kProgramWaveRate, 350.0), 0.5, 0.05);
        EXPECT_NEAR(PowerShare(tone, from, kiv::kProgramWaveRate, 440.0), 0.5, 0.05);
        EXPECT_LT(PowerShare(tone, from, kiv::kProgramWaveRate, 400.0), 0.01);
    }
    // The sample after the last is the first again: the loop has no seam.
    const double step = 2.0 * M_PI / kiv::kProgramWaveRate;
    const double next =
        0.16 * 32767 * (std::sin(350 * step * tone.size()) + std::sin(440 * step * tone.size()));
    EXPECT_NEAR(next, tone[0], 2.0);
}

TEST(ProgramWavesTest, TheHoldMusicIsAudibleVariedAndFadesAtBothEndsOfItsLoop) {
    const std::vector<int16_t> music = kiv::HoldMusicSamples();
    const size_t rate = kiv::kProgramWaveRate;
    EXPECT_EQ(music.size(), static_cast<size_t>(19.2 * rate));
    int16_t peak = 0;
    for (int16_t s : music) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(s)));
    EXPECT_NEAR(peak, 16384, 2);  // -6 dBFS
    const double level = RmsDbfs(music, 0, music.size());
    EXPECT_GT(level, -24.0);
    EXPECT_LT(level, -12.0);
    // No second of it is silent.
    for (size_t second = 0; second + 1 <= music.size() / rate; ++second) {
        SCOPED_TRACE(second);
        EXPECT_GT(RmsDbfs(music, second * rate, rate), -32.0);
    }
    // Many notes, each clear in some stretch of a few tenths of a second,
    // none of them alone for long: music, not a tone.
    const std::vector<double> notes = kiv::HoldMusicFrequencies();
    EXPECT_GE(notes.size(), 15u);
    constexpr size_t kStretch = 2400;  // 0.3 s, an eighth note
    int clear = 0;
    for (double hz : notes) {
        double best = 0;
        for (size_t from = 0; from + kStretch <= music.size(); from += kStretch) {
            best = std::max(best, PowerShare(music, from, kStretch, hz));
        }
        clear += best > 0.1 ? 1 : 0;
    }
    EXPECT_GE(clear, static_cast<int>(notes.size()) - 2);
    for (size_t from = 0; from + rate <= music.size(); from += rate) {
        double most = 0;
        for (double hz : notes) most = std::max(most, PowerShare(music, from, rate, hz));
        EXPECT_LT(most, 0.8) << "one tone in second " << from / rate;
    }
    // Quiet at both ends: looping it makes no click.
    EXPECT_LT(std::abs(music.front()), 64);
    EXPECT_LT(RmsDbfs(music, music.size() - 40, 40), -40.0);
}

TEST(ProgramWavesTest, WavesAreWrittenAsEightKilohertzSixteenBitMonoRiff) {
    kiv::test::TempDir dir;
    const std::string path = dir / "w.wav";
    const std::vector<int16_t> samples = {0, 1, -1, 32767, -32768, 256};
    std::string error;
    ASSERT_TRUE(kiv::WriteProgramWave(path, samples, error)) << error;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 44u + 12u);
    const auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
        return v;
    };
    const auto u16 = [&](size_t at) {
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                     (static_cast<uint8_t>(bytes[at + 1]) << 8));
    };
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(4), 36u + 12u);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1u);  // PCM
    EXPECT_EQ(u16(22), 1u);  // mono
    EXPECT_EQ(u32(24), 8000u);
    EXPECT_EQ(u32(28), 16000u);
    EXPECT_EQ(u16(32), 2u);
    EXPECT_EQ(u16(34), 16u);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(u32(40), 12u);
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(static_cast<int16_t>(u16(44 + 2 * i)), samples[i]) << i;
    }
    // Nothing is left under the temporary name.
    EXPECT_FALSE(std::ifstream(path + ".part").good());

    EXPECT_FALSE(kiv::WriteProgramWave(dir / "no/such/folder/w.wav", samples, error));
    EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;
}

TEST(ProgramFilesTest, ANameWithoutAFolderIsTheFileBesideTheProgram) {
    kiv::test::EnsureQtCoreApplication();
    const QString beside = QCoreApplication::applicationDirPath();
    struct Case {
        QString name;
        QString path;
    };
    const Case cases[] = {
        {"Hold.wav", QDir(beside).filePath("Hold.wav")},
        {"My Music.wav", QDir(beside).filePath("My Music.wav")},
        {"/srv/waves/Hold.wav", "/srv/waves/Hold.wav"},
        {"waves/Hold.wav", "waves/Hold.wav"},
        {"./Hold.wav", "./Hold.wav"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(kiv::ProgramFilePath(c.name), c.path);
    }
}

}  // namespace
