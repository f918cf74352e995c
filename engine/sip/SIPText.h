// Small text helpers shared by the toolkit's sources.
#pragma once

#include <cstdint>

namespace kiv {

inline const char* NonEmpty(const char* s) {
    return s && *s ? s : nullptr;
}

// A port text as a number: absent and "0" give 5060; anything that is not a
// port number (digits only, at most 65535) fails.
inline bool ReadPortText(const char* text, int32_t& port) {
    if (!text || !*text) {
        port = 5060;
        return true;
    }
    int32_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > 65535) return false;
    }
    port = value == 0 ? 5060 : value;
    return true;
}

}  // namespace kiv
