#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/frame/KeyedHash.h"
#include "engine/frame/KivHash.h"
#include "engine/frame/OwningHash.h"

namespace {

TEST(KivHashTest, IntegerKeysLandInTheirParkMillerBuckets) {
    struct Case {
        int32_t key;
        uint32_t hash;
        uint32_t bucket;
    };
    const Case cases[] = {
        {0, 0, 0}, {1, 16807, 7}, {2, 33614, 14}, {-1, 2147466840u, 8}, {127773, 2147480811u, 11},
    };
    CKivHash<int32_t, int32_t, int> table;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(kiv::HashIntKey(c.key), c.hash);
        EXPECT_EQ(table.BucketOf(c.key), c.bucket);
    }
}

TEST(KivHashTest, UnsignedKeysHashAsTheSame32Bits) {
    CKivHash<uint32_t, uint32_t, int> table;
    EXPECT_EQ(table.BucketOf(0xffffffffu), 8u);
    EXPECT_TRUE(table.SetAt(0xffffffffu, 5));
    int v = 0;
    EXPECT_TRUE(table.Lookup(0xffffffffu, v));
    EXPECT_EQ(v, 5);
}

TEST(KivHashTest, PointerKeysXorTheHashesOfBothHalves) {
    auto* p = reinterpret_cast<void*>(uintptr_t{0x0000000100000002});
    EXPECT_EQ(kiv::HashPtrKey(p), kiv::HashIntKey(1) ^ kiv::HashIntKey(2));
    CKivHash<void*, void*, int> table;
    EXPECT_TRUE(table.SetAt(p, 3));
    EXPECT_FALSE(table.SetAt(p, 4));
    int v = 0;
    EXPECT_TRUE(table.Lookup(p, v));
    EXPECT_EQ(v, 3);
}

TEST(KivHashTest, StringHashUsesExactSignedBytes) {
    EXPECT_EQ(kiv::HashStringKey("abc"), 108966u);
    EXPECT_EQ(kiv::HashStringKey("abc") % 16, 6u);
    EXPECT_EQ(kiv::HashStringKey("Alice"), 81083774u);
    EXPECT_EQ(kiv::HashStringKey("alice"), 119033246u);
    // A byte above 0x7f is added as a negative value.
    EXPECT_LT(kiv::HashStringKey("a\xe9"), kiv::HashStringKey("a\x7f"));
    EXPECT_EQ(kiv::HashStringKey("\xff"), 0xffffffffu);
}

// "Alice" and "alice" share a bucket of 16 (one key) but fall in buckets 382
// and 414 of 1024 (two keys): the hash is case-sensitive, equality is not.
TEST(KivHashTest, CaseOfStringKeysDependsOnTheBucketCount) {
    CKivStringHash<int> small;
    EXPECT_EQ(small.BucketOf("Alice"), 14u);
    EXPECT_EQ(small.BucketOf("alice"), 14u);
    EXPECT_TRUE(small.SetAt("Alice", 1));
    EXPECT_FALSE(small.SetAt("alice", 2));
    int v = 0;
    EXPECT_TRUE(small.Lookup("alice", v));
    EXPECT_EQ(v, 1);

    CKivStringHash<int> large(1024);
    EXPECT_EQ(large.BucketOf("Alice"), 382u);
    EXPECT_EQ(large.BucketOf("alice"), 414u);
    EXPECT_TRUE(large.SetAt("Alice", 1));
    EXPECT_TRUE(large.SetAt("alice", 2));
    EXPECT_EQ(large.GetCount(), 2);
}

// A table whose keys a peer chooses hashes them with the keyed hash.
class PeerKeyedTable : public CKivStringMAP<int> {
  public:
    using CKivStringMAP<int>::CKivStringMAP;
    uint32_t HashKey(const char* s) const override { return kiv::HashPeerKey(s); }
};

// 2^12 keys of the blocks "ab" and "bA" all have one h * 33 + c hash: the
// plain tables put them in one chain, the keyed hash spreads them like any
// other keys.
TEST(KivHashTest, KeysBuiltToShareABucketAreSpreadByThePeerKeyHash) {
    std::vector<std::string> keys;
    for (uint32_t bits = 0; bits < (1u << 12); ++bits) {
        std::string key = "call-";
        for (int i = 0; i < 12; ++i) key += (bits >> i) & 1 ? "bA" : "ab";
        keys.push_back(key + "@host");
    }
    CKivStringMAP<int> plain(32768);
    for (const std::string& k : keys) {
        ASSERT_EQ(plain.BucketOf(k.c_str()), plain.BucketOf(keys[0].c_str()));
    }
    for (uint32_t size : {16u, 32768u}) {
        SCOPED_TRACE(size);
        PeerKeyedTable table(size);
        std::vector<uint32_t> chain(size, 0);
        uint32_t longest = 0;
        for (const std::string& k : keys) {
            longest = std::max(longest, ++chain[table.BucketOf(k.c_str())]);
        }
        // About keys / size each, with the spread of a random hash.
        const auto fair = static_cast<uint32_t>(keys.size() / size);
        EXPECT_LE(longest, 2 * fair + 12) << "longest chain of " << keys.size();
    }
}

TEST(KivHashTest, ThePeerKeyHashFoldsCaseAndChainsLongTexts) {
    PeerKeyedTable table(32768);
    EXPECT_EQ(table.BucketOf("Call-ID@Host"), table.BucketOf("call-id@host"));
    EXPECT_TRUE(table.SetAt("Alice", 1));
    EXPECT_FALSE(table.SetAt("alice", 2));  // one key in every table
    EXPECT_EQ(kiv::KeyedHashNoCase(static_cast<const char*>(nullptr)), kiv::KeyedHashNoCase(""));
    EXPECT_NE(kiv::KeyedHash("ab", 2), kiv::KeyedHash("aB", 2));  // the exact form does not fold
    // Texts longer than one chunk differ by their last byte.
    const std::string a(1000, 'x');
    std::string b = a;
    b.back() = 'y';
    EXPECT_NE(kiv::KeyedHashNoCase(a), kiv::KeyedHashNoCase(b));
    EXPECT_EQ(kiv::KeyedHashNoCase(a), kiv::KeyedHashNoCase(std::string(1000, 'X')));
}

TEST(KivHashTest, StringMapStoresTheKeyPointerAsGiven) {
    CKivStringMAP<int> map;
    std::string owned = "Call-1@host";
    const char** key = nullptr;
    int* value = nullptr;
    EXPECT_TRUE(map.GetOrAddAssoc("call-1@HOST", key, value));
    *value = 7;
    *key = owned.c_str();  // re-pointed at text the owner keeps
    EXPECT_FALSE(map.GetOrAddAssoc("CALL-1@host", key, value));
    EXPECT_EQ(*key, owned.c_str());
    EXPECT_EQ(*value, 7);
}

// A subclass that folds case in its hash makes a table fully case-insensitive.
class FoldedTable : public CKivStringHash<int> {
  public:
    using CKivStringHash<int>::CKivStringHash;
    uint32_t HashKey(const char* s) const override {
        uint32_t h = 0;
        for (; *s; ++s) {
            char c = *s;
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        }
        return h;
    }
};

TEST(KivHashTest, OverriddenHashMakesKeysCaseInsensitive) {
    FoldedTable table(1024);
    EXPECT_TRUE(table.SetAt("Alice", 1));
    EXPECT_FALSE(table.SetAt("alice", 2));
    int v = 0;
    EXPECT_TRUE(table.Lookup("ALICE", v));
    EXPECT_EQ(v, 1);
}

TEST(KivHashTest, EmptyTableAndDuplicateInsert) {
    CKivHash<int32_t, int32_t, int> table;
    int v = 0;
    EXPECT_FALSE(table.Lookup(1, v));
    EXPECT_FALSE(table.GetStartPosition());
    table.RemoveAll();
    EXPECT_TRUE(table.IsEmpty());

    EXPECT_TRUE(table.SetAt(5, 50));
    EXPECT_FALSE(table.SetAt(5, 51));
    EXPECT_EQ(table.GetCount(), 1);
    EXPECT_TRUE(table.Lookup(5, v));
    EXPECT_EQ(v, 50);
    EXPECT_FALSE(table.RemoveKey(6));
    EXPECT_TRUE(table.RemoveKey(5, v));
    EXPECT_EQ(v, 50);
    EXPECT_EQ(table.GetCount(), 0);
}

TEST(KivHashTest, FindValueAndRemoveKeyAndDelete) {
    struct Record {
        int* alive;
        ~Record() { --*alive; }
    };
    int alive = 2;
    CKivHash<int32_t, int32_t, Record*> table;
    auto* first = new Record{&alive};
    table.SetAt(1, first);
    table.SetAt(2, new Record{&alive});
    EXPECT_EQ(table.FindValue(1), first);
    EXPECT_EQ(table.FindValue(3), nullptr);
    table.RemoveKeyAndDelete(2);
    EXPECT_EQ(alive, 1);
    table.RemoveKeyAndDelete(2);  // absent: nothing
    EXPECT_EQ(alive, 1);
    table.RemoveAll();  // values stay the owner's
    EXPECT_EQ(alive, 1);
    delete first;
}

// Entries in buckets 3 and 9: bucket 3's chain comes first, newest first.
TEST(KivHashTest, IterationGoesBucketByBucketNewestFirst) {
    CKivHash<int32_t, int32_t, int> table;
    std::vector<int32_t> bucket3, bucket9;
    for (int32_t k = 0; bucket3.size() < 2 || bucket9.size() < 2; ++k) {
        if (table.BucketOf(k) == 3 && bucket3.size() < 2) bucket3.push_back(k);
        if (table.BucketOf(k) == 9 && bucket9.size() < 2) bucket9.push_back(k);
    }
    for (int32_t k : {bucket9[0], bucket3[0], bucket9[1], bucket3[1]}) table.SetAt(k, k);

    std::vector<int32_t> order;
    auto pos = table.GetStartPosition();
    while (pos) {
        int32_t key = -1;
        int value = 0;
        table.GetNextAssoc(pos, key, value);
        order.push_back(key);
    }
    EXPECT_EQ(order, (std::vector<int32_t>{bucket3[1], bucket3[0], bucket9[1], bucket9[0]}));
}

TEST(KivHashTest, RemovingEachEntryAsItIsReturnedEmptiesTheTable) {
    for (uint32_t size : {1u, 16u, 1024u}) {
        SCOPED_TRACE(size);
        CKivStringHash<int> table(size);
        std::set<std::string> keys;
        for (int i = 0; i < 200; ++i) {
            keys.insert("key" + std::to_string(i));
            table.SetAt("key" + std::to_string(i), i);
        }
        std::set<std::string> seen;
        auto pos = table.GetStartPosition();
        while (pos) {
            std::string key;
            int value = 0;
            table.GetNextAssoc(pos, key, value);
            seen.insert(key);
            EXPECT_TRUE(table.RemoveKey(key));
        }
        EXPECT_EQ(seen, keys);
        EXPECT_EQ(table.GetCount(), 0);
    }
}

TEST(KivHashTest, ResetBucketsSizesAnEmptyTable) {
    CKivHash<int32_t, int32_t, int> table;
    table.ResetBuckets(1024);
    EXPECT_EQ(table.GetHashTableSize(), 1024u);
    EXPECT_EQ(table.BucketOf(1), 16807u % 1024u);
    EXPECT_TRUE(table.SetAt(1, 1));
}

// A record that counts how many of its kind are alive, so a test sees every
// destruction an owning table makes (a leak or a double free shows too, under
// the sanitizers).
struct Counted {
    Counted(int* alive_count, int record_value) : alive(alive_count), value(record_value) {
        ++*alive;
    }
    ~Counted() { --*alive; }
    int* alive;
    int value;
};

class OwningHashTest : public ::testing::Test {
  protected:
    using Record = Counted;
    std::unique_ptr<Counted> Make(int value) { return std::make_unique<Counted>(&alive_, value); }
    int alive_ = 0;
};

TEST_F(OwningHashTest, TheTableDestroysWhatItRemovesAndHandsOutWhatIsTaken) {
    {
        kiv::OwningHash<int32_t, int32_t, Record> table(64);
        Record* first = table.Add(1, Make(10));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->value, 10);
        ASSERT_NE(table.Add(2, Make(20)), nullptr);
        ASSERT_NE(table.Add(3, Make(30)), nullptr);
        EXPECT_EQ(alive_, 3);
        EXPECT_EQ(table.Find(1), first);
        EXPECT_EQ(table.Find(4), nullptr);
        EXPECT_TRUE(table.Contains(2));

        // An insert never replaces: the offered record goes, the present one stays.
        EXPECT_EQ(table.Add(1, Make(11)), nullptr);
        EXPECT_EQ(alive_, 3);
        EXPECT_EQ(table.Find(1)->value, 10);
        EXPECT_EQ(table.Add(5, nullptr), nullptr);
        EXPECT_FALSE(table.Contains(5));

        EXPECT_TRUE(table.Remove(2));
        EXPECT_EQ(alive_, 2);
        EXPECT_FALSE(table.Remove(2));

        std::unique_ptr<Record> taken = table.Take(3);
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->value, 30);
        EXPECT_EQ(alive_, 2);  // the caller holds it now
        EXPECT_EQ(table.Take(3), nullptr);
        EXPECT_EQ(table.GetCount(), 1);
        taken.reset();
        EXPECT_EQ(alive_, 1);

        ASSERT_NE(table.Add(6, Make(60)), nullptr);
        table.RemoveAll();
        EXPECT_EQ(alive_, 0);
        EXPECT_TRUE(table.IsEmpty());
        ASSERT_NE(table.Add(7, Make(70)), nullptr);  // usable again after RemoveAll
        EXPECT_EQ(table.GetHashTableSize(), 64u);
    }
    EXPECT_EQ(alive_, 0);  // the destructor freed the last record
}

// The owning table is a CKivHash underneath: keys land where the plain
// table puts them, string keys compare ignoring case within a bucket, and
// iteration visits the entries in the plain table's order.
TEST_F(OwningHashTest, KeysBucketsAndOrderAreThoseOfThePlainTable) {
    kiv::OwningStringHash<Record> small;
    CKivStringHash<int> plain_small;
    EXPECT_EQ(small.BucketOf("Alice"), plain_small.BucketOf("Alice"));
    ASSERT_NE(small.Add("Alice", Make(1)), nullptr);
    EXPECT_EQ(small.Add("alice", Make(2)), nullptr);
    ASSERT_NE(small.Find("ALICE"), nullptr);
    EXPECT_EQ(small.Find("ALICE")->value, 1);

    kiv::OwningStringHash<Record> large(1024);
    ASSERT_NE(large.Add("Alice", Make(1)), nullptr);
    EXPECT_NE(large.Add("alice", Make(2)), nullptr);  // buckets 382 and 414: two keys
    EXPECT_EQ(large.GetCount(), 2);

    kiv::OwningHash<int32_t, int32_t, Record> owning;
    CKivHash<int32_t, int32_t, int> plain;
    for (int32_t k : {40, 3, 19, 7, 1000, 23, 3 + 16}) {
        owning.Add(k, Make(k));
        plain.SetAt(k, k);
    }
    std::vector<int32_t> expected;
    auto pos = plain.GetStartPosition();
    while (pos) {
        int32_t key = 0;
        int value = 0;
        plain.GetNextAssoc(pos, key, value);
        expected.push_back(key);
    }
    std::vector<int32_t> seen;
    owning.ForEach([&](int32_t key, Record& record) {
        EXPECT_EQ(record.value, key);
        seen.push_back(key);
    });
    EXPECT_EQ(seen, expected);
}

TEST_F(OwningHashTest, AVisitorMayRemoveTheEntryItReceives) {
    for (uint32_t size : {1u, 16u, 1024u}) {
        SCOPED_TRACE(size);
        kiv::OwningStringHash<Record> table(size);
        for (int i = 0; i < 100; ++i) table.Add("key" + std::to_string(i), Make(i));
        int visited = 0;
        table.ForEach([&](const std::string& key, Record&) {
            ++visited;
            EXPECT_TRUE(table.Remove(key));
        });
        EXPECT_EQ(visited, 100);
        EXPECT_TRUE(table.IsEmpty());
        EXPECT_EQ(alive_, 0);
    }
}

// Names that match exactly: "bob" and "Bob" share a bucket of 16 but are two
// entries. Freeing them must not look them up again with the base class's
// case-blind comparison, which would free one record twice and the other never.
class ExactNameTable : public kiv::OwningStringHash<Counted> {
  public:
    using OwningHash::OwningHash;
    bool CompareKey(const char* a, const char* b) const override {
        return std::string(a ? a : "") == std::string(b ? b : "");
    }
};

TEST_F(OwningHashTest, ASubclassComparisonHoldsAndEveryRecordIsFreedOnce) {
    {
        ExactNameTable table;
        ASSERT_EQ(table.BucketOf("bob"), table.BucketOf("Bob"));
        ASSERT_NE(table.Add("bob", Make(1)), nullptr);
        ASSERT_NE(table.Add("Bob", Make(2)), nullptr);
        ASSERT_NE(table.Add("BOB", Make(3)), nullptr);
        EXPECT_EQ(table.Find("Bob")->value, 2);
        EXPECT_EQ(table.Find("bOb"), nullptr);
        EXPECT_EQ(alive_, 3);
    }
    EXPECT_EQ(alive_, 0);
}

TEST(KivListTest, AddRemoveAndWalk) {
    CKivList<int> list;
    EXPECT_TRUE(list.IsEmpty());
    auto* a = list.AddTail(1);
    list.AddTail(2);
    auto* c = list.AddTail(3);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(*list.GetHeadData(), 1);

    std::vector<int> seen;
    auto pos = list.GetHeadPosition();
    while (pos) seen.push_back(*list.GetNext(pos));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));

    list.RemoveAt(a);  // the head: the second node becomes the head
    EXPECT_EQ(*list.GetHeadData(), 2);
    list.RemoveAt(c);
    EXPECT_EQ(list.RemoveTail(), 2);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    list.RemoveAt(nullptr);
    list.FreeNode(nullptr);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(KivListTest, RemoveAtOnlyNodeLeavesEmptyList) {
    CKivList<int> list;
    auto* only = list.AddTail(7);
    list.RemoveAt(only);
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    list.AddTail(8);
    EXPECT_EQ(list.RemoveHead(), 8);
}

// A list of unique_ptr owns its objects: each goes with its node, RemoveHead
// hands one out, and the list's destructor frees the rest.
TEST(KivListTest, AListOfUniquePointersOwnsItsObjects) {
    int alive = 0;
    {
        CKivList<std::unique_ptr<Counted>> list;
        auto* first = list.AddTail(std::make_unique<Counted>(&alive, 1));
        list.AddTail(std::make_unique<Counted>(&alive, 2));
        list.AddTail(std::make_unique<Counted>(&alive, 3));
        list.AddTail(std::make_unique<Counted>(&alive, 4));
        EXPECT_EQ(alive, 4);
        list.RemoveAt(first);
        EXPECT_EQ(alive, 3);
        std::unique_ptr<Counted> head = list.RemoveHead();
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->value, 2);
        EXPECT_EQ(alive, 3);
        head.reset();
        EXPECT_EQ(alive, 2);
        EXPECT_EQ(list.RemoveTail()->value, 4);  // the temporary goes at once
        EXPECT_EQ(alive, 1);
        list.AddTail(std::make_unique<Counted>(&alive, 5));
    }
    EXPECT_EQ(alive, 0);
}

}  // namespace
