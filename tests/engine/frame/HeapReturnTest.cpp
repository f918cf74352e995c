// The memory a table's records freed goes back to the system once the
// table's count has fallen to half of its peak (or to none), when the peak
// was large enough to matter.
#include <gtest/gtest.h>

#include <vector>

#include "engine/frame/HeapReturn.h"

namespace {

TEST(HeapReturnTest, FreedMemoryGoesBackOnceTheCountFallsToHalfALargeEnoughPeak) {
    struct Case {
        const char* what;
        std::vector<int32_t> counts;
        std::vector<int> returns_after;  // the positions after which memory went back
    };
    // The least peak that matters is 100 here.
    const Case cases[] = {
        {"never any records", {0, 0, 0}, {}},
        {"a burst that is swept away", {0, 400, 65536, 65536, 30000, 0, 0}, {4, 5}},
        {"falling by halves", {0, 800, 400, 390, 200, 0}, {2, 4, 5}},
        {"a short dip is no end", {0, 500, 300, 480, 500}, {}},
        {"a peak too small to matter", {0, 99, 0, 60, 0}, {}},
        {"exactly the least peak", {100, 50}, {1}},
        {"two bursts", {0, 1000, 0, 800, 0}, {2, 4}},
        {"small peaks after a burst", {5000, 0, 50, 0, 50, 0}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> returned;
        int position = 0;
        kiv::HeapReturn memory([&] { returned.push_back(position); }, 100);
        for (; position < static_cast<int>(c.counts.size()); ++position) {
            memory.OnCount(c.counts[position]);
        }
        EXPECT_EQ(returned, c.returns_after);
    }
}

}  // namespace
