// The iLBC decoder: one 38- or 50-byte frame in, 160 or 240 samples out. A
// frame marked empty, or one whose indices cannot be valid, is concealed as
// lost. With the enhancer on, the output lags the coded speech by 40 (20 ms)
// or 80 (30 ms) samples. The state is plain data, trivially destructible.
#pragma once

#include <cstdint>

#include "engine/media/codecs/ilbc/IlbcConcealment.h"
#include "engine/media/codecs/ilbc/IlbcEnhancer.h"
#include "engine/media/codecs/ilbc/IlbcFilters.h"
#include "engine/media/codecs/ilbc/IlbcTables.h"

namespace kiv::ilbc {

struct DecoderState {
    const Mode* mode;
    bool enhance;
    float previous_qlsf[kOrder];
    FilterMemory synthesis_memory;
    Biquad high_pass;
    float delayed_lpc[2][kOrder + 1];  // filters of the sub-blocks still to synthesise
    ConcealmentState concealment;
    EnhancerState enhancer;
};

// Sets the state up for a mode (20 or 30); returns the samples per frame, or
// 0 for an unknown mode (the state is then set up for 30 ms).
int InitDecoder(DecoderState& state, int ms, bool enhance);

// Decodes mode.bytes bytes (or conceals when bytes is null) into
// mode.block_len samples. Returns false when the frame was concealed.
bool DecodeFrame(DecoderState& state, const uint8_t* bytes, float* samples);

}  // namespace kiv::ilbc
