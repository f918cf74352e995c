#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/frame/KivThreadUI.h"
#include "tests/support/ThreadState.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::ThreadState;
using kiv::test::WaitUntil;

// A gate a handler can wait at until the test opens it. The wait is bounded so
// that a failing test ends instead of hanging in the thread's stop.
class Gate {
  public:
    void Open() {
        std::lock_guard lock(mu_);
        open_ = true;
        cv_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
};

// A worker that records what it handles; message 1 runs a function given in
// the first pointer, message 2 appends the first pointer's int to the log.
class RecordingThread : public CKivThreadUI {
  public:
    ~RecordingThread() override { Stop(); }

    void OnThreadStart() override { ++starts; }
    void OnThreadStop() override {
        stops_on_thread = IsCurrentThread();
        handled_at_stop = handled.load();
        ++stops;
    }
    void OnThreadMessage(int32_t id, void* first, void* second) override {
        if (id == 1) (*static_cast<std::function<void()>*>(first))();
        if (id == 2) {
            std::lock_guard lock(mu);
            log.push_back(*static_cast<int*>(first));
        }
        if (id == 3) *static_cast<int*>(second) = 42;
        if (id == 4) throw std::runtime_error("handler failed");
        ++handled;
    }

    // Runs fn on the thread and waits for it.
    bool Run(std::function<void()> fn) { return SendMsg(1, &fn, nullptr, true); }

    std::atomic<int> starts{0}, stops{0}, handled{0};
    int handled_at_stop = -1;
    bool stops_on_thread = false;
    std::mutex mu;
    std::vector<int> log;
};

TEST(KivThreadUITest, WaitingSendSeesWhatTheHandlerWrote) {
    RecordingThread thread;
    ASSERT_TRUE(thread.Start());
    int result = 0;
    EXPECT_TRUE(thread.SendMsg(3, nullptr, &result, true));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(thread.starts, 1);
}

// A waiter spins only where the thread it waits for can run beside it: a
// thread confined to one CPU sleeps at once (on that CPU a spin only keeps the
// worker from answering), and its waiting sends still get their answers from
// a worker confined to the same CPU.
TEST(KivThreadUITest, WaiterSpinsOnlyWithMoreThanOneCpu) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    }
    struct Case {
        const char* what;
        size_t cpus;
        bool spins;
    } cases[] = {{"one CPU", 1, false}, {"two CPUs", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (cpus.size() < c.cpus) continue;
        bool spins = !c.spins;
        int answers = 0;
        std::thread confined([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (size_t i = 0; i < c.cpus; ++i) CPU_SET(cpus[i], &set);
            if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) return;
            spins = kiv::MaySpin();
            // The worker inherits the confinement.
            RecordingThread worker;
            if (!worker.Start()) return;
            for (int i = 0; i < 100; ++i) {
                int answer = 0;
                if (worker.SendMsg(3, nullptr, &answer, true) && answer == 42) ++answers;
            }
        });
        confined.join();
        EXPECT_EQ(spins, c.spins);
        EXPECT_EQ(answers, 100);
    }
}

TEST(KivThreadUITest, PostsRunInOrder) {
    RecordingThread thread;
    ASSERT_TRUE(thread.Start());
    std::vector<int> values(1000);
    for (int i = 0; i < 1000; ++i) {
        values[i] = i;
        ASSERT_TRUE(thread.SendMsg(2, &values[i], nullptr, false));
    }
    thread.Stop();
    std::vector<int> expected(1000);
    for (int i = 0; i < 1000; ++i) expected[i] = i;
    EXPECT_EQ(thread.log, expected);
}

// A caller that waits is served before work that was merely posted, however
// much of it is queued; the posted items still run in their order.
TEST(KivThreadUITest, WaitingSendOvertakesPostedItemsWhichKeepTheirOrder) {
    RecordingThread thread;
    ASSERT_TRUE(thread.Start());
    Gate gate;
    std::function<void()> hold = [&] { gate.Wait(); };
    ASSERT_TRUE(thread.SendMsg(1, &hold, nullptr, false));
    ASSERT_TRUE(WaitUntil([&] { return thread.QueuedCount() == 0; }));  // the thread holds
    std::vector<int> values(1000);
    for (int i = 0; i < 1000; ++i) {
        values[i] = i;
        ASSERT_TRUE(thread.SendMsg(2, &values[i], nullptr, false));
    }
    int waited_for = -7;
    auto sender = std::async(std::launch::async,
                             [&] { return thread.SendMsg(2, &waited_for, nullptr, true); });
    ASSERT_TRUE(WaitUntil([&] { return thread.QueuedCount() == 1001; }));
    gate.Open();
    EXPECT_TRUE(sender.get());
    thread.Stop();
    std::vector<int> expected{-7};
    for (int i = 0; i < 1000; ++i) expected.push_back(i);
    EXPECT_EQ(thread.log, expected);
}

// A waiting send that asks to keep its place runs behind what was posted
// before it and ahead of what is posted after it.
TEST(KivThreadUITest, WaitingSendInOrderKeepsItsPlace) {
    RecordingThread thread;
    ASSERT_TRUE(thread.Start());
    Gate gate;
    std::function<void()> hold = [&] { gate.Wait(); };
    ASSERT_TRUE(thread.SendMsg(1, &hold, nullptr, false));
    ASSERT_TRUE(WaitUntil([&] { return thread.QueuedCount() == 0; }));
    int values[] = {1, 2, 3, -7, 4};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(thread.SendMsg(2, &values[i], nullptr, false));
    auto sender = std::async(std::launch::async,
                             [&] { return thread.SendMsgInOrder(2, &values[3], nullptr); });
    ASSERT_TRUE(WaitUntil([&] { return thread.QueuedCount() == 4; }));
    ASSERT_TRUE(thread.SendMsg(2, &values[4], nullptr, false));
    gate.Open();
    EXPECT_TRUE(sender.get());
    thread.Stop();
    EXPECT_EQ(thread.log, (std::vector<int>{1, 2, 3, -7, 4}));
}

// A quiet post leaves a sleeping thread asleep and runs, in its place among
// the posted items, when something else wakes the thread.
TEST(KivThreadUITest, QuietPostWaitsForTheNextWakeAndKeepsItsPlace) {
    RecordingThread thread;
    ASSERT_TRUE(thread.Start());
    int values[] = {1, 2, 3};
    ASSERT_TRUE(thread.SendMsg(2, &values[0], nullptr, false));
    // The thread has run out of work and sleeps in its reactor.
    ASSERT_TRUE(WaitUntil(
        [&] { return thread.handled.load() == 1 && ThreadState(thread.GetThreadId()) == 'S'; }));
    ASSERT_TRUE(thread.PostQuiet(2, &values[1], nullptr));
    // Nothing wakes it: the message stays queued while the thread sleeps on.
    EXPECT_FALSE(
        WaitUntil([&] { return thread.QueuedCount() == 0; }, std::chrono::milliseconds(300)));
    EXPECT_EQ(thread.handled.load(), 1);
    // An ordinary post wakes it, and the quiet message runs first.
    ASSERT_TRUE(thread.SendMsg(2, &values[2], nullptr, false));
    ASSERT_TRUE(WaitUntil([&] { return thread.handled.load() == 3; }));
    thread.Stop();
    EXPECT_EQ(thread.log, (std::vector<int>{1, 2, 3}));
    // A stopped thread takes no quiet post either.
    EXPECT_FALSE(thread.PostQuiet(2, &values[0], nullptr));
}

TEST(KivThreadUITest, ItemPastTheLimitIsRefusedWhileQuitIsAccepted) {
    RecordingThread thread;
    ASSERT_TRUE(thread.Start());
    Gate gate;
    std::atomic<bool> entered{false};
    std::function<void()> block = [&] {
        entered = true;
        gate.Wait();
    };
    ASSERT_TRUE(thread.SendMsg(1, &block, nullptr, false));
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));

    int value = 0;
    int accepted = 0;
    while (accepted <= CKivThreadUI::kDefaultQueueLimit &&
           thread.SendMsg(0, &value, nullptr, false))
        ++accepted;
    EXPECT_EQ(accepted, CKivThreadUI::kDefaultQueueLimit);

    // The quit item is accepted at the limit; after it nothing is.
    EXPECT_TRUE(thread.PostItem(CKivThreadUI::kQuitId, nullptr, nullptr, false, true, true));
    EXPECT_FALSE(thread.SendMsg(0, &value, nullptr, false));
    gate.Open();
    thread.Stop();
    EXPECT_EQ(thread.stops, 1);
    EXPECT_EQ(thread.handled_at_stop, accepted + 1);
}

TEST(KivThreadUITest, QueueLimitCanBeLoweredAndLifted) {
    RecordingThread thread;
    ASSERT_TRUE(thread.Start());
    Gate gate;
    std::atomic<bool> entered{false};
    std::function<void()> block = [&] {
        entered = true;
        gate.Wait();
    };
    ASSERT_TRUE(thread.SendMsg(1, &block, nullptr, false));
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    thread.SetQueueLimit(8192);
    int value = 0;
    int accepted = 0;
    while (accepted <= 8192 && thread.SendMsg(0, &value, nullptr, false)) ++accepted;
    EXPECT_EQ(accepted, 8192);
    thread.SetQueueLimit(-1);
    for (int i = 0; i < 100000; ++i) ASSERT_TRUE(thread.SendMsg(0, &value, nullptr, false));
    gate.Open();
}

TEST(KivThreadUITest, StopRunsTheStopHandlerOnceAfterQueuedItems) {
    RecordingThread thread;
    ASSERT_TRUE(thread.Start());
    Gate gate;
    std::function<void()> block = [&] { gate.Wait(); };
    ASSERT_TRUE(thread.SendMsg(1, &block, nullptr, false));
    int value = 7;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(thread.SendMsg(2, &value, nullptr, false));

    auto stopper = std::async(std::launch::async, [&] { thread.Stop(); });
    ASSERT_TRUE(WaitUntil([&] { return thread.IsClosed(); }));
    EXPECT_FALSE(thread.SendMsg(2, &value, nullptr, false));  // refused once stopping
    gate.Open();
    stopper.get();

    EXPECT_EQ(thread.stops, 1);
    EXPECT_TRUE(thread.stops_on_thread);
    EXPECT_EQ(thread.handled_at_stop, 101);
    thread.Stop();  // a second stop does nothing
    EXPECT_EQ(thread.stops, 1);
    EXPECT_EQ(thread.GetThreadId(), 0u);
}

TEST(KivThreadUITest, SendToANeverStartedThreadFails) {
    RecordingThread thread;
    int value = 0;
    EXPECT_FALSE(thread.SendMsg(2, &value, nullptr, true));
    thread.Stop();
    EXPECT_EQ(thread.stops, 0);
}

TEST(KivThreadUITest, WaitingSendToItselfFailsInsteadOfHanging) {
    RecordingThread thread;
    ASSERT_TRUE(thread.Start());
    bool inner = true;
    int value = 1;
    ASSERT_TRUE(thread.Run([&] { inner = thread.SendMsg(2, &value, nullptr, true); }));
    EXPECT_FALSE(inner);
    // Without waiting, posting to itself is fine.
    ASSERT_TRUE(thread.Run([&] { inner = thread.SendMsg(2, &value, nullptr, false); }));
    EXPECT_TRUE(inner);
}

TEST(KivThreadUITest, HandlerThatThrowsStillCompletesItsSend) {
    RecordingThread thread;
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.SendMsg(4, nullptr, nullptr, true));
    int result = 0;
    EXPECT_TRUE(thread.SendMsg(3, nullptr, &result, true));  // the thread lives on
    EXPECT_EQ(result, 42);
}

TEST(KivThreadUITest, LargeStackIsUsable) {
    RecordingThread thread;
    ASSERT_TRUE(thread.Start(32000000));
    bool done = false;
    ASSERT_TRUE(thread.Run([&] {
        constexpr size_t kSize = 20 * 1000 * 1000;
        volatile char buffer[kSize];
        for (size_t i = 0; i < kSize; i += 4096) buffer[i] = static_cast<char>(i);
        buffer[kSize - 1] = 1;
        done = buffer[kSize - 1] == 1;
    }));
    EXPECT_TRUE(done);
}

TEST(KivThreadUITest, RegistryFindsTheRunningThread) {
    RecordingThread thread;
    ASSERT_TRUE(thread.Start());
    CKivThreadUI* found = nullptr;
    bool alertable = false;
    ASSERT_TRUE(thread.Run([&] {
        found = CKivThreadUI::Current();
        alertable = CKivThreadUI::EnableAlertableWait() && CKivThreadUI::EnableAlertableWait();
    }));
    EXPECT_EQ(found, &thread);
    EXPECT_TRUE(alertable);
    EXPECT_EQ(CKivThreadUI::FindThread(thread.GetThreadId()), &thread);
    EXPECT_FALSE(CKivThreadUI::EnableAlertableWait());  // the test's own thread is not a worker
    const uint32_t tid = thread.GetThreadId();
    thread.Stop();
    EXPECT_EQ(CKivThreadUI::FindThread(tid), nullptr);
}

TEST(KivThreadUITest, RestartGivesAFreshQueue) {
    RecordingThread thread;
    ASSERT_TRUE(thread.Start());
    thread.Stop();
    ASSERT_TRUE(thread.Start());
    int result = 0;
    EXPECT_TRUE(thread.SendMsg(3, nullptr, &result, true));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(thread.starts, 2);
}

// Many callers at once, each waiting for its own answer: every one gets it,
// whether the answer came while it was still looking or after it slept.
TEST(KivThreadUITest, ConcurrentWaitingSendsEachGetTheirOwnAnswer) {
    class Doubling : public CKivThreadUI {
      public:
        ~Doubling() override { Stop(); }
        void OnThreadMessage(int32_t id, void*, void* second) override {
            // Every 64th answer takes a while, so that its caller sleeps.
            if (id % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
            *static_cast<int*>(second) = 2 * id;
        }
    };
    Doubling thread;
    ASSERT_TRUE(thread.Start());
    constexpr int kCallers = 4, kSends = 2000;
    std::vector<std::future<int>> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.push_back(std::async(std::launch::async, [&thread, c] {
            int wrong = 0;
            for (int i = 1; i <= kSends; ++i) {
                const int id = c * kSends + i;
                int answer = -1;
                if (!thread.SendMsg(id, nullptr, &answer, true) || answer != 2 * id) ++wrong;
            }
            return wrong;
        }));
    }
    for (auto& caller : callers) EXPECT_EQ(caller.get(), 0);
}

class CountingRunnable : public CKivRunnableUI {
  public:
    ~CountingRunnable() override { Detach(); }
    void OnRunnable(int32_t id, void* data, int64_t value) override {
        if (id == 1) static_cast<Gate*>(data)->Wait();
        if (id == 2 && value == 1) static_cast<Gate*>(data)->Wait();
        last_value = value;
        ++runs;
    }
    std::atomic<int> runs{0};
    std::atomic<int64_t> last_value{0};
};

// A thread that attaches a runnable in its start handler.
class AttachingThread : public RecordingThread {
  public:
    void OnThreadStart() override {
        attached = runnable.AttachToThread(CKivRunnableUI::kDefaultPendingLimit);
        RecordingThread::OnThreadStart();
    }
    void OnThreadStop() override {
        runnable.Detach();
        RecordingThread::OnThreadStop();
    }
    CountingRunnable runnable;
    bool attached = false;
};

TEST(KivRunnableUITest, AttachInStartHandlerAndPostFromAnyThread) {
    AttachingThread thread;
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.Run([] {}));
    EXPECT_TRUE(thread.attached);
    EXPECT_EQ(thread.runnable.GetThreadId(), static_cast<int32_t>(thread.GetThreadId()));
    EXPECT_TRUE(thread.runnable.PostRunnable(0, nullptr, 5, true));
    EXPECT_EQ(thread.runnable.runs, 1);
    EXPECT_EQ(thread.runnable.last_value, 5);
}

TEST(KivRunnableUITest, AttachOnANonWorkerThreadFails) {
    CountingRunnable runnable;
    EXPECT_FALSE(runnable.AttachToThread(10));
    EXPECT_FALSE(runnable.PostRunnable(0, nullptr, 0, false));
}

TEST(KivRunnableUITest, PendingLimitRecoversAfterOneRuns) {
    AttachingThread thread;
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.Run([] {}));  // the start handler has attached
    CountingRunnable& runnable = thread.runnable;
    Gate first, second;
    ASSERT_TRUE(runnable.PostRunnable(1, &first, 0, false));  // blocks the thread
    ASSERT_TRUE(WaitUntil([&] { return runnable.GetPendingCount() == 0; }));

    ASSERT_TRUE(runnable.PostRunnable(2, &second, 1, false));  // blocks when it runs
    for (int i = 1; i < CKivRunnableUI::kDefaultPendingLimit; ++i) {
        ASSERT_TRUE(runnable.PostRunnable(2, nullptr, 2, false)) << i;
    }
    EXPECT_FALSE(runnable.PostRunnable(2, nullptr, 2, false));

    first.Open();  // the thread takes one item and blocks on the second gate
    ASSERT_TRUE(WaitUntil(
        [&] { return runnable.GetPendingCount() == CKivRunnableUI::kDefaultPendingLimit - 1; }));
    EXPECT_TRUE(runnable.PostRunnable(2, nullptr, 2, false));
    EXPECT_FALSE(runnable.PostRunnable(2, nullptr, 2, false));
    second.Open();
    ASSERT_TRUE(
        WaitUntil([&] { return runnable.runs == CKivRunnableUI::kDefaultPendingLimit + 2; }));
}

TEST(KivRunnableUITest, DetachDropsQueuedItemsUnrun) {
    AttachingThread thread;
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.Run([] {}));  // the start handler has attached
    CountingRunnable& runnable = thread.runnable;
    ASSERT_TRUE(runnable.PostRunnable(0, nullptr, 1, true));
    EXPECT_EQ(runnable.runs, 1);

    // The thread blocks, ten posts queue up, then the thread detaches the runnable.
    Gate gate;
    std::atomic<bool> entered{false};
    std::function<void()> block_then_detach = [&] {
        entered = true;
        gate.Wait();
        runnable.Detach();
    };
    ASSERT_TRUE(thread.SendMsg(1, &block_then_detach, nullptr, false));
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(runnable.PostRunnable(0, nullptr, i, false));
    gate.Open();
    ASSERT_TRUE(thread.Run([] {}));
    EXPECT_EQ(runnable.runs, 1);
    EXPECT_EQ(runnable.GetThreadId(), -1);
    EXPECT_FALSE(runnable.PostRunnable(0, nullptr, 0, false));

    // Attached again, it runs again.
    ASSERT_TRUE(thread.Run([&] { runnable.AttachToThread(100); }));
    EXPECT_TRUE(runnable.PostRunnable(0, nullptr, 2, true));
    EXPECT_EQ(runnable.runs, 2);
}

// Items queued for a runnable that is destroyed before they run are dropped,
// even when a new runnable takes its place at the same address.
TEST(KivRunnableUITest, ItemsOfADestroyedRunnableNeverReachItsSuccessor) {
    AttachingThread thread;
    ASSERT_TRUE(thread.Start());
    alignas(CountingRunnable) unsigned char storage[sizeof(CountingRunnable)];
    auto* first = new (storage) CountingRunnable();
    ASSERT_TRUE(thread.Run([&] { first->AttachToThread(100); }));

    Gate gate;
    std::atomic<bool> entered{false};
    std::function<void()> block_then_replace = [&] {
        entered = true;
        gate.Wait();
        first->~CountingRunnable();
        auto* second = new (storage) CountingRunnable();
        second->AttachToThread(100);
    };
    ASSERT_TRUE(thread.SendMsg(1, &block_then_replace, nullptr, false));
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(first->PostRunnable(0, nullptr, 0, false));
    gate.Open();
    ASSERT_TRUE(thread.Run([] {}));

    auto* second = std::launder(reinterpret_cast<CountingRunnable*>(storage));
    EXPECT_EQ(second->runs, 0);
    ASSERT_TRUE(thread.Run([&] { second->~CountingRunnable(); }));
}

// Work a handler leaves for after its waiting sender is answered runs once,
// after the sender has its answer and before the thread's next item; where
// no sender waits there is nothing to follow and the work is done at once.
TEST(KivThreadUITest, WorkFollowingTheReleaseRunsAfterTheAnswerBeforeTheNextItem) {
    class Follower : public kiv::ReleaseFollower {
      public:
        explicit Follower(RecordingThread& thread) : thread_(thread) {}
        void AfterSenderReleased() override {
            ++runs;
            // Only a released sender can say it is back.
            sender_was_back = WaitUntil([&] { return sender_back.load(); });
            std::lock_guard lock(thread_.mu);
            thread_.log.push_back(500);
        }
        std::atomic<bool> sender_back{false};
        std::atomic<bool> sender_was_back{false};
        std::atomic<int> runs{0};

      private:
        RecordingThread& thread_;
    };
    RecordingThread thread;
    ASSERT_TRUE(thread.Start());
    Follower follower(thread);
    EXPECT_FALSE(CKivThreadUI::FollowRelease(nullptr));
    EXPECT_FALSE(CKivThreadUI::FollowRelease(&follower));  // not a worker thread
    bool registered = false;
    int posted = 7;
    ASSERT_TRUE(thread.Run([&] {
        registered =
            CKivThreadUI::FollowRelease(&follower) && CKivThreadUI::FollowRelease(&follower);
        thread.SendMsg(2, &posted, nullptr, false);  // queued before the answer
    }));
    follower.sender_back = true;
    auto logged = [&] {
        std::lock_guard lock(thread.mu);
        return thread.log.size();
    };
    ASSERT_TRUE(WaitUntil([&] { return logged() == 2; }));
    EXPECT_TRUE(registered);
    EXPECT_TRUE(follower.sender_was_back.load());
    EXPECT_EQ(follower.runs.load(), 1);
    {
        std::lock_guard lock(thread.mu);
        EXPECT_EQ(thread.log, (std::vector<int>{500, 7}));
    }

    // A posted item has no sender to follow.
    std::atomic<bool> followed_posted{true};
    std::atomic<bool> posted_ran{false};
    std::function<void()> posted_item = [&] {
        followed_posted = CKivThreadUI::FollowRelease(&follower);
        posted_ran = true;
    };
    ASSERT_TRUE(thread.SendMsg(1, &posted_item, nullptr, false));
    ASSERT_TRUE(WaitUntil([&] { return posted_ran.load(); }));
    EXPECT_FALSE(followed_posted.load());

    // A follower forgotten before its turn is not called.
    ASSERT_TRUE(thread.Run([&] {
        CKivThreadUI::FollowRelease(&follower);
        CKivThreadUI::ForgetFollower(&follower);
    }));
    ASSERT_TRUE(thread.Run([] {}));
    EXPECT_EQ(follower.runs.load(), 1);
}

// A thread's pause comes after a run of posted items, before it looks at its
// sockets or sleeps, and before a waiting sender has its answer; a follower
// asked for many times in a run is called once.
TEST(KivThreadUITest, PauseFollowersRunOnceAtTheEndOfARunAndBeforeAnAnswer) {
    class Follower : public kiv::PauseFollower {
      public:
        explicit Follower(RecordingThread& thread) : thread_(thread) {}
        void AtPause() override {
            std::lock_guard lock(thread_.mu);
            thread_.log.push_back(900);
        }

      private:
        RecordingThread& thread_;
    };
    RecordingThread thread;
    ASSERT_TRUE(thread.Start());
    Follower follower(thread);
    EXPECT_FALSE(CKivThreadUI::FollowPause(&follower));  // not a worker thread
    auto logged = [&] {
        std::lock_guard lock(thread.mu);
        return thread.log;
    };
    // Before the answer: the sender sees the follower's work done.
    ASSERT_TRUE(thread.Run([&] {
        EXPECT_TRUE(CKivThreadUI::FollowPause(&follower));
        EXPECT_TRUE(CKivThreadUI::FollowPause(&follower));
    }));
    EXPECT_EQ(logged(), (std::vector<int>{900}));
    // A run of posted items, each asking for it: once, after the run.
    Gate gate;
    std::function<void()> hold = [&] { gate.Wait(); };
    ASSERT_TRUE(thread.SendMsg(1, &hold, nullptr, false));
    ASSERT_TRUE(WaitUntil([&] { return thread.QueuedCount() == 0; }));
    std::vector<int> values{1, 2, 3};
    std::function<void()> follow = [&] { CKivThreadUI::FollowPause(&follower); };
    for (int& v : values) {
        ASSERT_TRUE(thread.SendMsg(1, &follow, nullptr, false));
        ASSERT_TRUE(thread.SendMsg(2, &v, nullptr, false));
    }
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return logged().size() == 5; }));
    EXPECT_EQ(logged(), (std::vector<int>{900, 1, 2, 3, 900}));
}

// A runnable that works through a list in steps, logging each to the thread's
// log; between steps it lets a waiting sender in and queues the rest first.
class SteppingRunnable : public CKivRunnableUI {
  public:
    explicit SteppingRunnable(RecordingThread& thread) : thread_(thread) {}
    ~SteppingRunnable() override { Detach(); }
    void OnRunnable(int32_t, void* data, int64_t) override {
        auto* gate = static_cast<Gate*>(data);
        const int first = next;
        while (next < kSteps) {
            if (next != first && CKivThreadUI::SenderWaits()) {
                ++yields;
                if (ContinueFirst(0, data, 0)) return;
            }
            if (next == 0) {
                entered = true;
                gate->Wait();
            }
            std::lock_guard lock(thread_.mu);
            thread_.log.push_back(1000 + next++);
        }
    }
    static constexpr int kSteps = 5;
    int next = 0;
    int yields = 0;
    std::atomic<bool> entered{false};

  private:
    RecordingThread& thread_;
};

// A long piece of work lets a caller that waits in after its current step;
// the rest of the work keeps its place ahead of what was posted meanwhile.
TEST(KivRunnableUITest, WorkInStepsLetsAWaitingSenderInAndKeepsItsPlace) {
    RecordingThread thread;
    ASSERT_TRUE(thread.Start());
    SteppingRunnable steps(thread);
    ASSERT_TRUE(thread.Run([&] { ASSERT_TRUE(steps.AttachToThread(100)); }));
    EXPECT_FALSE(CKivThreadUI::SenderWaits());         // not a worker thread
    EXPECT_FALSE(steps.ContinueFirst(0, nullptr, 0));  // only from the attached thread
    Gate gate;
    ASSERT_TRUE(steps.PostRunnable(0, &gate, 0, false));
    ASSERT_TRUE(WaitUntil([&] { return steps.entered.load(); }));
    int posted = 100;
    ASSERT_TRUE(thread.SendMsg(2, &posted, nullptr, false));
    int waited_for = -7;
    auto sender = std::async(std::launch::async,
                             [&] { return thread.SendMsg(2, &waited_for, nullptr, true); });
    ASSERT_TRUE(WaitUntil([&] { return thread.QueuedCount() == 2; }));
    gate.Open();
    EXPECT_TRUE(sender.get());
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(thread.mu);
        return thread.log.size() == 7;
    }));
    EXPECT_EQ(steps.yields, 1);
    EXPECT_EQ(steps.GetPendingCount(), 0);
    thread.Stop();
    EXPECT_EQ(thread.log, (std::vector<int>{1000, -7, 1001, 1002, 1003, 1004, 100}));
}

}  // namespace
