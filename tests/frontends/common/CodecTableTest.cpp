// The codec table: digits and display names both ways, and codec list strings.
#include <gtest/gtest.h>

#include "frontends/common/CodecTable.h"

namespace {

TEST(CodecTableTest, DigitsAndNamesMapBothWays) {
    struct Case {
        QChar digit;
        const char* name;
    };
    const Case cases[] = {{u'0', "GSM6.10"},
                          {u'1', "iLBC"},
                          {u'2', "G711a-Law"},
                          {u'3', "G711u-Law"},
                          {u'4', "G729"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kiv::CodecName(c.digit), QString::fromLatin1(c.name));
        EXPECT_EQ(kiv::CodecDigit(QString::fromLatin1(c.name)), QString(c.digit));
    }
}

TEST(CodecTableTest, UnknownDigitsAndNamesGiveEmptyText) {
    for (QChar digit : {QChar(u'5'), QChar(u'9'), QChar(u'a'), QChar(u' '), QChar()}) {
        EXPECT_TRUE(kiv::CodecName(digit).isEmpty()) << int{digit.unicode()};
    }
    // Letter case counts; no prefix or neighbour matches.
    for (const char* name : {"g729", "ILBC", "G711", "GSM6.10 ", "", "G711u-law"}) {
        EXPECT_TRUE(kiv::CodecDigit(QString::fromLatin1(name)).isEmpty()) << name;
    }
}

TEST(CodecTableTest, CodecListsAndNamesConvert) {
    EXPECT_EQ(kiv::CodecNames("32014"),
              (QStringList{"G711u-Law", "G711a-Law", "GSM6.10", "iLBC", "G729"}));
    EXPECT_EQ(kiv::CodecNames("3x39"), (QStringList{"G711u-Law"}));
    EXPECT_EQ(kiv::CodecNames(""), QStringList());
    EXPECT_EQ(kiv::CodecList({"G729", "iLBC"}), "41");
    EXPECT_EQ(kiv::CodecList({"G729", "unknown", "GSM6.10"}), "40");
    EXPECT_EQ(kiv::CodecList(kiv::CodecNames(kiv::kCodecDigits)), kiv::kCodecDigits);
}

}  // namespace
