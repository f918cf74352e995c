// String helpers the layer's services share. Null texts read as empty.
#pragma once

#include <cstddef>
#include <string>

#include "ScratchArena.h"
#include "engine/frame/KivText.h"

namespace kiv {

size_t TextLength(const char* text);
// Copy and append that ignore a null source.
void CopyText(std::string& to, const char* from);
void AppendText(std::string& to, const char* from);
bool EqualText(const char* a, const char* b);        // with case
bool EqualTextNoCase(const char* a, const char* b);  // without regard to ASCII case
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
