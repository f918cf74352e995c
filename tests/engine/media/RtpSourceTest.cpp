// Where a call takes its RTP from and where it answers: the signalled
// address, or the source that establishes the stream (symmetric RTP behind
// NAT); never a stranger once the stream is established, and never anything
// that is no valid RTP.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/media/CallPoolObject.h"
#include "engine/media/RtpSourceLatch.h"
#include "engine/media/codecs/CodecTables.h"
#include "tests/engine/media/MediaTestHarness.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

constexpr auto k20ms = std::chrono::microseconds(20000);

// The latch on its own, with a clock the test moves: which sources become
// the stream, and when.
class RtpSourceLatchTest : public ::testing::Test {
  protected:
    static constexpr uint32_t kSignalled = 0x0100007F;  // 127.0.0.1
    static constexpr uint32_t kOther = 0x0200000A;      // 10.0.0.2
    static constexpr uint32_t kStranger = 0x0300000A;   // 10.0.0.3
    static constexpr uint16_t kPort = 4000;

    void SetUp() override { latch.Reset(kSignalled, kPort, now); }
    // One packet of a run: ssrc and the next sequence number of that source.
    bool Packet(uint32_t ip, uint16_t port, uint32_t ssrc = 7, bool usable = true) {
        return latch.Accept(ip, port, ssrc, ++seq[ssrc & 3], usable, now);
    }
    bool Run(uint32_t ip, uint16_t port, int packets, uint32_t ssrc = 7) {
        bool last = false;
        for (int i = 0; i < packets; ++i) last = Packet(ip, port, ssrc);
        return last;
    }
    bool IsRemote(uint32_t ip, int32_t port) const {
        return latch.GetRemoteIp() == ip && latch.GetRemotePort() == port;
    }

    kiv::RtpSourceLatch latch;
    uint32_t now = 1000;
    uint16_t seq[4] = {100, 200, 300, 400};
};

TEST_F(RtpSourceLatchTest, AStrangersPacketBeforeThePeerStartsChangesNothing) {
    EXPECT_FALSE(Packet(kStranger, 5000));
    EXPECT_FALSE(latch.IsEstablished());
    EXPECT_TRUE(IsRemote(kSignalled, kPort));
    // Nor does anything that is no usable RTP, even from the signalled host.
    EXPECT_FALSE(Packet(kSignalled, 4002, 7, false));
    EXPECT_TRUE(IsRemote(kSignalled, kPort));
    // The peer itself is taken.
    EXPECT_TRUE(Packet(kSignalled, kPort));
    EXPECT_TRUE(latch.IsEstablished());
}

TEST_F(RtpSourceLatchTest, AnotherPortOfTheSignalledHostIsLearnedAtOnce) {
    EXPECT_TRUE(Packet(kSignalled, 6000));
    EXPECT_TRUE(IsRemote(kSignalled, 6000));
    // Once learned, others are dropped, other ports of that host too.
    EXPECT_FALSE(Run(kStranger, 5000, 10));
    EXPECT_FALSE(Packet(kSignalled, 6002));
    EXPECT_TRUE(IsRemote(kSignalled, 6000));
    // The signalled address itself always belongs to the stream.
    EXPECT_TRUE(Packet(kSignalled, kPort));
    EXPECT_TRUE(IsRemote(kSignalled, kPort));
}

TEST_F(RtpSourceLatchTest, ASourceWithoutAPortIsHeardButNeverAnswered) {
    // The signalled host's packets from port 0 are taken as the signalled
    // source's: the replies stay at the signalled address.
    EXPECT_TRUE(Run(kSignalled, 0, 5));
    EXPECT_TRUE(IsRemote(kSignalled, kPort));
    EXPECT_TRUE(latch.HasRemote());
    EXPECT_TRUE(latch.IsEstablished());
    // While it sends, another port of its host does not take the replies
    // (on a shared host: whoever still sends to a port this call took over).
    EXPECT_FALSE(Run(kSignalled, 6000, 10));
    EXPECT_TRUE(Packet(kSignalled, 0));
    EXPECT_TRUE(IsRemote(kSignalled, kPort));
    // Fallen silent, it gives way to another port of its host, and takes the
    // replies back with its next packet, as the signalled address does.
    now += kiv::RtpSourceLatch::kSilenceMs;
    EXPECT_TRUE(Packet(kSignalled, 6000));
    EXPECT_TRUE(IsRemote(kSignalled, 6000));
    EXPECT_TRUE(Packet(kSignalled, 0));
    EXPECT_TRUE(IsRemote(kSignalled, kPort));
    EXPECT_FALSE(Packet(kSignalled, 6000));
    // A port of the host that came before the first packet from port 0 has
    // the replies only until that packet.
    latch.Reset(kSignalled, kPort, now);
    EXPECT_TRUE(Packet(kSignalled, 6000));
    EXPECT_TRUE(IsRemote(kSignalled, 6000));
    EXPECT_TRUE(Packet(kSignalled, 0));
    EXPECT_TRUE(IsRemote(kSignalled, kPort));
    EXPECT_FALSE(Run(kSignalled, 6000, 10));
    // Nothing unusable from port 0 counts; another host from port 0 is
    // never learned.
    latch.Reset(kSignalled, kPort, now);
    EXPECT_FALSE(Packet(kSignalled, 0, 7, false));
    EXPECT_FALSE(latch.IsEstablished());
    EXPECT_FALSE(Run(kOther, 0, 10));
    EXPECT_FALSE(latch.IsEstablished());
    EXPECT_TRUE(IsRemote(kSignalled, kPort));
}

TEST_F(RtpSourceLatchTest, AnotherHostIsLearnedAfterItsProbation) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint16_t>> run;  // ssrc, sequence step
        bool learned;
    };
    // The run a source at another host sends: each packet's SSRC and how far
    // its sequence number moves on.
    const Case cases[] = {
        {"four in a row", {{7, 1}, {7, 1}, {7, 1}, {7, 1}}, true},
        {"three are not enough", {{7, 1}, {7, 1}, {7, 1}}, false},
        {"a gap starts again", {{7, 1}, {7, 1}, {7, 2}, {7, 1}, {7, 1}}, false},
        {"a gap, then four", {{7, 1}, {7, 2}, {7, 1}, {7, 1}, {7, 1}}, true},
        {"another SSRC starts again", {{7, 1}, {7, 1}, {8, 1}, {7, 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        latch.Reset(kSignalled, kPort, now);
        uint16_t sequence = 500;
        bool taken = false;
        for (auto [ssrc, step] : c.run) {
            sequence = static_cast<uint16_t>(sequence + step);
            taken = latch.Accept(kOther, 7000, ssrc, sequence, true, now);
        }
        EXPECT_EQ(taken, c.learned);
        EXPECT_EQ(IsRemote(kOther, 7000), c.learned);
    }
}

TEST_F(RtpSourceLatchTest, TheSignalledSourceInterruptsAProbation) {
    Run(kOther, 7000, 3);
    EXPECT_TRUE(Packet(kSignalled, kPort));
    EXPECT_FALSE(Packet(kOther, 7000));  // and the signalled source is the stream now
    EXPECT_TRUE(IsRemote(kSignalled, kPort));
}

TEST_F(RtpSourceLatchTest, LearningFromAnotherHostEndsWithTheFirstSeconds) {
    now += kiv::RtpSourceLatch::kLearnWindowMs;
    EXPECT_FALSE(Run(kOther, 7000, 20));
    EXPECT_TRUE(IsRemote(kSignalled, kPort));
    // The signalled host is still heard from any port.
    EXPECT_TRUE(Packet(kSignalled, 6000));
}

TEST_F(RtpSourceLatchTest, ASilentSourceCanBeReplacedAfterAProbation) {
    EXPECT_TRUE(Packet(kSignalled, kPort));
    now += kiv::RtpSourceLatch::kSilenceMs - 1;
    EXPECT_FALSE(Run(kOther, 7000, 10));
    now += 1;
    EXPECT_TRUE(Run(kOther, 7000, 4));
    EXPECT_TRUE(IsRemote(kOther, 7000));
    // Learned: the next stranger waits for this one to fall silent in turn.
    EXPECT_FALSE(Run(kStranger, 5000, 10));
}

TEST_F(RtpSourceLatchTest, ANewStreamLearnsAgain) {
    EXPECT_TRUE(Packet(kSignalled, 6000));
    now += 60000;
    latch.Reset(kOther, 8000, now);  // a re-INVITE moved the far end
    EXPECT_TRUE(IsRemote(kOther, 8000));
    EXPECT_FALSE(latch.IsEstablished());
    EXPECT_FALSE(Packet(kSignalled, 6000));  // the old host is a stranger now
    EXPECT_TRUE(Packet(kOther, 8002));       // the new host from another port
    EXPECT_TRUE(IsRemote(kOther, 8002));
}

size_t CountTagged(const std::vector<ReceivedPacket>& packets, uint8_t tag) {
    size_t n = 0;
    for (const ReceivedPacket& p : packets) {
        if (p.valid && p.header.payload_length == 160 && p.Payload()[0] == tag) ++n;
    }
    return n;
}

std::vector<uint8_t> Tagged(uint8_t tag, int i, int32_t payload_type = 0) {
    std::vector<uint8_t> payload(160, 0x55);
    payload[0] = tag;
    return MakeRtp(payload_type, static_cast<uint16_t>(i), static_cast<uint32_t>(160 * i),
                   0x7000u + tag, payload);
}

TEST(RtpSourceTest, StrangerCannotTakeOverAnEstablishedStream) {
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
    bench.Bridge({a.call, b.call});
    RtpPeer stranger;

    a.peer->StartStream(static_cast<uint16_t>(a.port), 125, k20ms,
                        [](int i) { return Tagged(0xA1, i); });
    b.peer->StartStream(static_cast<uint16_t>(b.port), 125, k20ms,
                        [](int i) { return Tagged(0xB1, i); });
    // Both streams are established once each is relayed.
    ASSERT_TRUE(WaitUntil([&] {
        return CountTagged(b.peer->Received(), 0xA1) > 0 &&
               CountTagged(a.peer->Received(), 0xB1) > 0;
    }));
    stranger.StartStream(static_cast<uint16_t>(a.port), 60, k20ms,
                         [](int i) { return Tagged(0x5E, i); });
    a.peer->WaitStream();
    b.peer->WaitStream();
    stranger.WaitStream();
    ASSERT_TRUE(bench.WaitSteps(20));
    ASSERT_TRUE(a.peer->Flush());
    ASSERT_TRUE(b.peer->Flush());
    ASSERT_TRUE(stranger.Flush());

    EXPECT_EQ(CountTagged(b.peer->Received(), 0x5E), 0u);
    EXPECT_GT(CountTagged(b.peer->Received(), 0xA1), 60u);
    EXPECT_GT(CountTagged(a.peer->Received(), 0xB1), 60u);
    EXPECT_EQ(stranger.Count(), 0u);
}

TEST(RtpSourceTest, PeerBehindNatIsAnsweredWhereItSendsFrom) {
    MediaBench bench;
    // The signalled address of a: a peer that never sends.
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
    bench.Bridge({a.call, b.call});
    RtpPeer nat, stranger, junk;

    b.peer->StartStream(static_cast<uint16_t>(b.port), 200, k20ms,
                        [](int i) { return Tagged(0xB1, i); });
    WaitUntil([&] { return CountTagged(a.peer->Received(), 0xB1) > 5; });
    // Nothing that is no usable RTP establishes the stream: a runt, version
    // 1, an unknown payload type, a packet whose padding eats its payload.
    std::vector<uint8_t> version1 = Tagged(0x99, 0);
    version1[0] = 0x40;
    std::vector<uint8_t> padded = Tagged(0x99, 0);
    padded[0] |= 0x20;
    padded.back() = 200;
    for (const auto& packet :
         {std::vector<uint8_t>(8, 0x80), version1, Tagged(0x99, 0, 77), padded}) {
        junk.SendTo(static_cast<uint16_t>(a.port), packet);
    }
    ASSERT_TRUE(bench.WaitSteps(20));
    ASSERT_TRUE(junk.Flush());
    EXPECT_EQ(junk.Count(), 0u);
    ASSERT_GT(CountTagged(a.peer->Received(), 0xB1), 5u)
        << "before any packet a is answered at its signalled address";

    nat.StartStream(static_cast<uint16_t>(a.port), 100, k20ms,
                    [](int i) { return Tagged(0xA1, i); });
    ASSERT_TRUE(WaitUntil([&] { return CountTagged(nat.Received(), 0xB1) > 0; }));
    // What went to the signalled address before the switch has arrived.
    ASSERT_TRUE(bench.WaitSteps(10));
    ASSERT_TRUE(a.peer->Flush());
    const size_t at_signalled = CountTagged(a.peer->Received(), 0xB1);
    WaitUntil([&] { return CountTagged(nat.Received(), 0xB1) > 20; });
    ASSERT_TRUE(a.peer->Flush());
    EXPECT_EQ(CountTagged(a.peer->Received(), 0xB1), at_signalled)
        << "answers still go to the signalled address";
    EXPECT_GT(CountTagged(nat.Received(), 0xB1), 20u);
    EXPECT_EQ(junk.Count(), 0u);

    // Once established, another source is dropped.
    stranger.StartStream(static_cast<uint16_t>(a.port), 25, k20ms,
                         [](int i) { return Tagged(0x5E, i); });
    stranger.WaitStream();
    nat.WaitStream();
    b.peer->WaitStream();
    ASSERT_TRUE(bench.WaitSteps(20));
    ASSERT_TRUE(b.peer->Flush());
    ASSERT_TRUE(stranger.Flush());
    EXPECT_EQ(CountTagged(b.peer->Received(), 0x5E), 0u);
    EXPECT_EQ(stranger.Count(), 0u);
    EXPECT_GT(CountTagged(b.peer->Received(), 0xA1), 40u);
}

// The far end sends from another host than the signalling gave (a phone
// behind NAT that wrote its private address): it is learned once it has sent
// a few packets in a row, while a stranger's lone packet before it changes
// nothing and a stranger's stream after it is dropped.
TEST(RtpSourceTest, PeerAtAnotherHostIsLearnedAfterItsProbation) {
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);  // signalled at 127.0.0.1, never sends
    auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
    bench.Bridge({a.call, b.call});
    RtpPeer far("127.0.0.2"), stranger("127.0.0.3");

    b.peer->StartStream(static_cast<uint16_t>(b.port), 250, k20ms,
                        [](int i) { return Tagged(0xB1, i); });
    ASSERT_TRUE(WaitUntil([&] { return CountTagged(a.peer->Received(), 0xB1) > 5; }));
    stranger.SendTo(static_cast<uint16_t>(a.port), Tagged(0x5E, 0));
    ASSERT_TRUE(bench.WaitSteps(10));
    ASSERT_TRUE(stranger.Flush());
    ASSERT_TRUE(a.peer->Flush());
    const size_t before = CountTagged(a.peer->Received(), 0xB1);
    ASSERT_TRUE(WaitUntil([&] { return CountTagged(a.peer->Received(), 0xB1) > before; }))
        << "a's audio still goes to the signalled address";
    EXPECT_EQ(stranger.Count(), 0u);

    far.StartStream(static_cast<uint16_t>(a.port), 100, k20ms,
                    [](int i) { return Tagged(0xA1, i); });
    ASSERT_TRUE(WaitUntil([&] { return CountTagged(far.Received(), 0xB1) > 10; }));
    ASSERT_TRUE(WaitUntil([&] { return CountTagged(b.peer->Received(), 0xA1) > 10; }));

    stranger.StartStream(static_cast<uint16_t>(a.port), 25, k20ms,
                         [](int i) { return Tagged(0x5E, i + 1); });
    stranger.WaitStream();
    far.WaitStream();
    ASSERT_TRUE(bench.WaitSteps(20));
    ASSERT_TRUE(b.peer->Flush());
    ASSERT_TRUE(stranger.Flush());
    EXPECT_EQ(CountTagged(b.peer->Received(), 0x5E), 0u);
    EXPECT_EQ(stranger.Count(), 0u);
    b.peer->WaitStream();
}

// Sends UDP datagrams from 127.0.0.1 with source port 0, as a raw sender
// does (SIPp replaying a capture); opening needs CAP_NET_RAW.
class PortlessSender {
  public:
    ~PortlessSender() {
        Wait();
        if (fd_ >= 0) close(fd_);
    }
    bool Open() {
        fd_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd_ < 0) return false;
        // It sees every UDP datagram of the host and reads none: no room for them.
        const int small = 1;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        return true;
    }
    // The packet behind a UDP header of source port 0 and no checksum.
    void SendTo(uint16_t port, const std::vector<uint8_t>& packet) const {
        std::vector<uint8_t> datagram(8 + packet.size(), 0);
        const size_t length = datagram.size();
        datagram[2] = static_cast<uint8_t>(port >> 8);
        datagram[3] = static_cast<uint8_t>(port);
        datagram[4] = static_cast<uint8_t>(length >> 8);
        datagram[5] = static_cast<uint8_t>(length);
        std::copy(packet.begin(), packet.end(), datagram.begin() + 8);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = RtpPeer::LoopbackIp();
        sendto(fd_, datagram.data(), length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // make(i) for i in 0..count-1, one every interval, from a thread of its own.
    void StartStream(uint16_t port, int count, std::chrono::microseconds interval,
                     std::function<std::vector<uint8_t>(int)> make) {
        Wait();
        sender_ = std::thread([this, port, count, interval, make = std::move(make)] {
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; i < count; ++i) {
                SendTo(port, make(i));
                next += interval;
                std::this_thread::sleep_until(next);
            }
        });
    }
    void Wait() {
        if (sender_.joinable()) sender_.join();
    }

  private:
    int fd_ = -1;
    std::thread sender_;
};

// A far end that sends from no port (a raw sender) is answered at its
// signalled address for the whole call, while another port of its host
// sends to the call too: on a shared host, whoever still sends to a port
// that this call took over since.
TEST(RtpSourceTest, ASourceWithoutAPortKeepsItsAnswersFromAnotherPortOfItsHost) {
    PortlessSender raw;
    if (!raw.Open()) GTEST_SKIP() << "sending from port 0 needs a raw socket (CAP_NET_RAW)";
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);  // signalled at a.peer, which never sends
    auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
    bench.Bridge({a.call, b.call});
    RtpPeer stray;  // 127.0.0.1, another port

    raw.StartStream(static_cast<uint16_t>(a.port), 150, k20ms,
                    [](int i) { return Tagged(0xA1, i); });
    b.peer->StartStream(static_cast<uint16_t>(b.port), 150, k20ms,
                        [](int i) { return Tagged(0xB1, i); });
    ASSERT_TRUE(WaitUntil([&] { return CountTagged(b.peer->Received(), 0xA1) > 0; }))
        << "what comes from port 0 is bridged";
    stray.StartStream(static_cast<uint16_t>(a.port), 50, k20ms,
                      [](int i) { return Tagged(0x5E, i); });
    stray.WaitStream();
    raw.Wait();
    b.peer->WaitStream();
    ASSERT_TRUE(bench.WaitSteps(20));
    ASSERT_TRUE(a.peer->Flush());
    ASSERT_TRUE(b.peer->Flush());
    ASSERT_TRUE(stray.Flush());

    EXPECT_EQ(stray.Count(), 0u) << "a's answers went to the other port";
    EXPECT_EQ(CountTagged(b.peer->Received(), 0x5E), 0u);
    EXPECT_GT(CountTagged(a.peer->Received(), 0xB1), 75u);
    EXPECT_GT(CountTagged(b.peer->Received(), 0xA1), 75u);
}

// A re-INVITE moves the far end: the stream starts again towards the new
// address, learns there, and once the new address is heard the old one is a
// stranger. Until then the old address is a host like any other (a phone
// behind NAT is learned again after each re-INVITE), so the test lets no
// packet of the old address reach the new stream before the new one speaks.
TEST(RtpSourceTest, ANewAddressFromTheSignallingIsFollowed) {
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
    bench.Bridge({a.call, b.call});
    RtpPeer moved("127.0.0.2");

    b.peer->StartStream(static_cast<uint16_t>(b.port), 250, k20ms,
                        [](int i) { return Tagged(0xB1, i); });
    // The old stream's last packet is marked: once it is bridged, the engine
    // has read the whole stream, and none of it waits to meet the new one.
    constexpr int kOldPackets = 50;
    a.peer->StartStream(static_cast<uint16_t>(a.port), kOldPackets, k20ms,
                        [](int i) { return Tagged(i + 1 < kOldPackets ? 0xA1 : 0xA4, i); });
    ASSERT_TRUE(WaitUntil([&] { return CountTagged(b.peer->Received(), 0xA1) > 10; }));
    a.peer->WaitStream();
    ASSERT_TRUE(WaitUntil([&] { return CountTagged(b.peer->Received(), 0xA4) > 0; }));

    bench.Run([&] {
        CAudioCodecList codecs;
        codecs.Add(kiv::kCodecPCMU, CodecPayloadType(kiv::kCodecPCMU));
        bench.Lib().StartAudioStream(a.call, 0, moved.Ip(), moved.Port(), codecs, 101);
    });
    bench.Sync();
    ASSERT_TRUE(WaitUntil([&] { return CountTagged(moved.Received(), 0xB1) > 5; }))
        << "the audio goes to the new address at once";
    ASSERT_TRUE(bench.WaitSteps(10));
    ASSERT_TRUE(a.peer->Flush());
    const size_t at_old = CountTagged(a.peer->Received(), 0xB1);
    // The new address speaks, and goes on speaking while the old one sends
    // its own stream to the call.
    moved.StartStream(static_cast<uint16_t>(a.port), 100, k20ms,
                      [](int i) { return Tagged(0xA2, i); });
    ASSERT_TRUE(WaitUntil([&] { return CountTagged(b.peer->Received(), 0xA2) > 0; }));
    a.peer->StartStream(static_cast<uint16_t>(a.port), 50, k20ms,
                        [](int i) { return Tagged(0xA3, i + 100); });
    moved.WaitStream();
    a.peer->WaitStream();
    ASSERT_TRUE(bench.WaitSteps(20));
    ASSERT_TRUE(b.peer->Flush());
    ASSERT_TRUE(a.peer->Flush());
    EXPECT_GT(CountTagged(b.peer->Received(), 0xA2), 40u);
    EXPECT_EQ(CountTagged(b.peer->Received(), 0xA3), 0u) << "the old address is a stranger now";
    EXPECT_EQ(CountTagged(a.peer->Received(), 0xB1), at_old);
    b.peer->WaitStream();
}

}  // namespace
}  // namespace kiv::test
