// The General pages' figures: available memory in whole MiB and the program's
// own processor usage since the previous sample.
#include <gtest/gtest.h>

#include <deque>

#include "frontends/common/CpuUsage.h"
#include "frontends/common/SystemMemory.h"

namespace {

QByteArray MemInfo(const char* available_line) {
    return QByteArray("MemTotal:       16303412 kB\nMemFree:          812344 kB\n") +
           available_line + "\nBuffers:          402112 kB\n";
}

TEST(SystemMemoryTest, AvailableMemoryIsInWholeMebibytesRoundedDown) {
    struct Case {
        const char* line;
        std::optional<int64_t> expected;
    };
    const Case cases[] = {
        {"MemAvailable:    8192500 kB", 8000},  // 8,000 MiB and 500 KiB
        {"MemAvailable:    1023 kB", 0},
        {"MemAvailable:    1024 kB", 1},
        {"MemAvailable:    6291457 kB", 6144},        // above 4 GiB, whole
        {"MemAvailable:    3221225472 kB", 3145728},  // 3 TiB
        {"MemAvailable:8192000 kB", 8000},
        {"MemAvailable:    lots kB", std::nullopt},
        {"MemAvailable:    8192500 MB", std::nullopt},
        {"MemAvailable:", std::nullopt},
        {"MemAvailableX:   8192500 kB", std::nullopt},
        {"", std::nullopt},  // no such line (old kernels)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(kiv::MemAvailableMiB(MemInfo(c.line)), c.expected);
    }
}

TEST(SystemMemoryTest, TheReaderCanBeReplacedAndItsFailureGivesNoFigure) {
    EXPECT_EQ(kiv::AvailableMemoryMiB([] { return MemInfo("MemAvailable: 2048 kB"); }), 2);
    EXPECT_EQ(kiv::AvailableMemoryMiB([]() -> std::optional<QByteArray> { return std::nullopt; }),
              std::nullopt);
    // This machine's own figure.
    const std::optional<int64_t> own = kiv::AvailableMemoryMiB();
    ASSERT_TRUE(own.has_value());
    EXPECT_GT(*own, 0);
}

using Times = CCpuUsage::Times;

constexpr uint64_t kSecond = 1000000000ull;

TEST(CpuUsageTest, UsageOfTwoSamplesFollowsTheFormula) {
    struct Case {
        const char* what;
        Times last;
        Times now;
        int32_t processors;
        int32_t expected;
    };
    const Case cases[] = {
        {"one of four processors busy",
         {0, 0, 0},
         {2 * kSecond, kSecond / 2, 3 * kSecond / 2},
         4,
         25},
        {"kernel and user both count",
         {10, 100, 100},
         {10 + kSecond, 100 + kSecond / 4, 100 + kSecond / 4},
         1,
         50},
        {"truncated toward zero", {0, 0, 0}, {3 * kSecond, kSecond, 0}, 1, 33},
        {"idle", {5, 7, 9}, {5 + 2 * kSecond, 7, 9}, 8, 0},
        {"every processor busy", {0, 0, 0}, {kSecond, kSecond, 3 * kSecond}, 4, 100},
        {"tick rounding above 100", {0, 0, 0}, {kSecond, kSecond, kSecond / 50}, 1, 100},
        {"wall time did not advance", {kSecond, 0, 0}, {kSecond, kSecond, 0}, 1, 0},
        {"wall time went back", {2 * kSecond, 0, 0}, {kSecond, kSecond, 0}, 1, 0},
        {"process time went back", {0, kSecond, kSecond}, {kSecond, 0, kSecond}, 1, 0},
        {"no processors reported", {0, 0, 0}, {kSecond, kSecond, 0}, 0, 0},
        {"long runs keep precision",
         {0, 0, 0},
         {3600 * 24 * 365 * kSecond, 3600 * 24 * 365 * kSecond / 10, 0},
         1,
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CCpuUsage::Usage(c.last, c.now, c.processors), c.expected);
    }
}

TEST(CpuUsageTest, EachSampleReportsSinceThePreviousOneTheFirstSinceCreation) {
    std::deque<std::optional<Times>> samples = {
        Times{0, 0, 0},                                    // taken by the constructor
        Times{2 * kSecond, kSecond / 2, kSecond / 2},      // 1 s busy in 2 s on 2: 25%
        Times{4 * kSecond, kSecond / 2, kSecond / 2},      // idle since
        std::nullopt,                                      // unreadable: 0, last one kept
        Times{6 * kSecond, 5 * kSecond / 2, kSecond / 2},  // 2 s busy in 2 s on 2: 50%
    };
    CCpuUsage usage(
        [&]() -> std::optional<Times> {
            if (samples.empty()) return std::nullopt;
            std::optional<Times> next = samples.front();
            samples.pop_front();
            return next;
        },
        2);
    EXPECT_EQ(usage.GetUsage(), 25);
    EXPECT_EQ(usage.GetUsage(), 0);
    EXPECT_EQ(usage.GetUsage(), 0);
    EXPECT_EQ(usage.GetUsage(), 50);
    EXPECT_TRUE(samples.empty());
}

TEST(CpuUsageTest, AFirstSampleThatFailsStartsTheCountAtTheNextGoodOne) {
    std::deque<std::optional<Times>> samples = {std::nullopt, Times{kSecond, 0, 0},
                                                Times{2 * kSecond, kSecond, 0}};
    CCpuUsage usage(
        [&]() -> std::optional<Times> {
            std::optional<Times> next = samples.front();
            samples.pop_front();
            return next;
        },
        1);
    EXPECT_EQ(usage.GetUsage(), 0);
    EXPECT_EQ(usage.GetUsage(), 100);
}

TEST(CpuUsageTest, TheProgramsOwnTimesAreRead) {
    const std::optional<Times> first = CCpuUsage::ProcSampler()();
    ASSERT_TRUE(first.has_value());
    volatile uint64_t spin = 0;
    for (int i = 0; i < 1000000; ++i) spin = spin + static_cast<uint64_t>(i);
    const std::optional<Times> second = CCpuUsage::ProcSampler()();
    ASSERT_TRUE(second.has_value());
    EXPECT_GT(second->wall_ns, first->wall_ns);
    EXPECT_GE(second->user_ns + second->kernel_ns, first->user_ns + first->kernel_ns);
    EXPECT_GE(CCpuUsage::OnlineProcessors(), 1);
    CCpuUsage usage;
    const int32_t percent = usage.GetUsage();
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
}

}  // namespace
