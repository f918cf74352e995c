// The owning table: every record it was given is freed exactly once, when its
// entry goes, unless Take hands it back first.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/frame/KivHash.h"
#include "engine/sip/OwningTable.h"

namespace {

// A record that counts the live ones; its key is its own name text.
struct Record {
    explicit Record(std::string n, int& live) : name(std::move(n)), live(live) { ++live; }
    ~Record() { --live; }
    std::string name;
    int& live;
};

using Table = kiv::OwningTable<Record, const char*, CKivStringMAP<Record*>>;

Record* AddTo(Table& table, const std::string& name, int& live) {
    auto record = std::make_unique<Record>(name, live);
    const char* key = record->name.c_str();
    return table.Add(key, std::move(record));
}

TEST(OwningTableTest, RecordsAreFreedWhenTheirEntryGoes) {
    int live = 0;
    {
        Table table(8u);
        ASSERT_NE(AddTo(table, "a", live), nullptr);
        ASSERT_NE(AddTo(table, "b", live), nullptr);
        ASSERT_NE(AddTo(table, "c", live), nullptr);
        EXPECT_EQ(live, 3);

        // A key already there: the table keeps its record, the newcomer is freed.
        const Record* first = table.Find("a");
        EXPECT_EQ(AddTo(table, "a", live), nullptr);
        EXPECT_EQ(live, 3);
        EXPECT_EQ(table.Find("a"), first);

        EXPECT_TRUE(table.Remove("b"));
        EXPECT_FALSE(table.Remove("b"));
        EXPECT_EQ(live, 2);
        EXPECT_EQ(table.Find("b"), nullptr);

        // Taken: out of the table, alive until the caller lets it go.
        std::unique_ptr<Record> taken = table.Take("c");
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->name, "c");
        EXPECT_EQ(table.GetCount(), 1);
        EXPECT_EQ(live, 2);
        taken.reset();
        EXPECT_EQ(live, 1);
        EXPECT_EQ(table.Take("c"), nullptr);
    }
    // The table's end frees what is left.
    EXPECT_EQ(live, 0);
}

TEST(OwningTableTest, AWalkMayRemoveTheRecordItHasAndClearFreesTheRest) {
    int live = 0;
    Table table(4u);
    const std::vector<std::string> names = {"one", "two", "three", "four", "five", "six"};
    for (const std::string& name : names) ASSERT_NE(AddTo(table, name, live), nullptr);
    int seen = 0;
    for (auto pos = table.GetStartPosition(); pos;) {
        Record* record = table.GetNext(pos);
        ASSERT_NE(record, nullptr);
        ++seen;
        if (record->name.size() == 3) table.Remove(record->name.c_str());
    }
    EXPECT_EQ(seen, 6);
    EXPECT_EQ(live, 3);  // three, four, five
    EXPECT_EQ(table.GetCount(), 3);
    table.Clear();
    EXPECT_EQ(live, 0);
    EXPECT_TRUE(table.IsEmpty());
    // Usable again after Clear.
    ASSERT_NE(AddTo(table, "again", live), nullptr);
    EXPECT_EQ(table.Find("again")->name, "again");
}

TEST(OwningTableTest, IntegerKeys) {
    int live = 0;
    kiv::OwningTable<Record, int32_t, CKivHash<int32_t, int32_t, Record*>> table(16u);
    for (int32_t id : {7, -3, 70000}) {
        ASSERT_NE(table.Add(id, std::make_unique<Record>(std::to_string(id), live)), nullptr);
    }
    EXPECT_EQ(table.Add(7, std::make_unique<Record>("dup", live)), nullptr);
    EXPECT_EQ(table.Find(-3)->name, "-3");
    EXPECT_TRUE(table.Remove(70000));
    EXPECT_EQ(live, 2);
    table.Clear();
    EXPECT_EQ(live, 0);
}

}  // namespace
