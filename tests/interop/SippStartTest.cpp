// The SIPp runner the call tests share: a SIPp is started once for its call.
// One that ends before the runner sees it holding its port, for any reason
// but a port another program took, is never started again: on a busy
// machine it may have placed its whole call in between, and a second SIPp
// would place it again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/interop/CallInterop.h"
#include "tests/support/UdpPeer.h"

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

}  // namespace
