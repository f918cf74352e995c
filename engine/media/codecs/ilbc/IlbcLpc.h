// LPC analysis and LSF quantisation: the spectral envelope of a frame as one
// or two LSF vectors, their split vector quantisation, the ordering fix that
// keeps the synthesis filter stable, and the per-sub-block interpolation that
// gives each 40-sample sub-block its own filter.
#pragma once

#include "engine/media/codecs/ilbc/IlbcTables.h"

namespace kiv::ilbc {

constexpr int kLpcLen = kOrder + 1;  // a[0] = 1, a[1..10]

// LPC coefficients of 240 windowed samples: autocorrelation with the lag
// window, Levinson-Durbin, bandwidth expansion. Silence gives a[i] = 0.
void AnalyseWindowed(const float* windowed, float* a);

// LSFs (radians, ascending) of an LPC polynomial; false when the polynomial's
// roots could not all be found (the caller keeps an earlier vector).
bool LpcToLsf(const float* a, float* lsf);

// The LPC polynomial of an LSF vector.
void LsfToLpc(const float* lsf, float* a);

// Nearest split-codebook entries: three indices and the quantised vector.
void QuantiseLsf(const float* lsf, int* index, float* quantised);

// The quantised vector of three split indices; false if an index is outside
// its codebook.
bool DequantiseLsf(const int* index, float* quantised);

// Moves neighbours closer than the minimum gap apart and keeps every value
// inside the allowed range, so the filter built from the vector is stable.
void StabiliseLsf(float* lsf);

// The filter of every sub-block of a frame, interpolated in the LSF domain
// between the previous frame's last vector and this frame's one or two
// vectors. a receives nsub rows of kLpcLen coefficients; with a chirp factor
// other than 1 each row becomes A(z/chirp).
void InterpolateFrame(const Mode& mode, const float* previous, const float* lsf1, const float* lsf2,
                      float chirp, float* a);

}  // namespace kiv::ilbc
