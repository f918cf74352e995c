// The iLBC encoder: one 20 or 30 ms frame of 16-bit-range samples in, one
// 38- or 50-byte frame out. The input passes a DC blocker rather than a
// speech-band high-pass: a cut-off near 90 Hz turns the phase of low voices'
// fundamentals by tens of degrees, which costs waveform match for nothing
// the LPC analysis needs. The state is plain data (no heap, trivially
// destructible), so an instance can live in memory the caller owns.
#pragma once

#include <cstdint>

#include "engine/media/codecs/ilbc/IlbcFilters.h"
#include "engine/media/codecs/ilbc/IlbcTables.h"

namespace kiv::ilbc {

struct EncoderState {
    const Mode* mode;
    float dc_input;                // last input sample
    float dc_output;               // last output of the DC blocker
    float analysis[kAnalysisLen];  // look-back and the newest frame, high-passed
    float previous_lsf[kOrder];    // last unquantised LSF vector of the previous frame
    float previous_qlsf[kOrder];   // its quantised counterpart
    FilterMemory residual_memory;  // last speech samples for the analysis filter
};

// Sets the state up for a mode (20 or 30); returns the samples per frame, or
// 0 for an unknown mode (the state is then set up for 30 ms).
int InitEncoder(EncoderState& state, int ms);

// Encodes mode.block_len samples into mode.bytes bytes.
void EncodeFrame(EncoderState& state, const float* samples, uint8_t* bytes);

}  // namespace kiv::ilbc
