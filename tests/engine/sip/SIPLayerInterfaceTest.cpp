// The layer's interface: the initialised guard, start and stop, settings and
// routes, custom-header kinds, the host's tick timers; and the socket's and
// host cache's own rules.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/sip/HostCache.h"
#include "engine/sip/MediaWorkerCount.h"
#include "engine/sip/SIPGlobals.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::ScriptedSipSink;
using kiv::test::SipLayerHarness;
using kiv::test::UdpPeer;
using std::chrono::milliseconds;

// A harness whose own layer is running, for running other layer objects on its thread.
class SIPLayerInterfaceTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(harness.Start()); }
    SipLayerHarness harness;
};

TEST_F(SIPLayerInterfaceTest, OperationsBeforeInitializeAreRefusedWith212) {
    harness.Run([] {
        ScriptedSipSink lib;
        EXPECT_FALSE(lib.AddNetworkRouteSIP("10.0.0.1", ""));
        EXPECT_EQ(lib.GetErrorCode(), 212);
        lib.GetLayerObject()->SetErrorCode(0);
        EXPECT_EQ(lib.GetUserAgentName(), "");
        EXPECT_EQ(lib.GetErrorCode(), 212);
        lib.GetLayerObject()->SetErrorCode(0);
        EXPECT_EQ(lib.GetCallCount(), 0);
        EXPECT_EQ(lib.GetErrorCode(), 212);
        lib.GetLayerObject()->SetErrorCode(0);
        EXPECT_FALSE(lib.AddCustomHeader(9, "X", "y"));  // the guard comes before the kind
        EXPECT_EQ(lib.GetErrorCode(), 212);
        lib.GetLayerObject()->SetErrorCode(0);
        EXPECT_FALSE(lib.DiagnosticLogSIP(true, true));
        EXPECT_FALSE(lib.BusyLampSendStatus("a", "b", 1));
        EXPECT_EQ(lib.GetErrorCode(), 212);
        lib.GetLayerObject()->SetErrorCode(0);
        EXPECT_TRUE(lib.SetRegisterExpiry(90));  // works without Initialize, leaves the code
        EXPECT_EQ(lib.GetErrorCode(), 0);
        EXPECT_EQ(lib.GetLayerObject()->GetRegisterExpiry(), 90);
    });
}

TEST_F(SIPLayerInterfaceTest, InitializeFallsBackToTheSipAddressAndAddsItsRoutes) {
    harness.Run([] {
        ScriptedSipSink lib;
        ASSERT_TRUE(lib.Initialize("", "127.0.0.1", 0, "", 0));
        CSIPLayerObject& layer = *lib.GetLayerObject();
        EXPECT_EQ(layer.GetDomainRealm(), "127.0.0.1");
        EXPECT_EQ(layer.GetRtpListenIP(), "127.0.0.1");
        EXPECT_EQ(layer.Routes().GetRouteCountSIP(), 1);
        EXPECT_EQ(layer.Routes().GetRouteCountRTP(), 1);
        EXPECT_NE(layer.GetSipPort(), 0);
        // A listen address was given: no routes of the host's.
        EXPECT_FALSE(lib.AddNetworkRouteSIP("10.0.0.1", ""));
        EXPECT_EQ(lib.GetErrorCode(), 257);
        lib.UnInitialize();
    });
}

TEST_F(SIPLayerInterfaceTest, WithoutListenAddressesTheHostAddsRoutes) {
    harness.Run([] {
        ScriptedSipSink lib;
        ASSERT_TRUE(lib.Initialize("example.com", "", 0, "", 0));
        CSIPLayerObject& layer = *lib.GetLayerObject();
        EXPECT_EQ(layer.GetDomainRealm(), "example.com");
        EXPECT_EQ(layer.Routes().GetRouteCountSIP(), 0);
        EXPECT_TRUE(lib.AddNetworkRouteSIP("10.0.0.1", "10.0.0.254"));
        EXPECT_TRUE(lib.AddNetworkRouteSIP("0.0.0.0", ""));  // ignored, still true
        EXPECT_EQ(layer.Routes().GetRouteCountSIP(), 1);
        lib.GetLayerObject()->SetErrorCode(0);
        EXPECT_FALSE(lib.AddNetworkRouteRTP("", "10.0.0.254"));
        EXPECT_EQ(lib.GetErrorCode(), 257);
        EXPECT_TRUE(lib.AddNetworkRouteRTP("10.0.0.2", ""));
        // The next Initialize starts the tables afresh.
        ASSERT_TRUE(lib.Initialize("example.com", "", 0, "", 0));
        EXPECT_EQ(layer.Routes().GetRouteCountSIP(), 0);
        EXPECT_EQ(layer.Routes().GetRouteCountRTP(), 0);
    });
}

TEST_F(SIPLayerInterfaceTest, APortInUseFailsWith216AndLeavesTheTimersStopped) {
    UdpPeer holder;
    harness.Run([&] {
        ScriptedSipSink lib;
        EXPECT_FALSE(lib.Initialize("", "127.0.0.1", holder.Port(), "", 0));
        EXPECT_EQ(lib.GetErrorCode(), 216);
        EXPECT_FALSE(lib.IsInitialized());
        EXPECT_FALSE(lib.GetLayerObject()->IsTickStarted());
        EXPECT_FALSE(lib.GetLayerObject()->Socket().IsOpen());
        // And a listen address that is not a dotted quad.
        EXPECT_FALSE(lib.Initialize("", "localhost", 0, "", 0));
        EXPECT_EQ(lib.GetErrorCode(), 216);
        EXPECT_EQ(lib.GetLayerObject()->Socket().GetSocketError(), 10022);
    });
}

TEST_F(SIPLayerInterfaceTest, InitializeTwiceRestartsAndKeepsWorking) {
    const uint16_t port = kiv::test::FreeUdpPort();
    UdpPeer peer;
    harness.Run([&] {
        harness.Sink().AddCustomHeader(3, "X-Kept", "no");
        ASSERT_TRUE(harness.Sink().Initialize("", "127.0.0.1", port, "", 0));
        ASSERT_TRUE(harness.Sink().Initialize("", "127.0.0.1", port, "", 0));
        // Custom headers go with every stop.
        std::vector<std::string> names, values;
        EXPECT_FALSE(harness.Layer().CustomHeaders().Export(3, names, values));
    });
    peer.SendTo(
        port, "OPTIONS sip:a@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                  std::to_string(peer.Port()) +
                  ";branch=z9hG4bK9\r\nFrom: <sip:b@h>;tag=1\r\nTo: <sip:a@h>\r\nCall-ID: twice\r\n"
                  "CSeq: 1 OPTIONS\r\n\r\n");
    const auto answer = peer.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(kiv::test::StatusOf(*answer), 200);
}

TEST_F(SIPLayerInterfaceTest, CustomHeaderKindsOutsideZeroToSixFailWith247) {
    harness.Run([&] {
        ScriptedSipSink& lib = harness.Sink();
        for (int32_t kind : {7, -1, 100}) {
            lib.GetLayerObject()->SetErrorCode(0);
            EXPECT_FALSE(lib.AddCustomHeader(kind, "X", "y")) << kind;
            EXPECT_EQ(lib.GetErrorCode(), 247) << kind;
            lib.GetLayerObject()->SetErrorCode(0);
            EXPECT_FALSE(lib.RemoveCustomHeader(kind, "X")) << kind;
            EXPECT_EQ(lib.GetErrorCode(), 247);
            EXPECT_FALSE(lib.RemoveCustomHeaderAll(kind)) << kind;
        }
        lib.GetLayerObject()->SetErrorCode(0);
        EXPECT_TRUE(lib.RemoveCustomHeader(4, "X-Never"));  // a kind that never had one
        EXPECT_TRUE(lib.AddCustomHeader(6, "X-Notify", "1"));
        EXPECT_EQ(lib.GetErrorCode(), 0);
    });
}

TEST_F(SIPLayerInterfaceTest, UserAgentAndSessionNameSettings) {
    harness.Run([&] {
        ScriptedSipSink& lib = harness.Sink();
        EXPECT_EQ(lib.GetUserAgentName(), "KivServerSDK/5.6");
        EXPECT_EQ(lib.GetSessionNameSDP(), "Zentrav");
        EXPECT_TRUE(lib.SetUserAgentName(nullptr));
        EXPECT_EQ(lib.GetUserAgentName(), "");
        EXPECT_TRUE(lib.SetUserAgentName("KivServerSDK/5.6"));
        EXPECT_TRUE(lib.SetSessionNameSDP("Other"));
        EXPECT_EQ(lib.GetSessionNameSDP(), "Other");
        lib.SetSessionNameSDP("Zentrav");
        EXPECT_TRUE(lib.VideoCOMM(true));
        EXPECT_EQ(harness.Layer().GetVideoFlag(), 1);
    });
}

TEST_F(SIPLayerInterfaceTest, HostTickTimersRaiseTheirIdsUntilStopped) {
    harness.Run([&] { harness.Sink().StartNerlowTick(7, 20); });
    ASSERT_TRUE(harness.Sink().WaitFor("OnNerlowTick", 3));
    harness.Run([&] { harness.Sink().StopNerlowTick(7); });
    const size_t count = harness.Sink().Count("OnNerlowTick");
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(harness.Sink().Count("OnNerlowTick"), count);
    EXPECT_EQ(harness.Sink().EventsNamed("OnNerlowTick")[0].args[0], "7");
}

TEST_F(SIPLayerInterfaceTest, AMessageSentToAHostNameIsLoggedWithTheName) {
    UdpPeer peer;
    harness.Run([&] {
        harness.Sink().DiagnosticLogSIP(false, true);
        harness.Layer().SendToHost("hello", "localhost", peer.Port());
    });
    EXPECT_EQ(peer.Receive().value_or(""), "hello");
    const auto logged = harness.Sink().EventsNamed("OnOutgoingDiagnosticLog");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].args,
              (std::vector<std::string>{"hello", "localhost", std::to_string(peer.Port())}));
}

// Outside tests the six timers run on the clock: the 2-s one arrives by itself.
TEST(SIPLayerClockTest, TheTwoSecondTimerRunsOnTheClock) {
    struct Heard : kiv::SipNotifyTracker {
        void OnLayerTimer(uint32_t id) override {
            if (id == 201) ++ticks;
        }
        bool OnResponseNOTIFY(const kiv::SipInbound&) override { return false; }
        void Clear() override {}
        std::atomic<int> ticks{0};
    };
    Heard* heard = nullptr;
    SipLayerHarness::Options options;
    options.manual_tick = false;
    options.prepare = [&](CSIPLayerObject& layer) {
        auto service = std::make_unique<Heard>();
        heard = service.get();
        layer.Services().notify_tracker = std::move(service);
    };
    SipLayerHarness harness(options);
    ASSERT_TRUE(harness.Start());
    EXPECT_TRUE(
        kiv::test::WaitUntil([&] { return heard->ticks.load() >= 1; }, std::chrono::seconds(6)));
}

TEST(MediaWorkerCountTest, OnePerProcessorTheEngineMayRunOnAtMost64) {
    struct Case {
        kiv::ProcessorInfo info;
        int32_t want;
    } cases[] = {
        {{8, 8}, 8},       // the whole machine
        {{2, 8}, 2},       // confined to two processors
        {{0, 8}, 8},       // no affinity mask: the online processors
        {{0, 0}, 1},       // nothing known: one
        {{128, 128}, 64},  // capped
        {{1, 96}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(kiv::MediaWorkerCount(c.info), c.want);
    }
    // Here: as many as this process may run on.
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const kiv::ProcessorInfo here = kiv::ReadProcessorInfo();
    EXPECT_EQ(here.usable, CPU_COUNT(&set));
    EXPECT_EQ(kiv::MediaWorkerCount(here), std::min(CPU_COUNT(&set), 64));
}

TEST_F(SIPLayerInterfaceTest, SendingToAHostThatDoesNotResolveSendsNothing) {
    harness.Run([&] {
        EXPECT_FALSE(harness.Layer().Socket().SendTextToHost("x", "nowhere.invalid", 5060));
        EXPECT_FALSE(harness.Layer().Socket().SendTextToHost("x", "", 5060));
    });
}

// After Close, datagrams received but not yet handled on the engine thread are not delivered.
TEST_F(SIPLayerInterfaceTest, DatagramsWaitingAtCloseAreNotDelivered) {
    class Counting : public kiv::SipDatagramSink {
      public:
        void OnDatagram(const char*, uint32_t, uint16_t) override { ++count; }
        std::atomic<int> count{0};
    };
    Counting counting;
    auto socket = std::make_unique<CSocketSIP>(&counting);
    uint16_t port = 0;
    harness.Run([&] {
        ASSERT_TRUE(socket->Open("127.0.0.1", 0));
        port = socket->GetLocalPort();
    });
    UdpPeer peer;
    // The engine thread is kept busy while the datagrams arrive, then closes first.
    harness.Run([&] {
        for (int i = 0; i < 20; ++i) peer.SendTo(port, "datagram " + std::to_string(i));
        std::this_thread::sleep_for(milliseconds(200));
        socket->Close();
    });
    harness.Run([] {});  // anything queued has had its turn
    EXPECT_EQ(counting.count.load(), 0);
    // Open again: delivery works as before.
    harness.Run([&] {
        ASSERT_TRUE(socket->Open("127.0.0.1", 0));
        port = socket->GetLocalPort();
    });
    peer.SendTo(port, "after reopen");
    EXPECT_TRUE(kiv::test::WaitUntil([&] { return counting.count.load() == 1; }));
    harness.Run([&] { socket.reset(); });
}

// A burst while the engine thread is busy: what waits for it stays within its
// bound, every datagram is delivered or counted as dropped, and once the
// burst is handled the socket keeps only a little free memory.
TEST_F(SIPLayerInterfaceTest, BurstWaitsWithinItsBoundAndLeavesLittleMemoryBehind) {
    class Counting : public kiv::SipDatagramSink {
      public:
        void OnDatagram(const char* text, uint32_t, uint16_t) override {
            if (std::strlen(text) == 8000) ++count;
        }
        std::atomic<int> count{0};
    };
    Counting counting;
    auto socket = std::make_unique<CSocketSIP>(&counting);
    uint16_t port = 0;
    harness.Run([&] {
        ASSERT_TRUE(socket->Open("127.0.0.1", 0));
        port = socket->GetLocalPort();
    });
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> held{false};
    auto busy = std::async(std::launch::async, [&] {
        harness.Run([&] {
            held = true;
            std::unique_lock lock(mu);
            cv.wait_for(lock, std::chrono::seconds(60), [&] { return open; });
        });
    });
    ASSERT_TRUE(kiv::test::WaitUntil([&] { return held.load(); }));
    UdpPeer peer;
    const std::string datagram(8000, 'x');
    constexpr int kSent = 12000;  // about 96 MB: more than may wait
    // Sent in small rounds, each read off the socket before the next, so
    // that the kernel's own receive buffer never overflows and every
    // datagram is either waiting or counted as dropped.
    auto accounted = [&] {
        return counting.count.load() + socket->PendingDatagrams() +
               static_cast<int64_t>(socket->DroppedCount());
    };
    int sent = 0;
    while (sent < kSent) {
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(peer.SendTo(port, datagram));
        sent += 20;
        ASSERT_TRUE(
            kiv::test::WaitUntil([&] { return accounted() >= sent; }, std::chrono::seconds(30)))
            << "pending " << socket->PendingDatagrams() << " dropped " << socket->DroppedCount();
        ASSERT_LE(socket->PendingBytes(), CSocketSIP::kMaxPendingBytes);
    }
    EXPECT_LE(socket->PendingBytes(), CSocketSIP::kMaxPendingBytes);
    EXPECT_GT(socket->DroppedCount(), 0u);
    {
        std::lock_guard lock(mu);
        open = true;
    }
    cv.notify_all();
    busy.get();
    ASSERT_TRUE(kiv::test::WaitUntil([&] { return socket->PendingDatagrams() == 0; },
                                     std::chrono::seconds(30)));
    harness.Run([] {});
    EXPECT_EQ(counting.count.load() + static_cast<int64_t>(socket->DroppedCount()), sent);
    EXPECT_LE(socket->RetainedBytes(), CSocketSIP::kMaxRetainedBytes);
    EXPECT_EQ(socket->PendingBytes(), 0u);
    harness.Run([&] { socket.reset(); });
}

// Datagrams that arrive faster than one read takes them (more than a batch
// at once) all reach the engine thread, each whole and in the order sent.
TEST_F(SIPLayerInterfaceTest, DatagramsBeyondOneReadArriveWholeAndInOrder) {
    class Recording : public kiv::SipDatagramSink {
      public:
        void OnDatagram(const char* text, uint32_t, uint16_t) override {
            std::lock_guard lock(mu);
            texts.emplace_back(text);
        }
        size_t Count() {
            std::lock_guard lock(mu);
            return texts.size();
        }
        std::mutex mu;
        std::vector<std::string> texts;
    };
    Recording recording;
    auto socket = std::make_unique<CSocketSIP>(&recording);
    uint16_t port = 0;
    harness.Run([&] {
        ASSERT_TRUE(socket->Open("127.0.0.1", 0));
        port = socket->GetLocalPort();
    });
    constexpr int kSent = 4 * CSocketSIP::kBatchDatagrams;
    UdpPeer peer;
    for (int i = 0; i < kSent; ++i) ASSERT_TRUE(peer.SendTo(port, "datagram " + std::to_string(i)));
    ASSERT_TRUE(kiv::test::WaitUntil([&] { return recording.Count() == kSent; }))
        << recording.Count() << " of " << kSent;
    harness.Run([] {});
    for (int i = 0; i < kSent; ++i) {
        EXPECT_EQ(recording.texts[static_cast<size_t>(i)], "datagram " + std::to_string(i));
    }
    EXPECT_EQ(socket->DroppedCount(), 0u);
    harness.Run([&] { socket.reset(); });
}

// What the engine thread sends while a host's request waits for it leaves
// once the request is answered, in the order sent; a Close inside the
// request sends it first.
TEST_F(SIPLayerInterfaceTest, DatagramsSentDuringARequestLeaveInOrderAfterItIsAnswered) {
    class Nothing : public kiv::SipDatagramSink {
      public:
        void OnDatagram(const char*, uint32_t, uint16_t) override {}
    };
    Nothing nothing;
    auto socket = std::make_unique<CSocketSIP>(&nothing);
    UdpPeer peer;
    in_addr loopback{};
    ASSERT_EQ(inet_pton(AF_INET, "127.0.0.1", &loopback), 1);
    harness.Run([&] {
        ASSERT_TRUE(socket->Open("127.0.0.1", 0));
        for (int i = 0; i < 3; ++i) {
            socket->SendText(("held " + std::to_string(i)).c_str(), loopback.s_addr, peer.Port());
        }
    });
    for (int i = 0; i < 3; ++i) {
        const auto got = peer.Receive();
        ASSERT_TRUE(got) << i;
        EXPECT_EQ(*got, "held " + std::to_string(i));
    }
    harness.Run([&] {
        socket->SendText("before close", loopback.s_addr, peer.Port());
        socket->Close();
    });
    const auto last = peer.Receive();
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, "before close");
    harness.Run([&] { socket.reset(); });
}

// The address text the layer writes into messages is the dotted quad of the
// address in network order.
TEST(SocketSIPTextTest, AddressTextIsTheDottedQuad) {
    for (const char* text : {"0.0.0.0", "127.0.0.1", "255.255.255.255", "10.0.100.9", "1.20.255.0",
                             "99.100.9.10", "192.168.0.199"}) {
        SCOPED_TRACE(text);
        in_addr addr{};
        ASSERT_EQ(inet_pton(AF_INET, text, &addr), 1);
        EXPECT_EQ(CSocketSIP::IpToString(addr.s_addr), text);
    }
}

}  // namespace
