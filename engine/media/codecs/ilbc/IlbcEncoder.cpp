#include "engine/media/codecs/ilbc/IlbcEncoder.h"

#include <cmath>
#include <type_traits>

#include "engine/media/codecs/ilbc/IlbcCodebook.h"
#include "engine/media/codecs/ilbc/IlbcExcitation.h"
#include "engine/media/codecs/ilbc/IlbcLpc.h"
#include "engine/media/codecs/ilbc/IlbcPacking.h"
#include "engine/media/codecs/ilbc/IlbcStartState.h"

namespace kiv::ilbc {

static_assert(std::is_trivially_destructible_v<EncoderState>);

namespace {

// Coefficients {b0, b1, b2, 1, a1, a2} of a second-order Butterworth
// high-pass at hz, by the bilinear transform at 8 kHz.
void Butterworth(double hz, double* c) {
    const double k = std::tan(3.14159265358979323846 * hz / 8000.0);
    const double norm = 1.0 / (1.0 + std::sqrt(2.0) * k + k * k);
    c[0] = norm;
    c[1] = -2.0 * norm;
    c[2] = norm;
    c[3] = 1.0;
    c[4] = 2.0 * (k * k - 1.0) * norm;
    c[5] = (1.0 - std::sqrt(2.0) * k + k * k) * norm;
}

struct InputFilters {
    float dc[6];            // removes DC and infrasound: 30 Hz high-pass
    float compensation[6];  // undoes the output high-pass above 20 Hz
};

// The decoder's output high-pass is b (1 - z^-1)^2 / A_out(z), cut-off near
// 65 Hz. Its inverse times a 20 Hz high-pass b20 (1 - z^-1)^2 / A_20(z) is
// (b20 / b) A_out(z) / A_20(z): through both, speech sees a 20 Hz high-pass,
// whose phase at voice fundamentals is small.
const InputFilters& Filters() {
    static const InputFilters filters = [] {
        InputFilters f;
        double dc[6], hp20[6];
        Butterworth(30.0, dc);
        Butterworth(20.0, hp20);
        const double gain = hp20[0] / tables::kHpOut[0];
        for (int i = 0; i < 6; ++i) f.dc[i] = static_cast<float>(dc[i]);
        for (int i = 0; i < 3; ++i)
            f.compensation[i] = static_cast<float>(gain * tables::kHpOut[3 + i]);
        f.compensation[3] = 1.0f;
        f.compensation[4] = static_cast<float>(hp20[4]);
        f.compensation[5] = static_cast<float>(hp20[5]);
        return f;
    }();
    return filters;
}

// One LSF vector from a window over 240 samples of the analysis buffer; a
// vector whose roots could not be found keeps the fallback.
void AnalyseLsf(const float* samples, const float* window, const float* fallback, float* lsf) {
    float windowed[kWindowLen];
    for (int i = 0; i < kWindowLen; ++i) windowed[i] = samples[i] * window[i];
    float a[kLpcLen];
    AnalyseWindowed(windowed, a);
    if (!LpcToLsf(a, lsf)) {
        for (int i = 0; i < kOrder; ++i) lsf[i] = fallback[i];
    }
}

}  // namespace

int InitEncoder(EncoderState& state, int ms) {
    const Mode* mode = ModeFor(ms);
    state = EncoderState{};
    state.mode = mode ? mode : ModeFor(30);
    for (int i = 0; i < kOrder; ++i) {
        state.previous_lsf[i] = tables::kLsfMean[i];
        state.previous_qlsf[i] = tables::kLsfMean[i];
    }
    return mode ? mode->block_len : 0;
}

void EncodeFrame(EncoderState& state, const float* samples, uint8_t* bytes) {
    const Mode& mode = *state.mode;
    const int len = mode.block_len;
    int slots[kSlots] = {};

    // DC removed and the decoder's high-pass compensated, into the end of the
    // analysis buffer.
    float* buffer = state.analysis;
    for (int i = 0; i < kAnalysisLen - len; ++i) buffer[i] = buffer[i + len];
    float* speech = buffer + kAnalysisLen - len;
    state.dc_removal.RunThen(Filters().dc, state.compensation, Filters().compensation, samples,
                             speech, len);

    // Spectral envelope: one vector (20 ms) or two (30 ms), quantised.
    float lsf[2][kOrder], qlsf[2][kOrder];
    if (mode.lpc_n == 2) {
        AnalyseLsf(buffer, tables::kLpcWindow, state.previous_lsf, lsf[0]);
        AnalyseLsf(buffer + kLookback, tables::kLpcAsymWindow, lsf[0], lsf[1]);
    } else {
        AnalyseLsf(buffer + kLookback, tables::kLpcAsymWindow, state.previous_lsf, lsf[0]);
    }
    for (int v = 0; v < mode.lpc_n; ++v) {
        QuantiseLsf(lsf[v], &slots[kSlotLsf + kLsfSplits * v], qlsf[v]);
        StabiliseLsf(qlsf[v]);
    }
    const int last = mode.lpc_n - 1;
    float syn_a[kMaxSub * kLpcLen], weight_a[kMaxSub * kLpcLen];
    InterpolateFrame(mode, state.previous_qlsf, qlsf[0], qlsf[last], 1.0f, syn_a);
    InterpolateFrame(mode, state.previous_lsf, lsf[0], lsf[last], tables::kChirpWeighting,
                     weight_a);
    for (int i = 0; i < kOrder; ++i) {
        state.previous_qlsf[i] = qlsf[last][i];
        state.previous_lsf[i] = lsf[last][i];
    }

    // Residual through each sub-block's quantised analysis filter.
    float residual[kMaxBlockLen];
    for (int k = 0; k < mode.nsub; ++k) {
        AnalysisFilter(syn_a + k * kLpcLen, speech + k * kSubLen, residual + k * kSubLen, kSubLen,
                       state.residual_memory);
    }

    // Start state, coded and decoded again as the codebook's first memory.
    int state_first = 1;
    const int start = SelectStart(mode, residual, &state_first);
    slots[kSlotStart] = start;
    slots[kSlotStateFirst] = state_first;
    const int state_pos = StatePosition(mode, start, state_first);
    const int boundary = start * kSubLen - state_pos;  // first sample in sub-block `start`
    float decoded[kMaxBlockLen] = {};
    EncodeState(mode, residual + state_pos, syn_a + (start - 1) * kLpcLen,
                weight_a + (start - 1) * kLpcLen, boundary, &slots[kSlotScale], &slots[kSlotState]);
    DecodeState(mode, slots[kSlotScale], &slots[kSlotState], syn_a + (start - 1) * kLpcLen,
                decoded + state_pos);

    // The rest with the adaptive codebook, each target decoded before the next.
    Target targets[1 + kMaxSub];
    const int count = CodingOrder(mode, start, state_first, targets);
    for (int t = 0; t < count; ++t) {
        const Target& target = targets[t];
        float mem[kCbMemLen];
        int mem_len = 0;
        TargetMemory(mode, target, start, state_first, decoded, mem, &mem_len);
        float goal[kSubLen];
        ReadTarget(target, residual, goal);
        int* index = t == 0 ? &slots[kSlotExtraCb] : &slots[kSlotCb + 3 * (t - 1)];
        int* gain = t == 0 ? &slots[kSlotExtraGain] : &slots[kSlotGain + 3 * (t - 1)];
        SearchTarget(mem, mem_len, goal, target.length, weight_a + target.sub * kLpcLen, target.row,
                     index, gain);
        float vector[kSubLen];
        DecodeTarget(mem, mem_len, target.length, index, gain, vector);
        WriteTarget(target, vector, decoded);
    }
    for (int stage = 1; stage < kStages; ++stage) {
        slots[kSlotCb + stage] = SentIndex(slots[kSlotCb + stage]);
    }
    Pack(mode, slots, bytes);
}

}  // namespace kiv::ilbc
