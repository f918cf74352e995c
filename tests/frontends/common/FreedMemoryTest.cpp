// Memory freed after a peak of calls goes back to the system once the call
// count has fallen to half of its peak (or to none).
#include <gtest/gtest.h>

#include <vector>

#include "frontends/common/FreedMemory.h"

namespace {

TEST(FreedMemoryReturnTest, FreedMemoryGoesBackOnceTheCallsFallToHalfTheirPeak) {
    struct Case {
        const char* what;
        std::vector<int32_t> counts;
        std::vector<int> returns_after;  // the positions after which memory went back
    };
    const Case cases[] = {
        {"no calls ever", {0, 0, 0}, {}},
        {"a peak that ends", {0, 40, 400, 500, 300, 0, 0}, {5}},
        {"falling by halves", {0, 500, 250, 240, 120, 0}, {2, 4, 5}},
        {"a short dip is no end", {0, 500, 300, 480, 500}, {}},
        {"one call that ends", {1, 0}, {1}},
        {"two peaks", {0, 100, 0, 80, 0}, {2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> returned;
        int position = 0;
        kiv::FreedMemoryReturn memory([&] { returned.push_back(position); });
        for (; position < static_cast<int>(c.counts.size()); ++position) {
            memory.OnCallCount(c.counts[position]);
        }
        EXPECT_EQ(returned, c.returns_after);
    }
}

}  // namespace
