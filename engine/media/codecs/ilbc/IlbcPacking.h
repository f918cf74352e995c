// The frame's bit layout: every parameter index split over the three
// sensitivity classes, written most significant bit first in the order of the
// packing tables, the conversion of the first sub-block's 7-bit indices, and
// the checks that make a frame that cannot be valid count as lost.
#pragma once

#include <cstdint>

#include "engine/media/codecs/ilbc/IlbcTables.h"

namespace kiv::ilbc {

// Writes the slots' indices (kSlots of them) into mode.bytes bytes.
void Pack(const Mode& mode, const int* slots, uint8_t* bytes);

// Reads mode.bytes bytes into kSlots indices (unused slots become 0).
void Unpack(const Mode& mode, const uint8_t* bytes, int* slots);

// The first 40-sample sub-block's stages 2 and 3 carry 7 bits: the searched
// index in the full 256-entry numbering maps to the sent one and back.
int SentIndex(int searched);
int SearchedIndex(int sent);

// Codebook entries for a target of length target_len with memory mem_len.
int CodebookSize(int mem_len, int target_len);

// True when the unpacked frame describes a decodable frame: the empty-frame
// indicator is clear, the start position exists in this mode, and every
// index selects an entry of its table or codebook.
bool FrameValid(const Mode& mode, const int* slots);

}  // namespace kiv::ilbc
