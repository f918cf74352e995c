// Where a call takes its RTP from and where it answers: the signalled
// address, or the source that establishes the stream (symmetric RTP behind
// NAT); never a stranger once the stream is established, and never anything
// that is no valid RTP.
#include <gtest/gtest.h>

#include "engine/media/CallPoolObject.h"
#include "engine/media/RtpSourceLatch.h"
#include "engine/media/codecs/CodecTables.h"
#include "tests/engine/media/MediaTestHarness.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

constexpr auto k20ms = std::chrono::microseconds(20000);

TEST(RtpSourceLatchTest, SignalledAddressOrFirstSourceIsTheStream) {
    constexpr uint32_t kSignalled = 0x0100007F, kNat = 0x0200000A, kStranger = 0x0300000A;
    kiv::RtpSourceLatch latch;
    latch.Reset(kSignalled, 4000);
    EXPECT_EQ(latch.GetRemotePort(), 4000);
    // Not good enough to learn from.
    EXPECT_FALSE(latch.Accept(kStranger, 5000, false));
    EXPECT_FALSE(latch.IsEstablished());
    // The first usable packet from elsewhere establishes the stream there.
    EXPECT_TRUE(latch.Accept(kNat, 6000, true));
    EXPECT_EQ(latch.GetRemoteIp(), kNat);
    EXPECT_EQ(latch.GetRemotePort(), 6000);
    EXPECT_TRUE(latch.Accept(kNat, 6000, false));
    EXPECT_FALSE(latch.Accept(kStranger, 6000, true));
    EXPECT_FALSE(latch.Accept(kNat, 6002, true));
    EXPECT_EQ(latch.GetRemotePort(), 6000);
    // The signalled address always belongs to the stream and takes it back.
    EXPECT_TRUE(latch.Accept(kSignalled, 4000, false));
    EXPECT_EQ(latch.GetRemoteIp(), kSignalled);
    EXPECT_FALSE(latch.Accept(kNat, 6000, true));
    // A new stream learns again.
    latch.Reset(kSignalled, 4002);
    EXPECT_TRUE(latch.Accept(kNat, 6004, true));
    EXPECT_EQ(latch.GetRemotePort(), 6004);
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

}  // namespace
}  // namespace kiv::test
