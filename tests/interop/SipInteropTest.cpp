// The SIP layer against real peers on 127.0.0.1: SIPp scenarios and sipsak.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"

#ifndef KIV_INTEROP_DIR
#error "KIV_INTEROP_DIR names the folder of the scenarios"
#endif

namespace {

using kiv::test::ChildProcess;
using kiv::test::SipLayerHarness;
using std::chrono::seconds;

class SipInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(harness.Start());
        dir = kiv::test::MakeTempDir("kiv-interop");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // Runs a SIPp scenario against the layer; the exit code (0: every call passed).
    int RunSipp(const std::string& scenario, int calls) {
        const std::string sipp = kiv::test::FindProgram("sipp");
        if (sipp.empty()) return -2;
        ChildProcess process;
        const std::vector<std::string> argv = {sipp,
                                               "-sf",
                                               std::string(KIV_INTEROP_DIR) + "/sipp/" + scenario,
                                               "-i",
                                               "127.0.0.1",
                                               "-mi",
                                               "127.0.0.1",
                                               "-mp",
                                               std::to_string(kiv::test::FreeMediaPort()),
                                               "-p",
                                               std::to_string(kiv::test::FreeUdpPort()),
                                               "-m",
                                               std::to_string(calls),
                                               "-l",
                                               "10",
                                               "-r",
                                               "50",
                                               "-timeout",
                                               "30s",
                                               "-timeout_error",
                                               "-recv_timeout",
                                               "5s",
                                               "-nostdin",
                                               "-trace_err",
                                               "-trace_screen",
                                               "127.0.0.1:" + std::to_string(harness.Port())};
        if (!process.Start(argv, dir + "/sipp.out", dir)) return -3;
        const int code = process.Wait(seconds(60));
        if (code != 0) ADD_FAILURE() << "sipp: " << process.Output();
        return code;
    }

    SipLayerHarness harness;
    std::string dir;
};

TEST_F(SipInteropTest, SippOptionsGet200WithTheUserAgent) {
    EXPECT_EQ(RunSipp("options.xml", 20), 0);
}

TEST_F(SipInteropTest, SippRequestsWithoutOwnerGetTheLayersAnswers) {
    EXPECT_EQ(RunSipp("no-match.xml", 3), 0);
}

TEST_F(SipInteropTest, SipsakOptionsGets200WithTheUserAgent) {
    const std::string sipsak = kiv::test::FindProgram("sipsak");
    ASSERT_FALSE(sipsak.empty()) << "sipsak is installed by tools/install-deps";
    ChildProcess process;
    // No local port given: sipsak binds one that the kernel picks.
    const std::vector<std::string> argv = {
        sipsak, "-s",        "sip:service@127.0.0.1:" + std::to_string(harness.Port()),
        "-H",   "127.0.0.1", "--symmetric",
        "-vvv"};
    ASSERT_TRUE(process.Start(argv, dir + "/sipsak.out"));
    const int code = process.Wait(seconds(30));
    const std::string output = process.Output();
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("SIP/2.0 200 OK"), std::string::npos) << output;
    EXPECT_NE(output.find("User-Agent: KivServerSDK/5.6"), std::string::npos) << output;
}

}  // namespace
