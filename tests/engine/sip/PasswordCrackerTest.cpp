// A password cracker against the registrar: sipvicious' svcrack tries every
// four-digit password of a test account, in a network namespace of the
// test's own that has only loopback (svcrack binds port 5060 on every
// interface). The host checks every REGISTER that reaches it; the cracker
// must end its run without the password.
//
// Needs root (ip netns) and sipvicious (tools/install-deps); skips cleanly
// without root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/SipLayerHarness.h"

namespace {

constexpr const char* kPassword = "7391";

bool Sh(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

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
    if (!Sh("ip netns add " + ns)) GTEST_SKIP() << "ip netns is not available here";
    ASSERT_TRUE(Sh("ip -n " + ns + " link set lo up"));
    const std::string dir = kiv::test::MakeTempDir("kiv-svcrack");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string failures;
        const int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
            failures = "cannot join the namespace";
        } else {
            // svcrack keeps its sessions under the home folder: the test's own.
            setenv("HOME", dir.c_str(), 1);
            failures = CrackInNamespace(cracker, dir);
        }
        [[maybe_unused]] ssize_t w = write(fds[1], failures.data(), failures.size());
        _exit(0);
    }
    close(fds[1]);
    std::string failures;
    bool done = false;
    for (int waited = 0; !done && waited < 600;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 1000) == 0) {
            ++waited;
            continue;
        }
        char buffer[1024];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            failures.append(buffer, static_cast<size_t>(n));
        } else {
            done = true;
        }
    }
    close(fds[0]);
    if (!done) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    Sh("ip netns delete " + ns);
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(done) << "the child did not finish in time";
    EXPECT_EQ(failures, "");
}

}  // namespace
