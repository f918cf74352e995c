// The check of the settings file, against QSettings itself: a value that
// QSettings would deserialize is found, nothing that QSettings reads as text,
// bytes or a list is taken for one, and the lines found unreadable are those
// that make QSettings report a format error.
#include <gtest/gtest.h>

#include <QSettings>
#include <QString>
#include <QVariant>
#include <fstream>
#include <random>
#include <string>

#include "frontends/native/IniFileCheck.h"
#include "tests/support/TempDir.h"

namespace {

using kiv::CheckIniFile;

// QDataStream's form of a QVariant holding the int 5: harmless to deserialize.
const std::string kIntFive = "\\0\\0\\0\\x2\\0\\0\\0\\x5)";

bool ReadAsTextOrBytes(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QString:
        case QMetaType::QStringList:
        case QMetaType::QByteArray:
        case QMetaType::QRect:
        case QMetaType::QSize:
        case QMetaType::QPoint:
            return true;
        case QMetaType::QVariantList:
            for (const QVariant& item : value.toList()) {
                if (!ReadAsTextOrBytes(item)) return false;
            }
            return true;
        default:
            return false;
    }
}

class IniFileCheckTest : public ::testing::Test {
  protected:
    struct Reading {
        bool deserialized = false;
        bool formatError = false;
    };

    // How QSettings reads the text: whether it deserializes some value, and
    // whether it reports a format error once every section is parsed.
    Reading QSettingsReads(const std::string& text) {
        const std::string path = dir_ / ("file" + std::to_string(count_++) + ".conf");
        std::ofstream(path, std::ios::binary) << text;
        QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
        Reading reading;
        for (const QString& key : settings.allKeys()) {
            // A key that QSettings spells differently when asked (an empty
            // name, "S/") has no value to look at.
            if (!settings.contains(key)) continue;
            if (!ReadAsTextOrBytes(settings.value(key))) reading.deserialized = true;
        }
        reading.formatError = settings.status() == QSettings::FormatError;
        return reading;
    }

    kiv::test::TempDir dir_;
    int count_ = 0;
};

TEST_F(IniFileCheckTest, FindsEveryWayQSettingsReachesTheDeserializer) {
    struct Case {
        const char* what;
        std::string text;
        size_t line;
    };
    const Case cases[] = {
        {"plain values", "[Users]\nbob\\UserName=bob\nbob\\Blocked=0\n", 0},
        {"a variant", "[Users]\nbob\\x=@Variant(" + kIntFive + "\n", 2},
        {"a date", "[S]\nx=@DateTime(" + kIntFive + "\n", 2},
        {"outside any section", "x=@Variant(" + kIntFive + "\n", 1},
        {"a list item", "[S]\na=1\nb=x, @Variant(" + kIntFive + "\n", 3},
        {"hex escape for @", "[S]\nc=\\x40Variant(" + kIntFive + "\n", 2},
        {"hex escape cut to 16 bits", "[S]\nf=\\x10040Variant(" + kIntFive + "\n", 2},
        {"octal escape", "[S]\ng=\\100Variant(" + kIntFive + "\n", 2},
        {"quoted", "[S]\nd=\"@Variant(" + kIntFive + "\"\n", 2},
        {"dropped escape before", "[S]\ne=\\q@Variant(" + kIntFive + "\n", 2},
        {"continued line", "[S]\ni=\\\n@Variant(" + kIntFive + "\n", 2},
        {"continued CRLF line", "[S]\r\ni=\\\r\n@Variant(" + kIntFive + "\r\n", 2},
        {"blanks before", "[S]\nk= \t @Variant(" + kIntFive + "\n", 2},
        {"after a comment line", ";note\n[S]\nk=@Variant(" + kIntFive + "\n", 3},
        {"after a quoted line break", "[S]\nq=\"a\nb\", @Variant(" + kIntFive + "\n", 2},
        {"byte order mark", "\xef\xbb\xbfk=@Variant(" + kIntFive + "\n", 1},
        {"escaped at", "[S]\nj=@@Variant(" + kIntFive + "\n", 0},
        {"after a comment", "[S]\nl=\"a;b\";@Variant(" + kIntFive + "\n", 0},
        {"comment at the end", "[S]\nm=1 ;@Variant(" + kIntFive + "\n", 0},
        {"comment line", "[S]\n; x=@Variant(" + kIntFive + "\n", 0},
        {"hex escape eats the letter", "[S]\nn=\\x40\\x56ariant(" + kIntFive + "\n", 0},
        {"byte array", "[S]\no=@ByteArray(@Variant(" + kIntFive + ")\n", 0},
        {"in a key", "[S]\n@Variant(x)=1\n", 0},
        {"in a section name", "[@Variant(x)]\ny=1\n", 0},
        {"inside the text", "[S]\np=a@Variant(" + kIntFive + "\n", 0},
        {"quoted comma", "[S]\nr=\"x, @Variant(" + kIntFive + "\"\n", 0},
        {"rectangle", "[S]\ns=@Rect(1 2 3 4)\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CheckIniFile(c.text).deserializedLine, c.line);
        EXPECT_EQ(CheckIniFile(c.text).unreadableLine, 0u);
        EXPECT_EQ(QSettingsReads(c.text).deserialized, c.line != 0);
    }
}

TEST_F(IniFileCheckTest, AgreesWithQSettingsOnRandomValues) {
    // Random values of the pieces that matter to QSettings' reader: whenever
    // QSettings deserializes one the check has found it, and it finds an
    // unreadable line exactly when QSettings reports a format error.
    const std::string pieces[] = {
        "@",   "@@",   "Variant(", "DateTime(", "ByteArray(", ")", "\\x40", "\\100", "\\x1",  "\\x",
        "\\q", "\\\n", "\\\r",     "\"",        ",",          " ", "\t",    ";",     "=",     "\n",
        "\r",  "\xc3", "a",        "V",         "\\0",        "[", "\\\\",  "\\\"",  kIntFive};
    std::mt19937 random(20240531);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 12);
    int found = 0;
    int unreadable = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = "[S]\nk=";
        for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
        text += "\nz=1\n";
        const kiv::IniFileFaults faults = CheckIniFile(text);
        if (faults.deserializedLine != 0) {
            ++found;
            continue;
        }
        SCOPED_TRACE(QByteArray::fromStdString(text).toPercentEncoding().toStdString());
        const Reading reading = QSettingsReads(text);
        ASSERT_FALSE(reading.deserialized);
        ASSERT_EQ(reading.formatError, faults.unreadableLine != 0);
        unreadable += faults.unreadableLine != 0;
    }
    EXPECT_GT(found, 0);
    EXPECT_GT(unreadable, 0);
}

TEST_F(IniFileCheckTest, FindsTheLinesQSettingsCannotRead) {
    struct Case {
        const char* what;
        std::string text;
        size_t line;
    };
    const Case cases[] = {
        {"section without its bracket", "[S\na=1\n", 1},
        {"stray words", "[S]\na=1\nstray words\n", 3},
        {"stray words before any section", "stray\n[S]\na=1\n", 1},
        {"quoted line break without =", "[S]\n\"a\nb\"\n", 2},
        {"comment, blanks and spaces", "[S]\n;c\n a = 1 \n\n", 0},
        {"text after the bracket", "[S]x\na=1\n", 0},
        {"empty key", "[S]\n=1\n", 0},
        {"CRLF lines", "[S]\r\na=1\r\nb=2\r\n", 0},
        {"empty file", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CheckIniFile(c.text).unreadableLine, c.line);
        EXPECT_EQ(QSettingsReads(c.text).formatError, c.line != 0);
    }
}

}  // namespace
