// Gains of the three codebook stages: quantisation of each stage's gain (the
// first on its own scale, the next two scaled by the previous stage's
// quantised gain), their decoding, and the encoder's re-scaling of the first
// stage that keeps the coded energy close to the target's.
#pragma once

#include "engine/media/codecs/ilbc/IlbcTables.h"

namespace kiv::ilbc {

// Number of levels of a stage's gain quantiser: 32, 16, 8.
int GainLevels(int stage);

// The decoded gain of a stage's index, given the previous stage's decoded gain.
float GainValue(int stage, int index, float previous);

// Index of the level nearest to gain; *quantised receives its value.
int QuantiseGain(int stage, float gain, float previous, float* quantised);

// Decodes three gain indices; false if an index is outside its quantiser.
bool DecodeGains(const int* index, float* gains);

// Raises the first stage's index while the coded energy, scaled with the new
// first gain, stays below the target's energy and the new gain stays within
// twice the searched one. Returns the new first-stage index.
int RescaleFirstGain(int index, float coded_energy, float target_energy);

}  // namespace kiv::ilbc
