// Digits sent in band on a call: the frames that leave, and what an
// independent DTMF decoder (multimon-ng) hears in the far peer's audio once
// sox or ffmpeg has decoded it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/media/CallPoolObject.h"
#include "engine/media/ToneGeneratorDTMF.h"
#include "engine/media/codecs/CodecTables.h"
#include "engine/media/codecs/G711Codec.h"
#include "tests/engine/media/DtmfTools.h"
#include "tests/engine/media/MediaTestHarness.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

// A call alone in a session towards a peer, its start-up silence over and
// the peer's record emptied: what arrives next is what the test sent.
struct QuietLeg {
    explicit QuietLeg(MediaBench& bench, int32_t codec) : leg(bench.MakeLeg(1, codec)) {
        bench.Bridge({leg.call});
        // Start-up silence lasts 14 steps.
        EXPECT_TRUE(bench.WaitSteps(30));
        EXPECT_TRUE(leg.peer->Flush());
        leg.peer->Clear();
    }
    MediaBench::Leg leg;
};

// Voice packets of the peer's record, in timestamp order.
std::vector<ReceivedPacket> VoicePackets(const RtpPeer& peer, int32_t payload_type) {
    std::vector<ReceivedPacket> out;
    for (const ReceivedPacket& p : peer.Received()) {
        if (p.valid && p.header.payload_type == payload_type) out.push_back(p);
    }
    std::stable_sort(out.begin(), out.end(), [](const ReceivedPacket& a, const ReceivedPacket& b) {
        return static_cast<int32_t>(a.header.timestamp - b.header.timestamp) < 0;
    });
    return out;
}

bool SendDigits(MediaBench& bench, CCallPoolObject* call, const std::vector<int32_t>& digits) {
    bool all = true;
    bench.Run([&] {
        for (int32_t d : digits) all = bench.Lib().SendDigitDTMF(1, call, d) && all;
    });
    return all;
}

std::vector<uint8_t> Payloads(const std::vector<ReceivedPacket>& packets) {
    std::vector<uint8_t> out;
    for (const ReceivedPacket& p : packets) {
        out.insert(out.end(), p.Payload(), p.Payload() + p.header.payload_length);
    }
    return out;
}

struct FramingCase {
    const char* name;
    int32_t codec;
    size_t frames;
    int32_t payload_bytes;
    uint32_t timestamp_step;
};

TEST(InbandSendTest, HashLeavesAtOnceAsSixMuLawFramesOrFourILbcFrames) {
    const std::vector<FramingCase> cases = {
        {"mu-law: six frames of 320 bytes of PCM", kiv::kCodecPCMU, 6, 160, 160},
        {"iLBC: four frames of 480 bytes of PCM", kiv::kCodecILBC, 4, 50, 240},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // They leave back to back, not paced: all within one media step or
        // two. A busy machine can only spread their arrival, never gather a
        // paced sending (100 ms for six frames) into less: the least span of
        // a few sendings is the engine's own.
        int64_t least_span_ms = 1000000;
        int stamped_back_to_back = 0;
        for (int sending = 0; sending < 5 && least_span_ms >= 60; ++sending) {
            SCOPED_TRACE(sending);
            MediaBench bench;
            QuietLeg quiet(bench, c.codec);
            MediaBench::Leg& leg = quiet.leg;
            ASSERT_TRUE(SendDigits(bench, leg.call, {11}));
            ASSERT_TRUE(WaitUntil([&] { return leg.peer->Count() >= c.frames; }));
            ASSERT_TRUE(bench.WaitSteps(10));
            ASSERT_TRUE(leg.peer->Flush());
            const auto packets = VoicePackets(*leg.peer, CodecPayloadType(c.codec));
            ASSERT_EQ(leg.peer->Count(), c.frames);
            ASSERT_EQ(packets.size(), c.frames);
            // Each frame is stamped right after the one before. A media thread
            // stalled between two frames longer than the stream's resync
            // distance rightly stamps the later one where the clock stands,
            // forward and with the marker of a new talk spurt, as after any
            // pause.
            bool back_to_back = true;
            for (size_t i = 0; i < packets.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(packets[i].header.payload_length, c.payload_bytes);
                EXPECT_EQ(
                    static_cast<uint16_t>(packets[i].header.sequence - packets[0].header.sequence),
                    i);
                if (i == 0) continue;
                const uint32_t step = packets[i].header.timestamp - packets[i - 1].header.timestamp;
                if (packets[i].header.marker && step > c.timestamp_step && step < 8000 * 60) {
                    back_to_back = false;
                    continue;
                }
                EXPECT_EQ(step, c.timestamp_step);
            }
            stamped_back_to_back += back_to_back ? 1 : 0;
            const auto span = packets.back().at - packets.front().at;
            least_span_ms = std::min<int64_t>(
                least_span_ms, std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
            if (c.codec != kiv::kCodecPCMU) continue;
            const std::vector<uint8_t> payload = Payloads(packets);
            ASSERT_EQ(payload.size(), 960u);
            for (int32_t n = 0; n < 960; ++n) {
                ASSERT_EQ(payload[static_cast<size_t>(n)],
                          LinearToUlaw(CToneGeneratorDTMF::Sample(11, n)))
                    << n;
            }
        }
        EXPECT_LT(least_span_ms, 60);
        EXPECT_GE(stamped_back_to_back, 1);
    }
}

TEST(InbandSendTest, EveryDigitIsHeardOnceByMultimonOnEachCodec) {
    const std::vector<std::pair<const char*, int32_t>> codecs = {{"mu-law", kiv::kCodecPCMU},
                                                                 {"A-law", kiv::kCodecPCMA},
                                                                 {"GSM 06.10", kiv::kCodecGSM},
                                                                 {"G.729", kiv::kCodecG729}};
    const std::vector<int32_t> digits = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (const auto& [name, codec] : codecs) {
        SCOPED_TRACE(name);
        MediaBench bench;
        QuietLeg quiet(bench, codec);
        MediaBench::Leg& leg = quiet.leg;
        ASSERT_TRUE(SendDigits(bench, leg.call, digits));
        // Six 20 ms frames per digit and two of silence between digits.
        const size_t expected = digits.size() * 6 + (digits.size() - 1) * 2;
        ASSERT_TRUE(WaitUntil([&] { return leg.peer->Count() >= expected; }));
        ASSERT_TRUE(leg.peer->Flush());
        const auto packets = VoicePackets(*leg.peer, CodecPayloadType(codec));
        ASSERT_EQ(packets.size(), expected);
        TempDir dir;
        const std::vector<int16_t> heard = DecodeByTool(dir, codec, Payloads(packets));
        ASSERT_EQ(heard.size(), expected * 160);
        EXPECT_EQ(MultimonDigits(dir, heard), "0123456789*#");
    }
}

// Two digits sent one right after the other: the second tone would follow
// the first directly in the RTP stream, so 40 ms of silence go between
// them, and a repeated digit reaches the far end as two.
TEST(InbandSendTest, DigitsInQuickSuccessionArriveAsSeparateDigits) {
    MediaBench bench;
    QuietLeg quiet(bench, kiv::kCodecPCMU);
    MediaBench::Leg& leg = quiet.leg;
    ASSERT_TRUE(SendDigits(bench, leg.call, {5, 5}));
    ASSERT_TRUE(WaitUntil([&] { return leg.peer->Count() >= 14; }));
    ASSERT_TRUE(bench.WaitSteps(10));
    ASSERT_TRUE(leg.peer->Flush());
    const auto packets = VoicePackets(*leg.peer, 0);
    ASSERT_EQ(packets.size(), 14u);
    // Consecutive timestamps throughout: six tone frames, two of silence, six tone frames.
    for (size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(packets[i].header.timestamp - packets[0].header.timestamp, i * 160);
        const bool silent = std::all_of(packets[i].Payload(), packets[i].Payload() + 160,
                                        [](uint8_t b) { return b == kUlawSilence; });
        EXPECT_EQ(silent, i == 6 || i == 7);
    }
    TempDir dir;
    const std::vector<int16_t> heard = DecodeByTool(dir, kiv::kCodecPCMU, Payloads(packets));
    EXPECT_EQ(MultimonDigits(dir, heard), "55");
}

}  // namespace
}  // namespace kiv::test
