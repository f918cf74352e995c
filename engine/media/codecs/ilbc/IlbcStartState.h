// The start state: the two adjacent sub-blocks of highest residual energy,
// of which 57/58 samples are coded sample by sample. The samples pass an
// all-pass (phase dispersion) filter, are scaled by a 6-bit coded maximum,
// and are quantised to 3 bits by noise-shaped DPCM in the weighted domain.
// The decoder undoes the dispersion by filtering time-reversed.
#pragma once

#include "engine/media/codecs/ilbc/IlbcTables.h"

namespace kiv::ilbc {

// The start position (1..nsub-1: the pair of sub-blocks start-1 and start)
// and whether the scalar part is the first (1) or last (0) part of the pair.
int SelectStart(const Mode& mode, const float* residual, int* state_first);

// Codes the mode.state_short residual samples of the state. syn_a is the
// quantised filter of sub-block start-1; weight_a holds the weighting filters
// of sub-blocks start-1 and start (two rows), the second used from sample
// `boundary` on. Fills the scale index and the per-sample indices.
void EncodeState(const Mode& mode, const float* residual, const float* syn_a, const float* weight_a,
                 int boundary, int* scale_index, int* sample_index);

// Rebuilds the state samples from their indices; false if an index is out of
// range.
bool DecodeState(const Mode& mode, int scale_index, const int* sample_index, const float* syn_a,
                 float* out);

}  // namespace kiv::ilbc
