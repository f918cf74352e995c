// Freed memory goes back to the system once the count of what freed it has
// fallen to half of its peak (or to none), when the peak was large enough to
// matter: the registrar's answered records after a burst of registrations
// (least peak 1,024, 100 here), a program's calls after a peak (any peak).
#include <gtest/gtest.h>
#include <kiv/heap_return.h>

#include <vector>

namespace {

TEST(HeapReturnTest, FreedMemoryGoesBackOnceTheCountFallsToHalfALargeEnoughPeak) {
    struct Case {
        const char* what;
        int32_t least;
        std::vector<int32_t> counts;
        std::vector<int> returns_after;  // the positions after which memory went back
    };
    const Case cases[] = {
        {"never any records", 100, {0, 0, 0}, {}},
        {"a burst that is swept away", 100, {0, 400, 65536, 65536, 30000, 0, 0}, {4, 5}},
        {"falling by halves", 100, {0, 800, 400, 390, 200, 0}, {2, 4, 5}},
        {"a short dip is no end", 100, {0, 500, 300, 480, 500}, {}},
        {"a peak too small to matter", 100, {0, 99, 0, 60, 0}, {}},
        {"exactly the least peak", 100, {100, 50}, {1}},
        {"two bursts", 100, {0, 1000, 0, 800, 0}, {2, 4}},
        {"small peaks after a burst", 100, {5000, 0, 50, 0, 50, 0}, {1}},
        {"no calls ever", 1, {0, 0, 0}, {}},
        {"a peak of calls that ends", 1, {0, 40, 400, 500, 300, 0, 0}, {5}},
        {"calls falling by halves", 1, {0, 500, 250, 240, 120, 0}, {2, 4, 5}},
        {"a short dip in calls is no end", 1, {0, 500, 300, 480, 500}, {}},
        {"one call that ends", 1, {1, 0}, {1}},
        {"two peaks of calls", 1, {0, 100, 0, 80, 0}, {2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> returned;
        int position = 0;
        kiv::HeapReturn memory(c.least, [&] { returned.push_back(position); });
        for (; position < static_cast<int>(c.counts.size()); ++position) {
            memory.OnCount(c.counts[position]);
        }
        EXPECT_EQ(returned, c.returns_after);
    }
}

}  // namespace
