#include <gtest/gtest.h>

#include <algorithm>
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

// After its draws a request goes on through the range, so that every port
// the mode can hand out is tried once: the count of those ports, the tries
// a request of 1000 draws may make, and the ports tried after a given one.
TEST(PortAllocatorRTPTest, ARequestCanTryEveryPortOfTheRange) {
    struct Case {
        bool random;
        int32_t first;
        int32_t last;
        int32_t count;
        int32_t limit;  // of a request of 1000 draws
        int32_t after;  // the port tried after `from`
        int32_t from;
    };
    const Case cases[] = {
        {false, 4000, 4009, 5, 1000, 4000, 4000},
        {false, 4001, 4009, 4, 1000, 4002, 4000},
        {false, 1024, 65535, 32256, 32256, 1024, 1024},
        {false, 3000, 2000, 1, 1000, 3000, 3000},  // reversed: the first port alone
        {true, 4000, 4009, 5, 1005, 4002, 4000},   // drawable: 4000..4008
        {true, 4000, 4009, 5, 1005, 4000, 4008},   // wraps to the lowest
        {true, 4001, 4010, 4, 1004, 4002, 4001},
        {true, 1024, 65535, 16384, 17384, 1024, 1024 + 32766},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.random << " " << c.first << ".." << c.last);
        CPortAllocatorRTP allocator;
        allocator.Configure(c.random, c.first);
        allocator.SetRange(c.first, c.last);
        EXPECT_EQ(allocator.PortCount(), c.count);
        EXPECT_EQ(allocator.TryLimit(1000), c.limit);
        EXPECT_EQ(allocator.PortAfter(c.from), c.after);
    }
    // Following PortAfter through the count passes every port of the range once.
    for (bool random : {false, true}) {
        CPortAllocatorRTP allocator;
        allocator.Configure(random, 5000);
        allocator.SetRange(5000, 5999);
        std::vector<int32_t> seen;
        int32_t port = allocator.NextPort();
        for (int32_t i = 0; i < allocator.PortCount(); ++i) {
            seen.push_back(port);
            port = allocator.PortAfter(port);
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << random;
        EXPECT_EQ(seen.size(), 500u) << random;
    }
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
