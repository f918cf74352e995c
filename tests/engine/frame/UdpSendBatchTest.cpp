#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/frame/KivSocketUDP.h"
#include "engine/frame/KivThreadUI.h"
#include "engine/frame/UdpSendBatch.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::UdpSendBatch;
using kiv::test::UdpPeer;
using kiv::test::WaitUntil;
using std::chrono::milliseconds;

constexpr uint32_t kLoopback = 0x0100007f;  // 127.0.0.1 in network byte order

// Runs the body on a thread of its own, where a batch can be opened and
// closed without touching the test runner's thread.
void OnFreshThread(const std::function<void()>& body) {
    std::thread runner([&] {
        body();
        UdpSendBatch::CloseOnThisThread();
    });
    runner.join();
}

// The datagrams of a turn stay in the batch until it is flushed, then each
// leaves from its own socket, in the order sent. Without io_uring the batch
// does not open and every datagram leaves at once.
TEST(UdpSendBatchTest, DatagramsWaitForTheFlushThenLeaveFromTheirOwnSocketsInOrder) {
    UdpPeer peer;
    OnFreshThread([&] {
        CKivSocketUDP a, b;
        ASSERT_TRUE(a.Open("127.0.0.1", 0, true));
        ASSERT_TRUE(b.Open("127.0.0.1", 0, true));
        const bool batched = UdpSendBatch::OpenOnThisThread();
        const std::vector<std::pair<CKivSocketUDP*, std::string>> sent = {
            {&a, "a1"}, {&b, "b1"}, {&a, "a2"}, {&b, "b2"}, {&b, "b3"}};
        for (const auto& [socket, text] : sent)
            socket->SendTo(text.data(), static_cast<int32_t>(text.size()), kLoopback, peer.Port());
        if (batched) {
            EXPECT_EQ(UdpSendBatch::PendingOnThisThread(), 5);
            const auto early = peer.Receive(milliseconds(0));
            EXPECT_FALSE(early) << "left before the flush: " << *early;
            UdpSendBatch::FlushThisThread();
            EXPECT_EQ(UdpSendBatch::PendingOnThisThread(), 0);
        }
        for (const auto& [socket, text] : sent) {
            uint16_t from = 0;
            const auto data = peer.Receive(milliseconds(2000), &from);
            ASSERT_TRUE(data) << "missing " << text;
            EXPECT_EQ(*data, text);
            EXPECT_EQ(from, socket->GetLocalPort()) << text;
        }
        EXPECT_FALSE(peer.Receive(milliseconds(0)));
    });
}

// More datagrams or bytes than the batch holds flush it by themselves, and
// nothing is lost or reordered.
TEST(UdpSendBatchTest, ABatchThatFillsFlushesItselfAndLosesNothing) {
    UdpPeer peer;
    const int small = UdpSendBatch::kMaxDatagrams * 2 + 7;
    const int large = 60;  // 84,000 bytes: more than the batch's bytes
    const std::string big(1400, 'b');
    peer.WidenReceiveBuffer();
    // The peer reads as the datagrams come, so its receive buffer never overflows.
    std::vector<std::string> heard;
    std::thread reader([&] {
        while (static_cast<int>(heard.size()) < small + large) {
            const auto data = peer.Receive(milliseconds(5000));
            if (!data) break;
            heard.push_back(*data);
        }
    });
    OnFreshThread([&] {
        if (!UdpSendBatch::OpenOnThisThread()) return;
        CKivSocketUDP socket;
        ASSERT_TRUE(socket.Open("127.0.0.1", 0, true));
        for (int i = 0; i < small; ++i) {
            const std::string text = std::to_string(i);
            socket.SendTo(text.data(), static_cast<int32_t>(text.size()), kLoopback, peer.Port());
            EXPECT_LE(UdpSendBatch::PendingOnThisThread(), UdpSendBatch::kMaxDatagrams);
        }
        UdpSendBatch::FlushThisThread();
        for (int i = 0; i < large; ++i) {
            socket.SendTo(big.data(), static_cast<int32_t>(big.size()), kLoopback, peer.Port());
            EXPECT_LE(UdpSendBatch::PendingOnThisThread() * 1400, UdpSendBatch::kMaxBytes);
        }
        UdpSendBatch::FlushThisThread();
    });
    reader.join();
    ASSERT_EQ(heard.size(), static_cast<size_t>(small + large));
    for (int i = 0; i < small; ++i) EXPECT_EQ(heard[i], std::to_string(i));
    for (int i = small; i < small + large; ++i) EXPECT_EQ(heard[i], big);
}

// A socket closed on the thread that queued for it sends what was queued
// first: the descriptor's number may be given to another socket at once.
TEST(UdpSendBatchTest, ClosingASocketSendsWhatItsThreadQueuedFirst) {
    UdpPeer peer;
    OnFreshThread([&] {
        if (!UdpSendBatch::OpenOnThisThread()) GTEST_SKIP() << "io_uring is not available here";
        CKivSocketUDP socket;
        ASSERT_TRUE(socket.Open("127.0.0.1", 0, true));
        const uint16_t port = socket.GetLocalPort();
        socket.SendTo("last", 4, kLoopback, peer.Port());
        socket.Close();
        CKivSocketUDP successor;  // likely takes the closed socket's number
        ASSERT_TRUE(successor.Open("127.0.0.1", 0, true));
        UdpSendBatch::FlushThisThread();
        uint16_t from = 0;
        const auto data = peer.Receive(milliseconds(0), &from);
        ASSERT_TRUE(data) << "queued datagram lost at close";
        EXPECT_EQ(*data, "last");
        EXPECT_EQ(from, port) << "sent from the socket that took the closed one's number";
        EXPECT_FALSE(peer.Receive(milliseconds(0))) << "sent twice or by the successor";
    });
}

// A datagram for a descriptor that is no longer open fails alone: the ones
// queued behind it still leave, and the flush never waits for a send the
// ring did not take.
TEST(UdpSendBatchTest, ADatagramForAClosedDescriptorFailsAloneAndNeverHoldsTheThread) {
    // Shared with the thread, which a held flush would leave behind the test.
    auto peer = std::make_shared<UdpPeer>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread runner([peer, done] {
        if (UdpSendBatch::OpenOnThisThread()) {
            CKivSocketUDP socket;
            if (socket.Open("127.0.0.1", 0, true)) {
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = kLoopback;
                to.sin_port = htons(peer->Port());
                const int closed = dup(STDIN_FILENO);
                close(closed);
                UdpSendBatch::Queue(closed, "lost", 4, to);
                UdpSendBatch::Queue(-1, "lost", 4, to);
                socket.SendTo("kept", 4, kLoopback, peer->Port());
                UdpSendBatch::FlushThisThread();
                socket.SendTo("after", 5, kLoopback, peer->Port());
                UdpSendBatch::FlushThisThread();
            }
        }
        UdpSendBatch::CloseOnThisThread();
        *done = true;
    });
    if (!WaitUntil([&] { return done->load(); }, milliseconds(20000))) {
        runner.detach();
        FAIL() << "the flush held its thread";
    }
    runner.join();
    ASSERT_EQ(peer->Receive(milliseconds(2000)), "kept");
    EXPECT_EQ(peer->Receive(milliseconds(2000)), "after");
}

// A worker thread with a batch: what one of its items sent has left when a
// sender waiting for that item is released, and what a posted item sent
// leaves before the thread sleeps.
class BatchingThread : public CKivThreadUI {
  public:
    ~BatchingThread() override { Stop(); }
    void OnThreadStart() override { batched = UdpSendBatch::OpenOnThisThread(); }
    void OnThreadStop() override { UdpSendBatch::CloseOnThisThread(); }
    // Message 0 carries a function on the sender's stack, 1 one it hands over.
    void OnThreadMessage(int32_t id, void* first, void*) override {
        auto* fn = static_cast<std::function<void()>*>(first);
        (*fn)();
        if (id == 1) delete fn;
    }
    bool Run(std::function<void()> fn) { return SendMsg(0, &fn, nullptr, true); }
    bool Post(std::function<void()> fn) {
        return SendMsg(1, new std::function<void()>(std::move(fn)), nullptr, false);
    }
    std::atomic<bool> batched{false};
};

TEST(UdpSendBatchTest, AWorkerSendsWhatAnItemQueuedBeforeItReleasesItsSenderAndBeforeItSleeps) {
    UdpPeer peer;
    BatchingThread thread;
    ASSERT_TRUE(thread.Start());
    CKivSocketUDP socket;
    ASSERT_TRUE(thread.Run([&] { socket.Open("127.0.0.1", 0, true); }));
    for (int i = 0; i < 20; ++i) {
        const std::string text = "waited " + std::to_string(i);
        ASSERT_TRUE(thread.Run([&] {
            socket.SendTo(text.data(), static_cast<int32_t>(text.size()), kLoopback, peer.Port());
        }));
        // Loopback delivery is done when the kernel takes the datagram.
        const auto data = peer.Receive(milliseconds(0));
        ASSERT_TRUE(data) << "not sent when the sender was released: " << text;
        EXPECT_EQ(*data, text);
    }
    ASSERT_TRUE(thread.Post([&] { socket.SendTo("posted", 6, kLoopback, peer.Port()); }));
    ASSERT_EQ(peer.Receive(milliseconds(5000)), "posted") << "a posted item's datagram never left";
    thread.Run([&] { socket.Close(); });
    thread.Stop();
}

// A socket whose handler answers each datagram.
class EchoSocket : public CKivSocketUDP {
  public:
    ~EchoSocket() override { Close(); }
    void OnReceiveData(const char* data, int32_t length, uint32_t ip, uint16_t port) override {
        SendTo(data, length, ip, port);
    }
};

// A socket whose handler holds its thread's poll for a while.
class StallingSocket : public CKivSocketUDP {
  public:
    ~StallingSocket() override { Close(); }
    void OnReceiveData(const char*, int32_t, uint32_t, uint16_t) override {
        stalling.set_value();
        std::this_thread::sleep_for(milliseconds(300));
    }
    std::promise<void> stalling;
};

// Closing a socket from another thread waits until what its handler sent in
// the same poll has left the batch; a close that returned at once would hand
// the flush a closed descriptor, and the answer would be lost.
TEST(UdpSendBatchTest, ACloseFromAnotherThreadWaitsUntilWhatTheHandlerSentHasLeft) {
    UdpPeer peer;
    BatchingThread thread;
    ASSERT_TRUE(thread.Start());
    EchoSocket echo;
    StallingSocket stall;
    ASSERT_TRUE(thread.Run([&] {
        echo.Open("127.0.0.1", 0, true);
        stall.Open("127.0.0.1", 0, true);
    }));
    if (!thread.batched) GTEST_SKIP() << "io_uring is not available here";
    // Both datagrams wait while the thread is busy, so one poll finds them,
    // in the order they came: the echo's handler first.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(thread.Post([released] { released.wait(); }));
    peer.SendTo(echo.GetLocalPort(), "ping");
    peer.SendTo(stall.GetLocalPort(), "hold");
    release.set_value();
    ASSERT_EQ(stall.stalling.get_future().wait_for(std::chrono::seconds(10)),
              std::future_status::ready);
    echo.Close();
    ASSERT_EQ(peer.Receive(milliseconds(2000)), "ping")
        << "the answer queued before the close was lost";
    thread.Run([&] { stall.Close(); });
    thread.Stop();
}

}  // namespace
