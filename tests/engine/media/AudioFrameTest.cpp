#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/media/AudioFrame.h"
#include "engine/media/AudioPacketTxRTP.h"
#include "engine/media/codecs/AudioCodecPool.h"
#include "engine/media/codecs/CodecSilence.h"
#include "engine/media/codecs/G711Codec.h"

namespace {

std::vector<uint8_t> RtpPacket(int32_t payload_type, const std::vector<uint8_t>& payload,
                               uint16_t seq = 40, uint32_t ts = 8000) {
    std::vector<uint8_t> p(12);
    WriteHeaderRTP(false, seq, ts, payload_type, 0xABCDEF01, p.data());
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

std::vector<uint8_t> Ramp(int32_t bytes) {
    std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
    for (int32_t i = 0; i < bytes / 2; ++i) {
        const auto s = static_cast<int16_t>((i * 397) % 20000 - 10000);
        std::memcpy(&pcm[static_cast<size_t>(2 * i)], &s, 2);
    }
    return pcm;
}

// Frames are large: keep them off the test's stack frame.
template <class T, class... A>
std::unique_ptr<T> Make(A&&... args) {
    return std::make_unique<T>(std::forward<A>(args)...);
}

TEST(AudioFrameTest, ReceivedFrameMapsItsPayloadTypeAndDecodes) {
    CAudioCodecPool pool;
    auto rx = Make<CAudioFrameRx>(&pool);
    const std::vector<uint8_t> payload = {0xFF, 0x00, 0x80, 0x7F};
    const auto packet = RtpPacket(0, payload);
    ASSERT_TRUE(rx->SetPacket(packet.data(), static_cast<int32_t>(packet.size())));
    EXPECT_EQ(rx->GetCodec(), 3);
    EXPECT_EQ(rx->GetSequence(), 40);
    EXPECT_EQ(rx->GetTimestamp(), 8000u);
    int32_t length = 0;
    const auto* pcm = reinterpret_cast<const int16_t*>(rx->GetPcm(&length));
    ASSERT_NE(pcm, nullptr);
    ASSERT_EQ(length, 8);
    EXPECT_EQ(pcm[0], 0);
    EXPECT_EQ(pcm[1], -32124);
    EXPECT_EQ(pcm[2], 32124);
    EXPECT_EQ(pcm[3], 0);

    std::vector<uint8_t> out(8);
    EXPECT_FALSE(rx->GetPcm(out.data(), 7, &length));
    EXPECT_TRUE(rx->GetPcm(out.data(), 8, &length));
    rx->SetSilent();
    EXPECT_TRUE(rx->GetPcm(out.data(), 8, &length));
    EXPECT_EQ(out, std::vector<uint8_t>(8, 0));
}

TEST(AudioFrameTest, UnknownPayloadTypeOrBadPacketIsNoAudioFrame) {
    CAudioCodecPool pool;
    auto rx = Make<CAudioFrameRx>(&pool);
    const auto event = RtpPacket(101, {1, 2, 3, 4});
    EXPECT_FALSE(rx->SetPacket(event.data(), static_cast<int32_t>(event.size())));
    EXPECT_EQ(rx->GetCodec(), -1);
    const auto gsm = RtpPacket(3, std::vector<uint8_t>(40, 0xD0));
    EXPECT_TRUE(rx->SetPacket(gsm.data(), static_cast<int32_t>(gsm.size())));
    int32_t length = 0;
    EXPECT_EQ(rx->GetPcm(&length), nullptr);  // 40 bytes: no whole GSM frame
    std::vector<uint8_t> junk(11, 0x80);
    EXPECT_FALSE(rx->SetPacket(junk.data(), 11));
    EXPECT_FALSE(rx->SetPacket(junk.data(), CAudioFrameRTP::kMaxPacket + 1));
}

TEST(AudioFrameTest, FrameGivenAnotherPacketDecodesThatPacket) {
    CAudioCodecPool pool;
    auto rx = Make<CAudioFrameRx>(&pool);
    const auto first = RtpPacket(0, {0xFF, 0xFF});
    ASSERT_TRUE(rx->SetPacket(first.data(), static_cast<int32_t>(first.size())));
    int32_t length = 0;
    ASSERT_NE(rx->GetPcm(&length), nullptr);
    EXPECT_EQ(length, 4);

    const auto second = RtpPacket(0, {0x00, 0x00, 0x00});
    ASSERT_TRUE(rx->SetPacket(second.data(), static_cast<int32_t>(second.size())));
    const auto* pcm = reinterpret_cast<const int16_t*>(rx->GetPcm(&length));
    ASSERT_NE(pcm, nullptr);
    ASSERT_EQ(length, 6);
    EXPECT_EQ(pcm[0], -32124);
    EXPECT_EQ(pcm[2], -32124);

    // A packet that does not parse keeps the codec number but has no payload
    // to decode or pass on.
    std::vector<uint8_t> broken = RtpPacket(0, std::vector<uint8_t>(8, 0x11));
    broken[0] = 0x40;  // version 1
    EXPECT_FALSE(rx->SetPacket(broken.data(), static_cast<int32_t>(broken.size())));
    EXPECT_EQ(rx->GetCodec(), kiv::kCodecPCMU);
    EXPECT_EQ(rx->GetPayloadLength(), 0);
    EXPECT_EQ(rx->GetPcm(&length), nullptr);
    EXPECT_EQ(length, 0);

    CAudioPacketTxRTP sender(1);
    auto tx = Make<CAudioFrameTx>(&pool, kiv::kCodecPCMU, 0, nullptr, 0);
    ASSERT_TRUE(tx->SetPassThrough(second.data(), static_cast<int32_t>(second.size())));
    EXPECT_FALSE(tx->SetPassThrough(broken.data(), static_cast<int32_t>(broken.size())));
    std::vector<uint8_t> packet(100);
    EXPECT_FALSE(tx->BuildPacket(&sender, packet.data(), 100, &length));
    EXPECT_EQ(length, 0);
}

TEST(AudioFrameTest, SilentFrameNeverDecodes) {
    CAudioCodecPool pool;
    auto rx = Make<CAudioFrameRx>(&pool);
    const auto packet = RtpPacket(18, std::vector<uint8_t>(20, 0x5A));
    ASSERT_TRUE(rx->SetPacket(packet.data(), static_cast<int32_t>(packet.size())));
    rx->SetSilent();
    std::vector<uint8_t> out(320, 1);
    int32_t length = 0;
    ASSERT_TRUE(rx->GetPcm(out.data(), 320, &length));
    EXPECT_EQ(length, 320);
    EXPECT_EQ(out, std::vector<uint8_t>(320, 0));
}

TEST(AudioFrameTest, EncodedFrameLeavesWithTheTransmitCodec) {
    CAudioCodecPool pool;
    CAudioPacketTxRTP sender(99);
    const auto pcm = Ramp(320);
    auto tx = Make<CAudioFrameTx>(&pool, kiv::kCodecPCMA, 8, pcm.data(), 320);
    std::vector<uint8_t> packet(400);
    int32_t length = 0;
    ASSERT_TRUE(tx->BuildPacket(&sender, packet.data(), 400, &length));
    ASSERT_EQ(length, 172);
    kiv::HeaderRTP h;
    ASSERT_TRUE(ParseHeaderRTP(packet.data(), length, &h));
    EXPECT_EQ(h.payload_type, 8);
    EXPECT_EQ(h.ssrc, 99u);
    EXPECT_TRUE(h.marker);
    int16_t first;
    std::memcpy(&first, pcm.data(), 2);
    EXPECT_EQ(packet[12], kiv::LinearToAlaw(first));
    EXPECT_EQ(sender.GetNextTimestamp(), 160u + 160u);
    // Too small an output, no whole frame, or no transmit codec: no packet.
    EXPECT_FALSE(tx->BuildPacket(&sender, packet.data(), 171, &length));
    auto odd = Make<CAudioFrameTx>(&pool, kiv::kCodecPCMU, 0, pcm.data(), 300);
    EXPECT_FALSE(odd->BuildPacket(&sender, packet.data(), 400, &length));
    auto none = Make<CAudioFrameTx>(&pool, -1, -1, pcm.data(), 320);
    EXPECT_FALSE(none->BuildPacket(&sender, packet.data(), 400, &length));
    EXPECT_EQ(length, 0);
}

TEST(AudioFrameTest, SilencedFramesCarryTheCodecsSilenceNotZeroBytes) {
    struct Case {
        const char* name;
        int32_t codec;
        int32_t payload_type;
        int32_t pcm_bytes;
        int32_t payload_bytes;
    };
    const Case cases[] = {
        {"PCMU", kiv::kCodecPCMU, 0, 320, 160},
        {"PCMA", kiv::kCodecPCMA, 8, 640, 320},
        {"GSM", kiv::kCodecGSM, 3, 320, 33},
        {"G.729", kiv::kCodecG729, 18, 320, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioCodecPool pool;
        CAudioPacketTxRTP sender(1);
        const auto pcm = Ramp(c.pcm_bytes);
        auto tx = Make<CAudioFrameTx>(&pool, c.codec, c.payload_type, pcm.data(), c.pcm_bytes);
        tx->SetSilent();
        std::vector<uint8_t> packet(2000);
        int32_t length = 0;
        ASSERT_TRUE(tx->BuildPacket(&sender, packet.data(), 2000, &length));
        ASSERT_EQ(length, 12 + c.payload_bytes);
        const std::vector<uint8_t> payload(packet.begin() + 12, packet.begin() + length);
        std::vector<uint8_t> silence(static_cast<size_t>(c.payload_bytes));
        ASSERT_TRUE(kiv::FillCodecSilence(c.codec, silence.data(), c.payload_bytes));
        EXPECT_EQ(payload, silence);
        EXPECT_NE(payload, std::vector<uint8_t>(static_cast<size_t>(c.payload_bytes), 0));
    }
}

TEST(AudioFrameTest, PassThroughKeepsPayloadAndTypeWithOwnSequenceAndTimestamp) {
    CAudioCodecPool pool;
    CAudioPacketTxRTP sender(0x55555555);
    sender.SetSequence(700);
    std::vector<uint8_t> payload(100);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 3);
    const auto received = RtpPacket(8, payload, 9, 123456);
    auto tx = Make<CAudioFrameTx>(&pool, kiv::kCodecPCMU, 0, nullptr, 0);
    ASSERT_TRUE(tx->SetPassThrough(received.data(), static_cast<int32_t>(received.size())));
    std::vector<uint8_t> packet(200);
    int32_t length = 0;
    ASSERT_TRUE(tx->BuildPacket(&sender, packet.data(), 200, &length));
    kiv::HeaderRTP h;
    ASSERT_TRUE(ParseHeaderRTP(packet.data(), length, &h));
    EXPECT_EQ(h.payload_type, 8);
    EXPECT_EQ(h.sequence, 700);
    EXPECT_EQ(h.timestamp, 160u);
    EXPECT_EQ(h.ssrc, 0x55555555u);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 12, packet.begin() + length), payload);
    // 100 bytes of G.711 are 100 samples.
    EXPECT_EQ(sender.GetNextTimestamp(), 260u);

    tx->SetSilent();
    ASSERT_TRUE(tx->BuildPacket(&sender, packet.data(), 200, &length));
    ASSERT_TRUE(ParseHeaderRTP(packet.data(), length, &h));
    EXPECT_EQ(h.payload_type, 8);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 12, packet.begin() + length),
              std::vector<uint8_t>(100, kiv::kAlawSilence));
}

TEST(AudioFrameTest, SilencedG729PassThroughIsNoErasure) {
    CAudioCodecPool pool;
    CAudioPacketTxRTP sender(1);
    const auto received = RtpPacket(18, std::vector<uint8_t>(20, 0x33));
    auto tx = Make<CAudioFrameTx>(&pool, kiv::kCodecG729, 18, nullptr, 0);
    ASSERT_TRUE(tx->SetPassThrough(received.data(), static_cast<int32_t>(received.size())));
    tx->SetSilent();
    std::vector<uint8_t> packet(100);
    int32_t length = 0;
    ASSERT_TRUE(tx->BuildPacket(&sender, packet.data(), 100, &length));
    ASSERT_EQ(length, 32);
    for (int frame = 0; frame < 2; ++frame) {
        const auto begin = packet.begin() + 12 + 10 * frame;
        EXPECT_NE(std::vector<uint8_t>(begin, begin + 10), std::vector<uint8_t>(10, 0));
    }
}

TEST(AudioFrameTest, EncodingHappensOncePerFrame) {
    CAudioCodecPool pool;
    CAudioPacketTxRTP sender(1);
    const auto pcm = Ramp(320);
    auto tx = Make<CAudioFrameTx>(&pool, kiv::kCodecGSM, 3, pcm.data(), 320);
    std::vector<uint8_t> a(100);
    std::vector<uint8_t> b(100);
    int32_t length = 0;
    ASSERT_TRUE(tx->BuildPacket(&sender, a.data(), 100, &length));
    ASSERT_TRUE(tx->BuildPacket(&sender, b.data(), 100, &length));
    // The stateful GSM encoder ran once: both packets carry the same payload.
    EXPECT_TRUE(std::equal(a.begin() + 12, a.begin() + 45, b.begin() + 12));
    // New PCM drops the encoded payload.
    const auto other = Ramp(320);
    ASSERT_TRUE(tx->SetPcm(other.data(), 320));
    int32_t pcm_length = 0;
    EXPECT_NE(tx->GetPcm(&pcm_length), nullptr);
    EXPECT_EQ(pcm_length, 320);
    EXPECT_FALSE(tx->SetPcm(other.data(), CAudioFrameRTP::kMaxPcm + 2));
    EXPECT_FALSE(tx->Encode());
}

}  // namespace
