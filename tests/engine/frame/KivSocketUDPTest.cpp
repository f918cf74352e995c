#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/frame/KivClock.h"
#include "engine/frame/KivSocketUDP.h"
#include "engine/frame/KivThreadUI.h"
#include "tests/support/ThreadState.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::ThreadState;
using kiv::test::WaitingBytes;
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

class RecordingSocket : public CKivSocketUDP {
  public:
    ~RecordingSocket() override { Close(); }
    void OnReceiveData(const char* data, int32_t length, uint32_t ip, uint16_t port) override {
        std::lock_guard lock(mu);
        received.emplace_back(data, static_cast<size_t>(length));
        terminated.push_back(data[length] == '\0');
        from_ip = ip;
        from_port = port;
        on_thread = kiv::CurrentThreadId();
        arrived.push_back(ArrivalTickCount());
        delivered.push_back(kiv::TickCount());
        if (!throw_on.empty() && received.back() == throw_on)
            throw std::runtime_error("handler failed");
    }
    std::vector<std::string> Received() {
        std::lock_guard lock(mu);
        return received;
    }
    std::mutex mu;
    std::vector<std::string> received;
    std::vector<bool> terminated;
    uint32_t from_ip = 0;
    uint16_t from_port = 0;
    uint32_t on_thread = 0;
    std::vector<uint32_t> arrived;    // engine tick counts, per datagram
    std::vector<uint32_t> delivered;  // the same
    std::string throw_on;             // a datagram with this text makes the handler throw
};

class KivSocketUDPTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(thread.Start()); }
    void TearDown() override {
        thread.Run([&] { socket.Close(); });
        thread.Stop();
    }
    // Opens the socket on the worker thread, receiving there.
    uint16_t OpenOnThread(const std::string& ip = "127.0.0.1", bool active = true) {
        bool ok = false;
        thread.Run([&] { ok = socket.Open(ip, 0, active); });
        EXPECT_TRUE(ok);
        return socket.GetLocalPort();
    }
    // Sends a marker and waits for it, so everything sent before has been handled.
    void Flush(uint16_t port) {
        peer.SendTo(port, "marker");
        ASSERT_TRUE(WaitUntil([&] {
            auto r = socket.Received();
            return !r.empty() && r.back() == "marker";
        }));
    }

    FunctionThread thread;
    RecordingSocket socket;
    kiv::test::UdpPeer peer;
};

TEST_F(KivSocketUDPTest, FullSizeDatagramArrivesWholeAndTerminated) {
    const uint16_t port = OpenOnThread();
    const std::string big(4096, 'x');
    peer.SendTo(port, big);
    ASSERT_TRUE(WaitUntil([&] { return !socket.Received().empty(); }));
    EXPECT_EQ(socket.Received()[0], big);
    std::lock_guard lock(socket.mu);
    EXPECT_TRUE(socket.terminated[0]);
    EXPECT_EQ(socket.from_ip, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(socket.from_port, peer.Port());
    EXPECT_EQ(socket.on_thread, thread.GetThreadId());
}

TEST_F(KivSocketUDPTest, OversizedDatagramIsDroppedNeverCut) {
    const uint16_t port = OpenOnThread();
    peer.SendTo(port, std::string(4097, 'y'));
    peer.SendTo(port, std::string(9000, 'z'));
    Flush(port);
    EXPECT_EQ(socket.Received(), std::vector<std::string>{"marker"});
}

TEST_F(KivSocketUDPTest, HandlerThatThrowsLosesOnlyItsOwnDatagram) {
    socket.throw_on = "boom";
    const uint16_t port = OpenOnThread();
    peer.SendTo(port, "boom");
    peer.SendTo(port, "after");
    Flush(port);
    EXPECT_EQ(socket.Received(), (std::vector<std::string>{"boom", "after", "marker"}));
    // The worker thread still answers.
    bool ran = false;
    EXPECT_TRUE(thread.Run([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST_F(KivSocketUDPTest, InactiveSocketDropsThenResumes) {
    const uint16_t port = OpenOnThread();
    socket.SetActive(false);
    peer.SendTo(port, "dropped");
    // Loopback queues the datagram within the send; the worker reads it
    // while the socket is inactive.
    ASSERT_TRUE(WaitUntil([&] { return WaitingBytes(port) == 0; }));
    EXPECT_TRUE(socket.Received().empty());
    // Nothing is sent while inactive either.
    socket.SendTo("out", 3, htonl(INADDR_LOOPBACK), peer.Port());
    EXPECT_FALSE(peer.Receive(milliseconds(100)));

    socket.SetActive(true);
    Flush(port);
    EXPECT_EQ(socket.Received(), std::vector<std::string>{"marker"});
    socket.SendTo("out", 3, htonl(INADDR_LOOPBACK), peer.Port());
    EXPECT_EQ(peer.Receive(milliseconds(2000)), "out");
}

TEST_F(KivSocketUDPTest, DatagramsQueuedBeforeReceivingAreDiscarded) {
    const uint16_t port = OpenOnThread("127.0.0.1", false);
    // All five wait on the socket: five times what one of them takes.
    peer.SendTo(port, "early");
    ASSERT_TRUE(WaitUntil([&] { return WaitingBytes(port) > 0; }));
    const long one = WaitingBytes(port);
    for (int i = 1; i < 5; ++i) peer.SendTo(port, "early");
    ASSERT_TRUE(WaitUntil([&] { return WaitingBytes(port) >= 5 * one; }));
    int armed = -1;
    ASSERT_TRUE(thread.Run([&] {
        socket.SetActive(true);
        armed = socket.EnableReceive(1);
    }));
    EXPECT_EQ(armed, 1);
    Flush(port);
    EXPECT_EQ(socket.Received(), std::vector<std::string>{"marker"});
}

// Work queued for a sleeping thread runs before the handler of the socket
// whose datagram wakes it, even work posted quietly, which did not wake it
// itself: the thread takes its queue first, as an alertable wait does.
TEST_F(KivSocketUDPTest, WorkQueuedWhileTheThreadSleptRunsBeforeTheSocketThatWakesIt) {
    const uint16_t port = OpenOnThread();
    ASSERT_TRUE(WaitUntil([&] { return ThreadState(thread.GetThreadId()) == 'S'; }));
    std::atomic<bool> ran{false};
    std::atomic<bool> socket_first{false};
    std::function<void()> work = [&] {
        socket_first = !socket.Received().empty();
        ran = true;
    };
    ASSERT_TRUE(thread.PostQuiet(0, &work, nullptr));
    peer.SendTo(port, "wake");
    ASSERT_TRUE(WaitUntil([&] { return ran.load() && !socket.Received().empty(); }));
    EXPECT_FALSE(socket_first.load());
}

TEST_F(KivSocketUDPTest, EnableReceiveOffAndOn) {
    const uint16_t port = OpenOnThread();
    ASSERT_TRUE(thread.Run([&] { socket.EnableReceive(0); }));
    peer.SendTo(port, "while off");
    ASSERT_TRUE(WaitUntil([&] { return WaitingBytes(port) > 0; }));  // it waits, unread
    EXPECT_TRUE(socket.Received().empty());
    ASSERT_TRUE(thread.Run([&] { socket.EnableReceive(1); }));  // discards what waited
    Flush(port);
    EXPECT_EQ(socket.Received(), std::vector<std::string>{"marker"});
    // Off a worker thread nothing can be delivered.
    EXPECT_EQ(socket.EnableReceive(1), 0);
}

// A datagram that waited while the receiving thread was busy comes with the
// time it reached the host, not the later time of its delivery.
TEST_F(KivSocketUDPTest, ADatagramThatWaitedComesWithItsArrivalTime) {
    const uint16_t port = OpenOnThread();
    uint32_t before_send = 0, after_send = 0, busy_until = 0;
    ASSERT_TRUE(thread.Run([&] {
        before_send = kiv::TickCount();
        peer.SendTo(port, "waited");
        after_send = kiv::TickCount();
        // The thread is busy for 300 ms: the length of the wait is what the
        // test makes, not a state it waits for.
        std::this_thread::sleep_for(milliseconds(300));
        busy_until = kiv::TickCount();
    }));
    ASSERT_TRUE(WaitUntil([&] { return !socket.Received().empty(); }));
    std::lock_guard lock(socket.mu);
    ASSERT_EQ(socket.received, std::vector<std::string>{"waited"});
    const auto after = [](uint32_t a, uint32_t b) { return static_cast<int32_t>(b - a); };
    EXPECT_GE(after(busy_until, socket.delivered[0]), 0);
    // The kernel stamped it while the send ran (give or take the rounding to ms).
    EXPECT_GE(after(before_send, socket.arrived[0]), -1);
    EXPECT_LE(after(after_send, socket.arrived[0]), 1)
        << "arrived " << after(before_send, socket.arrived[0]) << " ms after the send began";
}

TEST_F(KivSocketUDPTest, NothingArrivesAfterClose) {
    const uint16_t port = OpenOnThread();
    Flush(port);
    const int32_t open_before = CKivSocketUDP::OpenCount();
    ASSERT_TRUE(thread.Run([&] { socket.Close(); }));
    EXPECT_EQ(CKivSocketUDP::OpenCount(), open_before - 1);
    peer.SendTo(port, "late");
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(socket.Received().size(), 1u);
    EXPECT_FALSE(socket.IsOpen());
}

// Closing from another thread while datagrams flow: once Close returns, no
// delivery runs or follows.
TEST_F(KivSocketUDPTest, CloseFromAnotherThreadWhileReceiving) {
    const uint16_t port = OpenOnThread();
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        while (sending) peer.SendTo(port, "flood");
    });
    ASSERT_TRUE(WaitUntil([&] { return socket.Received().size() > 10; }));
    socket.Close();
    const size_t at_close = socket.Received().size();
    std::this_thread::sleep_for(milliseconds(50));
    sending = false;
    sender.join();
    EXPECT_EQ(socket.Received().size(), at_close);
}

// A socket whose handler closes it: the last socket receiving on its thread,
// so the thread's receive buffers go with it, while the handler still reads
// the datagram it was given (under the address sanitizer a read of freed
// buffers fails here). A socket opened on the thread afterwards receives.
class ClosingSocket : public RecordingSocket {
  public:
    void OnReceiveData(const char* data, int32_t length, uint32_t ip, uint16_t port) override {
        if (std::string_view(data, static_cast<size_t>(length)) == "close") Close();
        RecordingSocket::OnReceiveData(data, length, ip, port);
    }
};

TEST_F(KivSocketUDPTest, AHandlerThatClosesTheThreadsLastSocketStillReadsItsDatagram) {
    ClosingSocket closing;
    bool ok = false;
    ASSERT_TRUE(thread.Run([&] { ok = closing.Open("127.0.0.1", 0, true); }));
    ASSERT_TRUE(ok);
    const uint16_t port = closing.GetLocalPort();
    // Three in one batch (queued while the thread is busy here; a loopback
    // send is queued when it returns): the second closes the socket, the
    // third is not delivered.
    ASSERT_TRUE(thread.Run([&] {
        for (const char* text : {"before", "close", "after"}) peer.SendTo(port, text);
    }));
    // The socket is closed inside the handler, before the handler records
    // what it was given: wait for both.
    ASSERT_TRUE(WaitUntil([&] { return !closing.IsOpen() && closing.Received().size() >= 2; }));
    EXPECT_EQ(closing.Received(), (std::vector<std::string>{"before", "close"}));

    const uint16_t again = OpenOnThread();
    Flush(again);
    EXPECT_EQ(socket.Received(), std::vector<std::string>{"marker"});
    // The thread has run all it had queued by now; still nothing more.
    EXPECT_EQ(closing.Received(), (std::vector<std::string>{"before", "close"}));
}

TEST_F(KivSocketUDPTest, EmptyAndAnyAddressBindEveryAddress) {
    for (const std::string ip : {"", "0.0.0.0"}) {
        SCOPED_TRACE(ip);
        RecordingSocket any;
        bool ok = false;
        ASSERT_TRUE(thread.Run([&] { ok = any.Open(ip, 0, true); }));
        ASSERT_TRUE(ok);
        peer.SendTo(any.GetLocalPort(), "hello");
        EXPECT_TRUE(WaitUntil([&] { return any.Received().size() == 1; }));
        ASSERT_TRUE(thread.Run([&] { any.Close(); }));
    }
}

TEST_F(KivSocketUDPTest, OpenRejectsNamesAndBusyPorts) {
    RecordingSocket other;
    EXPECT_FALSE(other.Open("localhost", 0, false));
    EXPECT_FALSE(other.Open("127.0.0.1.5", 0, false));
    const uint16_t port = OpenOnThread();
    EXPECT_FALSE(other.Open("127.0.0.1", port, false));
    EXPECT_FALSE(other.Open("", port, false));
    EXPECT_FALSE(other.IsOpen());
}

TEST(KivSocketUDPAddressTest, ResolveAndFormat) {
    EXPECT_EQ(CKivSocketUDP::ResolveHost("127.0.0.1"), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(CKivSocketUDP::ResolveHost("10.1.2.3"), htonl(0x0a010203));
    EXPECT_EQ(CKivSocketUDP::ResolveHost("localhost"), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(CKivSocketUDP::ResolveHost(""), 0u);
    EXPECT_EQ(CKivSocketUDP::IpToString(htonl(0xc0a80001)), "192.168.0.1");
    EXPECT_EQ(CKivSocketUDP::IpToString(0), "0.0.0.0");
    // Each call returns its own text: two results can be kept side by side.
    const std::string a = CKivSocketUDP::IpToString(htonl(0x01020304));
    const std::string b = CKivSocketUDP::IpToString(htonl(0x05060708));
    EXPECT_EQ(a, "1.2.3.4");
    EXPECT_EQ(b, "5.6.7.8");
}

}  // namespace
