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
#include "tests/support/WaitUntil.h"

namespace {

using kiv::UdpSendBatch;
using kiv::test::WaitUntil;
using std::chrono::milliseconds;

constexpr uint32_t kLoopback = 0x0100007f;  // 127.0.0.1 in network byte order

// A plain socket of the test that the sockets under test send to.
class Peer {
  public:
    Peer() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = kLoopback;
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    ~Peer() { close(fd_); }
    // Room for bursts: above the system's bound where the test may raise it.
    void WidenReceiveBuffer() const {
        const int size = 4 << 20;
        if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    uint16_t Port() const {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }
    void Send(uint16_t port, const std::string& data) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = kLoopback;
        to.sin_port = htons(port);
        sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // One datagram and the port it came from; false when none came in time
    // (0 ms: only what is already waiting).
    bool Receive(std::string& data, uint16_t& from_port, int timeout_ms) const {
        if (timeout_ms > 0) {
            timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        }
        char buffer[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, timeout_ms > 0 ? 0 : MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return false;
        data.assign(buffer, static_cast<size_t>(n));
        from_port = ntohs(from.sin_port);
        return true;
    }
    bool Receive(std::string& data, int timeout_ms) const {
        uint16_t port = 0;
        return Receive(data, port, timeout_ms);
    }

  private:
    int fd_;
};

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
    Peer peer;
    OnFreshThread([&] {
        CKivSocketUDP a, b;
        ASSERT_TRUE(a.Open("127.0.0.1", 0, true));
        ASSERT_TRUE(b.Open("127.0.0.1", 0, true));
        const bool batched = UdpSendBatch::OpenOnThisThread();
        const std::vector<std::pair<CKivSocketUDP*, std::string>> sent = {
            {&a, "a1"}, {&b, "b1"}, {&a, "a2"}, {&b, "b2"}, {&b, "b3"}};
        for (const auto& [socket, text] : sent)
            socket->SendTo(text.data(), static_cast<int32_t>(text.size()), kLoopback, peer.Port());
        std::string data;
        if (batched) {
            EXPECT_EQ(UdpSendBatch::PendingOnThisThread(), 5);
            EXPECT_FALSE(peer.Receive(data, 0)) << "left before the flush: " << data;
            UdpSendBatch::FlushThisThread();
            EXPECT_EQ(UdpSendBatch::PendingOnThisThread(), 0);
        }
        for (const auto& [socket, text] : sent) {
            uint16_t from = 0;
            ASSERT_TRUE(peer.Receive(data, from, 2000)) << "missing " << text;
            EXPECT_EQ(data, text);
            EXPECT_EQ(from, socket->GetLocalPort()) << text;
        }
        EXPECT_FALSE(peer.Receive(data, 0));
    });
}

// More datagrams or bytes than the batch holds flush it by themselves, and
// nothing is lost or reordered.
TEST(UdpSendBatchTest, ABatchThatFillsFlushesItselfAndLosesNothing) {
    Peer peer;
    const int small = UdpSendBatch::kMaxDatagrams * 2 + 7;
    const int large = 60;  // 84,000 bytes: more than the batch's bytes
    const std::string big(1400, 'b');
    peer.WidenReceiveBuffer();
    // The peer reads as the datagrams come, so its receive buffer never overflows.
    std::vector<std::string> heard;
    std::thread reader([&] {
        std::string data;
        while (static_cast<int>(heard.size()) < small + large && peer.Receive(data, 5000))
            heard.push_back(data);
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
    Peer peer;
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
        std::string data;
        uint16_t from = 0;
        ASSERT_TRUE(peer.Receive(data, from, 0)) << "queued datagram lost at close";
        EXPECT_EQ(data, "last");
        EXPECT_EQ(from, port) << "sent from the socket that took the closed one's number";
        EXPECT_FALSE(peer.Receive(data, 0)) << "sent twice or by the successor";
    });
}

// A datagram for a descriptor that is no longer open fails alone: the ones
// queued behind it still leave, and the flush never waits for a send the
// ring did not take.
TEST(UdpSendBatchTest, ADatagramForAClosedDescriptorFailsAloneAndNeverHoldsTheThread) {
    // Shared with the thread, which a held flush would leave behind the test.
    auto peer = std::make_shared<Peer>();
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
    std::string data;
    ASSERT_TRUE(peer->Receive(data, 2000));
    EXPECT_EQ(data, "kept");
    ASSERT_TRUE(peer->Receive(data, 2000));
    EXPECT_EQ(data, "after");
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
    Peer peer;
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
        std::string data;
        ASSERT_TRUE(peer.Receive(data, 0)) << "not sent when the sender was released: " << text;
        EXPECT_EQ(data, text);
    }
    ASSERT_TRUE(thread.Post([&] { socket.SendTo("posted", 6, kLoopback, peer.Port()); }));
    std::string data;
    ASSERT_TRUE(peer.Receive(data, 5000)) << "a posted item's datagram never left";
    EXPECT_EQ(data, "posted");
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
    Peer peer;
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
    peer.Send(echo.GetLocalPort(), "ping");
    peer.Send(stall.GetLocalPort(), "hold");
    release.set_value();
    ASSERT_EQ(stall.stalling.get_future().wait_for(std::chrono::seconds(10)),
              std::future_status::ready);
    echo.Close();
    std::string data;
    ASSERT_TRUE(peer.Receive(data, 2000)) << "the answer queued before the close was lost";
    EXPECT_EQ(data, "ping");
    thread.Run([&] { stall.Close(); });
    thread.Stop();
}

}  // namespace
