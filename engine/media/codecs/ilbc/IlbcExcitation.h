// The order in which a frame's excitation is coded around its start state,
// shared by encoder and decoder: first the short rest of the start pair, then
// the sub-blocks after the pair forward in time, then those before it,
// nearest first, in reversed time. Each target's codebook memory is the
// excitation decoded so far next to it, reversed with it when the target is.
#pragma once

#include "engine/media/codecs/ilbc/IlbcTables.h"

namespace kiv::ilbc {

struct Target {
    int row;        // place in coding order: 0 the short block, then 1, 2, ...
    int sub;        // sub-block whose weighting filter applies
    int start;      // first sample in the frame
    int length;     // 22/23 or 40
    bool reversed;  // coded in reversed time
};

// Position of the scalar-coded state samples in the frame.
int StatePosition(const Mode& mode, int start, int state_first);

// The targets of a frame in coding order; returns their number (1 + nasub).
int CodingOrder(const Mode& mode, int start, int state_first, Target* targets);

// The codebook memory of a target from the excitation decoded so far.
void TargetMemory(const Mode& mode, const Target& target, int start, int state_first,
                  const float* decoded, float* mem, int* mem_len);

// Copies a target's samples out of a frame signal, reversed if the target is.
void ReadTarget(const Target& target, const float* frame, float* out);

// Writes a decoded target into the frame's excitation, reversed back if needed.
void WriteTarget(const Target& target, const float* vector, float* frame);

}  // namespace kiv::ilbc
