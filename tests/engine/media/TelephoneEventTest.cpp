#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/media/AudioPacketTxRTP.h"
#include "engine/media/PacketRTP.h"
#include "engine/media/QueueRFC2833.h"
#include "engine/media/SerialNumber.h"
#include "engine/media/codecs/CodecTables.h"
#include "tests/support/PcapReader.h"

namespace {

struct Sent {
    kiv::HeaderRTP header;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> packet;
};

// Sends every queued event packet, one per 10 ms step, as a call does.
std::vector<Sent> Drain(CQueueRFC2833& queue, CAudioPacketTxRTP& tx) {
    std::vector<Sent> out;
    CEventRFC2833 e;
    while (queue.PopPacket(&e)) {
        uint8_t packet[16];
        int32_t length = 0;
        tx.BuildEventPacket(e.marker, e.starts_event, e.end_of_event, e.advance_sequence, e.payload,
                            e.payload_type, packet, &length);
        EXPECT_EQ(length, 16);
        Sent s;
        EXPECT_TRUE(ParseHeaderRTP(packet, length, &s.header));
        s.payload.assign(packet + 12, packet + 16);
        s.packet.assign(packet, packet + length);
        out.push_back(s);
    }
    return out;
}

TEST(TelephoneEventTest, DigitIsSentAsTheEightPacketSequence) {
    CAudioPacketTxRTP tx(7);
    tx.SetSequence(1000);
    uint8_t voice[12];
    tx.BuildVoiceHeader(kiv::kCodecPCMU, 160, 0, voice);  // stamped 160, sequence 1000
    CQueueRFC2833 queue;
    ASSERT_TRUE(queue.QueueDigit(5, 101));
    EXPECT_EQ(queue.GetCount(), 8);
    const auto sent = Drain(queue, tx);
    ASSERT_EQ(sent.size(), 8u);

    struct Expected {
        uint16_t sequence;
        bool marker;
        std::vector<uint8_t> payload;
    };
    const std::vector<uint8_t> start = {5, 0x0A, 0x00, 0x00};
    const std::vector<uint8_t> end = {5, 0x8A, 0x06, 0x40};
    const Expected expected[] = {
        {1001, true, start},  {1001, true, start}, {1001, true, start}, {1002, false, start},
        {1003, false, start}, {1004, false, end},  {1004, false, end},  {1004, false, end},
    };
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].header.sequence, expected[i].sequence);
        EXPECT_EQ(sent[i].header.marker, expected[i].marker);
        EXPECT_EQ(sent[i].header.payload_type, 101);
        EXPECT_EQ(sent[i].header.timestamp, 160u);  // the last voice packet's
        EXPECT_EQ(sent[i].header.ssrc, 7u);
        EXPECT_EQ(sent[i].payload, expected[i].payload);
    }
    EXPECT_EQ(tx.GetSequence(), 1005);
    // The next voice packet comes 360 ms after the last voice timestamp, as
    // the start of a new talk spurt.
    tx.BuildVoiceHeader(kiv::kCodecPCMU, 160, 0, voice);
    kiv::HeaderRTP h;
    uint8_t packet[13] = {};
    std::copy(voice, voice + 12, packet);
    ASSERT_TRUE(ParseHeaderRTP(packet, 13, &h));
    EXPECT_EQ(h.timestamp, 160u + 2880u);
    EXPECT_EQ(h.sequence, 1005);
    EXPECT_TRUE(h.marker);
}

TEST(TelephoneEventTest, TwoQueuedDigitsFollowEachOther120MsApart) {
    CAudioPacketTxRTP tx(7);
    CQueueRFC2833 queue;
    ASSERT_TRUE(queue.QueueDigit(1, 96));
    ASSERT_TRUE(queue.QueueDigit(11, 96));
    const auto sent = Drain(queue, tx);
    ASSERT_EQ(sent.size(), 16u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(sent[i].header.timestamp, 160u);
        EXPECT_EQ(sent[i].payload[0], 1);
        EXPECT_EQ(sent[8 + i].header.timestamp, 160u + 960u);
        EXPECT_EQ(sent[8 + i].payload[0], 11);
        EXPECT_EQ(sent[i].header.payload_type, 96);
    }
    EXPECT_EQ(sent[8].header.sequence, sent[7].header.sequence + 1);
    EXPECT_TRUE(sent[8].header.marker);
}

TEST(TelephoneEventTest, QueueRefusesBadCodesAndOverflowAndEmptiesOnRemoveAll) {
    CQueueRFC2833 queue;
    EXPECT_FALSE(queue.QueueDigit(17, 101));
    EXPECT_FALSE(queue.QueueDigit(-1, 101));
    EXPECT_TRUE(queue.QueueDigit(16, 101));  // flash
    for (int i = 1; i < CQueueRFC2833::kMaxDigits; ++i) ASSERT_TRUE(queue.QueueDigit(i % 10, 101));
    EXPECT_FALSE(queue.QueueDigit(3, 101));
    EXPECT_EQ(queue.GetCount(), CQueueRFC2833::kMaxDigits * 8);
    CEventRFC2833 e;
    ASSERT_TRUE(queue.PopPacket(&e));
    EXPECT_EQ(e.payload[0], 16);
    queue.RemoveAll();
    EXPECT_FALSE(queue.HasPackets());
    EXPECT_FALSE(queue.PopPacket(&e));
}

std::vector<uint8_t> EventPacket(uint8_t code, bool end, uint32_t timestamp, uint16_t seq = 1,
                                 int payload_bytes = 4) {
    std::vector<uint8_t> p(12 + static_cast<size_t>(payload_bytes));
    WriteHeaderRTP(false, seq, timestamp, 101, 1, p.data());
    const uint8_t payload[4] = {code, static_cast<uint8_t>(end ? 0x8A : 0x0A), 0, 0};
    std::copy(payload, payload + std::min(payload_bytes, 4), p.begin() + 12);
    return p;
}

// An event packet whose payload carries a duration.
std::vector<uint8_t> EventLasting(uint8_t code, bool end, uint32_t timestamp, uint16_t duration) {
    std::vector<uint8_t> p = EventPacket(code, end, timestamp);
    p[14] = static_cast<uint8_t>(duration >> 8);
    p[15] = static_cast<uint8_t>(duration & 0xFF);
    return p;
}

std::vector<int32_t> Receive(kiv::TelephoneEventReceiver& rx,
                             const std::vector<std::vector<uint8_t>>& packets) {
    std::vector<int32_t> digits;
    for (const auto& p : packets) {
        const int32_t d = rx.OnPacket(p.data(), static_cast<int32_t>(p.size()));
        if (d != kiv::TelephoneEventReceiver::kNoDigit) digits.push_back(d);
    }
    return digits;
}

TEST(TelephoneEventTest, ReceiverReportsEachEventOnce) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> packets;
        std::vector<int32_t> digits;
    };
    const Case cases[] = {
        {"start packets then ends",
         {EventPacket(5, false, 800), EventPacket(5, false, 800), EventPacket(5, false, 800),
          EventPacket(5, true, 800), EventPacket(5, true, 800)},
         {5}},
        {"second event with a later timestamp",
         {EventPacket(5, false, 800), EventPacket(5, true, 800), EventPacket(7, false, 1800),
          EventPacket(7, true, 1800)},
         {5, 7}},
        {"stale event before the last end",
         {EventPacket(5, false, 800), EventPacket(5, true, 800), EventPacket(6, false, 700)},
         {5}},
        {"start packet of the ended event arriving after its end",
         {EventPacket(5, false, 800), EventPacket(5, false, 800), EventPacket(5, true, 800),
          EventPacket(5, false, 800), EventPacket(5, true, 800), EventPacket(8, false, 1800)},
         {5, 8}},
        {"code above 16 never reported",
         {EventPacket(17, false, 800), EventPacket(17, true, 800), EventPacket(3, false, 900)},
         {3}},
        {"flash is reported", {EventPacket(16, false, 100)}, {16}},
        {"end only", {EventPacket(4, true, 100), EventPacket(4, true, 100)}, {}},
        {"short payload ignored",
         {EventPacket(5, false, 800, 1, 1), EventPacket(6, false, 900)},
         {6}},
        {"first event stamped in the upper half of the clock",
         {EventPacket(9, false, 0x90000000u), EventPacket(9, true, 0x90000000u)},
         {9}},
        {"next event after every end packet of the one before was lost",
         {EventLasting(1, false, 800, 160), EventLasting(1, false, 800, 320),
          EventLasting(5, false, 2400, 160), EventLasting(5, true, 2400, 800),
          EventLasting(11, false, 4000, 160)},
         {1, 5, 11}},
        {"same key again after every end packet of the first was lost",
         {EventLasting(5, false, 800, 160), EventLasting(5, false, 800, 320),
          EventLasting(5, false, 2400, 160), EventLasting(5, true, 2400, 800)},
         {5, 5}},
        {"late end packets of the event before the one begun",
         {EventLasting(1, false, 800, 160), EventLasting(5, false, 2400, 160),
          EventLasting(1, true, 800, 800), EventLasting(1, false, 800, 480),
          EventLasting(5, false, 2400, 320), EventLasting(5, true, 2400, 800)},
         {1, 5}},
        {"a long event's next segments are the same key",
         {EventLasting(5, false, 1000, 40000), EventLasting(5, false, 1000, 0xFFFF),
          EventLasting(5, false, 1000 + 0xFFFF, 160), EventLasting(5, false, 1000 + 0xFFFF, 0xFFFF),
          EventLasting(5, false, 1000 + 2 * 0xFFFF, 160),
          EventLasting(5, true, 1000 + 2 * 0xFFFF, 800)},
         {5}},
        {"a sender stamping each packet of one event anew",
         {EventLasting(7, false, 100, 160), EventLasting(7, false, 260, 320),
          EventLasting(7, false, 420, 480), EventLasting(7, true, 580, 640),
          EventLasting(7, true, 580, 640)},
         {7}},
        {"across the timestamp wrap",
         {EventPacket(1, false, 0xFFFFFF00u), EventPacket(1, true, 0xFFFFFF00u),
          EventPacket(2, false, 0x00000100u), EventPacket(2, true, 0x00000100u)},
         {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kiv::TelephoneEventReceiver rx;
        EXPECT_EQ(Receive(rx, c.packets), c.digits);
    }
}

TEST(TelephoneEventTest, ResetRearmsTheReceiver) {
    kiv::TelephoneEventReceiver rx;
    EXPECT_EQ(Receive(rx, {EventPacket(5, false, 5000), EventPacket(5, true, 5000)}),
              std::vector<int32_t>{5});
    EXPECT_EQ(Receive(rx, {EventPacket(6, false, 100)}), std::vector<int32_t>{});
    rx.Reset();
    EXPECT_TRUE(rx.IsArmed());
    EXPECT_EQ(Receive(rx, {EventPacket(6, false, 100)}), std::vector<int32_t>{6});
}

TEST(TelephoneEventTest, OwnDigitsAreRecognisedOnceEach) {
    CAudioPacketTxRTP tx(3);
    CQueueRFC2833 queue;
    const std::vector<int32_t> digits = {1, 1, 0, 11, 10, 16, 9};
    for (int32_t d : digits) ASSERT_TRUE(queue.QueueDigit(d, 101));
    std::vector<std::vector<uint8_t>> packets;
    for (const Sent& s : Drain(queue, tx)) packets.push_back(s.packet);
    kiv::TelephoneEventReceiver rx;
    EXPECT_EQ(Receive(rx, packets), digits);
}

uint32_t g_clock_ms = 0;
uint32_t TestClock() {
    return g_clock_ms;
}

// A voice packet's header (a packet of it with a payload byte, as the parser wants).
kiv::HeaderRTP Parse(const uint8_t header[12]) {
    uint8_t packet[13] = {};
    std::copy(header, header + 12, packet);
    kiv::HeaderRTP parsed;
    EXPECT_TRUE(ParseHeaderRTP(packet, 13, &parsed));
    return parsed;
}

// A media thread that stalls longer than the resync bound between an
// event's packets (a loaded machine) sends each event under one stamp: a
// late repeat of its first packet, or a backlog of relayed voice sent after
// it, is no new key press. An event that starts after a pause still moves to
// the clock, and the voice stream never moves back.
TEST(TelephoneEventTest, AStalledSenderKeepsEachEventsStamp) {
    for (const bool voice_between : {false, true}) {
        SCOPED_TRACE(voice_between ? "voice between" : "events alone");
        g_clock_ms = 5000;
        CAudioPacketTxRTP tx(9);
        tx.SetClock(&TestClock);
        uint8_t voice[12];
        tx.BuildVoiceHeader(kiv::kCodecPCMU, 160, 0, voice);  // stamped 160 at 5000 ms
        uint32_t last_voice = 160;
        CQueueRFC2833 queue;
        const std::vector<int32_t> digits = {10, 10, 2};
        for (int32_t d : digits) ASSERT_TRUE(queue.QueueDigit(d, 101));
        std::vector<Sent> sent;
        CEventRFC2833 e;
        while (queue.PopPacket(&e)) {
            g_clock_ms += 300;  // every packet comes 300 ms after the one before
            uint8_t packet[16];
            int32_t length = 0;
            tx.BuildEventPacket(e.marker, e.starts_event, e.end_of_event, e.advance_sequence,
                                e.payload, e.payload_type, packet, &length);
            Sent s;
            ASSERT_TRUE(ParseHeaderRTP(packet, length, &s.header));
            s.packet.assign(packet, packet + length);
            sent.push_back(s);
            if (!voice_between || sent.size() % 8 != 3) continue;
            // After the third start packet the thread relays 25 frames that
            // waited for it.
            for (int frame = 0; frame < 25; ++frame) {
                tx.BuildVoiceHeader(kiv::kCodecPCMU, 160, 0, voice);
                const uint32_t stamp = Parse(voice).timestamp;
                EXPECT_TRUE(kiv::TimestampAfter(stamp, last_voice)) << stamp;
                last_voice = stamp;
            }
        }
        ASSERT_EQ(sent.size(), 24u);
        for (size_t digit = 0; digit < 3; ++digit) {
            SCOPED_TRACE(digit);
            const uint32_t first = sent[digit * 8].header.timestamp;
            if (!voice_between) {
                // The first packet of each event starts it where the clock stands.
                EXPECT_EQ(first, 160u + 8u * (300u * static_cast<uint32_t>(digit * 8 + 1)));
            }
            for (size_t i = 1; i < 8; ++i) {
                EXPECT_EQ(sent[digit * 8 + i].header.timestamp, first) << i;
            }
        }
        // Voice after the last event goes on from where the stream stands.
        tx.BuildVoiceHeader(kiv::kCodecPCMU, 160, 0, voice);
        EXPECT_TRUE(kiv::TimestampAfter(Parse(voice).timestamp, last_voice));
        EXPECT_TRUE(Parse(voice).marker);
        std::vector<std::vector<uint8_t>> packets;
        for (const Sent& s : sent) packets.push_back(s.packet);
        kiv::TelephoneEventReceiver rx;
        EXPECT_EQ(Receive(rx, packets), digits);
    }
}

// The event code a capture file of SIPp's carries, from its name.
int32_t DigitOfCapture(const std::string& stem) {
    const std::string tail = stem.substr(std::string("dtmf_2833_").size());
    if (tail == "pound") return 11;
    if (tail == "star") return 10;
    return std::stoi(tail);
}

TEST(TelephoneEventTest, EverySippDtmfCaptureParsesToItsDigitOnce) {
    const std::filesystem::path dir = "/usr/share/sip-tester";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "sip-tester is not installed";
    std::vector<std::filesystem::path> captures;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("dtmf_2833_", 0) == 0 && entry.path().extension() == ".pcap") {
            captures.push_back(entry.path());
        }
    }
    std::sort(captures.begin(), captures.end());
    ASSERT_EQ(captures.size(), 12u);
    for (const auto& path : captures) {
        SCOPED_TRACE(path.string());
        std::vector<kiv::test::UdpDatagram> datagrams;
        std::string error;
        ASSERT_TRUE(kiv::test::ReadUdpDatagrams(path.string(), &datagrams, &error)) << error;
        ASSERT_FALSE(datagrams.empty());
        kiv::TelephoneEventReceiver rx;
        std::vector<int32_t> reported;
        for (const auto& d : datagrams) {
            const auto size = static_cast<int32_t>(d.payload.size());
            // Payload type 101 goes to the telephone-event receiver.
            if (GetPayloadTypeRTP(d.payload.data(), size) != kiv::kPayloadTypeTelephoneEvent) {
                continue;
            }
            const int32_t digit = rx.OnPacket(d.payload.data(), size);
            if (digit != kiv::TelephoneEventReceiver::kNoDigit) reported.push_back(digit);
        }
        EXPECT_EQ(reported, std::vector<int32_t>{DigitOfCapture(path.stem().string())});
    }
}

}  // namespace
