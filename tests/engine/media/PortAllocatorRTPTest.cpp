#include <gtest/gtest.h>

#include <vector>

#include "engine/media/PortAllocatorRTP.h"

namespace {

std::vector<int32_t> Draw(CPortAllocatorRTP& allocator, int n) {
    std::vector<int32_t> ports;
    for (int i = 0; i < n; ++i) ports.push_back(allocator.NextPort());
    return ports;
}

TEST(PortAllocatorRTPTest, SequentialModeHandsOutAscendingEvenPortsAndWraps) {
    struct Case {
        int32_t start;
        int32_t first;
        int32_t last;  // 0: no range set
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {4000, 0, 0, {4000, 4002, 4004}},
        {4001, 0, 0, {4002, 4004, 4006}},
        {80, 0, 0, {1024, 1026}},  // below 1024: from 1024
        {4000, 4000, 4004, {4000, 4002, 4004, 4000}},
        {4000, 4000, 4001, {4000, 4000}},
        {4000, 4001, 4004, {4002, 4004, 4002}},
        {4000, 65534, -1, {65534, 65534}},  // -1: up to 65535
        // A first port above the last: the first port every time.
        {4000, 3000, 2000, {3000, 3000, 3000}},
        // Bounds outside 1024..65535 count as 1024 and 65535.
        {4000, 1000, 70000, {1024, 1026}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.first << ".." << c.last);
        CPortAllocatorRTP allocator;
        allocator.Configure(false, c.start);
        if (c.last != 0) allocator.SetRange(c.first, c.last);
        EXPECT_EQ(Draw(allocator, static_cast<int>(c.expected.size())), c.expected);
    }
}

TEST(PortAllocatorRTPTest, RandomModeDrawsEvenPortsFromTheFirst32768OfTheRange) {
    CPortAllocatorRTP allocator;
    allocator.Configure(true, -1);
    EXPECT_EQ(allocator.GetLowest(), 1024);
    EXPECT_EQ(allocator.GetHighest(), 65535);
    int32_t low = 65535, high = 0;
    for (int32_t port : Draw(allocator, 20000)) {
        EXPECT_EQ(port % 2, 0);
        low = std::min(low, port);
        high = std::max(high, port);
    }
    EXPECT_GE(low, 1024);
    EXPECT_LE(high, 1024 + 32767);
    EXPECT_LT(low, 1100);
    EXPECT_GT(high, 33700);

    allocator.SetRange(3001, 3004);
    for (int32_t port : Draw(allocator, 200)) EXPECT_EQ(port, 3002);
}

// A range without an even port gives -1 at once instead of searching forever.
TEST(PortAllocatorRTPTest, RangeWithoutEvenPortFailsAtOnceInBothModes) {
    for (bool random : {false, true}) {
        for (auto [first, last] :
             {std::pair{3001, 3001}, std::pair{3001, 2000}, std::pair{65535, 65535}}) {
            SCOPED_TRACE(testing::Message() << random << " " << first << ".." << last);
            CPortAllocatorRTP allocator;
            allocator.Configure(random, 4000);
            allocator.SetRange(first, last);
            EXPECT_EQ(allocator.NextPort(), -1);
            EXPECT_EQ(allocator.NextPort(), -1);
        }
    }
    // A random range of one even port, or a reversed one starting even, gives that port.
    CPortAllocatorRTP allocator;
    allocator.Configure(true, -1);
    allocator.SetRange(3000, 3000);
    EXPECT_EQ(allocator.NextPort(), 3000);
    allocator.SetRange(3000, 2000);
    EXPECT_EQ(allocator.NextPort(), 3000);
}

}  // namespace
