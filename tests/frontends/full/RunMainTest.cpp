// tools/run-main on the test build: it registers the engine for the current
// user (here a temporary XDG data home), says how to run Project when there is
// no display, and starts Project when a Qt platform is named.
#include <gtest/gtest.h>

#include <filesystem>

#include "brennic/KivTolvane.h"
#include "kiv/class_registry.h"
#include "tests/frontends/common/support/QtTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace kiv::test {
namespace {

std::string Env(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}

class RunMainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureQtCoreApplication();
        ASSERT_FALSE(Env("KIV_RUN_MAIN").empty());
        ASSERT_FALSE(Env("KIV_BUILD_DIR").empty());
    }

    bool Start(ChildProcess& child) {
        return child.Start({"bash", Env("KIV_RUN_MAIN"), Env("KIV_BUILD_DIR")}, work_ / "run.out",
                           work_.path());
    }
    bool Registered() const {
        return std::filesystem::exists(ClassFilePath(data_home_ / "kiv/classes", CLSID_KivTolvane));
    }

    TempDir data_home_;
    TempDir work_;
    ScopedEnv data_{"XDG_DATA_HOME", data_home_.path()};
    ScopedEnv display_{"DISPLAY", std::nullopt};
    ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(RunMainTest, WithoutADisplayItSaysHowToRunProjectAndEndsWell) {
    ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
    ChildProcess child;
    ASSERT_TRUE(Start(child));
    EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 0) << child.Output();
    const std::string text = child.Output();
    EXPECT_NE(text.find("frontends/full/Project"), std::string::npos) << text;
    EXPECT_NE(text.find("xvfb-run -a make run"), std::string::npos) << text;
    EXPECT_NE(text.find("QT_QPA_PLATFORM=offscreen make run"), std::string::npos) << text;
    EXPECT_NE(text.find("QT_QPA_PLATFORM=vnc make run"), std::string::npos) << text;
    EXPECT_TRUE(Registered());
}

TEST_F(RunMainTest, WithANamedPlatformProjectStartsAndRunsUntilItIsStopped) {
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    // The process ends by its kill, not by itself: its leak report is moot.
    ScopedEnv leaks("ASAN_OPTIONS", "detect_leaks=0");
    ChildProcess child;
    ASSERT_TRUE(Start(child));
    // The script registers the engine and then becomes Project, which loads
    // the engine it registered. A busy machine takes its time over both, so
    // the test waits for that state rather than for a fixed time.
    const std::string maps = "/proc/" + std::to_string(child.Pid()) + "/maps";
    const bool loaded = WaitFor(
        [&] {
            return !child.Running() || ReadFile(maps).find("libBrennic.so") != std::string::npos;
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(loaded && child.Running()) << child.Output();
    EXPECT_TRUE(Registered());
    // Still there two seconds after the engine was loaded: its event loop runs.
    WaitFor([] { return false; }, std::chrono::seconds(2));
    EXPECT_TRUE(child.Running()) << child.Output();
    child.Kill();
    EXPECT_FALSE(child.Running());
}

}  // namespace
}  // namespace kiv::test
