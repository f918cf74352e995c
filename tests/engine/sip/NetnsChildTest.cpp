// The bounded runner that tests use to run part of themselves in a network
// namespace: what the child reports arrives whole, a child that cannot join
// says so, and a child that runs past the bound is killed, with what it
// started, and reported so.
//
// The namespace cases need root (ip netns); they skip without it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <thread>

#include "tests/support/NetnsChild.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::NamespaceChildReport;
using kiv::test::RunInNetworkNamespace;
using kiv::test::RunQuietly;
using std::chrono::seconds;

// The body's own report would be "ran": it never runs outside the namespace.
TEST(NetnsChildTest, AChildThatCannotJoinSaysSo) {
    const NamespaceChildReport report = RunInNetworkNamespace(
        "kiv-no-such-namespace", [] { return std::string("ran"); }, seconds(60));
    EXPECT_TRUE(report.finished);
    EXPECT_TRUE(report.exited);
    EXPECT_EQ(report.failures, "cannot join the namespace");
}

class NetnsChildInNamespaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to create a network namespace";
        ns_ = "kivchild" + std::to_string(getpid()) + "-" +
              std::to_string(std::random_device{}() % 100000);
        if (!RunQuietly("ip netns add " + ns_)) GTEST_SKIP() << "ip netns is not available here";
        made_ = true;
    }
    void TearDown() override {
        if (made_) RunQuietly("ip netns delete " + ns_);
    }

    std::string ns_;
    bool made_ = false;
};

// A report far larger than a pipe holds arrives whole.
TEST_F(NetnsChildInNamespaceTest, ALongReportArrivesWhole) {
    std::string expected;
    for (int i = 0; expected.size() < 300000; ++i) expected += std::to_string(i) + ",";
    const NamespaceChildReport report = RunInNetworkNamespace(
        ns_, [&] { return expected; }, seconds(120));
    EXPECT_TRUE(report.finished);
    EXPECT_TRUE(report.exited);
    EXPECT_EQ(report.failures.size(), expected.size());
    EXPECT_TRUE(report.failures == expected);
}

// A child still running at the bound is killed; the runner returns soon after
// the bound rather than when the child would have ended.
TEST_F(NetnsChildInNamespaceTest, AChildPastTheBoundIsKilled) {
    const auto start = std::chrono::steady_clock::now();
    const NamespaceChildReport report = RunInNetworkNamespace(
        ns_,
        [] {
            std::this_thread::sleep_for(std::chrono::minutes(5));
            return std::string("woke");
        },
        seconds(2));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(report.finished);
    EXPECT_FALSE(report.exited);  // ended by the kill, not by itself
    EXPECT_EQ(report.failures, "");
    EXPECT_LT(took, std::chrono::minutes(2));
}

// Whether the process has ended (a zombie no one reaps has ended too).
bool Gone(pid_t pid) {
    if (kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t name_end = text.rfind(')');
    return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'Z';
}

// What a child past the bound started in turn is killed with it.
TEST_F(NetnsChildInNamespaceTest, WhatAChildPastTheBoundStartedIsKilledWithIt) {
    // The child tells the test its own child's id through a shared page.
    void* page = mmap(nullptr, sizeof(std::atomic<pid_t>), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    auto* started = new (page) std::atomic<pid_t>(0);
    const NamespaceChildReport report = RunInNetworkNamespace(
        ns_,
        [started] {
            const pid_t grandchild = fork();
            if (grandchild == 0) {
                for (;;) pause();
            }
            started->store(grandchild);
            std::this_thread::sleep_for(std::chrono::minutes(5));
            return std::string("woke");
        },
        seconds(10));
    const pid_t grandchild = started->load();
    munmap(page, sizeof(std::atomic<pid_t>));
    EXPECT_FALSE(report.finished);
    ASSERT_GT(grandchild, 0) << "the child started nothing within the bound";
    const bool gone = kiv::test::WaitUntil([&] { return Gone(grandchild); }, seconds(60));
    EXPECT_TRUE(gone) << "process " << grandchild << " outlived the child that started it";
    if (!gone) kill(grandchild, SIGKILL);
}

}  // namespace
