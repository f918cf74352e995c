// The iLBC encoder: one 20 or 30 ms frame of 16-bit-range samples in, one
// 38- or 50-byte frame out.
//
// The input passes a 30 Hz high-pass and a filter that undoes, above 20 Hz, the
// high-pass that decoders apply to their output (cut-off near 65 Hz), rather
// than a speech-band high-pass of its own: those high-passes turn the phase
// of a low voice's first harmonics by tens of degrees, which costs waveform
// match. A decoder without the output high-pass hears the band below 65 Hz
// raised (at most about 20 dB near 20 Hz, where speech has nothing).
//
// The state is plain data (no heap, trivially destructible), so an instance
// can live in memory the caller owns.
#pragma once

#include <cstdint>

#include "engine/media/codecs/ilbc/IlbcFilters.h"
#include "engine/media/codecs/ilbc/IlbcTables.h"

namespace kiv::ilbc {

struct EncoderState {
    const Mode* mode;
    Biquad dc_removal;             // 30 Hz high-pass
    Biquad compensation;           // undoes the decoder's output high-pass down to 20 Hz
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
