#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kiv/automation.h"
#include "kiv/message_queue.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

class MessageQueueTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override { CoUninitialize(); }

    // A window that logs the first parameter of each message it handles.
    std::unique_ptr<kiv::MessageWindow> LoggingWindow() {
        return kiv::MessageWindow::Create(
            [this](uint32_t, uintptr_t w, intptr_t) { log_.push_back(static_cast<int>(w)); });
    }

    std::vector<int> log_;
};

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

TEST_F(MessageQueueTest, SecondEntryOfThreadAnswersSFalse) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    CoUninitialize();
}

TEST_F(MessageQueueTest, PostsFromAnotherThreadRunOnOwnerInOrder) {
    std::thread::id ran_on;
    std::vector<int> seen;
    auto window = kiv::MessageWindow::Create([&](uint32_t, uintptr_t w, intptr_t) {
        ran_on = std::this_thread::get_id();
        seen.push_back(static_cast<int>(w));
    });
    ASSERT_TRUE(window);
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(window->Post(1, i, 0));
    });
    poster.join();
    EXPECT_TRUE(seen.empty());  // nothing runs until the owner pumps
    EXPECT_TRUE(kiv::PumpUntil([&] { return seen.size() == 100; }, 5s));
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST_F(MessageQueueTest, FdIsReadableExactlyWhileMessagesWait) {
    auto window = LoggingWindow();
    const int fd = kiv::MessageQueueFd();
    EXPECT_FALSE(Readable(fd));
    window->Post(1, 7, 0);
    window->Post(1, 8, 0);
    EXPECT_TRUE(Readable(fd));
    EXPECT_EQ(kiv::PumpMessages(), 2u);
    EXPECT_FALSE(Readable(fd));
}

// A run of quiet posts makes the descriptor readable once, when the poster
// signals; a pump takes quiet messages all the same, in order with the others.
TEST_F(MessageQueueTest, QuietPostsAreSignalledOnceWhenThePosterSays) {
    auto window = LoggingWindow();
    const int fd = kiv::MessageQueueFd();
    window->Signal();  // nothing waits: nothing to say
    EXPECT_FALSE(Readable(fd));
    std::thread poster([&] {
        for (int i = 0; i < 5; ++i) window->PostQuiet(1, i, 0);
    });
    poster.join();
    EXPECT_FALSE(Readable(fd));
    EXPECT_EQ(kiv::PendingMessageCount(), 5u);
    std::thread signaller([&] { window->Signal(); });
    signaller.join();
    EXPECT_TRUE(Readable(fd));
    window->Post(1, 5, 0);
    window->PostQuiet(1, 6, 0);
    EXPECT_EQ(kiv::PumpMessages(), 7u);
    EXPECT_FALSE(Readable(fd));
    EXPECT_EQ(log_, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(MessageQueueTest, PumpHandlesOnlyWhatWasQueuedWhenItStarted) {
    kiv::MessageWindow* self = nullptr;
    int handled = 0;
    auto window = kiv::MessageWindow::Create([&](uint32_t, uintptr_t, intptr_t) {
        ++handled;
        self->Post(1, 0, 0);  // re-posts itself forever
    });
    self = window.get();
    window->Post(1, 0, 0);
    EXPECT_EQ(kiv::PumpMessages(), 1u);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(kiv::PendingMessageCount(), 1u);
    window->Destroy();
}

TEST_F(MessageQueueTest, PostBeyondLimitFails) {
    kiv::SetMessageQueueLimit(3);
    auto window = LoggingWindow();
    EXPECT_TRUE(window->Post(1, 1, 0));
    EXPECT_TRUE(window->Post(1, 2, 0));
    EXPECT_TRUE(window->Post(1, 3, 0));
    EXPECT_FALSE(window->Post(1, 4, 0));
    kiv::PumpMessages();
    EXPECT_TRUE(window->Post(1, 5, 0));
    kiv::PumpMessages();
    EXPECT_EQ(log_, (std::vector<int>{1, 2, 3, 5}));
    kiv::SetMessageQueueLimit(kiv::kDefaultMessageQueueLimit);
}

TEST_F(MessageQueueTest, DeliverAndDestroyHandlesOwnMessagesOnlyThenRefusesPosts) {
    auto window = LoggingWindow();
    std::vector<int> other_log;
    auto other = kiv::MessageWindow::Create(
        [&](uint32_t, uintptr_t w, intptr_t) { other_log.push_back(static_cast<int>(w)); });
    other->Post(1, 100, 0);
    window->Post(1, 1, 0);
    other->Post(1, 101, 0);
    window->Post(1, 2, 0);
    window->DeliverAndDestroy();
    EXPECT_EQ(log_, (std::vector<int>{1, 2}));
    EXPECT_TRUE(other_log.empty());
    EXPECT_FALSE(window->IsAlive());
    EXPECT_FALSE(window->Post(1, 3, 0));
    kiv::PumpMessages();
    EXPECT_EQ(other_log, (std::vector<int>{100, 101}));
    EXPECT_EQ(log_, (std::vector<int>{1, 2}));
}

TEST_F(MessageQueueTest, DestroyHandsQueuedMessagesToDiscard) {
    auto window = LoggingWindow();
    window->Post(1, 1, 0);
    window->Post(1, 2, 0);
    std::vector<int> discarded;
    window->Destroy(
        [&](uint32_t, uintptr_t w, intptr_t) { discarded.push_back(static_cast<int>(w)); });
    EXPECT_EQ(discarded, (std::vector<int>{1, 2}));
    EXPECT_EQ(kiv::PendingMessageCount(), 0u);
    EXPECT_TRUE(log_.empty());
}

TEST_F(MessageQueueTest, WindowMayDestroyItselfInsideItsProcedure) {
    std::unique_ptr<kiv::MessageWindow> window;
    int handled = 0;
    window = kiv::MessageWindow::Create([&](uint32_t, uintptr_t, intptr_t) {
        ++handled;
        window.reset();
    });
    window->Post(1, 0, 0);
    window->Post(1, 0, 0);
    kiv::PumpMessages();
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(kiv::PendingMessageCount(), 0u);
}

TEST_F(MessageQueueTest, ThrowingProcedureDoesNotEscapeThePump) {
    auto window = kiv::MessageWindow::Create(
        [](uint32_t, uintptr_t, intptr_t) { throw std::runtime_error("handler"); });
    window->Post(1, 0, 0);
    EXPECT_NO_THROW(kiv::PumpMessages());
}

TEST_F(MessageQueueTest, RunMessageLoopReturnsQuitCode) {
    auto window = kiv::MessageWindow::Create(
        [](uint32_t, uintptr_t w, intptr_t) { kiv::PostQuitMessage(static_cast<int>(w)); });
    std::thread poster([&] { window->Post(1, 42, 0); });
    EXPECT_EQ(kiv::RunMessageLoop(), 42);
    poster.join();
}

TEST_F(MessageQueueTest, PumpUntilGivesUpAfterTimeout) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(kiv::PumpUntil([] { return false; }, 50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(MessageQueueThreadTest, EachThreadHasItsOwnQueue) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    std::atomic<int> handled{0};
    std::unique_ptr<kiv::MessageWindow> window;
    std::atomic<bool> ready{false}, stop{false};
    std::thread owner([&] {
        CoInitialize(nullptr);
        window = kiv::MessageWindow::Create([&](uint32_t, uintptr_t, intptr_t) { ++handled; });
        ready = true;
        kiv::PumpUntil([&] { return stop.load(); }, 10s);
        window.reset();
        CoUninitialize();
    });
    ASSERT_TRUE(kiv::test::WaitUntil([&] { return ready.load(); }));
    window->Post(1, 0, 0);
    EXPECT_EQ(kiv::PumpMessages(), 0u);  // not this thread's message
    EXPECT_TRUE(kiv::test::WaitUntil([&] { return handled.load() == 1; }));
    stop = true;
    owner.join();
    CoUninitialize();
}

}  // namespace
