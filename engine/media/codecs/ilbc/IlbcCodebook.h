// The adaptive codebook: vectors cut from a memory of already decoded
// excitation (the base section, with 20 interpolated short-delay vectors for
// 40-sample targets), the same on the memory passed through the expansion
// filter (the expanded section), the three-stage search in the perceptually
// weighted domain, and the reconstruction of a target from its indices.
#pragma once

#include "engine/media/codecs/ilbc/IlbcTables.h"

namespace kiv::ilbc {

// The memory through the 8-tap expansion filter, delay compensated.
void ExpandMemory(const float* mem, int mem_len, float* expanded);

// Codebook vector index (full numbering, below CodebookSize) of length
// target_len from a memory and its expanded copy.
void CodebookVector(const float* mem, const float* expanded, int mem_len, int target_len, int index,
                    float* out);

// Sum of the three gain-scaled vectors; false if an index is outside the
// codebook or a gain index outside its quantiser.
bool DecodeTarget(const float* mem, int mem_len, int target_len, const int* index,
                  const int* gain_index, float* out);

// Codes target (unweighted, length target_len) against the unweighted memory
// with the weighting filter 1/A(z/chirp) given by weight_a. row is the
// target's place in coding order (0 the short block, 1 the first 40-sample
// sub-block), which decides the indices that can be sent. Fills the three
// codebook indices (full numbering) and gain indices.
void SearchTarget(const float* mem, int mem_len, const float* target, int target_len,
                  const float* weight_a, int row, int* index, int* gain_index);

}  // namespace kiv::ilbc
