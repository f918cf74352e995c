#include <gtest/gtest.h>

#include "engine/media/AudioPacketTxRTP.h"
#include "engine/media/PacketRTP.h"
#include "engine/media/codecs/CodecTables.h"

namespace {

kiv::HeaderRTP Parse(const uint8_t* header) {
    uint8_t packet[13] = {};
    std::copy(header, header + 12, packet);
    kiv::HeaderRTP h;
    EXPECT_TRUE(ParseHeaderRTP(packet, 13, &h));
    return h;
}

TEST(AudioPacketTxRTPTest, FirstVoicePacketCarriesMarkerSequenceOneAndTimestamp160) {
    CAudioPacketTxRTP tx(0x12345678);
    uint8_t h[12];
    tx.BuildVoiceHeader(kiv::kCodecPCMU, 160, 0, h);
    kiv::HeaderRTP first = Parse(h);
    EXPECT_TRUE(first.marker);
    EXPECT_EQ(first.sequence, 1);
    EXPECT_EQ(first.timestamp, 160u);
    EXPECT_EQ(first.ssrc, 0x12345678u);
    EXPECT_EQ(first.payload_type, 0);
    tx.BuildVoiceHeader(kiv::kCodecPCMU, 160, 0, h);
    kiv::HeaderRTP second = Parse(h);
    EXPECT_FALSE(second.marker);
    EXPECT_EQ(second.sequence, 2);
    EXPECT_EQ(second.timestamp, 320u);
}

TEST(AudioPacketTxRTPTest, SsrcsOfTwoSendersDiffer) {
    // Drawn from the kernel: two equal draws in a row would be a 1 in 2^32 event.
    EXPECT_NE(CAudioPacketTxRTP().GetSSRC(), CAudioPacketTxRTP().GetSSRC());
}

TEST(AudioPacketTxRTPTest, TimestampAdvancesByTheDecodedSampleCount) {
    struct Case {
        const char* name;
        int32_t codec;
        int32_t payload_bytes;
        uint32_t advance;
    };
    const Case cases[] = {
        {"G.711 20 ms", kiv::kCodecPCMU, 160, 160},
        {"G.711 of 100 bytes", kiv::kCodecPCMA, 100, 100},
        {"G.711 of 1 byte", kiv::kCodecPCMU, 1, 1},
        {"GSM 20 ms", kiv::kCodecGSM, 33, 160},
        {"GSM 40 ms", kiv::kCodecGSM, 66, 320},
        {"iLBC 30 ms", kiv::kCodecILBC, 50, 240},
        {"iLBC 20 ms", kiv::kCodecILBC, 38, 160},
        {"iLBC 2 x 20 ms", kiv::kCodecILBC, 76, 320},
        {"G.729 10 ms", kiv::kCodecG729, 10, 80},
        {"G.729 20 ms", kiv::kCodecG729, 20, 160},
        {"G.729 with a trailing SID", kiv::kCodecG729, 22, 176},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioPacketTxRTP tx(1);
        uint8_t h[12];
        tx.BuildVoiceHeader(c.codec, c.payload_bytes, 0, h);
        EXPECT_EQ(tx.GetNextTimestamp() - Parse(h).timestamp, c.advance);
    }
}

TEST(AudioPacketTxRTPTest, PayloadDurationTruncatesToWholeMilliseconds) {
    EXPECT_EQ(CAudioPacketTxRTP::PayloadMs(1, 125, 100), 12);
    EXPECT_EQ(CAudioPacketTxRTP::PayloadMs(33, 20000, 33), 20);
    EXPECT_EQ(CAudioPacketTxRTP::PayloadMs(50, 30000, 38), 22);
    EXPECT_EQ(CAudioPacketTxRTP::PayloadMs(10, 10000, 20), 20);
    EXPECT_EQ(CAudioPacketTxRTP::PayloadMs(-1, -1, 20), 0);
}

TEST(AudioPacketTxRTPTest, SequenceAndTimestampWrap) {
    CAudioPacketTxRTP tx(1);
    tx.SetSequence(65535);
    tx.SetNextTimestamp(0xFFFFFF60u);
    uint8_t h[12];
    tx.BuildVoiceHeader(kiv::kCodecPCMU, 160, 0, h);
    EXPECT_EQ(Parse(h).sequence, 65535);
    tx.BuildVoiceHeader(kiv::kCodecPCMU, 160, 0, h);
    EXPECT_EQ(Parse(h).sequence, 0);
    EXPECT_EQ(Parse(h).timestamp, 0u);
    tx.BuildVoiceHeader(kiv::kCodecPCMU, 160, 0, h);
    EXPECT_EQ(Parse(h).sequence, 1);
    EXPECT_EQ(Parse(h).timestamp, 160u);
}

uint32_t g_clock_ms = 0;
uint32_t TestClock() {
    return g_clock_ms;
}

// The stream keeps one SSRC and runs its sequence on by one; its timestamps
// run on by each payload while packets follow each other (also when a burst
// runs ahead of the clock), and after a pause they catch up with the clock
// and the packet is marked as the start of a talk spurt.
TEST(AudioPacketTxRTPTest, AfterAPauseTheTimestampFollowsTheClockWithTheMarker) {
    struct Step {
        uint32_t at_ms;
        uint32_t timestamp;
        bool marker;
    };
    const Step steps[] = {
        {1000, 160, true},   {1020, 320, false},  {1040, 480, false},  {1060, 640, false},
        {1070, 800, false},  {1070, 960, false},  {1070, 1120, false}, {1500, 4160, true},
        {1520, 4320, false}, {1700, 4480, false}, {1720, 4640, false}, {1900, 7360, true},
        {1920, 7520, false},
    };
    g_clock_ms = 1000;
    CAudioPacketTxRTP tx(0xABCDEF01u);
    tx.SetClock(&TestClock);
    uint16_t sequence = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at_ms);
        g_clock_ms = step.at_ms;
        uint8_t h[12];
        tx.BuildVoiceHeader(kiv::kCodecPCMU, 160, 0, h);
        const kiv::HeaderRTP header = Parse(h);
        EXPECT_EQ(header.timestamp, step.timestamp);
        EXPECT_EQ(header.marker, step.marker);
        EXPECT_EQ(header.sequence, sequence++);
        EXPECT_EQ(header.ssrc, 0xABCDEF01u);
    }
    // The clock's wrap is a step like any other.
    CAudioPacketTxRTP wrapping(7);
    wrapping.SetClock(&TestClock);
    g_clock_ms = 0xFFFFFFF0u;
    uint8_t h[12];
    wrapping.BuildVoiceHeader(kiv::kCodecPCMU, 160, 0, h);
    g_clock_ms = 0xFFFFFFF0u + 300;  // 300 ms later, past the wrap
    wrapping.BuildVoiceHeader(kiv::kCodecPCMU, 160, 0, h);
    EXPECT_TRUE(Parse(h).marker);
    EXPECT_EQ(Parse(h).timestamp, 160u + 2400u);
}

}  // namespace
