// Telephone events: received ones reported or relayed on the other leg, and
// digits sent as telephone events.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "engine/media/CallPoolObject.h"
#include "engine/media/codecs/CodecTables.h"
#include "tests/engine/media/MediaTestHarness.h"
#include "tests/support/PcapReader.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

using std::chrono::milliseconds;

const char* const kPcapFolder = "/usr/share/sip-tester/";

// The telephone-event packets of one of sip-tester's DTMF captures.
std::vector<std::vector<uint8_t>> CapturedEvents(const std::string& name) {
    std::vector<UdpDatagram> datagrams;
    std::string error;
    std::vector<std::vector<uint8_t>> packets;
    if (!ReadUdpDatagrams(kPcapFolder + name, &datagrams, &error)) {
        ADD_FAILURE() << name << ": " << error;
        return packets;
    }
    for (const UdpDatagram& d : datagrams) {
        if (d.payload.size() >= 16 && (d.payload[1] & 0x7F) == 101) packets.push_back(d.payload);
    }
    EXPECT_FALSE(packets.empty()) << name;
    return packets;
}

void Replay(RtpPeer& peer, uint16_t port, const std::vector<std::vector<uint8_t>>& packets) {
    for (const auto& packet : packets) {
        peer.SendTo(port, packet);
        std::this_thread::sleep_for(milliseconds(5));
    }
}

std::vector<ReceivedPacket> OfType(const std::vector<ReceivedPacket>& packets, int32_t type) {
    std::vector<ReceivedPacket> out;
    for (const ReceivedPacket& p : packets) {
        if (p.valid && p.header.payload_type == type) out.push_back(p);
    }
    return out;
}

// The eight packets of one digit: three starts with the marker, two
// continuations, three ends of 200 ms; sequence N, N, N, N+1, N+2, N+3 x3;
// all stamped alike.
void ExpectDigitPackets(const std::vector<ReceivedPacket>& events, uint8_t code) {
    ASSERT_EQ(events.size(), 8u);
    const uint16_t n = events[0].header.sequence;
    const uint16_t sequences[8] = {0, 0, 0, 1, 2, 3, 3, 3};
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const ReceivedPacket& p = events[i];
        ASSERT_EQ(p.header.payload_length, 4);
        EXPECT_EQ(p.header.marker, i < 3);
        EXPECT_EQ(p.header.sequence, static_cast<uint16_t>(n + sequences[i]));
        EXPECT_EQ(p.header.timestamp, events[0].header.timestamp);
        const uint8_t* payload = p.Payload();
        EXPECT_EQ(payload[0], code);
        if (i < 5) {
            EXPECT_EQ(payload[1], 0x0A);
            EXPECT_EQ(payload[2], 0x00);
            EXPECT_EQ(payload[3], 0x00);
        } else {
            EXPECT_EQ(payload[1], 0x8A);
            EXPECT_EQ(payload[2], 0x06);
            EXPECT_EQ(payload[3], 0x40);
        }
    }
}

TEST(MediaDigitTest, ReplayedEventsAreReportedOnceEach) {
    MediaBench bench;
    // Payload type 101 is a telephone event whatever the call negotiated.
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU, 96);
    auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
    CSessionPoolObject* session = bench.Bridge({a.call, b.call});
    bench.Run([&] { bench.Lib().DetectDigitRFC2833(session, nullptr, true); });
    bench.Sync();  // detection is on before the first event arrives

    // In the order of their timestamps, as one caller would send them.
    const std::vector<std::pair<std::string, int32_t>> captures = {
        {"dtmf_2833_1.pcap", 1}, {"dtmf_2833_0.pcap", 0},     {"dtmf_2833_2.pcap", 2},
        {"dtmf_2833_3.pcap", 3}, {"dtmf_2833_4.pcap", 4},     {"dtmf_2833_5.pcap", 5},
        {"dtmf_2833_6.pcap", 6}, {"dtmf_2833_7.pcap", 7},     {"dtmf_2833_8.pcap", 8},
        {"dtmf_2833_9.pcap", 9}, {"dtmf_2833_star.pcap", 10}, {"dtmf_2833_pound.pcap", 11}};
    for (const auto& [name, digit] : captures)
        Replay(*a.peer, static_cast<uint16_t>(a.port), CapturedEvents(name));

    ASSERT_TRUE(WaitUntil([&] { return bench.Lib().Digits().size() >= captures.size(); }));
    std::this_thread::sleep_for(milliseconds(200));
    const auto digits = bench.Lib().Digits();
    ASSERT_EQ(digits.size(), captures.size());
    for (size_t i = 0; i < digits.size(); ++i) {
        EXPECT_EQ(digits[i].digit, captures[i].second);
        EXPECT_EQ(digits[i].call_id, 1);
        EXPECT_FALSE(digits[i].with_session);
    }
    // Reported digits are not relayed.
    EXPECT_TRUE(OfType(b.peer->Received(), 101).empty());
}

TEST(MediaDigitTest, ReplayedEventsAreRelayedOnTheOtherLegWhenNotReported) {
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    // The other leg negotiated payload type 96 for telephone events.
    auto b = bench.MakeLeg(2, kiv::kCodecPCMA, 96);
    bench.Bridge({a.call, b.call});

    Replay(*a.peer, static_cast<uint16_t>(a.port), CapturedEvents("dtmf_2833_5.pcap"));
    ASSERT_TRUE(WaitUntil([&] { return OfType(b.peer->Received(), 96).size() >= 8; }));
    std::this_thread::sleep_for(milliseconds(300));
    const auto events = OfType(b.peer->Received(), 96);
    ExpectDigitPackets(events, 5);
    // Ten milliseconds apart: one per 10 ms step. A tick the loaded machine
    // handled late is caught up at once and brings its steps closer together.
    const auto span =
        std::chrono::duration_cast<milliseconds>(events.back().at - events.front().at);
    EXPECT_GE(static_cast<double>(span.count()) + bench.MaxTickLatenessMs(), 40.0);
    EXPECT_TRUE(bench.Lib().Digits().empty());
    EXPECT_TRUE(OfType(a.peer->Received(), 101).empty());
    EXPECT_TRUE(OfType(b.peer->Received(), 101).empty());
}

// A phone on a loaded machine can lose every end packet of a key (twinkle
// did): the next key, stamped later, still reaches the other leg, and so
// does a later press of the same key, each as its own eight packets in the
// order pressed.
TEST(MediaDigitTest, KeyWhoseEndPacketsWereLostDoesNotCostTheNextOne) {
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
    bench.Bridge({a.call, b.call});

    uint16_t sequence = 100;
    // The packets of one key pressed at timestamp, 20 ms apart, with or
    // without its three end packets.
    auto key = [&](uint8_t code, uint32_t timestamp, bool with_ends) {
        std::vector<std::vector<uint8_t>> packets;
        for (int k = 1; k <= (with_ends ? 8 : 3); ++k) {
            const bool end = k > 5;
            const uint16_t duration = static_cast<uint16_t>(160 * (end ? 5 : k));
            std::vector<uint8_t> p(16);
            WriteHeaderRTP(k == 1, sequence++, timestamp, 101, 0x1234, p.data());
            p[12] = code;
            p[13] = static_cast<uint8_t>(end ? 0x8A : 0x0A);
            p[14] = static_cast<uint8_t>(duration >> 8);
            p[15] = static_cast<uint8_t>(duration & 0xFF);
            packets.push_back(p);
        }
        return packets;
    };
    const struct {
        uint8_t code;
        uint32_t timestamp;
        bool with_ends;
    } presses[] = {{1, 8000, false}, {5, 10400, false}, {5, 12800, true}, {11, 15200, true}};
    for (const auto& press : presses) {
        const auto packets = key(press.code, press.timestamp, press.with_ends);
        for (const auto& p : packets) a.peer->SendTo(static_cast<uint16_t>(a.port), p);
        // Each key goes out whole on the other leg before the next is pressed.
        const size_t sent = 8 * static_cast<size_t>(&press - presses + 1);
        ASSERT_TRUE(WaitUntil([&] { return OfType(b.peer->Received(), 101).size() >= sent; },
                              std::chrono::seconds(30)))
            << "key " << static_cast<int>(press.code);
    }
    ASSERT_TRUE(b.peer->Flush());
    const auto events = OfType(b.peer->Received(), 101);
    ASSERT_EQ(events.size(), 32u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto first = events.begin() + static_cast<std::ptrdiff_t>(8 * i);
        ExpectDigitPackets(std::vector<ReceivedPacket>(first, first + 8), presses[i].code);
    }
    EXPECT_TRUE(bench.Lib().Digits().empty());
}

// A join is taken up by the media thread at its next step, without waking it,
// and so are the sockets of a call that opens its ports after it joined. What
// waited on the call's socket when the join was asked for is dropped; what
// the peer sends as soon as the request has returned, before that step, is
// kept and carried.
TEST(MediaDigitTest, AJoinDropsWhatCameBeforeItAndKeepsWhatTheRequestsReturnLetsIn) {
    struct Case {
        const char* name;
        bool ports_after_join;
    };
    for (const Case& c :
         {Case{"ports before the join", false}, Case{"ports after the join", true}}) {
        SCOPED_TRACE(c.name);
        MediaBench bench;
        MediaBench::Leg a;
        if (c.ports_after_join) {
            a.peer = std::make_unique<RtpPeer>();
        } else {
            a = bench.MakeLeg(1, kiv::kCodecPCMU);
        }
        auto b = bench.MakeLeg(2, kiv::kCodecPCMA, 96);
        const auto send_all = [&](const std::string& capture) {
            for (const auto& packet : CapturedEvents(capture))
                a.peer->SendTo(static_cast<uint16_t>(a.port), packet);
        };
        // Queued on a's socket (a loopback send has arrived when it returns).
        if (!c.ports_after_join) send_all("dtmf_2833_5.pcap");
        bench.Run([&] {
            if (c.ports_after_join) a.call = bench.Lib().CreateCall(1);
            CSessionPoolObject* session = bench.Lib().CreateSession(1);
            ASSERT_TRUE(bench.Lib().AddCallToSession(session, a.call, 100));
            ASSERT_TRUE(bench.Lib().AddCallToSession(session, b.call, 100));
            if (!c.ports_after_join) return;
            std::string ip;
            int32_t video = -1;
            ASSERT_TRUE(bench.Lib().OpenCallPorts(a.call, false, &ip, &a.port, &video));
            CAudioCodecList codecs;
            codecs.Add(kiv::kCodecPCMU, 0);
            bench.Lib().StartAudioStream(a.call, 0, RtpPeer::LoopbackIp(), a.peer->Port(), codecs,
                                         101);
        });
        // At once, well before the media thread's next step.
        send_all("dtmf_2833_7.pcap");

        ASSERT_TRUE(WaitUntil([&] { return !OfType(b.peer->Received(), 96).empty(); }));
        ASSERT_TRUE(bench.WaitSteps(40));
        ASSERT_TRUE(b.peer->Flush());
        for (const ReceivedPacket& p : OfType(b.peer->Received(), 96)) {
            ASSERT_GE(p.header.payload_length, 4);
            EXPECT_EQ(p.Payload()[0], 7);
        }
    }
}

// A digit sent as telephone events: the eight packets, stamped with the last
// voice packet's timestamp, then 20 voice frames held back, and the next
// voice packet stamped at least 2880 after the events: where the media clock
// stands by then, as a new talk spurt (marked).
TEST(MediaDigitTest, SentDigitHoldsVoiceBackForTwentyFrames) {
    MediaBench bench;
    auto a = bench.MakeLeg(1, kiv::kCodecPCMU);
    auto b = bench.MakeLeg(2, kiv::kCodecPCMU);
    bench.Bridge({a.call, b.call});

    // The far peer talks towards a, each payload numbered.
    b.peer->StartStream(static_cast<uint16_t>(b.port), 150, std::chrono::microseconds(20000),
                        [](int i) {
                            std::vector<uint8_t> payload(160, 0x55);
                            payload[0] = static_cast<uint8_t>(i >> 8);
                            payload[1] = static_cast<uint8_t>(i);
                            return MakeRtp(0, static_cast<uint16_t>(i),
                                           static_cast<uint32_t>(160 * i), 0x1234, payload);
                        });
    // The digit goes out while the voice flows, about half-way through the stream.
    const auto voice_at_a = [&] {
        size_t n = 0;
        for (const ReceivedPacket& p : a.peer->Received()) {
            n += p.valid && p.header.payload_type == 0 && p.Payload()[2] == 0x55;
        }
        return n;
    };
    ASSERT_TRUE(WaitUntil([&] { return voice_at_a() >= 50; }));
    bool sent = false;
    bench.Run([&] { sent = bench.Lib().SendDigitDTMF(0, a.call, 7); });
    ASSERT_TRUE(sent);
    b.peer->WaitStream();
    ASSERT_TRUE(bench.WaitSteps(20));
    ASSERT_TRUE(a.peer->Flush());

    const auto packets = a.peer->Received();
    std::vector<ReceivedPacket> events;
    int last_before = -1, first_after = -1;
    uint32_t last_voice_ts = 0, next_voice_ts = 0;
    Clock::time_point last_voice_at, next_voice_at;
    bool next_marked = false;
    for (const ReceivedPacket& p : packets) {
        if (p.header.payload_type == 101) {
            events.push_back(p);
            continue;
        }
        const uint8_t* payload = p.Payload();
        if (payload[2] != 0x55) continue;  // start-up silence
        const int index = (payload[0] << 8) | payload[1];
        if (events.empty()) {
            last_before = index;
            last_voice_ts = p.header.timestamp;
            last_voice_at = p.at;
        } else if (first_after < 0) {
            ASSERT_EQ(events.size(), 8u) << "voice between the event packets";
            first_after = index;
            next_voice_ts = p.header.timestamp;
            next_voice_at = p.at;
            next_marked = p.header.marker;
        }
    }
    ExpectDigitPackets(events, 7);
    ASSERT_GE(last_before, 0);
    ASSERT_GE(first_after, 0);
    EXPECT_EQ(events[0].header.timestamp, last_voice_ts);
    EXPECT_GE(next_voice_ts - last_voice_ts, 2880u);
    EXPECT_TRUE(next_marked);
    // The step is the time that passed (8 per ms), within what the clock may
    // run ahead of the stream before it moves on (200 ms) and the loopback's
    // delivery jitter.
    const auto passed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(next_voice_at - last_voice_at)
            .count();
    EXPECT_NEAR(static_cast<double>(next_voice_ts - last_voice_ts) / 8.0,
                static_cast<double>(passed_ms), 250.0);
    // About four frames arrive while the eight events go out, then twenty more
    // are held back. Where a loaded machine stalls the media thread while the
    // events go out, one more frame arrives for each 20 ms the events took
    // beyond the 100 ms they take on a quiet one.
    const int missing = first_after - last_before - 1;
    const auto events_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(events.back().at - last_voice_at)
            .count();
    EXPECT_GE(missing, 20);
    EXPECT_LE(missing, 28 + static_cast<int>(std::max<int64_t>(0, events_ms - 100) / 20));
}

}  // namespace
}  // namespace kiv::test
