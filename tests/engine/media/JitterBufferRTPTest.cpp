#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/media/JitterBufferRTP.h"

namespace {

constexpr int32_t kPacketBytes = 320;  // 20 ms
constexpr uint32_t kTicks = 160;       // 20 ms of the RTP clock

// Adds 20 ms packet n: timestamp base + n x 160, every sample equal to n.
void AddNumbered(CJitterBufferRTP& jb, int32_t n, uint32_t base = 0, int32_t bytes = kPacketBytes) {
    std::vector<int16_t> pcm(static_cast<size_t>(bytes / 2), static_cast<int16_t>(n));
    jb.AddPacket(n, 3, base + static_cast<uint32_t>(n) * kTicks,
                 reinterpret_cast<const uint8_t*>(pcm.data()), bytes);
}

// The number of the packet GetPacket gives, -1 for none.
int32_t Next(CJitterBufferRTP& jb) {
    const CPacketPCM* p = jb.GetPacket();
    return p ? p->sequence : -1;
}

std::vector<int32_t> NextN(CJitterBufferRTP& jb, int n) {
    std::vector<int32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(Next(jb));
    return out;
}

TEST(JitterBufferRTPTest, PlaysNothingUntilTheTargetIsBufferedThenOldestFirst) {
    CJitterBufferRTP jb;
    EXPECT_EQ(jb.GetTarget(), 2560);
    for (int32_t n = 0; n < 7; ++n) {
        AddNumbered(jb, n);
        EXPECT_EQ(Next(jb), -1) << n;
        EXPECT_TRUE(jb.IsFilling());
    }
    AddNumbered(jb, 7);  // 2560 bytes: eight 20 ms packets
    EXPECT_EQ(NextN(jb, 8), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(jb.IsFilling());
}

TEST(JitterBufferRTPTest, ReorderedPacketsPlayInTimestampOrder) {
    struct Case {
        const char* name;
        std::vector<int32_t> arrival;
    };
    const Case cases[] = {
        {"3-1-2", {3, 1, 2}},
        {"reversed", {8, 7, 6, 5, 4, 3, 2, 1}},
        {"interleaved", {2, 1, 4, 3, 6, 5, 8, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CJitterBufferRTP jb;
        for (int32_t n : c.arrival) AddNumbered(jb, n);
        for (int32_t n = 100; jb.GetBuffered() < jb.GetTarget(); ++n) AddNumbered(jb, n);
        std::vector<int32_t> expected(c.arrival.begin(), c.arrival.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(NextN(jb, static_cast<int>(expected.size())), expected);
    }
}

TEST(JitterBufferRTPTest, AcrossTheTimestampWrapOrderHolds) {
    // Timestamps run 0xFFFFFD80, 0xFFFFFE20, 0xFFFFFEC0, 0xFFFFFF60, 0, 0xA0, ...
    const uint32_t base = 0u - 4 * kTicks;
    CJitterBufferRTP jb;
    for (int32_t n : {5, 0, 4, 1, 7, 3, 6, 2}) AddNumbered(jb, n, base);
    EXPECT_EQ(NextN(jb, 8), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    // The next packet is 20 ms ahead of the last one across the wrap, not
    // 2^32 ticks behind it: it plays at once, with no repeat.
    AddNumbered(jb, 8, base);
    EXPECT_EQ(Next(jb), 8);
    EXPECT_EQ(jb.GetUnderruns(), 0);
}

TEST(JitterBufferRTPTest, TimestampDifferenceCountsAcrossTheWrap) {
    EXPECT_EQ(CJitterBufferRTP::TimestampDiffMs(0xFFFFFF00u, 0x00000100u), 64);
    EXPECT_EQ(CJitterBufferRTP::TimestampDiffMs(0, 160), 20);
    EXPECT_EQ(CJitterBufferRTP::TimestampDiffMs(160, 160), 0);
    EXPECT_EQ(CJitterBufferRTP::TimestampDiffMs(0x7FFFFF00u, 0x80000100u), 64);
    EXPECT_EQ(CJitterBufferRTP::TimestampDiffMs(1000, 1004), 1);  // 0.5 ms rounds up
    EXPECT_LT(CJitterBufferRTP::TimestampDiffMs(0x00000100u, 0xFFFFFF00u), 0);
}

TEST(JitterBufferRTPTest, LostPacketRepeatsThePreviousOneWithoutAnUnderrun) {
    CJitterBufferRTP jb;
    for (int32_t n = 0; n < 10; ++n) {
        if (n != 4) AddNumbered(jb, n);
    }
    EXPECT_EQ(NextN(jb, 10), (std::vector<int32_t>{0, 1, 2, 3, 3, 5, 6, 7, 8, 9}));
    EXPECT_EQ(jb.GetUnderruns(), 0);
}

TEST(JitterBufferRTPTest, DryListRepeatsFourTimesThenRefills) {
    CJitterBufferRTP jb;
    for (int32_t n = 0; n < 8; ++n) AddNumbered(jb, n);
    EXPECT_EQ(NextN(jb, 8), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(jb.GetUnderruns(), 0);
    EXPECT_EQ(Next(jb), 7);
    EXPECT_EQ(jb.GetUnderruns(), 1);  // the first repeat counts
    EXPECT_EQ(NextN(jb, 3), (std::vector<int32_t>{7, 7, 7}));
    EXPECT_EQ(jb.GetPlayCount(), 5);
    EXPECT_EQ(jb.GetUnderruns(), 1);
    EXPECT_EQ(Next(jb), -1);
    EXPECT_TRUE(jb.IsFilling());
    // Refilling to the target before playing again.
    for (int32_t n = 8; n < 15; ++n) {
        AddNumbered(jb, n);
        EXPECT_EQ(Next(jb), -1);
    }
    AddNumbered(jb, 15);
    EXPECT_EQ(Next(jb), 8);
}

TEST(JitterBufferRTPTest, PacketNotDueAfterFivePlaysRefills) {
    CJitterBufferRTP jb;
    for (int32_t n = 0; n < 8; ++n) AddNumbered(jb, n);
    AddNumbered(jb, 20);  // 240 ms after packet 7
    EXPECT_EQ(NextN(jb, 8), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(NextN(jb, 4), (std::vector<int32_t>{7, 7, 7, 7}));
    EXPECT_EQ(jb.GetUnderruns(), 0);
    EXPECT_EQ(Next(jb), -1);
    EXPECT_TRUE(jb.IsFilling());
}

TEST(JitterBufferRTPTest, LatePacketIsPlayedNext) {
    CJitterBufferRTP jb;
    for (int32_t n = 0; n < 10; ++n) {
        if (n != 2) AddNumbered(jb, n);
    }
    AddNumbered(jb, 10);
    EXPECT_EQ(NextN(jb, 4), (std::vector<int32_t>{0, 1, 1, 3}));
    AddNumbered(jb, 2);  // older than the packet last played
    EXPECT_EQ(Next(jb), 2);
}

// One adaptation period fed one packet per read, with the list running dry
// at the given reads (the packet then comes one read late).
void RunPeriod(CJitterBufferRTP& jb, int32_t& n, std::vector<int> dry_at) {
    for (int i = 0; i < 200; ++i) {
        const bool dry = std::find(dry_at.begin(), dry_at.end(), i) != dry_at.end();
        if (!dry) AddNumbered(jb, n++);
        ASSERT_NE(Next(jb), -1);
        if (jb.GetPacketCounter() == 1 && i > 0) return;  // adaptation ran
    }
}

TEST(JitterBufferRTPTest, RepeatedUnderrunsRaiseTheTargetUpToItsLimit) {
    CJitterBufferRTP jb;
    int32_t n = 0;
    for (; n < 8; ++n) AddNumbered(jb, n);
    NextN(jb, 8);
    int32_t expected = 2560;
    for (int period = 0; period < 16; ++period) {
        SCOPED_TRACE(period);
        RunPeriod(jb, n, {20, 21, 60});
        expected = std::min(expected + 320, 6400);
        EXPECT_EQ(jb.GetTarget(), expected);
        EXPECT_EQ(jb.GetUnderruns(), 0);
    }
    EXPECT_EQ(jb.GetTarget(), 6400);
}

TEST(JitterBufferRTPTest, OneUnderrunInAPeriodDoesNotRaiseTheTarget) {
    CJitterBufferRTP jb;
    int32_t n = 0;
    for (; n < 8; ++n) AddNumbered(jb, n);
    NextN(jb, 8);
    RunPeriod(jb, n, {30});
    EXPECT_EQ(jb.GetTarget(), 2240);
}

// Adds 20 ms packet n at a level: samples alternating +level and -level.
void AddAtLevel(CJitterBufferRTP& jb, int32_t n, int16_t level) {
    std::vector<int16_t> pcm(kPacketBytes / 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i % 2 ? -level : level);
    jb.AddPacket(n, 3, static_cast<uint32_t>(n) * kTicks,
                 reinterpret_cast<const uint8_t*>(pcm.data()), kPacketBytes);
}

// A buffer that runs steadily full lowers its target at each adaptation down
// to the bound; the surplus leaves only where it is silent. Speech is never
// cut: every packet of it is played, however low the target went.
TEST(JitterBufferRTPTest, SteadyBufferLowersTheTargetAndDropsOnlyQuietAudio) {
    struct Case {
        const char* name;
        int16_t level;
        int32_t skipped;
        std::vector<int32_t> targets;
    };
    // Without a skip the buffer stays deeper than the target plus 40 ms, which
    // stops the lowering at 100 ms, as the adaptation rule says.
    const std::vector<int32_t> down_to_bound = {2240, 1920, 1600, 1280, 960, 640};
    const std::vector<int32_t> held_deeper = {2240, 1920, 1600};
    const Case cases[] = {
        {"silence: one quiet packet per lowering", 0, 6, down_to_bound},
        {"low noise, below the quiet level", CJitterBufferRTP::kQuietLevel - 1, 6, down_to_bound},
        {"speech level: nothing is skipped", 3000, 0, held_deeper},
        {"just above the quiet level: nothing is skipped", CJitterBufferRTP::kQuietLevel + 1, 0,
         held_deeper},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CJitterBufferRTP jb;
        int32_t n = 0;
        for (; n < 8; ++n) AddAtLevel(jb, n, c.level);
        int32_t expected_next = 0;
        int32_t skipped = 0;
        std::vector<int32_t> targets;
        for (int read = 0; read < 1500; ++read) {
            const int32_t before = jb.GetTarget();
            const int32_t got = Next(jb);
            ASSERT_NE(got, -1);
            if (jb.GetTarget() != before) targets.push_back(jb.GetTarget());
            skipped += got - expected_next;
            expected_next = got + 1;
            AddAtLevel(jb, n++, c.level);
        }
        EXPECT_EQ(targets, c.targets);
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(jb.GetQuietTrims(), c.skipped);
        EXPECT_EQ(jb.GetBoundTrims(), 0);
        if (c.skipped > 0) {
            EXPECT_LE(jb.GetBuffered(), 640 + kPacketBytes);
        }
    }
}

// A minute of 20 ms packets of speech-level audio, each arriving exactly on
// time (one per two 10 ms reads), is played whole and in order: the buffer
// never cuts what arrived in time.
TEST(JitterBufferRTPTest, CleanTimingForAMinutePlaysEveryPacket) {
    CJitterBufferRTP jb;
    constexpr int32_t kPackets = 3000;  // 60 s
    // A 400 Hz tone at speech level, 20 ms a packet.
    auto packet = [](int32_t n) {
        std::vector<int16_t> pcm(kPacketBytes / 2);
        for (size_t i = 0; i < pcm.size(); ++i) {
            pcm[i] = static_cast<int16_t>(
                6000.0 * std::sin(2 * 3.14159265358979 * 400.0 * (n * 160.0 + i) / 8000.0));
        }
        return pcm;
    };
    int32_t played = 0;  // packets heard whole and in order so far
    int32_t half = 0;
    uint8_t frame[CJitterBufferRTP::kFrameBytes];
    for (int32_t tick = 0; tick < 2 * kPackets + 40; ++tick) {
        if (tick % 2 == 0 && tick / 2 < kPackets) {
            const int32_t n = tick / 2;
            const auto pcm = packet(n);
            jb.AddPacket(n, 3, static_cast<uint32_t>(n) * kTicks,
                         reinterpret_cast<const uint8_t*>(pcm.data()), kPacketBytes);
        }
        if (!jb.ReadFrame(frame) || played >= kPackets) continue;
        const auto expected = packet(played);
        if (std::memcmp(frame, reinterpret_cast<const uint8_t*>(expected.data()) + 160 * half,
                        160) != 0) {
            continue;
        }
        if (++half == 2) {
            half = 0;
            ++played;
        }
    }
    EXPECT_EQ(played, kPackets);
    EXPECT_EQ(jb.GetQuietTrims() + jb.GetBoundTrims(), 0);
    EXPECT_EQ(jb.GetTarget(), 1600);
}

// Under real jitter (packets held up by up to a quarter of a second and then
// arriving in bursts) the buffer keeps its bounds: the target stays within
// 40..400 ms, and whatever a burst piles up above 400 ms is trimmed back
// within a few reads.
TEST(JitterBufferRTPTest, RealJitterKeepsTheDepthWithinItsBounds) {
    CJitterBufferRTP jb;
    constexpr int32_t kPackets = 3000;
    // Arrival time (ms) of each packet: its send time plus a delay that
    // wanders, from a fixed pseudo-random sequence.
    std::vector<int64_t> arrival(kPackets);
    uint32_t seed = 12345;
    int64_t delay = 0;
    for (int32_t n = 0; n < kPackets; ++n) {
        seed = seed * 1103515245u + 12345u;
        const int32_t r = static_cast<int32_t>((seed >> 16) % 100);
        // Mostly small jitter, now and then a stall of up to 250 ms.
        if (r < 3) delay = 150 + r * 50;
        delay = std::max<int64_t>(0, delay - 20 + (r % 7));
        arrival[static_cast<size_t>(n)] = 20 * n + delay;
    }
    std::vector<int16_t> pcm(kPacketBytes / 2, 3000);
    uint8_t frame[CJitterBufferRTP::kFrameBytes];
    int32_t next = 0;
    int32_t max_over = 0;
    int32_t reads_over = 0;
    for (int64_t now = 0; now < 20 * kPackets + 2000; now += 10) {
        int32_t arrived = 0;
        while (next < kPackets && arrival[static_cast<size_t>(next)] <= now) {
            jb.AddPacket(next, 3, static_cast<uint32_t>(next) * kTicks,
                         reinterpret_cast<const uint8_t*>(pcm.data()), kPacketBytes);
            ++next;
            ++arrived;
        }
        jb.ReadFrame(frame);
        ASSERT_GE(jb.GetTarget(), CJitterBufferRTP::kMinTarget);
        ASSERT_LE(jb.GetTarget(), CJitterBufferRTP::kMaxTarget);
        if (jb.GetBuffered() > CJitterBufferRTP::kMaxTarget) {
            ++reads_over;
            max_over = std::max(max_over, jb.GetBuffered() - CJitterBufferRTP::kMaxTarget);
        } else {
            reads_over = 0;
        }
        // Above the bound only for the reads a burst needs to be trimmed back.
        ASSERT_LE(reads_over, 20) << "at " << now << " ms";
        ASSERT_LE(jb.GetListedCount(), CJitterBufferRTP::kMaxListed);
    }
    EXPECT_EQ(next, kPackets);
    EXPECT_LE(max_over, 16 * kPacketBytes);
}

TEST(JitterBufferRTPTest, OverfullBufferDropsAtLeast960BytesAtTheNextRead) {
    CJitterBufferRTP jb;
    int32_t n = 0;
    for (; n < 8; ++n) AddNumbered(jb, n);
    EXPECT_EQ(Next(jb), 0);
    for (; n < 22; ++n) AddNumbered(jb, n);  // 21 packets listed: 6720 bytes
    EXPECT_EQ(jb.GetBuffered(), 6720);
    EXPECT_EQ(Next(jb), 4);  // 1, 2 and 3 were dropped
    EXPECT_EQ(jb.GetTarget(), 2560);
    EXPECT_EQ(jb.GetBuffered(), 5440);
}

TEST(JitterBufferRTPTest, FloodKeepsTheListBoundedAndTheNewestAudio) {
    CJitterBufferRTP jb;
    for (int32_t n = 0; n < 100000; ++n) AddNumbered(jb, n);
    EXPECT_EQ(jb.GetListedCount(), CJitterBufferRTP::kMaxListed);
    EXPECT_EQ(jb.GetBuffered(), CJitterBufferRTP::kMaxListed * kPacketBytes);
    EXPECT_EQ(jb.GetFloodDrops(), 100000 - CJitterBufferRTP::kMaxListed);
    EXPECT_LE(jb.GetStoreRecords(), CJitterBufferRTP::kMaxListed + 1);
    // A stale packet does not push out newer audio.
    AddNumbered(jb, 5);
    EXPECT_EQ(jb.GetListedCount(), CJitterBufferRTP::kMaxListed);
    // Reading then trims the surplus and plays the newest packets in order.
    const int32_t first = Next(jb);
    EXPECT_GE(first, 100000 - CJitterBufferRTP::kMaxListed);
    EXPECT_EQ(Next(jb), first + 1);
}

TEST(JitterBufferRTPTest, ShortReadReportsSuccessAndFillsTheRestWithSilence) {
    CJitterBufferRTP jb;
    for (int32_t n = 1; n <= 7; ++n) AddNumbered(jb, n);
    AddNumbered(jb, 8, 0, 340);
    // 2580 bytes played once, then the last packet four more times: 3940
    // bytes, so 24 whole frames and 100 bytes.
    uint8_t frame[160];
    for (int i = 0; i < 24; ++i) ASSERT_TRUE(jb.ReadFrame(frame)) << i;
    std::memset(frame, 0x55, sizeof frame);
    ASSERT_TRUE(jb.ReadFrame(frame));
    const std::vector<int16_t> eight(50, 8);
    EXPECT_EQ(std::memcmp(frame, eight.data(), 100), 0);
    EXPECT_EQ(std::vector<uint8_t>(frame + 100, frame + 160), std::vector<uint8_t>(60, 0));
    std::memset(frame, 0x55, sizeof frame);
    EXPECT_FALSE(jb.ReadFrame(frame));
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 160), std::vector<uint8_t>(160, 0));
    EXPECT_TRUE(jb.IsFilling());
}

TEST(JitterBufferRTPTest, LargePacketIsStoredInPiecesAndPlaysWhole) {
    CJitterBufferRTP jb;
    std::vector<int16_t> pcm(1600);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i);
    jb.AddPacket(7, 3, 1000, reinterpret_cast<const uint8_t*>(pcm.data()), 3200);
    EXPECT_EQ(jb.GetListedCount(), 4);  // 960 + 960 + 960 + 320
    std::vector<int16_t> out(1600);
    ASSERT_TRUE(jb.Read(reinterpret_cast<uint8_t*>(out.data()), 3200));
    EXPECT_EQ(out, pcm);
}

TEST(JitterBufferRTPTest, ResetRestoresTheInitialState) {
    CJitterBufferRTP jb;
    int32_t n = 0;
    for (; n < 8; ++n) AddNumbered(jb, n);
    NextN(jb, 3);
    RunPeriod(jb, n, {});
    ASSERT_NE(jb.GetTarget(), 2560);
    jb.Reset();
    EXPECT_EQ(jb.GetTarget(), 2560);
    EXPECT_EQ(jb.GetBuffered(), 0);
    EXPECT_EQ(jb.GetListedCount(), 0);
    EXPECT_EQ(jb.GetPacketCounter(), 0);
    EXPECT_EQ(jb.GetPlayCount(), 0);
    EXPECT_TRUE(jb.IsFilling());
    EXPECT_EQ(Next(jb), -1);
    uint8_t frame[160];
    EXPECT_FALSE(jb.ReadFrame(frame));
}

// The samples of 10 ms frames read until one comes back empty (at most limit).
std::vector<int16_t> ReadAll(CJitterBufferRTP& jb, int limit = 1000) {
    std::vector<int16_t> out;
    int16_t frame[CJitterBufferRTP::kFrameBytes / 2];
    for (int i = 0; i < limit && jb.ReadFrame(reinterpret_cast<uint8_t*>(frame)); ++i) {
        out.insert(out.end(), frame, frame + CJitterBufferRTP::kFrameBytes / 2);
    }
    return out;
}

TEST(JitterBufferRTPTest, AStreamThatNeverReceivesAPacketHoldsNoStore) {
    CJitterBufferRTP jb;
    EXPECT_EQ(jb.GetStoreRecords(), 0);
    EXPECT_EQ(jb.GetStoreBytes(), 0);
    uint8_t frame[CJitterBufferRTP::kFrameBytes];
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(jb.ReadFrame(frame));
    jb.AddPacket(0, 3, 0, frame, 0);  // an empty packet is not audio
    EXPECT_EQ(jb.GetStoreRecords(), 0);
    EXPECT_EQ(jb.GetStoreBytes(), 0);

    // A stream that did receive gives its store back when it is reset.
    for (int32_t n = 1; n <= 9; ++n) AddNumbered(jb, n);
    EXPECT_GT(jb.GetStoreRecords(), 0);
    NextN(jb, 3);
    jb.Reset();
    EXPECT_EQ(jb.GetStoreRecords(), 0);
    EXPECT_EQ(jb.GetStoreBytes(), 0);
    // And makes a new one when the stream comes back.
    for (int32_t n = 1; n <= 8; ++n) AddNumbered(jb, n);
    EXPECT_EQ(NextN(jb, 8), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// The first packet sizes the store: the 160 ms target depth in packets of its
// length, the one playing and one more, each record as wide as the packet
// (in whole 10 ms).
TEST(JitterBufferRTPTest, TheFirstPacketSizesTheStoreToTheTargetDepth) {
    struct Case {
        const char* name;
        int32_t bytes;
        int32_t records;
        int32_t width;
    };
    const Case cases[] = {
        {"10 ms", 160, 16 + 2, 160}, {"20 ms", 320, 8 + 2, 320},
        {"30 ms", 480, 6 + 2, 480},  {"25 ms, widened to whole 10 ms", 400, 7 + 2, 480},
        {"60 ms", 960, 3 + 2, 960},  {"100 ms, in 960-byte pieces", 1600, 3 + 2, 960},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CJitterBufferRTP jb;
        AddNumbered(jb, 1, 0, c.bytes);
        EXPECT_EQ(jb.GetStoreRecords(), c.records);
        EXPECT_EQ(jb.GetStoreBytes(),
                  c.records * static_cast<int64_t>(sizeof(CPacketPCM) + c.width));
    }
}

// A burst of more packets than the first store holds, arriving out of order
// while a packet is half played, doubles the store as often as needed (never
// beyond its bound) and loses nothing: the packet playing goes on where it
// was, and the rest plays in timestamp order.
TEST(JitterBufferRTPTest, ABurstBeyondTheFirstStoreGrowsItAndKeepsOrder) {
    CJitterBufferRTP jb;
    for (int32_t n = 1; n <= 8; ++n) AddNumbered(jb, n);
    const int32_t first = jb.GetStoreRecords();
    ASSERT_EQ(first, 10);
    int16_t frame[CJitterBufferRTP::kFrameBytes / 2];
    ASSERT_TRUE(jb.ReadFrame(reinterpret_cast<uint8_t*>(frame)));  // half of packet 1
    EXPECT_EQ(frame[0], 1);
    // 13 more packets, pairwise swapped (10, 9, 12, 11, ..., 21): 400 ms
    // listed, as deep as the buffer goes without trimming.
    for (int32_t n = 9; n < 21; n += 2) {
        AddNumbered(jb, n + 1);
        AddNumbered(jb, n);
    }
    AddNumbered(jb, 21);
    EXPECT_EQ(jb.GetListedCount(), 20);
    EXPECT_EQ(jb.GetStoreRecords(), 40);  // 10, 20, 40
    EXPECT_EQ(jb.GetFloodDrops(), 0);
    const std::vector<int16_t> played = ReadAll(jb);
    // The rest of packet 1, then 2 to 21 whole, then 21 repeated (four plays more).
    std::vector<int16_t> expected(80, 1);
    for (int16_t n = 2; n <= 21; ++n) expected.insert(expected.end(), 160, n);
    expected.insert(expected.end(), 4 * 160, 21);
    EXPECT_EQ(jb.GetBoundTrims(), 0);
    ASSERT_EQ(played.size(), expected.size());
    EXPECT_EQ(played, expected);
    EXPECT_EQ(jb.GetStoreRecords(), 40);  // kept until the stream is reset
}

// A packet longer than the store's records widens every record; what is
// buffered, and the part of the packet playing that is not read yet, stay.
TEST(JitterBufferRTPTest, ALongerPacketWidensTheStoreAndKeepsWhatItHolds) {
    CJitterBufferRTP jb;
    for (int32_t n = 1; n <= 8; ++n) AddNumbered(jb, n);
    int16_t frame[CJitterBufferRTP::kFrameBytes / 2];
    ASSERT_TRUE(jb.ReadFrame(reinterpret_cast<uint8_t*>(frame)));  // half of packet 1
    const int64_t narrow = jb.GetStoreBytes();
    AddNumbered(jb, 9, 0, 800);  // 50 ms: records widened to 800 bytes
    EXPECT_EQ(jb.GetStoreRecords(), 10);
    EXPECT_EQ(jb.GetStoreBytes(), narrow + 10 * (800 - 320));
    std::vector<int16_t> expected(80, 1);
    for (int16_t n = 2; n <= 8; ++n) expected.insert(expected.end(), 160, n);
    expected.insert(expected.end(), 400, 9);
    std::vector<int16_t> played = ReadAll(jb);
    played.resize(std::min(played.size(), expected.size()));
    EXPECT_EQ(played, expected);
}

// Steady playout, one 20 ms packet per two reads for a minute with one packet
// in fifty late by 30 ms, keeps the store it made at the first packet: no
// allocation while the stream runs.
TEST(JitterBufferRTPTest, SteadyPlayoutKeepsTheFirstStore) {
    CJitterBufferRTP jb;
    int32_t n = 0;
    for (; n < 8; ++n) AddNumbered(jb, n);
    const int32_t first = jb.GetStoreRecords();
    uint8_t frame[CJitterBufferRTP::kFrameBytes];
    int32_t held = -1;
    for (int read = 0; read < 6000; ++read) {
        jb.ReadFrame(frame);
        if (read % 2) continue;
        if (held >= 0) {
            AddNumbered(jb, held);
            held = -1;
        }
        if (n % 50 == 0) {
            held = n++;
            continue;
        }
        AddNumbered(jb, n++);
        if (read % 4 == 0 && held >= 0) {
            AddNumbered(jb, held);
            held = -1;
        }
    }
    EXPECT_EQ(jb.GetStoreRecords(), first);
    EXPECT_EQ(jb.GetFloodDrops(), 0);
}

}  // namespace
