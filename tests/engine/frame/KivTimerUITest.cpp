#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/frame/KivThreadUI.h"
#include "engine/frame/KivTimerUI.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::WaitUntil;
using std::chrono::milliseconds;

class FunctionThread : public CKivThreadUI {
  public:
    ~FunctionThread() override { Stop(); }
    void OnThreadMessage(int32_t, void* first, void*) override {
        (*static_cast<std::function<void()>*>(first))();
    }
    bool Run(std::function<void()> fn) { return SendMsg(0, &fn, nullptr, true); }
};

class RecordingTimer : public CKivTimerUI {
  public:
    ~RecordingTimer() override { Stop(); }
    void OnTimer(uint32_t id) override {
        std::lock_guard lock(mu);
        expiries.push_back({id, kiv::CurrentThreadId()});
        if (on_timer) on_timer(id);
    }
    size_t Count(uint32_t id) {
        std::lock_guard lock(mu);
        size_t n = 0;
        for (auto& e : expiries) n += e.id == id;
        return n;
    }
    struct Expiry {
        uint32_t id;
        uint32_t thread;
    };
    std::mutex mu;
    std::vector<Expiry> expiries;
    std::function<void(uint32_t)> on_timer;
};

TEST(KivTimerUITest, StartOnANonWorkerThreadFails) {
    RecordingTimer timer;
    EXPECT_FALSE(timer.Start());
    EXPECT_FALSE(timer.IsStarted());
    timer.SetTimer(1, 10);  // not started: no effect
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(timer.Count(1), 0u);
    timer.Stop();
    timer.Stop();
}

TEST(KivTimerUITest, ExpiriesRunOnTheOwnersThreadWithTheirIds) {
    FunctionThread thread;
    ASSERT_TRUE(thread.Start());
    RecordingTimer timer;
    bool started = false;
    ASSERT_TRUE(thread.Run([&] {
        started = timer.Start();
        timer.SetTimer(201, 10);
        timer.SetTimer(202, 15);
    }));
    ASSERT_TRUE(started);
    ASSERT_TRUE(WaitUntil([&] { return timer.Count(201) >= 3 && timer.Count(202) >= 3; }));
    ASSERT_TRUE(thread.Run([&] { timer.Stop(); }));
    std::lock_guard lock(timer.mu);
    for (auto& e : timer.expiries) {
        EXPECT_TRUE(e.id == 201 || e.id == 202);
        EXPECT_EQ(e.thread, thread.GetThreadId());
    }
}

TEST(KivTimerUITest, ReArmingChangesThePeriod) {
    FunctionThread thread;
    ASSERT_TRUE(thread.Start());
    RecordingTimer timer;
    ASSERT_TRUE(thread.Run([&] {
        timer.Start();
        timer.SetTimer(7, 60000);
    }));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(timer.Count(7), 0u);
    ASSERT_TRUE(thread.Run([&] { timer.SetTimer(7, 10); }));
    EXPECT_TRUE(WaitUntil([&] { return timer.Count(7) >= 5; }));
    // And back to a long period: at most one expiry that was already due.
    ASSERT_TRUE(thread.Run([&] { timer.SetTimer(7, 60000); }));
    const size_t after = timer.Count(7);
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_LE(timer.Count(7), after + 1);
    ASSERT_TRUE(thread.Run([&] { timer.Stop(); }));
}

TEST(KivTimerUITest, NothingArrivesAfterKillReturns) {
    FunctionThread thread;
    ASSERT_TRUE(thread.Start());
    RecordingTimer timer;
    ASSERT_TRUE(thread.Run([&] {
        timer.Start();
        timer.SetTimer(1, 1);
        timer.SetTimer(2, 1);
    }));
    ASSERT_TRUE(WaitUntil([&] { return timer.Count(1) >= 3; }));
    // Killed from the owner's thread...
    size_t at_kill = 0;
    ASSERT_TRUE(thread.Run([&] {
        timer.KillTimer(1);
        at_kill = timer.Count(1);
    }));
    // ...and from another thread while the other timer keeps firing.
    timer.KillTimer(2);
    const size_t at_kill2 = timer.Count(2);
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(timer.Count(1), at_kill);
    EXPECT_EQ(timer.Count(2), at_kill2);
    timer.KillTimer(3);  // not running: no effect
    ASSERT_TRUE(thread.Run([&] { timer.Stop(); }));
}

TEST(KivTimerUITest, ExpiryThatThrowsLeavesTimerAndThreadRunning) {
    FunctionThread thread;
    ASSERT_TRUE(thread.Start());
    RecordingTimer timer;
    timer.on_timer = [](uint32_t) { throw std::runtime_error("handler failed"); };
    ASSERT_TRUE(thread.Run([&] {
        timer.Start();
        timer.SetTimer(7, 5);
    }));
    ASSERT_TRUE(WaitUntil([&] { return timer.Count(7) >= 3; }));
    bool ran = false;
    EXPECT_TRUE(thread.Run([&] { ran = true; }));
    EXPECT_TRUE(ran);
    ASSERT_TRUE(thread.Run([&] { timer.Stop(); }));
}

TEST(KivTimerUITest, TimerMayKillItselfFromItsHandler) {
    FunctionThread thread;
    ASSERT_TRUE(thread.Start());
    RecordingTimer timer;
    timer.on_timer = [&](uint32_t id) { timer.KillTimer(id); };
    ASSERT_TRUE(thread.Run([&] {
        timer.Start();
        timer.SetTimer(9, 5);
    }));
    ASSERT_TRUE(WaitUntil([&] { return timer.Count(9) == 1; }));
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(timer.Count(9), 1u);
    ASSERT_TRUE(thread.Run([&] { timer.Stop(); }));
}

// A busy owner does not build a backlog: expiries that fall due while it is
// busy are folded into one. After the busy spell the owner gets that one and
// then at most one more for each period that passes, however late a loaded
// machine lets it run; a backlog would come as a burst of 500.
TEST(KivTimerUITest, BusyOwnerGetsNoBacklog) {
    FunctionThread thread;
    ASSERT_TRUE(thread.Start());
    RecordingTimer timer;
    std::vector<std::chrono::steady_clock::time_point> at;
    timer.on_timer = [&](uint32_t) { at.push_back(std::chrono::steady_clock::now()); };
    std::chrono::steady_clock::time_point busy_end;
    ASSERT_TRUE(thread.Run([&] {
        timer.Start();
        timer.SetTimer(5, 1);
        std::this_thread::sleep_for(milliseconds(500));  // 500 periods pass
        busy_end = std::chrono::steady_clock::now();
    }));
    ASSERT_TRUE(WaitUntil([&] { return timer.Count(5) >= 1; }));
    ASSERT_TRUE(thread.Run([&] { timer.Stop(); }));
    const auto span_us =
        std::chrono::duration_cast<std::chrono::microseconds>(at.back() - busy_end).count();
    EXPECT_LE(timer.Count(5), 2u + static_cast<size_t>(span_us / 1000));
}

TEST(KivTimerUITest, StopAndRestart) {
    FunctionThread thread;
    ASSERT_TRUE(thread.Start());
    RecordingTimer timer;
    ASSERT_TRUE(thread.Run([&] {
        timer.Start();
        timer.SetTimer(1, 5);
        timer.Stop();
        timer.Stop();
    }));
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(timer.Count(1), 0u);
    bool restarted = false;
    ASSERT_TRUE(thread.Run([&] {
        restarted = timer.Start();
        timer.SetTimer(1, 5);
    }));
    EXPECT_TRUE(restarted);
    EXPECT_TRUE(WaitUntil([&] { return timer.Count(1) >= 2; }));
    ASSERT_TRUE(thread.Run([&] { timer.Stop(); }));
}

}  // namespace
