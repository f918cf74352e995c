// Conference rooms through the media core, with RTP peers on 127.0.0.1:
// every member hears the others and not itself, members of every codec in
// one room, and members that join and leave while the audio flows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/media/CallPoolObject.h"
#include "engine/media/JitterBufferRTP.h"
#include "engine/media/MediaObject.h"
#include "engine/media/SessionObject.h"
#include "engine/media/codecs/AudioCodecPool.h"
#include "engine/media/codecs/CodecTables.h"
#include "tests/engine/media/MediaTestHarness.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

constexpr auto k20ms = std::chrono::microseconds(20000);

// The packets of a tone in a codec, 20 ms each.
std::vector<std::vector<uint8_t>> TonePackets(int32_t codec, double frequency, double amplitude,
                                              int count, uint32_t ssrc) {
    CAudioCodecPool pool;
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < count; ++i) {
        const auto pcm = Tone(frequency, amplitude, i * 160, 160);
        std::vector<uint8_t> payload(512);
        const int32_t n = pool.Encode(codec, reinterpret_cast<const uint8_t*>(pcm.data()), 320,
                                      payload.data(), static_cast<int32_t>(payload.size()));
        payload.resize(static_cast<size_t>(n));
        out.push_back(MakeRtp(CodecPayloadType(codec), static_cast<uint16_t>(i),
                              static_cast<uint32_t>(i * 160), ssrc, payload));
    }
    return out;
}

// One second from the middle of what a peer heard.
std::vector<int16_t> MiddleSecond(const RtpPeer& peer, int32_t codec) {
    const auto heard = DecodeVoice(peer.Received(), codec);
    if (heard.size() < 20000) return {};
    return std::vector<int16_t>(heard.begin() + 10000, heard.begin() + 18000);
}

// The packets come before the leg: the leg's peer, whose stream reads them,
// stops before they go.
struct Member {
    std::vector<std::vector<uint8_t>> packets;
    MediaBench::Leg leg;
    int32_t codec;
    double frequency;
};

// Makes the members, puts them in one room and streams every tone for three seconds.
CSessionPoolObject* TalkInOneRoom(MediaBench& bench, std::vector<Member>& members) {
    std::vector<CCallPoolObject*> calls;
    for (Member& m : members) calls.push_back(m.leg.call);
    CSessionPoolObject* room = bench.Bridge(calls, 9);
    for (Member& m : members) {
        m.leg.peer->StartStream(static_cast<uint16_t>(m.leg.port), 150, k20ms,
                                [&m](int i) { return m.packets[static_cast<size_t>(i)]; });
    }
    for (Member& m : members) m.leg.peer->WaitStream();
    bench.WaitSteps(20);
    for (Member& m : members) m.leg.peer->Flush();
    return room;
}

// A member is heard only while its far peer keeps time: a sender that a busy
// machine holds back for longer than the jitter buffer's first depth (160 ms)
// leaves a hole in that member's voice which the room cannot fill. What the
// others hear of such a member is judged in a run in which its sender kept
// time; the room is run again, a few times at most, until every member has
// had one.
TEST(MediaRoomTest, TenMembersEachHearTheOtherNineAndNotThemselves) {
    // Whole cycles in every 20 ms (a jitter buffer that drops a packet
    // keeps the phase), and as few third-order products (what mu-law's curve
    // makes of a sum) on another member's tone as such a set allows.
    const double kFrequencies[10] = {450, 650, 800, 1150, 1600, 1900, 2200, 2750, 3150, 3400};
    const double kHeldMs = CJitterBufferRTP::kInitialTarget / 16.0;
    constexpr int kAttempts = 5;
    bool judged[10] = {};
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        SCOPED_TRACE(attempt);
        MediaBench bench;
        std::vector<Member> members(10);
        for (int k = 0; k < 10; ++k) {
            Member& m = members[static_cast<size_t>(k)];
            m.codec = kiv::kCodecPCMU;
            m.frequency = kFrequencies[k];
            m.leg = bench.MakeLeg(k + 1, m.codec);
            m.packets =
                TonePackets(m.codec, m.frequency, 2500.0, 150, static_cast<uint32_t>(k + 1));
        }
        TalkInOneRoom(bench, members);
        // Whose voice this run can show: every member not judged yet whose
        // sender kept time (all of them in the last run).
        bool judge[10] = {};
        for (int j = 0; j < 10; ++j) {
            const double held = members[static_cast<size_t>(j)].leg.peer->LongestStreamGapMs();
            judge[j] = !judged[j] && (held <= kHeldMs || attempt == kAttempts);
            if (!judged[j] && !judge[j]) {
                std::printf("member %d's sender was held back for %.0f ms\n", j, held);
            }
        }
        for (int k = 0; k < 10; ++k) {
            SCOPED_TRACE(k);
            const Member& m = members[static_cast<size_t>(k)];
            const auto heard = MiddleSecond(*m.leg.peer, m.codec);
            ASSERT_FALSE(heard.empty());
            double others = 0;
            for (int j = 0; j < 10; ++j) {
                if (j == k) continue;
                const double share = ToneShare(heard, members[static_cast<size_t>(j)].frequency);
                if (judge[j]) {
                    EXPECT_GT(share, 0.05) << "does not hear member " << j;
                }
                others += share;
            }
            const double own = ToneShare(heard, m.frequency);
            // At least 40 dB below the other nine (what is there comes from
            // mu-law, not from the member).
            EXPECT_LT(own, others * 1e-4) << "own " << own << ", others " << others;
        }
        bool all = true;
        for (int j = 0; j < 10; ++j) {
            judged[j] = judged[j] || judge[j];
            all = all && judged[j];
        }
        if (all) return;
    }
}

TEST(MediaRoomTest, MembersOfEveryCodecShareOneRoom) {
    MediaBench bench;
    const int32_t codecs[] = {kiv::kCodecPCMU, kiv::kCodecPCMA, kiv::kCodecGSM, kiv::kCodecG729};
    std::vector<Member> members(4);
    for (int k = 0; k < 4; ++k) {
        Member& m = members[static_cast<size_t>(k)];
        m.codec = codecs[k];
        m.frequency = 500.0 + 400.0 * k;
        m.leg = bench.MakeLeg(k + 1, m.codec);
        m.packets = TonePackets(m.codec, m.frequency, 4000.0, 150, static_cast<uint32_t>(k + 1));
    }
    TalkInOneRoom(bench, members);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(codecs[k]);
        const Member& m = members[static_cast<size_t>(k)];
        const auto heard = MiddleSecond(*m.leg.peer, m.codec);
        ASSERT_FALSE(heard.empty());
        double others = 0;
        for (int j = 0; j < 4; ++j) {
            if (j == k) continue;
            const double share = ToneShare(heard, members[static_cast<size_t>(j)].frequency);
            EXPECT_GT(share, 0.1) << "does not hear the member of codec " << codecs[j];
            others += share / 3;
        }
        // The speech codecs add noise of their own; the member's tone is still not there.
        EXPECT_LT(ToneShare(heard, m.frequency), others * 0.01);
    }
}

// The longest time in ms that a peer's stream left between two packets that
// went around the span from..to: how long a busy machine held that sender back
// while the span was heard.
double HeldBackWithinMs(const RtpPeer& peer, Clock::time_point from, Clock::time_point to) {
    const std::vector<Clock::time_point> sent = peer.StreamSent();
    double held = 0.0;
    for (size_t i = 1; i < sent.size(); ++i) {
        if (sent[i] < from || sent[i - 1] > to) continue;
        held = std::max(held,
                        std::chrono::duration<double, std::milli>(sent[i] - sent[i - 1]).count());
    }
    // A stream that stopped before the span ended was held for all the rest.
    if (!sent.empty() && sent.back() < to) {
        held = std::max(held, std::chrono::duration<double, std::milli>(to - sent.back()).count());
    }
    return held;
}

TEST(MediaRoomTest, MembersJoinAndLeaveWhileTheAudioFlows) {
    MediaBench bench(2);
    constexpr int kMembers = 6;
    // Whole cycles in every 20 ms, at least 300 Hz apart (G.729's coder
    // spreads a tone over its neighbourhood), and no third-order product of
    // two or three tones (what the coder makes of the mix it sends) within
    // 150 Hz of a member's own tone. The two voices judged are mu-law's.
    const double kFrequencies[kMembers] = {400, 850, 1450, 3100, 3400, 2200};
    // Thirty seconds: still talking at the end whatever the machine's load
    // (each peer stops with the test).
    constexpr int kPackets = 1500;
    std::vector<Member> members(kMembers);
    for (int k = 0; k < kMembers; ++k) {
        Member& m = members[static_cast<size_t>(k)];
        m.codec = k % 3 == 2 ? kiv::kCodecG729 : kiv::kCodecPCMU;
        m.frequency = kFrequencies[k];
        m.leg = bench.MakeLeg(k + 1, m.codec);
        m.packets =
            TonePackets(m.codec, m.frequency, 3000.0, kPackets, static_cast<uint32_t>(k + 1));
    }
    std::vector<CSessionPoolObject*> rooms;
    bench.Run([&] {
        // Rooms on both media threads.
        for (int r = 0; r < 3; ++r) rooms.push_back(bench.Lib().CreateSession(20 + r));
        for (int k = 0; k < kMembers; ++k) {
            bench.Lib().AddCallToSession(rooms[static_cast<size_t>(k % 2)],
                                         members[static_cast<size_t>(k)].leg.call, 100);
        }
    });
    for (Member& m : members) {
        m.leg.peer->StartStream(static_cast<uint16_t>(m.leg.port), kPackets, k20ms,
                                [&m](int i) { return m.packets[static_cast<size_t>(i)]; });
    }
    std::mt19937 random(4242);
    int moves = 0;
    for (int round = 0; round < 120; ++round) {
        bench.Run([&] {
            CCallPoolObject* call = members[random() % kMembers].leg.call;
            switch (random() % 4) {
                case 0:
                    bench.Lib().RemoveCallFromSession(call);
                    break;
                case 1:
                    bench.Lib().SetCallVoiceType(call, 100 + static_cast<int32_t>(random() % 3));
                    break;
                default:
                    bench.Lib().AddCallToSession(rooms[random() % rooms.size()], call,
                                                 100 + static_cast<int32_t>(random() % 3));
                    break;
            }
            ++moves;
        });
        if (round % 8 == 0) bench.WaitSteps(2);
    }
    EXPECT_EQ(moves, 120);
    // Everyone back in one room while the far ends still talk: they hear each
    // other. Each member is judged on hearing member 0 (member 0 on member 1),
    // whose sender must have kept time while it was heard: a sender held back
    // for longer than the jitter buffer's first depth leaves a hole in its
    // voice that the room cannot fill. The span is heard again, a few times at
    // most, until both kept time.
    bench.Run([&] {
        for (Member& m : members) bench.Lib().AddCallToSession(rooms[2], m.leg.call, 100);
    });
    ASSERT_TRUE(bench.WaitSteps(60));
    const double kHeldMs = CJitterBufferRTP::kInitialTarget / 16.0;
    constexpr int kAttempts = 5;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        SCOPED_TRACE(attempt);
        for (Member& m : members) m.leg.peer->Clear();
        const Clock::time_point from = Clock::now();
        ASSERT_TRUE(bench.WaitSteps(60));
        const Clock::time_point to = Clock::now();
        const auto within = std::chrono::milliseconds(static_cast<int>(kHeldMs));
        const double held = std::max(HeldBackWithinMs(*members[0].leg.peer, from - within, to),
                                     HeldBackWithinMs(*members[1].leg.peer, from - within, to));
        if (held > kHeldMs && attempt < kAttempts) {
            std::printf("a judged member's sender was held back for %.0f ms: heard again\n", held);
            continue;
        }
        for (Member& m : members) {
            SCOPED_TRACE(&m - members.data());
            ASSERT_TRUE(m.leg.peer->Flush());
            const auto heard = DecodeVoice(m.leg.peer->Received(), m.codec);
            ASSERT_GT(heard.size(), 2000u);
            const double own = ToneShare(heard, m.frequency);
            const double other = ToneShare(heard, members[(&m == &members[0]) ? 1 : 0].frequency);
            EXPECT_GT(other, 0.05);
            EXPECT_LT(own, other * 0.01);
        }
        break;
    }
    bench.Run([&] {
        for (CSessionPoolObject* room : rooms) bench.Lib().CloseSession(room);
    });
}

}  // namespace
}  // namespace kiv::test
