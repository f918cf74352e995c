// A check of the settings file before QSettings reads it.
//
// QSettings turns a value spelled "@Variant(...)" or "@DateTime(...)" into a
// QVariant through QDataStream, which believes the counts it reads: a dozen
// bytes can ask for a list of four thousand million strings, and the program
// ends. The store writes only strings, numbers and byte arrays, so such a
// value never comes from it; it comes from a damaged or hand-made file.
//
// The check walks the file as QSettings splits it (logical lines with their
// continuations, quoted line breaks and comments; values after "="; list items
// at unquoted commas; the escapes "\x..", octal and the single-letter ones)
// and reports the first value with an item that QSettings would deserialize.
// Where QSettings' own result depends on how a byte outside ASCII decodes, the
// check assumes the worst, so it may report a value that QSettings would in
// fact read as text, never the other way round; values that QSettings writes
// itself are read exactly.
//
// It also counts the value lines, so that a file QSettings has just written
// can be told from one that was cut short: QSettings does not notice when the
// file system takes only part of what it writes (a full disk, a size limit)
// and reports success for a file cut anywhere.
//
// The check also finds the lines that make QSettings report a format error
// (a section header without "]", a line that is neither a comment nor holds
// an "="). QSettings finds them only when it parses their section, and only
// the first QSettings on a file does, so its status cannot be relied on.
#pragma once

#include <cstddef>
#include <string_view>

namespace kiv {

// 1-based line numbers, 0 for none.
struct IniFileFaults {
    // The first value QSettings would deserialize.
    size_t deserializedLine = 0;
    // The first line QSettings cannot read.
    size_t unreadableLine = 0;
    // Lines that hold a value (a key, "=", the value).
    size_t valueLines = 0;
};

IniFileFaults CheckIniFile(std::string_view text);

}  // namespace kiv
