#include <gtest/gtest.h>

#include <cstdint>

#include "engine/media/CallObject.h"

namespace {

TEST(TempTickListTest, StreamOffsetKeepsItsFramePlaceForDaysOfSteps) {
    CCallObjectTempTickList list;
    // 40 hours of 10 ms steps: 160 bytes per step is more than 32 bits can count.
    const int64_t steps = int64_t{40} * 3600 * 100;
    for (int64_t i = 0; i < steps; ++i) list.Tick();
    const int64_t bytes = steps * 160;
    EXPECT_GE(list.GetOffset(), 0);
    // Start-up silence goes out where the offset starts a frame of the codec.
    EXPECT_EQ(list.GetOffset() % 320, bytes % 320);
    EXPECT_EQ(list.GetOffset() % 480, bytes % 480);
}

}  // namespace
