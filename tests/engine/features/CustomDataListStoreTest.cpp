// The host's custom lists: key folding, walks, resets and list ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/features/CustomDataListStore.h"

namespace {

std::vector<int64_t> Walk(CCustomDataListStore& store, int32_t id) {
    std::vector<int64_t> out;
    for (int i = 0; i < 1000; ++i) {
        const int64_t value = store.TrvsNext(id);
        if (value == 0) break;
        out.push_back(value);
    }
    return out;
}

TEST(CustomDataListStoreTest, KeysFoldToOneRegardlessOfCase) {
    CCustomDataListStore store;
    const int32_t id = store.Open(16);
    EXPECT_EQ(store.AddData(id, "abc", 11), 1);
    EXPECT_EQ(store.AddData(id, "ABC", 22), 0);
    EXPECT_EQ(store.FindData(id, "Abc"), 11);
    EXPECT_EQ(store.GetCount(id), 1);
    EXPECT_EQ(store.RemoveData(id, "aBC"), 1);
    EXPECT_EQ(store.RemoveData(id, "abc"), 0);
    EXPECT_EQ(store.FindData(id, "abc"), 0);
}

TEST(CustomDataListStoreTest, ListsAreIndependentAndClosedListsAnswerFailure) {
    CCustomDataListStore store;
    const int32_t a = store.Open(8);
    const int32_t b = store.Open(8);
    ASSERT_NE(a, b);
    EXPECT_EQ(store.AddData(a, "k", 1), 1);
    EXPECT_EQ(store.AddData(b, "k", 2), 1);
    EXPECT_EQ(store.FindData(a, "k"), 1);
    EXPECT_EQ(store.FindData(b, "k"), 2);
    EXPECT_EQ(store.Close(a), 1);
    EXPECT_EQ(store.Close(a), 0);
    EXPECT_EQ(store.GetCount(a), -1);
    EXPECT_EQ(store.FindData(a, "k"), 0);
    EXPECT_EQ(store.AddData(a, "k", 1), 0);
    EXPECT_EQ(store.TrvsStart(a), 0);
    EXPECT_EQ(store.TrvsNext(a), 0);
    EXPECT_EQ(store.Reset(a), 0);
    EXPECT_EQ(store.FindData(b, "k"), 2);
}

TEST(CustomDataListStoreTest, WalkHandsOutEveryValueThenZeroUntilRestarted) {
    CCustomDataListStore store;
    const int32_t id = store.Open(4);
    EXPECT_EQ(store.TrvsStart(id), 1);
    EXPECT_EQ(store.TrvsNext(id), 0);  // empty list: at end
    for (int64_t v = 1; v <= 10; ++v) store.AddData(id, ("key" + std::to_string(v)).c_str(), v);
    EXPECT_EQ(store.TrvsStart(id), 1);
    std::vector<int64_t> values = Walk(store, id);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(store.TrvsNext(id), 0);
    EXPECT_EQ(store.TrvsNext(id), 0);
    EXPECT_EQ(store.TrvsStart(id), 1);
    EXPECT_EQ(Walk(store, id).size(), 10u);
}

TEST(CustomDataListStoreTest, ResetDuringAWalkEndsIt) {
    CCustomDataListStore store;
    const int32_t id = store.Open(16);
    store.AddData(id, "a", 1);
    store.AddData(id, "b", 2);
    store.TrvsStart(id);
    EXPECT_NE(store.TrvsNext(id), 0);
    EXPECT_EQ(store.Reset(id), 1);
    EXPECT_EQ(store.TrvsNext(id), 0);
    EXPECT_EQ(store.GetCount(id), 0);
}

// Removing the entry the cursor points at moves the cursor on: the walk goes
// on with the following entry and never hands out the removed one. With one
// bucket the walk order is the chain order, newest first.
TEST(CustomDataListStoreTest, RemovingTheEntryAtTheCursorMovesTheCursorOn) {
    CCustomDataListStore store;
    const int32_t id = store.Open(1);
    store.AddData(id, "k1", 1);
    store.AddData(id, "k2", 2);
    store.AddData(id, "k3", 3);
    store.TrvsStart(id);
    EXPECT_EQ(store.TrvsNext(id), 3);  // the cursor is now at k2
    EXPECT_EQ(store.RemoveData(id, "K2"), 1);
    EXPECT_EQ(store.TrvsNext(id), 1);
    EXPECT_EQ(store.TrvsNext(id), 0);
    // Removing an entry away from the cursor leaves the walk alone.
    store.TrvsStart(id);
    EXPECT_EQ(store.RemoveData(id, "k1"), 1);
    EXPECT_EQ(store.TrvsNext(id), 3);
    EXPECT_EQ(store.TrvsNext(id), 0);
}

TEST(CustomDataListStoreTest, RemovingEveryRemainingEntryMidWalkEndsIt) {
    CCustomDataListStore store;
    const int32_t id = store.Open(1);
    for (const char* k : {"a", "b", "c"}) store.AddData(id, k, 5);
    store.TrvsStart(id);
    EXPECT_EQ(store.TrvsNext(id), 5);
    for (const char* k : {"a", "b", "c"}) store.RemoveData(id, k);
    EXPECT_EQ(store.TrvsNext(id), 0);
}

TEST(CustomDataListStoreTest, TableSizeBelowOneWorksAndAHugeOneIsCapped) {
    CCustomDataListStore store;
    for (int32_t size : {0, -1, -2147483647 - 1}) {
        const int32_t id = store.Open(size);
        ASSERT_NE(id, -1);
        EXPECT_EQ(store.Find(id)->Buckets(),
                  static_cast<uint32_t>(CCustomDataListDetails::kDefaultBuckets));
        EXPECT_EQ(store.AddData(id, "x", 3), 1);
        EXPECT_EQ(store.FindData(id, "X"), 3);
    }
    const int32_t huge = store.Open(2147483647);
    EXPECT_EQ(store.Find(huge)->Buckets(),
              static_cast<uint32_t>(CCustomDataListDetails::kMaxBuckets));
    EXPECT_EQ(store.AddData(huge, "x", 4), 1);
    EXPECT_EQ(store.FindData(huge, "x"), 4);
    EXPECT_EQ(store.Find(store.Open(100))->Buckets(), 100u);
}

TEST(CustomDataListStoreTest, ValueZeroReadsLikeAMissingKey) {
    CCustomDataListStore store;
    const int32_t id = store.Open(16);
    EXPECT_EQ(store.AddData(id, "zero", 0), 1);
    EXPECT_EQ(store.FindData(id, "zero"), 0);
    EXPECT_EQ(store.FindData(id, "none"), 0);
    EXPECT_EQ(store.GetCount(id), 1);
}

TEST(CustomDataListStoreTest, ListIdsSkipZeroMinusOneAndIdsInUse) {
    CCustomDataListStore store;
    store.SetNextListId(-2);
    EXPECT_EQ(store.Open(1), 1);
    EXPECT_EQ(store.Open(1), 2);
    store.SetNextListId(0);
    EXPECT_EQ(store.Open(1), 3);  // 1 and 2 are open
    store.SetNextListId(2147483647);
    EXPECT_EQ(store.Open(1), -2147483647 - 1);
}

}  // namespace
