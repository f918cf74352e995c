#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/media/AudioCodecList.h"
#include "engine/media/codecs/CodecTables.h"
#include "engine/media/codecs/ilbc/IlbcCore.h"
#include "tests/engine/media/TestILbcCore.h"

namespace {

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

Pairs Entries(const CAudioCodecList& list) {
    Pairs out;
    int32_t codec = 0;
    int32_t type = 0;
    for (int32_t i = 0; list.GetAt(i, &codec, &type); ++i) out.emplace_back(codec, type);
    return out;
}

CAudioCodecList FromPairs(const Pairs& pairs) {
    CAudioCodecList list;
    for (const auto& [codec, type] : pairs) list.Add(codec, type);
    return list;
}

CAudioCodecList FromDigits(const std::string& text) {
    CAudioCodecList list;
    list.SetFromDigitString(text);
    return list;
}

struct DigitCase {
    const char* text;
    Pairs with_ilbc;     // an iLBC core is installed
    Pairs without_ilbc;  // iLBC unavailable
};

const DigitCase kDigitCases[] = {
    {"", {{3, 0}, {2, 8}, {0, 3}, {1, 98}, {4, 18}}, {{3, 0}, {2, 8}, {0, 3}, {4, 18}}},
    {"323", {{2, 8}, {3, 0}}, {{2, 8}, {3, 0}}},
    {"9", {}, {}},
    {"x", {}, {}},
    {"0123456", {{0, 3}, {1, 98}, {2, 8}, {3, 0}, {4, 18}}, {{0, 3}, {2, 8}, {3, 0}, {4, 18}}},
    {"56789", {}, {}},
    {"4x3", {{4, 18}, {3, 0}}, {{4, 18}, {3, 0}}},
    {"1", {{1, 98}}, {}},
    {"44444", {{4, 18}}, {{4, 18}}},
    {"99993", {{3, 0}}, {{3, 0}}},
    {"999993", {}, {}},  // only the first five characters count
};

TEST(AudioCodecListTest, DigitStringsGiveCodecsInOrderWithDefaultPayloadTypes) {
    {
        kiv::test::ScopedILbcCore core(&kiv::ilbc::Core());
        for (const DigitCase& c : kDigitCases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(Entries(FromDigits(c.text)), c.with_ilbc);
        }
    }
    kiv::test::ScopedILbcCore no_core(nullptr);
    for (const DigitCase& c : kDigitCases) {
        SCOPED_TRACE(std::string("no iLBC: ") + c.text);
        EXPECT_EQ(Entries(FromDigits(c.text)), c.without_ilbc);
    }
}

TEST(AudioCodecListTest, ToDigitStringListsIdsInOrder) {
    kiv::test::ScopedTestILbcCore core;
    EXPECT_EQ(FromDigits("").ToDigitString(), "32014");
    EXPECT_EQ(FromPairs({{3, 0}, {2, 8}, {0, 3}, {4, 18}}).ToDigitString(), "3204");
    EXPECT_EQ(FromDigits("9").ToDigitString(), "");
}

struct IntersectCase {
    const char* name;
    Pairs local;
    Pairs remote;
    Pairs expected;
};

TEST(AudioCodecListTest, IntersectionKeepsRemoteOrderAndPayloadTypes) {
    kiv::test::ScopedTestILbcCore core;
    const IntersectCase cases[] = {
        {"local PCMU, G729", {{3, 0}, {4, 18}}, {{4, 18}, {0, 3}, {3, 0}}, {{4, 18}, {3, 0}}},
        {"dynamic iLBC type kept", {{3, 0}, {1, 98}}, {{1, 97}}, {{1, 97}}},
        {"remote types win", {{3, 0}}, {{3, 96}}, {{3, 96}}},
        {"empty local", {}, {{3, 0}, {2, 8}}, {}},
        {"empty remote", {{3, 0}}, {}, {}},
        {"nothing shared", {{0, 3}}, {{3, 0}, {2, 8}}, {}},
        {"all five, reversed",
         {{3, 0}, {2, 8}, {0, 3}, {1, 98}, {4, 18}},
         {{4, 18}, {1, 98}, {0, 3}, {2, 8}, {3, 0}},
         {{4, 18}, {1, 98}, {0, 3}, {2, 8}, {3, 0}}},
    };
    for (const IntersectCase& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioCodecList local = FromPairs(c.local);
        local.IntersectWith(FromPairs(c.remote));
        EXPECT_EQ(Entries(local), c.expected);
    }
}

// With our iLBC core installed (the media engine installs it when it opens),
// the default list offers iLBC on 98 and a peer's iLBC is accepted on the
// peer's own dynamic payload type.
TEST(AudioCodecListTest, OurILbcCoreMakesILbcOfferedAndAccepted) {
    kiv::test::ScopedILbcCore core(&kiv::ilbc::Core());
    CAudioCodecList local;
    local.SetDefault();
    EXPECT_EQ(local.ToDigitString(), "32014");
    EXPECT_EQ(Entries(local), (Pairs{{3, 0}, {2, 8}, {0, 3}, {1, 98}, {4, 18}}));
    CAudioCodecList remote;
    remote.Add(1, 97);
    remote.Add(3, 0);
    local.IntersectWith(remote);
    EXPECT_EQ(Entries(local), (Pairs{{1, 97}, {3, 0}}));
}

TEST(AudioCodecListTest, WithoutAnILbcCoreILbcIsNeitherOfferedNorAccepted) {
    kiv::test::ScopedILbcCore no_core(nullptr);
    ASSERT_FALSE(kiv::CodecAvailable(kiv::kCodecILBC));
    CAudioCodecList local;
    local.SetDefault();
    EXPECT_EQ(local.ToDigitString(), "3204");
    EXPECT_FALSE(local.Add(1, 98));

    // A remote offer that prefers iLBC is answered without it.
    CAudioCodecList remote;
    {
        kiv::test::ScopedTestILbcCore core;
        remote.Add(1, 97);
        remote.Add(3, 0);
    }
    local.IntersectWith(remote);
    EXPECT_EQ(Entries(local), (Pairs{{3, 0}}));
}

TEST(AudioCodecListTest, AddRefusesNumbersOutsideTheTableAndMovesRepeats) {
    CAudioCodecList list;
    EXPECT_FALSE(list.Add(-1, 0));
    EXPECT_FALSE(list.Add(5, 0));
    EXPECT_FALSE(list.Add(INT32_MIN, 0));
    EXPECT_FALSE(list.HasCodecs());
    EXPECT_TRUE(list.Add(3, 0));
    EXPECT_TRUE(list.Add(2, 8));
    EXPECT_TRUE(list.Add(3, 100));
    EXPECT_EQ(Entries(list), (Pairs{{2, 8}, {3, 100}}));
    EXPECT_TRUE(list.Remove(4));
    EXPECT_TRUE(list.Remove(2));
    EXPECT_EQ(Entries(list), (Pairs{{3, 100}}));
    list.RemoveAll();
    EXPECT_FALSE(list.HasCodecs());
}

TEST(AudioCodecListTest, GetAtAndIdArrayStayInsideTheList) {
    const CAudioCodecList list = FromPairs({{4, 18}, {0, 3}});
    int32_t codec = 7;
    int32_t type = 7;
    EXPECT_FALSE(list.GetAt(2, &codec, &type));
    EXPECT_FALSE(list.GetAt(-1, &codec, &type));
    EXPECT_FALSE(CAudioCodecList().GetAt(0, &codec, &type));
    EXPECT_EQ(codec, 7);
    EXPECT_TRUE(list.GetAt(1, &codec, &type));
    EXPECT_EQ(codec, 0);
    EXPECT_EQ(type, 3);

    int32_t ids[5] = {9, 9, 9, 9, 9};
    list.GetIdArray(ids);
    EXPECT_EQ(std::vector<int32_t>(ids, ids + 5), (std::vector<int32_t>{4, 0, -1, -1, -1}));
}

TEST(AudioCodecListTest, AssignCopiesEntriesWithPayloadTypes) {
    CAudioCodecList target = FromPairs({{0, 3}});
    target.Assign(FromPairs({{3, 101}, {4, 18}}));
    EXPECT_EQ(Entries(target), (Pairs{{3, 101}, {4, 18}}));
    target.Assign(target);
    EXPECT_EQ(target.GetCount(), 2);
}

TEST(AudioCodecListTest, NamesRtpmapsAndFmtpFollowTheTable) {
    const char* names[] = {"GSM", "iLBC", "PCMA", "PCMU", "G729"};
    const char* rtpmaps[] = {"GSM/8000", "iLBC/8000", "PCMA/8000", "PCMU/8000", "G729/8000"};
    for (int32_t id = 0; id < 5; ++id) {
        EXPECT_EQ(CAudioCodecList::GetCodecName(id), names[id]);
        EXPECT_EQ(CAudioCodecList::GetRtpmap(id), rtpmaps[id]);
    }
    EXPECT_EQ(CAudioCodecList::GetCodecName(5), "");
    EXPECT_EQ(CAudioCodecList::GetCodecName(-1), "");
    EXPECT_EQ(CAudioCodecList::GetFmtp(4), "18 annexb=no");
    EXPECT_EQ(CAudioCodecList::GetFmtp(0), "");
    EXPECT_EQ(CAudioCodecList::GetFmtp(3), "");
}

TEST(AudioCodecListTest, FixedPayloadTypesLeaveTheDynamicPlaceAlone) {
    int32_t types[5] = {-5, 97, -5, -5, -5};
    CAudioCodecList::GetFixedPayloadTypes(types);
    EXPECT_EQ(std::vector<int32_t>(types, types + 5), (std::vector<int32_t>{3, 97, 8, 0, 18}));
}

TEST(AudioCodecListTest, PayloadTypesMapToCodecsBothWays) {
    struct Case {
        int32_t codec;
        int32_t payload_type;
    };
    const Case cases[] = {{0, 3}, {1, 98}, {2, 8}, {3, 0}, {4, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        EXPECT_EQ(CodecPayloadType(c.codec), c.payload_type);
        EXPECT_EQ(CodecFromPayloadType(c.payload_type), c.codec);
    }
    for (int32_t other : {101, 97, 96, 1, 2, 127, -1, 255}) {
        EXPECT_EQ(CodecFromPayloadType(other), -1) << other;
    }
    EXPECT_EQ(CodecPayloadType(5), -1);

    const Case video[] = {{0, 34}, {1, 115}, {2, 96}, {3, 99}};
    for (const Case& c : video) EXPECT_EQ(VideoCodecFromPayloadType(c.payload_type), c.codec);
    EXPECT_EQ(VideoCodecFromPayloadType(0), -1);
    EXPECT_EQ(VideoCodecFromPayloadType(101), -1);
}

TEST(AudioCodecListTest, CodecsCompatibleWhenPcmFrameSizesMatch) {
    const int32_t expected[5][5] = {
        {1, 0, 1, 1, 1}, {0, 1, 0, 0, 0}, {1, 0, 1, 1, 1}, {1, 0, 1, 1, 1}, {1, 0, 1, 1, 1},
    };
    for (int32_t a = 0; a < 5; ++a) {
        for (int32_t b = 0; b < 5; ++b) {
            EXPECT_EQ(CodecsCompatible(a, b), expected[a][b]) << a << "," << b;
        }
    }
    EXPECT_EQ(CodecsCompatible(1, 3), 0);
    EXPECT_EQ(CodecsCompatible(0, 4), 1);
    EXPECT_EQ(CodecsCompatible(-1, 3), 0);
    EXPECT_EQ(CodecsCompatible(3, 5), 0);
}

}  // namespace
