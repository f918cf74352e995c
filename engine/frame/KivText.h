// The engine's one rule for comparing text without regard to letter case:
// ASCII letters fold, every other byte compares as it is (names, header
// fields and tokens are ASCII on the wire; UTF-8 bytes never fold). Every
// layer compares and folds with these, so a name matches in one place exactly
// when it matches in another.
#pragma once

#include <cstddef>
#include <string>

namespace kiv {

inline char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Equality of two C strings ignoring the case of ASCII letters; null equals
// only null.
inline bool EqualNoCase(const char* a, const char* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    for (;; ++a, ++b) {
        const char ca = LowerAscii(*a), cb = LowerAscii(*b);
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// True when text begins with prefix, ignoring ASCII case; null reads as empty.
inline bool StartsWithNoCase(const char* text, const char* prefix) {
    if (!prefix) return true;
    if (!text) return !*prefix;
    for (; *prefix; ++text, ++prefix)
        if (LowerAscii(*text) != LowerAscii(*prefix)) return false;
    return true;
}

// Folds ASCII letters to lower case in place.
inline void ToLowerInPlace(std::string& text) {
    for (char& c : text) c = LowerAscii(c);
}

// A lower-cased copy.
inline std::string LowerCopy(std::string text) {
    ToLowerInPlace(text);
    return text;
}

// An upper-cased copy (ASCII letters only, as above).
inline std::string UpperCopy(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    return text;
}

}  // namespace kiv
