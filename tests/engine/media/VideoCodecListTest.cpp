#include <gtest/gtest.h>

#include <vector>

#include "engine/media/VideoCodecList.h"

namespace {

std::vector<int32_t> Ids(const CVideoCodecList& list) {
    int32_t ids[4];
    list.GetIds(ids);
    return std::vector<int32_t>(ids, ids + 4);
}

TEST(VideoCodecListTest, EmptyStringGivesTheDefaultWithPictureSizes) {
    CVideoCodecList list;
    list.SetFromDigitString("");
    EXPECT_EQ(Ids(list), (std::vector<int32_t>{2, 3, 1, 0}));
    EXPECT_EQ(list.ToDigitString(), "2310");
    int32_t type = 0;
    const int32_t types[] = {34, 115, 96, 99};
    for (int32_t id = 0; id < 4; ++id) {
        EXPECT_TRUE(list.GetPayloadType(id, &type));
        EXPECT_EQ(type, types[id]);
    }
    EXPECT_EQ(list.GetFmtp(1), "115 CIF=1;QCIF=1;SQCIF=1");
    EXPECT_EQ(list.GetFmtp(0), "34 CIF=1;QCIF=1;SQCIF=1");
    EXPECT_EQ(list.GetFmtp(2), "");
    EXPECT_TRUE(list.SupportsPictureSize(1, 4));
    EXPECT_FALSE(list.SupportsPictureSize(1, 9));
    EXPECT_FALSE(list.SupportsPictureSize(2, 4));
}

TEST(VideoCodecListTest, DigitStringsFillSlotsWithoutRemovingRepeats) {
    struct Case {
        const char* text;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {
        {"11", {1, 1, -1, -1}},  {"3", {3, -1, -1, -1}},    {"0123", {0, 1, 2, 3}},
        {"01234", {0, 1, 2, 3}}, {"x4y", {-1, -1, -1, -1}}, {"44443", {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CVideoCodecList list;
        list.SetFromDigitString(c.text);
        EXPECT_EQ(Ids(list), c.ids);
    }
    CVideoCodecList twice;
    twice.SetFromDigitString("11");
    int32_t type = 0;
    EXPECT_TRUE(twice.GetPayloadType(1, &type));
    EXPECT_EQ(type, 115);
    EXPECT_FALSE(CVideoCodecList().HasCodecs());
    EXPECT_TRUE(twice.HasCodecs());
}

TEST(VideoCodecListTest, AddFailsWhenAllSlotsAreUsed) {
    CVideoCodecList list;
    for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(list.Add(i, 96 + i));
    EXPECT_FALSE(list.Add(0, 34));
    int32_t type = 0;
    EXPECT_FALSE(CVideoCodecList().GetPayloadType(0, &type));
}

TEST(VideoCodecListTest, PictureSizesAreReadByNameIgnoringValuesAndBlanks) {
    struct Case {
        const char* fmtp;
        const char* written;
    };
    const Case cases[] = {
        {" qcif = 2;CIF;bogus;", "115 QCIF=1;CIF=1"},
        {"CIF=1;QCIF=1;SQCIF=1", "115 CIF=1;QCIF=1;SQCIF=1"},
        {"", ""},
        {";;;", ""},
        {"vga=1;QVGA=2;cif16=1;Cif4=1;DCIF", "115 VGA=1;QVGA=1;CIF16=1;CIF4=1;DCIF=1"},
        {"SQCIF;QCIF;SCIF;SIF;CIF;SIF4;CIF4;CIF16;DCIF;VGA;QVGA;CIF;QCIF",
         "115 SQCIF=1;QCIF=1;SCIF=1;SIF=1;CIF=1;SIF4=1;CIF4=1;CIF16=1;DCIF=1;VGA=1;QVGA=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fmtp);
        CVideoCodecList list;
        list.SetFromDigitString("");
        EXPECT_TRUE(list.SetPictureSizes(1, c.fmtp));
        EXPECT_EQ(list.GetFmtp(1), c.written);
    }
}

TEST(VideoCodecListTest, PictureSizesForAnAbsentCodecChangeNothing) {
    CVideoCodecList list;
    list.SetFromDigitString("1");
    EXPECT_FALSE(list.SetPictureSizes(3, "CIF=1"));
    EXPECT_EQ(list.GetFmtp(3), "");
    EXPECT_EQ(list.ToDigitString(), "1");
    EXPECT_EQ(list.GetFmtp(1), "");
}

TEST(VideoCodecListTest, IntersectionTakesOrderTypesAndSizesFromTheOtherList) {
    CVideoCodecList local;
    local.SetFromDigitString("");
    CVideoCodecList remote;
    remote.Add(0, 34);
    remote.Add(2, 100);
    remote.Add(1, 116);
    remote.SetPictureSizes(1, "VGA=1");
    CVideoCodecList narrow;
    narrow.SetFromDigitString("21");
    local.IntersectWith(remote);
    EXPECT_EQ(local.ToDigitString(), "021");
    EXPECT_EQ(local.GetFmtp(1), "116 VGA=1");
    narrow.IntersectWith(remote);
    EXPECT_EQ(narrow.ToDigitString(), "21");
    int32_t type = 0;
    EXPECT_TRUE(narrow.GetPayloadType(2, &type));
    EXPECT_EQ(type, 100);

    CVideoCodecList copy;
    copy.CopyFrom(local);
    EXPECT_EQ(copy.GetFmtp(1), "116 VGA=1");
    copy.Reset();
    EXPECT_EQ(Ids(copy), (std::vector<int32_t>{-1, -1, -1, -1}));
}

TEST(VideoCodecListTest, NamesAndRtpmaps) {
    EXPECT_EQ(CVideoCodecList::GetCodecName(1), "H263-1998");
    EXPECT_EQ(CVideoCodecList::GetRtpmap(3), "H264/90000");
    EXPECT_EQ(CVideoCodecList::GetCodecName(4), "");
    EXPECT_EQ(CVideoCodecList::PictureSizeFromName("cIf16"), 7);
    EXPECT_EQ(CVideoCodecList::PictureSizeFromName("CIF 16"), -1);
}

}  // namespace
