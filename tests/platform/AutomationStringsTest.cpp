#include <gtest/gtest.h>

#include <string>

#include "kiv/automation.h"

namespace {

struct BstrDeleter {
    void operator()(OLECHAR* s) const { SysFreeString(s); }
};
using UniqueBstr = std::unique_ptr<OLECHAR, BstrDeleter>;

TEST(BstrTest, BlockCarriesByteLengthAndTrailingNul) {
    const char16_t text[] = u"abc";
    UniqueBstr s(SysAllocString(text));
    ASSERT_TRUE(s);
    uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<char*>(s.get()) - 4, 4);
    EXPECT_EQ(prefix, 6u);
    EXPECT_EQ(SysStringLen(s.get()), 3u);
    EXPECT_EQ(SysStringByteLen(s.get()), 6u);
    EXPECT_EQ(s.get()[3], u'\0');
}

TEST(BstrTest, LengthCountsEmbeddedNulButNarrowCopyStopsThere) {
    const char16_t text[] = {u'a', u'\0', u'b'};
    UniqueBstr s(SysAllocStringLen(text, 3));
    EXPECT_EQ(SysStringLen(s.get()), 3u);
    EXPECT_EQ(kiv::BstrToUtf8(s.get()), "a");
}

TEST(BstrTest, NullReadsAsEmpty) {
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(kiv::BstrToUtf8(nullptr), "");
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
}

TEST(BstrTest, AllocWithoutSourceIsZeroFilled) {
    UniqueBstr s(SysAllocStringLen(nullptr, 4));
    ASSERT_TRUE(s);
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(s.get()[i], u'\0');
}

TEST(BstrTest, EmptyNarrowTextGivesEmptyNonNullString) {
    UniqueBstr s(kiv::Utf8ToBstr(""));
    ASSERT_TRUE(s);
    EXPECT_EQ(SysStringLen(s.get()), 0u);
}

TEST(BstrTest, ImpossibleLengthIsRefused) {
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFF0u), nullptr);
}

struct RoundTrip {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

TEST(UnicodeTest, ValidTextRoundTrips) {
    const RoundTrip cases[] = {
        {"ascii", "KivServerSDK/5.6", u"KivServerSDK/5.6"},
        {"latin",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xC3\xA5",
         u"Grüße å"},
        {"cjk", "\xE4\xBC\x9A\xE8\xAD\xB0", u"会議"},
        {"astral", "\xF0\x9F\x93\x9E", u"\U0001F4DE"},
        {"empty", "", u""},
    };
    for (const RoundTrip& c : cases) {
        EXPECT_EQ(kiv::Utf8ToUtf16(c.utf8), c.utf16) << c.name;
        EXPECT_EQ(kiv::Utf16ToUtf8(c.utf16), c.utf8) << c.name;
        UniqueBstr b(kiv::Utf8ToBstr(c.utf8));
        EXPECT_EQ(kiv::BstrToUtf8(b.get()), c.utf8) << c.name;
    }
}

TEST(UnicodeTest, UnpairedSurrogatesBecomeReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(kiv::Utf16ToUtf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a" + fffd + "b");
    EXPECT_EQ(kiv::Utf16ToUtf8(std::u16string{char16_t(0xDC00)}), fffd);
    EXPECT_EQ(kiv::Utf16ToUtf8(std::u16string{char16_t(0xD83D)}), fffd);
}

TEST(UnicodeTest, MalformedUtf8BecomesReplacementCharacters) {
    struct Case {
        const char* name;
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"truncated at end", "x\xE2\x82", u"x\uFFFD"},
        {"truncated before ascii", "\xE2\x82z", u"\uFFFDz"},
        {"surrogate encoded", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead", "\xFF", u"\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(kiv::Utf8ToUtf16(c.in), c.out) << c.name;
}

TEST(VariantTest, ClearFreesStringAndLeavesEmpty) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    v.vt = VT_BSTR;
    v.bstrVal = kiv::Utf8ToBstr("text");
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(VariantTest, CopyDuplicatesString) {
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_BSTR;
    a.bstrVal = kiv::Utf8ToBstr("one");
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_NE(a.bstrVal, b.bstrVal);
    EXPECT_EQ(kiv::BstrToUtf8(b.bstrVal), "one");
    VariantClear(&a);
    VariantClear(&b);
}

TEST(GuidTest, TextFormRoundTrips) {
    const GUID g = {0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
    const std::string text = kiv::GuidToString(g);
    EXPECT_EQ(text, "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    GUID parsed{};
    ASSERT_TRUE(kiv::GuidFromString(text, parsed));
    EXPECT_TRUE(IsEqualGUID(parsed, g));
    ASSERT_TRUE(kiv::GuidFromString("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", parsed));
    EXPECT_TRUE(parsed == g);
}

TEST(GuidTest, MalformedTextIsRefused) {
    GUID g{};
    for (const char* bad :
         {"", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FG",
          "0A1B2C3D4E5F-6071-8293-A4B5C6D7E8F9", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"}) {
        EXPECT_FALSE(kiv::GuidFromString(bad, g)) << bad;
    }
}

}  // namespace
