// A password cracker against the registrar: sipvicious' svcrack tries every
// four-digit password of a test account, in a network namespace of the
// test's own that has only loopback (svcrack binds port 5060 on every
// interface). The host checks every REGISTER that reaches it; the cracker
// must end its run without the password.
//
// Needs root (ip netns) and sipvicious (tools/install-deps); skips cleanly
// without root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/NetnsChild.h"
#include "tests/support/SipLayerHarness.h"

namespace {

constexpr const char* kPassword = "7391";

using kiv::test::RunQuietly;

// Runs in the child, inside the namespace: the failures, empty when none.
std::string CrackInNamespace(const std::string& cracker, const std::string& dir) {
    kiv::test::SipLayerHarness harness;
    if (!harness.Start()) return "the layer did not start";
    harness.Run([&] {
        harness.Sink().AddUser("alice", kPassword);
        harness.Sink().On("OnRegisterUser",
                          [](kiv::test::ScriptedSipSink& sink, const kiv::test::SipEvent& e) {
                              sink.AuthRegister(std::stoi(e.args[5]));
                          });
    });
    kiv::test::ChildProcess svcrack;
    if (!svcrack.Start({cracker, "-u", "alice", "-r", "1000-9999", "-p",
                        std::to_string(harness.Port()), "127.0.0.1"},
                       dir + "/svcrack.out", dir)) {
        return "svcrack did not start";
    }
    // svcrack ends by itself once it has tried the range.
    const int code = svcrack.Wait(std::chrono::minutes(8));
    const std::string output = svcrack.Output();
    std::string failures;
    if (code == -1) failures += "svcrack ran past its bound\n";
    if (output.find(kPassword) != std::string::npos) failures += "svcrack found the password\n";
    if (harness.Sink().Count("OnRegisterUserSuccess") != 0) failures += "alice got registered\n";
    // It did try: the host saw guesses, and the slowing was reported.
    if (harness.Sink().Count("OnRegisterUser") == 0) failures += "no guess reached the host\n";
    if (harness.Sink().Count("OnCredentialsRefused") == 0) failures += "no refusal reported\n";
    if (!failures.empty()) failures += output.substr(0, 4000);
    harness.Stop();
    return failures;
}

TEST(PasswordCrackerTest, SvcrackGetsNowhereWithinItsRun) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create a network namespace";
    const std::string cracker = kiv::test::FindProgram("svcrack");
    ASSERT_FALSE(cracker.empty()) << "sipvicious comes with tools/install-deps";
    const std::string ns = "kivcrack" + std::to_string(getpid()) + "-" +
                           std::to_string(std::random_device{}() % 100000);
    if (!RunQuietly("ip netns add " + ns)) GTEST_SKIP() << "ip netns is not available here";
    ASSERT_TRUE(RunQuietly("ip -n " + ns + " link set lo up"));
    const std::string dir = kiv::test::MakeTempDir("kiv-svcrack");
    const kiv::test::NamespaceChildReport report = kiv::test::RunInNetworkNamespace(
        ns,
        [&] {
            // svcrack keeps its sessions under the home folder: the test's own.
            setenv("HOME", dir.c_str(), 1);
            return CrackInNamespace(cracker, dir);
        },
        std::chrono::minutes(10));
    RunQuietly("ip netns delete " + ns);
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(report.finished)
        << "the child in the namespace ran past 10 minutes and was killed with svcrack";
    EXPECT_EQ(report.failures, "");
}

}  // namespace
