// Each operator program's real binary, out of process, on the X server this
// test runs under (xvfb-run): alive two seconds after it starts, stopped by
// its process id, and no sanitizer report in what it wrote.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "brennic/KivTolvane.h"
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

}  // namespace
}  // namespace kiv::test
