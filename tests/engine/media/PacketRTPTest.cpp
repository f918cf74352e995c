#include <gtest/gtest.h>

#include <vector>

#include "engine/media/PacketRTP.h"
#include "engine/media/SerialNumber.h"

namespace {

// Builds a received packet: header flags, CSRCs, an extension of ext_words
// words, a payload of payload_bytes and padding_bytes of padding (the last
// of which holds the padding count, or padding_count when given).
std::vector<uint8_t> MakePacket(int csrcs, int ext_words, bool extension, int payload_bytes,
                                int padding_bytes, int padding_count = -1) {
    std::vector<uint8_t> p(12);
    WriteHeaderRTP(true, 0xBEEF, 0x01020304, 18, 0xCAFEBABE, p.data());
    p[0] = static_cast<uint8_t>(0x80 | (padding_bytes > 0 ? 0x20 : 0) | (extension ? 0x10 : 0) |
                                csrcs);
    for (int i = 0; i < csrcs * 4; ++i) p.push_back(0xCC);
    if (extension) {
        p.insert(p.end(), {0xBE, 0xDE, static_cast<uint8_t>(ext_words >> 8),
                           static_cast<uint8_t>(ext_words)});
        for (int i = 0; i < ext_words * 4; ++i) p.push_back(0xEE);
    }
    for (int i = 0; i < payload_bytes; ++i) p.push_back(static_cast<uint8_t>(i));
    for (int i = 0; i < padding_bytes; ++i) p.push_back(0);
    if (padding_bytes > 0) {
        p.back() = static_cast<uint8_t>(padding_count >= 0 ? padding_count : padding_bytes);
    }
    return p;
}

TEST(PacketRTPTest, WrittenHeaderIsVersionTwoWithoutOptions) {
    uint8_t h[12];
    WriteHeaderRTP(true, 0xFFFF, 0xA0B0C0D0, 101, 0x11223344, h);
    EXPECT_EQ(std::vector<uint8_t>(h, h + 12),
              (std::vector<uint8_t>{0x80, 0xE5, 0xFF, 0xFF, 0xA0, 0xB0, 0xC0, 0xD0, 0x11, 0x22,
                                    0x33, 0x44}));
    WriteHeaderRTP(false, 1, 160, 0, 5, h);
    EXPECT_EQ(h[1], 0x00);
    EXPECT_EQ(PacketSizeRTP(160), 172);
}

TEST(PacketRTPTest, PayloadIsFoundBehindCsrcsExtensionAndBeforePadding) {
    struct Case {
        const char* name;
        int csrcs;
        int ext_words;
        bool extension;
        int payload;
        int padding;
        int expected_position;
    };
    const Case cases[] = {
        {"plain", 0, 0, false, 160, 0, 12},
        {"csrcs", 3, 0, false, 20, 0, 24},
        {"extension", 0, 2, true, 33, 0, 24},
        {"empty extension", 0, 0, true, 10, 0, 16},
        {"csrcs and extension", 15, 1, true, 4, 0, 12 + 60 + 8},
        {"padding", 0, 0, false, 20, 4, 12},
        {"everything", 2, 3, true, 50, 7, 12 + 8 + 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = MakePacket(c.csrcs, c.ext_words, c.extension, c.payload, c.padding);
        kiv::HeaderRTP h;
        ASSERT_TRUE(ParseHeaderRTP(p.data(), static_cast<int32_t>(p.size()), &h));
        EXPECT_EQ(h.payload_position, c.expected_position);
        EXPECT_EQ(h.payload_length, c.payload);
        EXPECT_EQ(p[static_cast<size_t>(h.payload_position)], 0);
        EXPECT_EQ(p[static_cast<size_t>(h.payload_position + h.payload_length - 1)],
                  static_cast<uint8_t>(c.payload - 1));
        EXPECT_EQ(h.sequence, 0xBEEF);
        EXPECT_EQ(h.timestamp, 0x01020304u);
        EXPECT_EQ(h.ssrc, 0xCAFEBABEu);
        EXPECT_EQ(h.payload_type, 18);
        EXPECT_TRUE(h.marker);
    }
}

TEST(PacketRTPTest, MalformedPacketsAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
    };
    const auto header = MakePacket(0, 0, false, 0, 0);
    auto version1 = MakePacket(0, 0, false, 10, 0);
    version1[0] = 0x40;
    auto csrc_beyond = MakePacket(0, 0, false, 10, 0);
    csrc_beyond[0] = 0x8F;  // 15 CSRCs = 60 bytes, only 10 follow
    auto ext_beyond = MakePacket(0, 0, true, 10, 0);
    ext_beyond[14] = 0xFF;  // extension length 65280 words
    auto ext_cut = MakePacket(0, 0, false, 2, 0);
    ext_cut[0] |= 0x10;  // extension flag with only two bytes behind the header
    const Case cases[] = {
        {"empty", {}},
        {"eleven bytes", std::vector<uint8_t>(header.begin(), header.begin() + 11)},
        {"header only", MakePacket(0, 0, false, 0, 0)},
        {"version 1", version1},
        {"CSRCs beyond the end", csrc_beyond},
        {"extension beyond the end", ext_beyond},
        {"extension header cut", ext_cut},
        {"padding 200 over a short payload", MakePacket(0, 0, false, 100, 1, 200)},
        {"padding eats the payload", MakePacket(0, 0, false, 3, 5, 8)},
        {"padding count 255", MakePacket(0, 0, false, 10, 1, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kiv::HeaderRTP h;
        EXPECT_FALSE(ParseHeaderRTP(c.packet.data(), static_cast<int32_t>(c.packet.size()), &h));
        uint32_t ts = 0;
        int32_t pos = 0;
        int32_t len = 0;
        EXPECT_FALSE(ParseEventHeaderRTP(c.packet.data(), static_cast<int32_t>(c.packet.size()),
                                         &ts, &pos, &len));
    }
    kiv::HeaderRTP h;
    EXPECT_FALSE(ParseHeaderRTP(nullptr, 100, &h));
}

TEST(PacketRTPTest, PayloadTypeIsRewrittenKeepingTheMarker) {
    uint8_t h[12];
    WriteHeaderRTP(true, 1, 1, 96, 1, h);
    EXPECT_EQ(GetPayloadTypeRTP(h, 12), 96);
    SetPayloadTypeRTP(h, 34);
    EXPECT_EQ(h[1], 0x80 | 34);
    WriteHeaderRTP(false, 1, 1, 96, 1, h);
    SetPayloadTypeRTP(h, 115);
    EXPECT_EQ(h[1], 115);
    EXPECT_EQ(GetPayloadTypeRTP(h, 1), -1);
}

}  // namespace

namespace {

TEST(SerialNumberTest, ComparisonsHoldAcrossTheWrap) {
    struct Case {
        uint32_t a;
        uint32_t b;
        bool a_after_b;
    };
    const Case timestamps[] = {
        {161, 160, true},
        {160, 161, false},
        {0x00000010u, 0xFFFFFFF0u, true},
        {0xFFFFFFF0u, 0x00000010u, false},
        {0x80000000u, 0x00000001u, true},
        {5, 5, false},
    };
    for (const Case& c : timestamps) {
        EXPECT_EQ(kiv::TimestampAfter(c.a, c.b), c.a_after_b) << c.a << " " << c.b;
        EXPECT_EQ(kiv::TimestampBefore(c.b, c.a), c.a_after_b) << c.a << " " << c.b;
    }
    EXPECT_TRUE(kiv::SequenceAfter(0, 65535));
    EXPECT_TRUE(kiv::SequenceAfter(100, 65000));
    EXPECT_FALSE(kiv::SequenceAfter(65535, 0));
    EXPECT_EQ(kiv::SequenceDistance(65535, 1), 2);
    EXPECT_EQ(kiv::TimestampDistance(0xFFFFFF00u, 0x100u), 512);
}

}  // namespace
