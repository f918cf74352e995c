// Starting SIPp as the call tests do: a SIPp is started once for its call.
// One that ends before it is seen under way, for any reason but a port
// another program took, is never started again: on a busy machine it may
// have placed its whole call in between, and a second SIPp would place it
// again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/interop/CallInterop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::Sipp;

// The files of SIPp's output in the folder, one for each SIPp started.
int SippOutputs(const std::string& dir, const std::string& scenario_name) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind(scenario_name + "-", 0) == 0 && entry.path().extension() == ".out") ++count;
    }
    return count;
}

TEST(SippStartTest, ASippThatEndsBeforeItIsSeenListeningIsStartedOnce) {
    ASSERT_FALSE(kiv::test::FindProgram("sipp").empty()) << "sipp comes with tools/install-deps";
    const std::string dir = kiv::test::MakeTempDir("kiv-sipp-start");
    ASSERT_FALSE(dir.empty());
    kiv::test::UdpPeer target;
    Sipp::Options options;
    options.scenario = "call-in-cancel.xml";
    options.target = "127.0.0.1:" + std::to_string(target.Port());
    options.keys = {{"rtp_port", std::to_string(kiv::test::FreeMediaPort())}};
    // A file SIPp cannot read ends it before it binds its port, as surely as
    // a call run to its end between two looks at the port would.
    options.injection = dir + "/absent.csv";
    Sipp sipp;
    EXPECT_TRUE(sipp.Start(options, dir));
    EXPECT_EQ(sipp.Wait(), 1);
    EXPECT_NE(sipp.Report().find("absent.csv"), std::string::npos) << sipp.Report();
    EXPECT_EQ(SippOutputs(dir, "call-in-cancel"), 1);
    std::filesystem::remove_all(dir);
}

// The rule itself, with stand-ins that end as SIPp does: a start that ended
// for a port it could not bind is made again, up to the attempts given; any
// other end, or a start still not under way, is final.
TEST(SippStartTest, OnlyAStartThatCouldNotBindItsPortIsMadeAgain) {
    // How one start goes: under way, still not under way at its bound, not
    // run at all, or ended with an exit code (0 and up).
    constexpr int kUnderWay = -1, kStillStarting = -2, kCannotRun = -3;
    struct Case {
        const char* name;
        std::vector<int> starts;  // how each start goes, in order
        bool under_way;
        int exit_code;
    };
    const int taken = kiv::test::kSippBindFailed;
    const Case cases[] = {
        {"port taken, then under way", {taken, kUnderWay}, true, -1},
        {"port taken on every start", {taken, taken, taken}, false, taken},
        {"ended after its call failed", {1}, false, 1},
        {"ended after its call passed", {0}, false, 0},
        {"still starting", {kStillStarting}, false, -1},
        {"could not be run", {kCannotRun}, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kiv::test::ChildProcess process;
        size_t made = 0;
        const auto start_once = [&] {
            const int how = c.starts.at(std::min(made, c.starts.size() - 1));
            ++made;
            if (how == kCannotRun) return process.Start({"/nonexistent/kiv-sipp"}, "");
            if (how == kUnderWay || how == kStillStarting) {
                return process.Start({"sleep", "60"}, "") && how == kUnderWay;
            }
            process.Start({"sh", "-c", "exit " + std::to_string(how)}, "");
            return !kiv::test::WaitUntil([&] { return !process.Running(); },
                                         std::chrono::seconds(60));
        };
        int code = -7;
        EXPECT_EQ(kiv::test::StartSippAgainOnTakenPort(process, 3, start_once, &code), c.under_way);
        EXPECT_EQ(made, c.starts.size());
        EXPECT_EQ(code, c.exit_code);
    }
}

}  // namespace
