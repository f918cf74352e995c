#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "engine/media/RingBuffer.h"

namespace {

TEST(RingBufferTest, WriteThatDoesNotFitWritesNothing) {
    CRingBuffer ring;
    ring.SetCapacity(20);
    std::vector<uint8_t> data(15, 7);
    ASSERT_TRUE(ring.Write(data.data(), 15));
    EXPECT_FALSE(ring.Write(data.data(), 10));  // 5 bytes free
    EXPECT_EQ(ring.GetCount(), 15);
    EXPECT_TRUE(ring.Write(data.data(), 5));
    EXPECT_FALSE(ring.Write(data.data(), 1));
    EXPECT_TRUE(ring.Write(data.data(), 0));
    EXPECT_FALSE(ring.Write(data.data(), -1));
}

TEST(RingBufferTest, ReadsAcrossTheEndOfStorageInOrder) {
    CRingBuffer ring;
    ring.SetCapacity(10);
    std::vector<uint8_t> data(10);
    std::iota(data.begin(), data.end(), 1);
    ASSERT_TRUE(ring.Write(data.data(), 7));
    uint8_t out[10] = {};
    ASSERT_EQ(ring.Read(out, 5), 5);  // read position 5, two bytes left
    ASSERT_TRUE(ring.Write(data.data() + 7, 3));
    ASSERT_TRUE(ring.Write(data.data(), 5));  // wraps to the start
    EXPECT_EQ(ring.GetCount(), 10);
    ASSERT_EQ(ring.Read(out, 10), 10);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10),
              (std::vector<uint8_t>{6, 7, 8, 9, 10, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_EQ(ring.Read(out, 10), 0);
}

TEST(RingBufferTest, ShortReadTakesWhatThereIs) {
    CRingBuffer ring;
    EXPECT_EQ(ring.GetCapacity(), 8000);
    ring.SetCapacity(480);
    uint8_t block[160] = {};
    ring.Write(block, 100);
    EXPECT_FALSE(ring.HasAtLeast(160));
    EXPECT_TRUE(ring.HasAtLeast(100));
    uint8_t out[160];
    EXPECT_EQ(ring.Read(out, 160), 100);
    ring.Write(block, 160);
    ring.Clear();
    EXPECT_TRUE(ring.IsEmpty());
    ring.Write(block, 160);
    ring.SetCapacity(960);
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_EQ(ring.GetCapacity(), 960);
}

TEST(RingBufferTest, ZeroCapacityRefusesEverything) {
    CRingBuffer ring;
    ring.SetCapacity(0);
    uint8_t byte = 1;
    EXPECT_FALSE(ring.Write(&byte, 1));
    EXPECT_TRUE(ring.Write(&byte, 0));
    EXPECT_EQ(ring.Read(&byte, 1), 0);
}

}  // namespace
