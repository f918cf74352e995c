// The RTP fork of SIP recording: a recorded call's packets reach the two
// streams of its recording leg, unchanged in the leg's codec and re-encoded
// with the leg's own numbering otherwise; which packets a session forks
// depends on its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/media/CallObject.h"
#include "engine/media/CallPoolObject.h"
#include "engine/media/SessionObject.h"
#include "engine/media/codecs/AudioCodecPool.h"
#include "engine/media/codecs/CodecTables.h"
#include "tests/engine/media/MediaTestHarness.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

constexpr auto k20ms = std::chrono::microseconds(20000);

CAudioCodecList ListOf(int32_t codec) {
    CAudioCodecList list;
    list.Add(codec, CodecPayloadType(codec));
    return list;
}

// A packet whose payload names its sender and number.
std::vector<uint8_t> Marked(uint8_t sender, int index, uint32_t ssrc) {
    std::vector<uint8_t> payload(160, static_cast<uint8_t>(0x10 + (index % 100)));
    payload[0] = sender;
    payload[1] = static_cast<uint8_t>(index);
    return MakeRtp(0, static_cast<uint16_t>(100 + index), static_cast<uint32_t>(index * 160), ssrc,
                   payload);
}

// A recording leg with its two streams towards two recording-server peers.
struct RecordingLeg {
    CCallPoolObject* call = nullptr;
    std::unique_ptr<RtpPeer> streams[2];
};

RecordingLeg LinkLeg(MediaBench& bench, CCallPoolObject* recorded, int32_t leg_codec) {
    RecordingLeg leg;
    leg.streams[0] = std::make_unique<RtpPeer>();
    leg.streams[1] = std::make_unique<RtpPeer>();
    bench.Run([&] {
        leg.call = bench.Lib().CreateCall(90);
        std::string ip;
        int32_t audio = -1, video = -1;
        ASSERT_TRUE(bench.Lib().OpenCallPorts(leg.call, false, &ip, &audio, &video));
        ASSERT_TRUE(bench.Lib().LinkRecordingLeg(true, recorded, leg.call));
        for (int i = 0; i < 2; ++i) {
            bench.Lib().StartAudioStream(leg.call, i, RtpPeer::LoopbackIp(), leg.streams[i]->Port(),
                                         ListOf(leg_codec), 101);
        }
    });
    return leg;
}

std::vector<std::vector<uint8_t>> Datas(const std::vector<ReceivedPacket>& packets) {
    std::vector<std::vector<uint8_t>> out;
    for (const ReceivedPacket& p : packets) out.push_back(p.data);
    return out;
}

// The two streams' senders, rings and codecs are made only for a recording
// leg, when its first stream is set: a recorded call or any other goes without.
TEST(MediaForkTest, OnlyARecordingLegMakesItsStreams) {
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
    bench.Bridge({a.call, b.call});
    RecordingLeg leg = LinkLeg(bench, a.call, kiv::kCodecPCMA);
    ASSERT_NE(leg.call, nullptr);
    bench.Sync();
    bench.Run([&] {
        EXPECT_TRUE(leg.call->HasLegs());
        EXPECT_FALSE(a.call->HasLegs());
        EXPECT_FALSE(b.call->HasLegs());
    });
}

TEST(MediaForkTest, InTheCallsCodecTheLegsCarryThePacketsUnchanged) {
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
    // Linked before the bridge: the leg sees every packet from the first.
    RecordingLeg leg = LinkLeg(bench, a.call, kiv::kCodecPCMU);
    ASSERT_NE(leg.call, nullptr);
    bench.Bridge({a.call, b.call});
    constexpr int kPackets = 60;
    a.peer->StartStream(static_cast<uint16_t>(a.port), kPackets, k20ms,
                        [](int i) { return Marked(0xA0, i, 0xA); });
    b.peer->StartStream(static_cast<uint16_t>(b.port), kPackets, k20ms,
                        [](int i) { return Marked(0xB0, i, 0xB); });
    a.peer->WaitStream();
    b.peer->WaitStream();
    // Each leg's last packet is what its side sent last.
    const auto arrived = [&](RtpPeer& peer, uint8_t sender) {
        for (const ReceivedPacket& p : peer.Received()) {
            if (p.valid && p.header.payload_length == 160 && p.Payload()[0] == sender &&
                p.Payload()[1] == kPackets - 1) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(WaitUntil(
        [&] { return arrived(*leg.streams[0], 0xB0) && arrived(*leg.streams[1], 0xA0); }));
    for (RtpPeer* peer : {a.peer.get(), b.peer.get(), leg.streams[0].get(), leg.streams[1].get()}) {
        ASSERT_TRUE(peer->Flush());
    }
    // Leg 0: every packet the recorded call sent its far end, as it was
    // sent; leg 1: every packet it received (as its partner sent it on).
    EXPECT_EQ(Datas(leg.streams[0]->Received()), Datas(a.peer->Received()));
    EXPECT_EQ(Datas(leg.streams[1]->Received()), Datas(b.peer->Received()));
    // (Voice is held back while the start-up silence goes out, as for any call.)
    EXPECT_GE(leg.streams[1]->Count(), static_cast<size_t>(kPackets / 2));
}

TEST(MediaForkTest, InAnotherCodecEachLegIsReencodedWithItsOwnNumbering) {
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
    RecordingLeg leg = LinkLeg(bench, a.call, kiv::kCodecPCMA);
    bench.Bridge({a.call, b.call});
    ASSERT_NE(leg.call, nullptr);
    ToneStream to_a(kiv::kCodecPCMU, 160, 6000.0);  // a's far end: 1 kHz
    CAudioCodecPool pool;
    std::vector<std::vector<uint8_t>> to_b;  // b's far end: 440 Hz
    for (int i = 0; i < 100; ++i) {
        const auto pcm = Tone(440.0, 6000.0, i * 160, 160);
        std::vector<uint8_t> payload(160);
        pool.Encode(kiv::kCodecPCMU, reinterpret_cast<const uint8_t*>(pcm.data()), 320,
                    payload.data(), 160);
        to_b.push_back(
            MakeRtp(0, static_cast<uint16_t>(i), static_cast<uint32_t>(i * 160), 0xB, payload));
    }
    a.peer->StartStream(static_cast<uint16_t>(a.port), 100, k20ms,
                        [&](int i) { return to_a.Packet(i); });
    b.peer->StartStream(static_cast<uint16_t>(b.port), 100, k20ms,
                        [&](int i) { return to_b[static_cast<size_t>(i)]; });
    a.peer->WaitStream();
    b.peer->WaitStream();
    ASSERT_TRUE(bench.WaitSteps(20));
    bench.Sync();
    std::set<uint32_t> ssrcs;
    const double frequencies[2] = {440.0, 1000.0};  // leg 0: what a sends; leg 1: what a receives
    for (int l = 0; l < 2; ++l) {
        SCOPED_TRACE(l);
        ASSERT_TRUE(leg.streams[l]->Flush());
        const auto packets = leg.streams[l]->Received();
        ASSERT_GE(packets.size(), 80u);
        ASSERT_TRUE(packets[0].valid);
        EXPECT_EQ(packets[0].header.timestamp, 160u);
        EXPECT_TRUE(packets[0].header.marker);
        for (size_t i = 0; i < packets.size(); ++i) {
            ASSERT_TRUE(packets[i].valid);
            EXPECT_EQ(packets[i].header.payload_type, 8);
            EXPECT_EQ(packets[i].header.payload_length, 160);
            EXPECT_EQ(packets[i].header.sequence, static_cast<uint16_t>(1 + i)) << i;
            EXPECT_EQ(packets[i].header.ssrc, packets[0].header.ssrc);
            if (i == 0) continue;
            // 160 a packet; only after a pause (a stall of a loaded machine
            // beyond 200 ms) a marked step forward to the clock.
            const uint32_t step = packets[i].header.timestamp - packets[i - 1].header.timestamp;
            if (packets[i].header.marker) {
                EXPECT_GT(step, 160u) << i;
                EXPECT_LT(step, 0x80000000u) << i;
            } else {
                EXPECT_EQ(step, 160u) << i;
            }
        }
        ssrcs.insert(packets[0].header.ssrc);
        const auto heard = DecodeVoice(packets, kiv::kCodecPCMA);
        const std::vector<int16_t> middle(heard.begin() + 2000, heard.end() - 2000);
        EXPECT_GT(ToneShare(middle, frequencies[l]), 0.9);
        EXPECT_GT(RmsDbfs(middle), -18.0);
    }
    EXPECT_EQ(ssrcs.size(), 2u);  // each leg its own stream
}

TEST(MediaForkTest, UnlinkingOrClosingTheLegStopsTheFork) {
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    bench.Settle(a.call, 1);
    RecordingLeg leg = LinkLeg(bench, a.call, kiv::kCodecPCMU);
    ToneStream tone(kiv::kCodecPCMU, 160, 5000.0);
    a.peer->StartStream(static_cast<uint16_t>(a.port), 25, k20ms,
                        [&](int i) { return tone.Packet(i); });
    a.peer->WaitStream();
    ASSERT_TRUE(WaitUntil([&] { return leg.streams[1]->Count() >= 20; }));
    bench.Run([&] { bench.Lib().LinkRecordingLeg(false, a.call, leg.call); });
    bench.Sync();
    ASSERT_TRUE(leg.streams[1]->Flush());
    const size_t linked = leg.streams[1]->Count();
    a.peer->StartStream(static_cast<uint16_t>(a.port), 25, k20ms,
                        [&](int i) { return tone.Packet(25 + i); });
    a.peer->WaitStream();
    ASSERT_TRUE(bench.WaitSteps(10));
    bench.Sync();
    ASSERT_TRUE(leg.streams[1]->Flush());
    EXPECT_EQ(leg.streams[1]->Count(), linked);
    // Linked again, then the leg closes: the recorded call goes on alone.
    bench.Run([&] {
        bench.Lib().LinkRecordingLeg(true, a.call, leg.call);
        bench.Lib().CloseCall(leg.call);
        EXPECT_EQ(a.call->GetLinkedCall(), nullptr);
    });
    a.peer->StartStream(static_cast<uint16_t>(a.port), 10, k20ms,
                        [&](int i) { return tone.Packet(50 + i); });
    a.peer->WaitStream();
    ASSERT_TRUE(bench.WaitSteps(10));
    bench.Sync();
}

// A call whose forked packets are recorded instead of posted.
class ForkingCall : public CCallObject {
  public:
    explicit ForkingCall(int32_t id) : CCallObject(id, static_cast<uint32_t>(id), nullptr) {}
    void OnForked(int32_t direction, int32_t, const uint8_t* packet, int32_t) override {
        forked.push_back({direction, packet[0]});
    }
    std::vector<std::pair<int32_t, uint8_t>> forked;
};

TEST(SessionForkTest, WhatIsForkedDependsOnTheSessionsSize) {
    struct SizeCase {
        int calls;
        // What call 1 forks of a packet it receives (tag 1) and one it sends
        // (tag 2), and of one call 2 sends (tag 3): (direction, tag) pairs.
        std::vector<std::pair<int32_t, uint8_t>> forked;
    };
    const SizeCase cases[] = {
        {1, {{0, 1}, {1, 2}}},
        {2, {{1, 2}, {0, 3}}},
        {3, {}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.calls);
        CSessionObject session(1);
        std::vector<std::unique_ptr<ForkingCall>> calls;
        for (int i = 0; i < c.calls; ++i) {
            calls.push_back(std::make_unique<ForkingCall>(i + 1));
            calls.back()->SetForkFlag(true);
            session.AddCall(calls.back().get());
        }
        const uint8_t received[] = {1}, sent[] = {2}, other[] = {3};
        session.ForkPacket(calls[0].get(), 0, kiv::kCodecPCMU, received, 1);
        session.ForkPacket(calls[0].get(), 1, kiv::kCodecPCMU, sent, 1);
        if (c.calls > 1) session.ForkPacket(calls[1].get(), 1, kiv::kCodecPCMU, other, 1);
        EXPECT_EQ(calls[0]->forked, c.forked);
        // A call that does not fork offers nothing.
        calls[0]->SetForkFlag(false);
        calls[0]->forked.clear();
        session.ForkPacket(calls[0].get(), 1, kiv::kCodecPCMU, sent, 1);
        EXPECT_TRUE(calls[0]->forked.empty());
    }
}

}  // namespace
}  // namespace kiv::test
