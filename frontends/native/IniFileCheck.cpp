#include "frontends/native/IniFileCheck.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

namespace {

constexpr uint8_t kSpace = 1;
constexpr uint8_t kSpecial = 2;

uint8_t Traits(char ch) {
    switch (ch) {
        case '\t':
        case ' ':
            return kSpace;
        case '\n':
        case '\r':
            return kSpace | kSpecial;
        case '"':
        case ';':
        case '=':
        case '\\':
            return kSpecial;
        default:
            return 0;
    }
}

constexpr size_t kNone = static_cast<size_t>(-1);

// One logical line, split as QSettings splits the file: a line break inside
// quotes or after a backslash continues the line, an unquoted ";" ends it, a
// line starting with ";" is a comment. False at the end of the text.
bool ReadLine(std::string_view data, size_t& pos, size_t& lineStart, size_t& lineLength,
              size_t& equalsPos) {
    const size_t size = data.size();
    bool inQuotes = false;
    equalsPos = kNone;
    lineStart = pos;
    while (lineStart < size && (Traits(data[lineStart]) & kSpace)) ++lineStart;

    size_t i = lineStart;
    while (i < size) {
        char ch = data[i];
        while (!(Traits(ch) & kSpecial)) {
            if (++i == size) goto done;
            ch = data[i];
        }
        ++i;
        if (ch == '=') {
            if (!inQuotes && equalsPos == kNone) equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char escaped = data[i++];
                if (i < size) {
                    const char next = data[i];
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n')) ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else {  // ';'
            if (i == lineStart + 1) {
                while (i < size && data[i] != '\n' && data[i] != '\r') ++i;
                while (i < size && (Traits(data[i]) & kSpace)) ++i;
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        }
    }
done:
    pos = i;
    lineLength = i - lineStart;
    return lineLength > 0;
}

bool IsHexDigit(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}

uint32_t HexDigitValue(char ch) {
    if (ch >= '0' && ch <= '9') return static_cast<uint32_t>(ch - '0');
    if (ch >= 'a') ch = static_cast<char>(ch - ('a' - 'A'));
    return static_cast<uint32_t>(ch - 'A' + 10);
}

// The items of a value as QSettings unescapes them, reduced to what decides
// the check: only characters below 0x80 are kept. A character from an escape
// is the escape's value cut to 16 bits, as QSettings stores it; bytes of 0x80
// and above are dropped (QSettings turns them into characters of 0x80 and
// above, or into nothing when a sequence stays incomplete).
class ItemReader {
  public:
    explicit ItemReader(std::string_view value) : value_(value) { items_.emplace_back(); }

    const std::vector<std::string>& Read() {
        SkipSpaces();
        while (i_ < value_.size()) {
            const char ch = value_[i_];
            if (ch == '\\') {
                if (!Escape()) break;
            } else if (ch == '"') {
                ++i_;
                inQuotes_ = !inQuotes_;
                if (!inQuotes_) SkipSpaces();
            } else if (ch == ',' && !inQuotes_) {
                items_.emplace_back();
                ++i_;
                SkipSpaces();
            } else {
                size_t j = i_ + 1;
                while (j < value_.size() && value_[j] != '\\' && value_[j] != '"' &&
                       value_[j] != ',')
                    ++j;
                for (; i_ < j; ++i_) Keep(static_cast<unsigned char>(value_[i_]));
            }
        }
        return items_;
    }

  private:
    void SkipSpaces() {
        while (i_ < value_.size() && (value_[i_] == ' ' || value_[i_] == '\t')) ++i_;
    }

    void Keep(uint32_t ch) {
        ch &= 0xffff;
        if (ch < 0x80) items_.back() += static_cast<char>(ch);
    }

    // After a backslash; false when the value ends inside the escape.
    bool Escape() {
        static constexpr char kCodes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                             {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                             {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
        ++i_;
        if (i_ >= value_.size()) return false;
        const char ch = value_[i_++];
        for (const auto& code : kCodes) {
            if (ch == code[0]) {
                Keep(static_cast<unsigned char>(code[1]));
                return true;
            }
        }
        if (ch == 'x') {
            if (i_ >= value_.size()) return false;
            if (IsHexDigit(value_[i_])) return Number(16);
        } else if (ch >= '0' && ch <= '7') {
            --i_;
            return Number(8);
        } else if (ch == '\n' || ch == '\r') {
            if (i_ < value_.size()) {
                const char next = value_[i_];
                if ((next == '\n' || next == '\r') && next != ch) ++i_;
            }
        }
        // Any other escaped character is dropped.
        return true;
    }

    // Hex or octal digits from i_ on, as many as there are; the value wraps
    // at 32 bits as QSettings' does.
    bool Number(uint32_t base) {
        uint32_t number = 0;
        while (i_ < value_.size()) {
            const char ch = value_[i_];
            const bool digit = base == 16 ? IsHexDigit(ch) : (ch >= '0' && ch <= '7');
            if (!digit) break;
            number =
                number * base + (base == 16 ? HexDigitValue(ch) : static_cast<uint32_t>(ch - '0'));
            ++i_;
        }
        Keep(number);
        return i_ < value_.size();
    }

    std::string_view value_;
    size_t i_ = 0;
    bool inQuotes_ = false;
    std::vector<std::string> items_;
};

bool Deserialized(const std::string& item) {
    return item.starts_with("@Variant(") || item.starts_with("@DateTime(");
}

}  // namespace

IniFileFaults CheckIniFile(std::string_view text) {
    std::string_view data = text;
    size_t skipped = 0;
    if (data.starts_with("\xef\xbb\xbf")) {
        data.remove_prefix(3);
        skipped = 3;
    }
    auto lineNumber = [&](size_t start) {
        const std::string_view before = text.substr(0, skipped + start);
        return 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    };
    IniFileFaults faults;
    size_t pos = 0;
    size_t lineStart = 0;
    size_t lineLength = 0;
    size_t equalsPos = kNone;
    while (ReadLine(data, pos, lineStart, lineLength, equalsPos)) {
        const std::string_view line = data.substr(lineStart, lineLength);
        if (line.front() == '[') {
            if (line.find(']') == std::string_view::npos && faults.unreadableLine == 0) {
                faults.unreadableLine = lineNumber(lineStart);
            }
            continue;
        }
        if (equalsPos == kNone) {
            if (line.front() != ';' && faults.unreadableLine == 0) {
                faults.unreadableLine = lineNumber(lineStart);
            }
            continue;
        }
        ++faults.valueLines;
        if (faults.deserializedLine != 0) continue;
        const size_t lineEnd = lineStart + lineLength;
        size_t valueStart = equalsPos + 1;
        while (valueStart < lineEnd && (data[valueStart] == ' ' || data[valueStart] == '\t')) {
            ++valueStart;
        }
        ItemReader reader(data.substr(valueStart, lineEnd - valueStart));
        const auto& items = reader.Read();
        if (std::any_of(items.begin(), items.end(), Deserialized)) {
            faults.deserializedLine = lineNumber(lineStart);
        }
    }
    return faults;
}

}  // namespace kiv
