// The SIP layer's small text helpers, in one place. Null texts read as
// empty unless a helper says otherwise. Comparing without regard to case is
// the frame's (engine/frame/KivText.h), the same everywhere in the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/frame/KivText.h"

namespace kiv {

class ScratchArena;

// The text when it has characters, else null.
inline const char* NonEmpty(const char* s) {
    return s && *s ? s : nullptr;
}

// A port text as a number: absent and "0" give 5060; anything that is not a
// port number (digits only, at most 65535) fails.
bool ReadPortText(const char* text, int32_t& port);

size_t TextLength(const char* text);
// Copy and append that ignore a null source.
void CopyText(std::string& to, const char* from);
void AppendText(std::string& to, const char* from);
bool EqualText(const char* a, const char* b);  // with case
bool ContainsText(const char* text, const char* part);
// Cuts every repetition of token at the start, at the end, or both.
enum class TrimSide { kStart, kEnd, kBoth };
void TrimToken(std::string& text, const std::string& token, TrimSide side);
void RemoveChar(std::string& text, char c);
// The index of part in text at or after from, or -1.
int32_t FindText(const char* text, const char* part, int32_t from);
// The three texts joined in the arena; null when it does not fit.
const char* JoinInArena(ScratchArena& arena, const char* a, const char* b, const char* c);

}  // namespace kiv
