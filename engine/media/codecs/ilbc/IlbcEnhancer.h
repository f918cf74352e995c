// The decoder's enhancer: it works on the excitation in 80-sample blocks and
// replaces each block by a blend of itself and a smoothed version built from
// the three pitch-synchronous blocks before it and the three after it, found
// to a quarter sample. Blocks after the one enhanced are needed, so the
// enhanced excitation lags the decoded one by 40 (20 ms) or 80 (30 ms)
// samples.
#pragma once

#include "engine/media/codecs/ilbc/IlbcTables.h"

namespace kiv::ilbc {

constexpr int kEnhBlock = 80;
constexpr int kEnhBlocks = 8;
constexpr int kEnhBufferLen = kEnhBlock * kEnhBlocks;

struct EnhancerState {
    float buffer[kEnhBufferLen];  // unenhanced excitation, newest last
    float pitch[kEnhBlocks];      // pitch estimate of each 80-sample block
};

void InitEnhancer(EnhancerState& state);

// Samples the enhanced excitation lags the decoded one.
int EnhancerDelay(const Mode& mode);

// Takes a frame of decoded excitation and gives mode.block_len enhanced
// samples, delayed by EnhancerDelay.
void Enhance(EnhancerState& state, const Mode& mode, const float* excitation, float* out);

}  // namespace kiv::ilbc
