#include "SIPText.h"

#include <cstring>

#include "ScratchArena.h"

namespace kiv {

bool ReadPortText(const char* text, int32_t& port) {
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

size_t TextLength(const char* text) {
    return text ? std::strlen(text) : 0;
}

void CopyText(std::string& to, const char* from) {
    if (from) to = from;
}

void AppendText(std::string& to, const char* from) {
    if (from) to += from;
}

bool EqualText(const char* a, const char* b) {
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

bool ContainsText(const char* text, const char* part) {
    return std::strstr(text ? text : "", part ? part : "") != nullptr;
}

void TrimToken(std::string& text, const std::string& token, TrimSide side) {
    if (token.empty()) return;
    if (side != TrimSide::kEnd) {
        size_t start = 0;
        while (text.compare(start, token.size(), token) == 0) start += token.size();
        text.erase(0, start);
    }
    if (side != TrimSide::kStart) {
        while (text.size() >= token.size() &&
               text.compare(text.size() - token.size(), token.size(), token) == 0) {
            text.erase(text.size() - token.size());
        }
    }
}

void RemoveChar(std::string& text, char c) {
    std::string kept;
    kept.reserve(text.size());
    for (char x : text) {
        if (x != c) kept += x;
    }
    text.swap(kept);
}

int32_t FindText(const char* text, const char* part, int32_t from) {
    const char* base = text ? text : "";
    if (from < 0 || static_cast<size_t>(from) > std::strlen(base)) return -1;
    const char* at = std::strstr(base + from, part ? part : "");
    return at ? static_cast<int32_t>(at - base) : -1;
}

const char* JoinInArena(ScratchArena& arena, const char* a, const char* b, const char* c) {
    return arena.Printf("%s%s%s", a ? a : "", b ? b : "", c ? c : "");
}

}  // namespace kiv
