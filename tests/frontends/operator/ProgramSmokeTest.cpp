// Each operator program's real binary, out of process, on the X server this
// test runs under (tools/run-on-xvfb): alive two seconds after it starts, stopped by
// its process id, and no sanitizer report in what it wrote.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "brennic/KivTolvane.h"
#include "frontends/common/ProgramWaves.h"
#include "kiv/class_registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace kiv::test {
namespace {

std::string Env(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}

TEST(ProgramSmokeTest, EachProgramStaysUpTwoSecondsAndStopsWithoutSanitizerReports) {
    struct Program {
        const char* name;
        std::string binary;
    };
    for (const Program& program : {Program{"Project", Env("KIV_PROJECT_BINARY")},
                                   Program{"Caldrin", Env("KIV_CALDRIN_BINARY")},
                                   Program{"Tolvane", Env("KIV_TOLVANE_BINARY")}}) {
        SCOPED_TRACE(program.name);
        ASSERT_FALSE(program.binary.empty());
        TempDir classes, home, work;
        std::ofstream(ClassFilePath(classes.path(), CLSID_KivTolvane))
            << "InprocServer32=" << Env("BRENNIC_LIBRARY") << "\nThreadingModel=Apartment\n";
        ScopedEnv class_path{"KIV_CLASS_PATH", classes.path()};
        ScopedEnv machine{"KIV_MACHINE_CLASS_DIR", work / "machine"};
        ScopedEnv config{"XDG_CONFIG_HOME", home / "config"};
        ScopedEnv data{"XDG_DATA_HOME", home / "data"};
        ScopedEnv platform{"QT_QPA_PLATFORM", "xcb"};

        ChildProcess process;
        ASSERT_TRUE(process.Start({program.binary}, work / "output.txt", work.path()));
        // Still running after two seconds: the bounded wait then stops it by
        // its process id and answers -1; an exit code means it fell over.
        EXPECT_EQ(process.Wait(std::chrono::seconds(2)), -1) << process.Output();
        const std::string output = process.Output();
        for (const char* report : {"AddressSanitizer", "LeakSanitizer",
                                   "runtime error:", "UndefinedBehaviorSanitizer"}) {
            EXPECT_EQ(output.find(report), std::string::npos) << report << "\n" << output;
        }
    }
}

// The build delivers the programs' hold music and dial tone beside each
// program, as the waves the program's own code makes.
TEST(ProgramSmokeTest, TheWavesComeBesideEachProgram) {
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    TempDir made;
    std::string error;
    ASSERT_TRUE(WriteProgramWave(made / kHoldWaveName, HoldMusicSamples(), error)) << error;
    ASSERT_TRUE(WriteProgramWave(made / kDialToneWaveName, DialToneSamples(), error)) << error;
    for (const char* variable :
         {"KIV_PROJECT_BINARY", "KIV_CALDRIN_BINARY", "KIV_TOLVANE_BINARY"}) {
        const std::filesystem::path folder = std::filesystem::path(Env(variable)).parent_path();
        SCOPED_TRACE(folder.string());
        for (const char* wave : {kHoldWaveName, kDialToneWaveName}) {
            SCOPED_TRACE(wave);
            const std::string delivered = bytes(folder / wave);
            EXPECT_GT(delivered.size(), 44u);
            EXPECT_TRUE(delivered == bytes(made / wave));
        }
    }
}

}  // namespace
}  // namespace kiv::test
