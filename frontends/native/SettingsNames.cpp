#include "frontends/native/SettingsNames.h"

#include <QByteArrayView>
#include <QString>

namespace kiv {

namespace {

bool StaysAsItIs(unsigned char c) {
    return c >= 0x20 && c <= 0x7e && c != '/' && c != '\\' && c != '%';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsUtf8(std::string_view s) {
    return QByteArrayView(s.data(), s.size()).isValidUtf8();
}

QString FromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

std::string EscapeSettingsName(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string key;
    key.reserve(name.size());
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (StaysAsItIs(c)) {
            key += ch;
        } else {
            key += '%';
            key += kHex[c >> 4];
            key += kHex[c & 0x0f];
        }
    }
    return key;
}

std::string UnescapeSettingsName(std::string_view key) {
    std::string name;
    name.reserve(key.size());
    for (size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '%' && i + 2 < key.size() && HexValue(key[i + 1]) >= 0 &&
            HexValue(key[i + 2]) >= 0) {
            name += static_cast<char>(HexValue(key[i + 1]) * 16 + HexValue(key[i + 2]));
            i += 2;
        } else {
            name += key[i];
        }
    }
    return name;
}

std::string SettingsNameFolded(std::string_view name) {
    if (IsUtf8(name)) return FromUtf8(name).toCaseFolded().toStdString();
    std::string folded(name);
    for (char& c : folded) c = AsciiLower(c);
    return folded;
}

bool SameSettingsName(std::string_view a, std::string_view b) {
    return a == b || SettingsNameFolded(a) == SettingsNameFolded(b);
}

}  // namespace kiv
