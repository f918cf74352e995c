// Two calls bridged in one session, with real RTP peers on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>

#include "engine/media/AudioPacketTxRTP.h"
#include "engine/media/CallPoolObject.h"
#include "engine/media/MediaObject.h"
#include "engine/media/MediaThread.h"
#include "engine/media/codecs/CodecTables.h"
#include "engine/media/codecs/ILbcCore.h"
#include "engine/media/codecs/ilbc/IlbcCore.h"
#include "tests/engine/media/MediaTestHarness.h"
#include "tests/engine/media/TestILbcCore.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

constexpr auto k20ms = std::chrono::microseconds(20000);

// A payload that names its direction and packet number in its first bytes.
std::vector<uint8_t> MarkedPayload(uint8_t direction, int index) {
    std::vector<uint8_t> payload(160);
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] =
            static_cast<uint8_t>((index * 7 + static_cast<int>(i) * 13 + direction) & 0x7F);
    }
    payload[0] = direction;
    payload[1] = static_cast<uint8_t>(index >> 8);
    payload[2] = static_cast<uint8_t>(index);
    return payload;
}

// What a leg sent after the bridge: its marker, sequence and timestamp rules.
void ExpectSenderRules(const std::vector<ReceivedPacket>& packets, uint32_t other_ssrc) {
    ASSERT_FALSE(packets.empty());
    const uint32_t ssrc = packets[0].header.ssrc;
    EXPECT_NE(ssrc, other_ssrc);
    for (size_t i = 0; i < packets.size(); ++i) {
        const kiv::HeaderRTP& h = packets[i].header;
        ASSERT_TRUE(packets[i].valid);
        EXPECT_EQ(h.marker, i == 0) << "packet " << i;
        EXPECT_EQ(h.sequence, static_cast<uint16_t>(1 + i)) << "packet " << i;
        EXPECT_EQ(h.timestamp, 160u + 160u * static_cast<uint32_t>(i)) << "packet " << i;
        EXPECT_EQ(h.ssrc, ssrc);
        EXPECT_EQ(h.payload_type, 0);
    }
}

// The numbering below holds while the far peers keep time. A sender that a
// busy machine holds back long enough looks, on the wire, like a far end
// that paused, and the leg rightly starts a new talk spurt after it: such a
// run neither proves nor disproves anything and is run again, a few times at
// most. A peer held for more than three quarters of the leg's resync bound
// counts as held (the rest is left to the engine's own scheduling).
constexpr double kSenderHeldMs = 0.75 * CAudioPacketTxRTP::kResyncSamples / 8;

// A stream each way through a pass-through bridge: each far peer gets the
// other's payloads under its own leg's numbering. The run judged is the first
// whose senders kept time (or the last).
TEST(MediaBridgeTest, PassThroughKeepsPayloadsAndSendsWithEachLegsOwnNumbering) {
    constexpr int kAttempts = 5;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        SCOPED_TRACE(attempt);
        MediaBench bench;
        auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
        auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
        ASSERT_GT(a.port, 0);
        ASSERT_GT(b.port, 0);
        bench.Bridge({a.call, b.call});

        constexpr int kPackets = 100;
        constexpr uint32_t kSsrcA = 0x11111111, kSsrcB = 0x22222222;
        a.peer->StartStream(static_cast<uint16_t>(a.port), kPackets, k20ms, [](int i) {
            return MakeRtp(0, static_cast<uint16_t>(500 + i), static_cast<uint32_t>(9000 + 160 * i),
                           kSsrcA, MarkedPayload(0xA0, i), i == 0);
        });
        b.peer->StartStream(static_cast<uint16_t>(b.port), kPackets, k20ms, [](int i) {
            return MakeRtp(0, static_cast<uint16_t>(60000 + i),
                           static_cast<uint32_t>(70000 + 160 * i), kSsrcB, MarkedPayload(0xB0, i),
                           i == 0);
        });
        a.peer->WaitStream();
        b.peer->WaitStream();
        // Each direction is complete once its last packet is through.
        const auto has_last = [&](const RtpPeer& receiver, uint8_t tag) {
            for (const ReceivedPacket& p : receiver.Received()) {
                if (p.valid && p.header.payload_length == 160 && p.Payload()[0] == tag &&
                    ((p.Payload()[1] << 8) | p.Payload()[2]) == kPackets - 1) {
                    return true;
                }
            }
            return false;
        };
        WaitUntil([&] { return has_last(*b.peer, 0xA0) && has_last(*a.peer, 0xB0); });
        const double held = std::max(a.peer->LongestStreamGapMs(), b.peer->LongestStreamGapMs());
        if (held > kSenderHeldMs && attempt < kAttempts) {
            std::printf("a sender was held back for %.0f ms: run again\n", held);
            continue;
        }

        struct Direction {
            RtpPeer* receiver;
            uint8_t tag;
            uint32_t sender_ssrc;
        };
        for (const Direction& d :
             {Direction{b.peer.get(), 0xA0, kSsrcA}, Direction{a.peer.get(), 0xB0, kSsrcB}}) {
            SCOPED_TRACE(static_cast<int>(d.tag));
            const auto packets = d.receiver->Received();
            ExpectSenderRules(packets, d.sender_ssrc);
            // Start-up silence (voice is held back while it goes out), then the
            // far peer's payloads unchanged, in order and, once the start-up is
            // over, without a gap up to the last one sent.
            std::vector<int> indexes;
            size_t last_silence = 0;
            for (size_t i = 0; i < packets.size(); ++i) {
                ASSERT_EQ(packets[i].header.payload_length, 160);
                const uint8_t* payload = packets[i].Payload();
                if (payload[0] != d.tag) {
                    EXPECT_TRUE(
                        std::all_of(payload, payload + 160, [](uint8_t v) { return v == 0xFF; }));
                    last_silence = indexes.size();
                    continue;
                }
                const int index = (payload[1] << 8) | payload[2];
                const auto expected = MarkedPayload(d.tag, index);
                EXPECT_EQ(0, std::memcmp(payload, expected.data(), 160)) << "packet " << index;
                if (!indexes.empty()) {
                    EXPECT_GT(index, indexes.back());
                }
                indexes.push_back(index);
            }
            ASSERT_GE(indexes.size() - last_silence, 50u);
            EXPECT_EQ(indexes.back(), kPackets - 1);
            for (size_t i = last_silence + 1; i < indexes.size(); ++i) {
                EXPECT_EQ(indexes[i], indexes[i - 1] + 1);
            }
        }
        return;
    }
}

// A media thread held back for longer than the leg's resync bound while the
// far peer keeps time relays what waited for it under the leg's running
// numbering: the lateness is the engine's own, not a pause of the far end,
// and the peer's packets came in time.
TEST(MediaBridgeTest, AMediaThreadHeldBackRelaysWhatWaitedWithoutAPause) {
    constexpr int kAttempts = 5;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        SCOPED_TRACE(attempt);
        MediaBench bench;
        auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
        auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
        bench.Bridge({a.call, b.call});
        constexpr int kPackets = 60;
        a.peer->StartStream(static_cast<uint16_t>(a.port), kPackets, k20ms, [](int i) {
            return MakeRtp(0, static_cast<uint16_t>(i), static_cast<uint32_t>(160 * i), 0xA0A0,
                           MarkedPayload(0xA0, i), i == 0);
        });
        const auto relayed = [&] {
            std::vector<ReceivedPacket> packets = b.peer->Received();
            std::erase_if(packets, [](const ReceivedPacket& p) {
                return !p.valid || p.header.payload_length != 160 || p.Payload()[0] != 0xA0;
            });
            return packets;
        };
        ASSERT_TRUE(WaitUntil([&] { return relayed().size() >= 10; }));
        bench.HoldMediaThreads(std::chrono::milliseconds(400));
        a.peer->WaitStream();
        ASSERT_TRUE(WaitUntil([&] {
            const auto packets = relayed();
            return !packets.empty() && ((packets.back().Payload()[1] << 8) |
                                        packets.back().Payload()[2]) == kPackets - 1;
        }));
        const double held = a.peer->LongestStreamGapMs();
        if (held > kSenderHeldMs && attempt < kAttempts) {
            std::printf("the sender was held back for %.0f ms: run again\n", held);
            continue;
        }
        ASSERT_TRUE(b.peer->Flush());
        const auto packets = relayed();
        // The hold happened: the far peer heard nothing for that long.
        double longest = 0;
        for (size_t i = 1; i < packets.size(); ++i) {
            longest = std::max(longest, std::chrono::duration<double, std::milli>(packets[i].at -
                                                                                  packets[i - 1].at)
                                            .count());
        }
        EXPECT_GT(longest, 300.0);
        for (size_t i = 1; i < packets.size(); ++i) {
            const kiv::HeaderRTP& h = packets[i].header;
            EXPECT_FALSE(h.marker) << "relayed packet " << i;
            EXPECT_EQ(h.sequence, static_cast<uint16_t>(packets[i - 1].header.sequence + 1));
            EXPECT_EQ(h.timestamp, packets[i - 1].header.timestamp + 160u)
                << "relayed packet " << i;
        }
        return;
    }
}

struct CodecPair {
    const char* name;
    int32_t from;
    int32_t to;
    int32_t samples_per_packet;
    double tolerance_db;
    // In-band detection on the sending leg: G.711 then goes through the
    // jitter buffer and is transcoded at the tick's pace.
    bool detect_inband = false;
};

class MediaBridgeToneTest : public ::testing::TestWithParam<CodecPair> {};

// A 1 kHz tone sent in one codec reaches the other leg's peer in its codec,
// at the frequency and level it was sent with.
TEST_P(MediaBridgeToneTest, ToneArrivesAtFarPeer) {
    const CodecPair& pair = GetParam();
    MediaBench bench;
    auto a = bench.MakeLeg(1, pair.from);
    auto b = bench.MakeLeg(2, pair.to);
    bench.Bridge({a.call, b.call});
    if (pair.detect_inband) {
        bench.Run([&] { bench.Lib().DetectDigitInband(nullptr, a.call, true); });
        bench.Sync();
    }

    const double amplitude = 10000.0;  // -10.3 dBFS
    ToneStream tone(pair.from, pair.samples_per_packet, amplitude);
    const int packets = 2000 * 8 / pair.samples_per_packet;  // two seconds
    // Two seconds of tone, of which at least one must come out. A sender
    // starved by a loaded machine sends late and then in a burst, which the
    // jitter buffer of a transcoded leg bounds by dropping; the stream then
    // goes on for two seconds more (the tone continues, numbered on) until
    // one stretch of it gives the second the checks need.
    std::vector<int16_t> pcm;
    int sent = 0;
    for (int stretch = 0; stretch < 10 && pcm.size() < 8000u; ++stretch) {
        const size_t before = b.peer->Count();
        a.peer->StartStream(static_cast<uint16_t>(a.port), packets,
                            std::chrono::microseconds(pair.samples_per_packet * 125),
                            [&tone, sent](int i) { return tone.Packet(sent + i); });
        a.peer->WaitStream();
        sent += packets;
        ASSERT_TRUE(bench.WaitSteps(40));
        ASSERT_TRUE(b.peer->Flush());
        std::vector<ReceivedPacket> received = b.peer->Received();
        received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(before));
        pcm = DecodeVoice(received, pair.to);
    }
    ASSERT_GE(pcm.size(), 8000u) << "less than a second of audio arrived";
    // The last second, well behind the start-up silence.
    pcm.erase(pcm.begin(), pcm.end() - 8000);
    const double sent_db = RmsDbfs(Tone(1000.0, amplitude, 0, 8000));
    EXPECT_NEAR(ZeroCrossingFrequency(pcm), 1000.0, 10.0);
    EXPECT_GT(ToneShare(pcm, 1000.0), 0.9);
    EXPECT_NEAR(RmsDbfs(pcm), sent_db, pair.tolerance_db);
}

INSTANTIATE_TEST_SUITE_P(
    CodecPairs, MediaBridgeToneTest,
    ::testing::Values(
        CodecPair{"PcmaToPcmu", kiv::kCodecPCMA, kiv::kCodecPCMU, 160, 1.0},
        CodecPair{"PcmuToPcma", kiv::kCodecPCMU, kiv::kCodecPCMA, 160, 1.0},
        CodecPair{"GsmToPcmu", kiv::kCodecGSM, kiv::kCodecPCMU, 160, 2.0},
        CodecPair{"PcmuToGsm", kiv::kCodecPCMU, kiv::kCodecGSM, 160, 2.0},
        CodecPair{"G729ToPcmu", kiv::kCodecG729, kiv::kCodecPCMU, 160, 3.0},
        CodecPair{"PcmuToG729", kiv::kCodecPCMU, kiv::kCodecG729, 160, 3.0},
        // 30 ms G.711 cannot be re-encoded whole into 20 ms
        // frames: the bridge re-frames it through the jitter buffer.
        CodecPair{"Pcmu30msToGsm", kiv::kCodecPCMU, kiv::kCodecGSM, 240, 2.0},
        CodecPair{"Pcmu30msToPcma", kiv::kCodecPCMU, kiv::kCodecPCMA, 240, 1.0},
        CodecPair{"Pcma30msToG729", kiv::kCodecPCMA, kiv::kCodecG729, 240, 3.0},
        CodecPair{"PcmaToPcmuTranscoded", kiv::kCodecPCMA, kiv::kCodecPCMU, 160, 1.0, true},
        CodecPair{"PcmuToGsmTranscoded", kiv::kCodecPCMU, kiv::kCodecGSM, 160, 2.0, true},
        CodecPair{"PcmuToG729Transcoded", kiv::kCodecPCMU, kiv::kCodecG729, 160, 3.0, true},
        // iLBC on our core (installed when the media engine opens), 30 ms
        // frames both ways against 20 ms mu-law.
        CodecPair{"IlbcToPcmu", kiv::kCodecILBC, kiv::kCodecPCMU, 240, 1.5},
        CodecPair{"PcmuToIlbc", kiv::kCodecPCMU, kiv::kCodecILBC, 160, 1.5}),
    [](const ::testing::TestParamInfo<CodecPair>& info) { return info.param.name; });

// Opening the media engine installs our iLBC core when none is installed.
TEST(MediaBridgeTest, OpeningTheMediaEngineInstallsOurILbcCore) {
    ScopedILbcCore no_core(nullptr);
    ASSERT_FALSE(kiv::CodecAvailable(kiv::kCodecILBC));
    MediaBench bench;
    EXPECT_EQ(kiv::InstalledILbcCore(), &kiv::ilbc::Core());
    EXPECT_TRUE(kiv::CodecAvailable(kiv::kCodecILBC));
    EXPECT_NE(kiv::ILbcSilenceFrame(30), nullptr);
    EXPECT_NE(kiv::ILbcSilenceFrame(20), nullptr);
}

// With in-band detection on, G.711 goes through the jitter buffer and is
// sent at the pace of the media tick, 20 ms frames in the far leg's codec.
TEST(MediaBridgeTest, TranscodeModeCarriesToneAtTickPace) {
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecPCMA);
    bench.Bridge({a.call, b.call});
    bench.Run([&] { bench.Lib().DetectDigitInband(nullptr, a.call, true); });
    bench.Sync();

    ToneStream tone(kiv::kCodecPCMU, 160, 10000.0);
    a.peer->StartStream(static_cast<uint16_t>(a.port), 100, k20ms,
                        [&](int i) { return tone.Packet(i); });
    a.peer->WaitStream();
    ASSERT_TRUE(bench.WaitSteps(60));
    ASSERT_TRUE(b.peer->Flush());
    const auto received = b.peer->Received();
    std::vector<int16_t> pcm = DecodeVoice(received, kiv::kCodecPCMA);
    ASSERT_GE(pcm.size(), 8000u);
    for (const ReceivedPacket& p : received) EXPECT_EQ(p.header.payload_length, 160);
    pcm.erase(pcm.begin(), pcm.end() - 6400);
    EXPECT_NEAR(ZeroCrossingFrequency(pcm), 1000.0, 10.0);
    EXPECT_NEAR(RmsDbfs(pcm), RmsDbfs(Tone(1000.0, 10000.0, 0, 8000)), 1.0);
}

// A leg's jitter buffer makes its store only when its audio goes through it:
// a bridge relaying payloads leaves both legs without one, a leg whose G.711
// is watched for in-band digits gets one, its partner (which receives
// nothing) none.
TEST(MediaBridgeTest, OnlyALegWhoseAudioIsBufferedHoldsAJitterStore) {
    struct Case {
        const char* name;
        bool detect_inband;
        bool a_store;
    };
    for (const Case& c : {Case{"relaying payloads", false, false},
                          Case{"in-band detection on the sending leg", true, true}}) {
        SCOPED_TRACE(c.name);
        MediaBench bench;
        auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
        auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
        bench.Bridge({a.call, b.call});
        if (c.detect_inband) {
            bench.Run([&] { bench.Lib().DetectDigitInband(nullptr, a.call, true); });
        }
        bench.Sync();
        ToneStream tone(kiv::kCodecPCMU, 160, 10000.0);
        a.peer->StartStream(static_cast<uint16_t>(a.port), 50, k20ms,
                            [&](int i) { return tone.Packet(i); });
        a.peer->WaitStream();
        // The far peer hears the stream, so the leg's packets were all handled.
        ASSERT_TRUE(WaitUntil(
            [&] { return DecodeVoice(b.peer->Received(), kiv::kCodecPCMU).size() >= 8000u; },
            std::chrono::seconds(60)));
        bench.Sync();
        EXPECT_EQ(a.call->GetJitterBuffer().GetStoreRecords() > 0, c.a_store);
        EXPECT_EQ(b.call->GetJitterBuffer().GetStoreRecords(), 0);
        if (!c.a_store) {
            EXPECT_EQ(a.call->GetJitterBuffer().GetStoreBytes(), 0);
        }
    }
}

// A hidden call (102) is not heard by a normal call (100); it hears the normal one.
TEST(MediaBridgeTest, HiddenCallIsSilentTowardsNormalCall) {
    MediaBench bench;
    auto hidden = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto normal = bench.MakeLeg(2, kiv::kCodecPCMU);
    bench.Bridge({hidden.call, normal.call});
    bench.Run([&] { bench.Lib().SetCallVoiceType(hidden.call, 102); });

    ToneStream tone_h(kiv::kCodecPCMU, 160, 10000.0);
    ToneStream tone_n(kiv::kCodecPCMU, 160, 10000.0);
    hidden.peer->StartStream(static_cast<uint16_t>(hidden.port), 75, k20ms,
                             [&](int i) { return tone_h.Packet(i); });
    normal.peer->StartStream(static_cast<uint16_t>(normal.port), 75, k20ms,
                             [&](int i) { return tone_n.Packet(i); });
    hidden.peer->WaitStream();
    normal.peer->WaitStream();
    ASSERT_TRUE(bench.WaitSteps(30));
    ASSERT_TRUE(normal.peer->Flush());
    ASSERT_TRUE(hidden.peer->Flush());

    std::vector<int16_t> at_normal = DecodeVoice(normal.peer->Received(), kiv::kCodecPCMU);
    std::vector<int16_t> at_hidden = DecodeVoice(hidden.peer->Received(), kiv::kCodecPCMU);
    ASSERT_GE(at_normal.size(), 4000u);
    ASSERT_GE(at_hidden.size(), 4000u);
    at_normal.erase(at_normal.begin(), at_normal.end() - 4000);
    at_hidden.erase(at_hidden.begin(), at_hidden.end() - 4000);
    EXPECT_LT(RmsDbfs(at_normal), -80.0);
    EXPECT_NEAR(RmsDbfs(at_hidden), RmsDbfs(Tone(1000.0, 10000.0, 0, 8000)), 0.5);
}

// Muting a call's sending silences what its peer hears; muting its receiving
// silences what it passes on.
TEST(MediaBridgeTest, MuteFlagsSilenceEachDirection) {
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecPCMA);
    bench.Bridge({a.call, b.call});
    bench.Run([&] { bench.Lib().MuteVoice(b.call, true, false); });

    ToneStream tone(kiv::kCodecPCMU, 160, 10000.0);
    a.peer->StartStream(static_cast<uint16_t>(a.port), 75, k20ms,
                        [&](int i) { return tone.Packet(i); });
    a.peer->WaitStream();
    ASSERT_TRUE(bench.WaitSteps(30));
    ASSERT_TRUE(b.peer->Flush());
    std::vector<int16_t> muted = DecodeVoice(b.peer->Received(), kiv::kCodecPCMA);
    ASSERT_GE(muted.size(), 4000u);
    EXPECT_LT(RmsDbfs(muted), -60.0);

    b.peer->Clear();
    bench.Run([&] {
        bench.Lib().MuteVoice(b.call, false, false);
        bench.Lib().MuteVoice(a.call, false, true);
    });
    a.peer->StartStream(static_cast<uint16_t>(a.port), 50, k20ms,
                        [&](int i) { return tone.Packet(100 + i); });
    a.peer->WaitStream();
    ASSERT_TRUE(bench.WaitSteps(30));
    ASSERT_TRUE(b.peer->Flush());
    std::vector<int16_t> deaf = DecodeVoice(b.peer->Received(), kiv::kCodecPCMA);
    ASSERT_GE(deaf.size(), 3000u);
    EXPECT_LT(RmsDbfs(deaf), -60.0);
}

// Video is relayed as received, with the payload type the other leg
// negotiated for its codec; a codec the other leg did not negotiate is dropped.
TEST(MediaBridgeTest, VideoIsRelayedWithTheOtherLegsPayloadType) {
    MediaBench bench;
    RtpPeer video_a, video_b;
    CCallPoolObject* a = nullptr;
    CCallPoolObject* b = nullptr;
    int32_t a_video = -1;
    bench.Run([&] {
        CMediaObjectLib& lib = bench.Lib();
        std::string ip;
        int32_t audio = -1, video = -1;
        a = lib.CreateCall(1);
        b = lib.CreateCall(2);
        ASSERT_TRUE(lib.OpenCallPorts(a, true, &ip, &audio, &a_video));
        ASSERT_TRUE(lib.OpenCallPorts(b, true, &ip, &audio, &video));
        CVideoCodecList vp8_and_h264, vp8_only;
        vp8_and_h264.Add(2, 96);
        vp8_and_h264.Add(3, 99);
        vp8_only.Add(2, 120);
        CSessionPoolObject* session = lib.CreateSession(1);
        lib.AddCallToSession(session, a, 100);
        lib.AddCallToSession(session, b, 100);
        lib.StartVideoStream(a, RtpPeer::LoopbackIp(), video_a.Port(), vp8_and_h264, vp8_and_h264);
        lib.StartVideoStream(b, RtpPeer::LoopbackIp(), video_b.Port(), vp8_only, vp8_only);
    });
    ASSERT_GT(a_video, 0);
    // The streams start on the media thread after Run returns: probe (sequence
    // 39) until the relay carries one, then send the packets that are checked.
    constexpr uint16_t kProbe = 39;
    const auto relayed = [&] {
        std::vector<ReceivedPacket> packets = video_b.Received();
        std::erase_if(packets,
                      [&](const ReceivedPacket& p) { return p.header.sequence == kProbe; });
        return packets;
    };
    ASSERT_TRUE(WaitUntil([&] {
        video_a.SendTo(static_cast<uint16_t>(a_video),
                       MakeRtp(96, kProbe, 0, 0x5151, std::vector<uint8_t>(300, 0xff)));
        return video_b.Count() > 0;
    }));
    for (int i = 0; i < 10; ++i) {
        const std::vector<uint8_t> payload(300 + i, static_cast<uint8_t>(i));
        video_a.SendTo(
            static_cast<uint16_t>(a_video),
            MakeRtp(96, static_cast<uint16_t>(40 + i), 9000u * i, 0x5151, payload, i % 3 == 0));
        video_a.SendTo(static_cast<uint16_t>(a_video),
                       MakeRtp(99, static_cast<uint16_t>(40 + i), 9000u * i, 0x5252, payload));
    }
    ASSERT_TRUE(WaitUntil([&] { return relayed().size() >= 10; }));
    // Whatever else the media thread would relay has gone out by now.
    ASSERT_TRUE(bench.WaitSteps(20));
    ASSERT_TRUE(video_b.Flush());
    ASSERT_TRUE(video_a.Flush());
    const auto packets = relayed();
    ASSERT_EQ(packets.size(), 10u);
    for (size_t i = 0; i < packets.size(); ++i) {
        const ReceivedPacket& p = packets[i];
        EXPECT_EQ(p.header.payload_type, 120);
        EXPECT_EQ(p.header.marker, i % 3 == 0);
        EXPECT_EQ(p.header.sequence, 40 + i);
        EXPECT_EQ(p.header.ssrc, 0x5151u);
        EXPECT_EQ(p.header.payload_length, static_cast<int32_t>(300 + i));
    }
    EXPECT_EQ(video_a.Count(), 0u);
}

}  // namespace
}  // namespace kiv::test
