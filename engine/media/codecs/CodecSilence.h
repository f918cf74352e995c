// Payloads of real silence in each codec. Zero bytes are no silence: in G.711
// they are the loudest negative code and in G.729 they mark an erased frame,
// so a silenced payload is made of the codec's own encoding of silence.
#pragma once

#include <cstdint>

namespace kiv {

// Fills length bytes with silence of the codec: G.711 with the code of a zero
// sample, the frame codecs with their encoded silent frame repeated (iLBC in
// the frame mode the length implies). False, with nothing written, for an
// unknown or unavailable codec or a length that is no whole number of frames.
bool FillCodecSilence(int32_t codec, uint8_t* output, int32_t length);

}  // namespace kiv
