// Reading back what a phone recorded, as the call tests poll it while the
// phone still writes: a recording with a header and no samples yet, one
// with a single sample, and one not there at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/engine/media/WaveFiles.h"
#include "tests/support/BaresipPhone.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace kiv::test {
namespace {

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
        if (c.present) WriteFileBytes(path, PcmWav(c.samples));
        EXPECT_EQ(ReadWave(path, dir / "heard.raw"), c.samples);
    }
}

}  // namespace
}  // namespace kiv::test
