// Packet-loss concealment: a lost frame's excitation repeats the last good
// excitation at its pitch, mixed with excitation taken at random lags as
// voicing falls, fades out over consecutive losses, and is filtered with the
// last good frame's last filter. The first good frame after a loss is merged
// into the concealed excitation at the best matching phase.
#pragma once

#include <cstdint>

#include "engine/media/codecs/ilbc/IlbcTables.h"

namespace kiv::ilbc {

constexpr int kPlcHistory = 2 * kMaxBlockLen;

struct ConcealmentState {
    float history[kPlcHistory];  // excitation, newest last (unfaded while concealing)
    float lpc[kOrder + 1];       // last sub-block filter of the last good frame
    int lag;                     // pitch lag of the last good excitation
    float voicing;               // 0 noise-like .. 1 periodic
    int lost_samples;            // samples concealed since the last good frame
    uint32_t seed;
};

void InitConcealment(ConcealmentState& state);

// Records a good frame's excitation (after any merge) and its last filter.
void RememberGood(ConcealmentState& state, const float* excitation, int len, const float* lpc);

// Makes len samples of excitation for a lost frame.
void Conceal(ConcealmentState& state, int len, float* excitation);

// Whether the previous frame was concealed.
inline bool Concealing(const ConcealmentState& state) {
    return state.lost_samples > 0;
}

// Merges the start of a good frame's excitation with the concealed one's
// continuation (call only while Concealing).
void MergeAfterLoss(ConcealmentState& state, float* excitation, int len);

}  // namespace kiv::ilbc
