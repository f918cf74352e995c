// Entry and value names on their way to QSettings keys and back.
#include <gtest/gtest.h>

#include <string>

#include "frontends/native/SettingsNames.h"

namespace {

using kiv::EscapeSettingsName;
using kiv::SameSettingsName;
using kiv::UnescapeSettingsName;

TEST(SettingsNamesTest, SeparatorsPercentAndBytesOutsidePrintableAsciiAreEscaped) {
    struct Case {
        std::string name;
        std::string key;
    };
    const Case cases[] = {
        {"6158", "6158"},
        {"Room-TechTalk", "Room-TechTalk"},
        {"DialPrefix ", "DialPrefix "},
        {"a/b", "a%2Fb"},
        {"..\\Users", "..%5CUsers"},
        {"50%", "50%25"},
        {"%2F", "%252F"},
        {"tab\there", "tab%09here"},
        {std::string("nul\0in", 6), "nul%00in"},
        {"Zo\xc3\xab", "Zo%C3%AB"},
        {"\xff", "%FF"},
        {"//", "%2F%2F"},
        {"[x]=;#", "[x]=;#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(EscapeSettingsName(c.name), c.key);
        EXPECT_EQ(UnescapeSettingsName(c.key), c.name);
    }
}

TEST(SettingsNamesTest, EveryByteValueComesBack) {
    std::string name;
    for (int c = 0; c < 256; ++c) name += static_cast<char>(c);
    const std::string key = EscapeSettingsName(name);
    EXPECT_EQ(key.find('/'), std::string::npos);
    EXPECT_EQ(key.find('\\'), std::string::npos);
    for (const char c : key) EXPECT_TRUE(c >= 0x20 && c <= 0x7e);
    EXPECT_EQ(UnescapeSettingsName(key), name);
}

TEST(SettingsNamesTest, MarkerIsNoEscapedName) {
    // Escaping never leaves a "%" that does not start two hex digits.
    EXPECT_EQ(EscapeSettingsName(kiv::kSettingsGroupMarker), "%25%25group");
    EXPECT_NE(EscapeSettingsName(UnescapeSettingsName(kiv::kSettingsGroupMarker)),
              kiv::kSettingsGroupMarker);
}

TEST(SettingsNamesTest, KeysEditedByHandUnescapeAsFarAsTheyCan) {
    struct Case {
        std::string key;
        std::string name;
    };
    const Case cases[] = {
        {"50%", "50%"}, {"%zz", "%zz"}, {"%4", "%4"}, {"%2f", "/"}, {"a%2", "a%2"}, {"%%", "%%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(UnescapeSettingsName(c.key), c.name);
    }
}

TEST(SettingsNamesTest, NamesCompareWithoutRegardToCase) {
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    const Case cases[] = {
        {"Line", "LINE", true},
        {"Line", "line", true},
        {"Line", "Line2", false},
        {"DialPrefix ", "DialPrefix", false},
        {"\xc3\x84rger", "\xc3\xa4rger", true},  // Ärger, ärger
        {"a/b", "A/B", true},
        {"\xff"
         "A",
         "\xff"
         "a",
         true},  // not UTF-8: ASCII letters still fold
        {"\xff", "\xfe", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(SameSettingsName(c.a, c.b), c.same);
        EXPECT_EQ(SameSettingsName(c.b, c.a), c.same);
    }
}

}  // namespace
