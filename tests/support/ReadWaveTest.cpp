// Reading back what a phone recorded, as the call tests poll it while the
// phone still writes: a recording with a header and no samples yet, one
// with a single sample, and one not there at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/BaresipPhone.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace kiv::test {
namespace {

// A 16-bit mono 8 kHz wave header followed by the samples' bytes.
std::string Wave(const std::vector<int16_t>& samples) {
    const auto le32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    const auto le16 = [](uint16_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
    };
    const auto data = static_cast<uint32_t>(samples.size() * 2);
    std::string out = "RIFF" + le32(36 + data) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
                      le32(8000) + le32(16000) + le16(2) + le16(16) + "data" + le32(data);
    for (int16_t s : samples) out += le16(static_cast<uint16_t>(s));
    return out;
}

TEST(ReadWaveTest, ARecordingJustBegunReadsAsNothingAndAWholeOneAsItsSamples) {
    if (FindProgram("sox").empty()) GTEST_SKIP() << "sox not installed";
    TempDir dir;
    struct Case {
        const char* name;
        bool present;
        std::vector<int16_t> samples;
    };
    const Case cases[] = {
        {"a header and no samples yet", true, {}},
        {"one sample", true, {1234}},
        {"several samples", true, {1, -2, 300, -32768, 32767}},
        {"no file", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "heard.wav";
        std::remove(path.c_str());
        if (c.present) std::ofstream(path, std::ios::binary) << Wave(c.samples);
        EXPECT_EQ(ReadWave(path, dir / "heard.raw"), c.samples);
    }
}

}  // namespace
}  // namespace kiv::test
