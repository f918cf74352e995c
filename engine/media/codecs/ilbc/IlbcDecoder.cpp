#include "engine/media/codecs/ilbc/IlbcDecoder.h"

#include <type_traits>

#include "engine/media/codecs/ilbc/IlbcCodebook.h"
#include "engine/media/codecs/ilbc/IlbcExcitation.h"
#include "engine/media/codecs/ilbc/IlbcLpc.h"
#include "engine/media/codecs/ilbc/IlbcPacking.h"
#include "engine/media/codecs/ilbc/IlbcStartState.h"

namespace kiv::ilbc {

static_assert(std::is_trivially_destructible_v<DecoderState>);

namespace {

// The excitation and sub-block filters of a received frame; false when the
// frame cannot be decoded.
bool DecodeParameters(DecoderState& state, const int* slots, float* excitation, float* syn_a) {
    const Mode& mode = *state.mode;
    float qlsf[2][kOrder];
    for (int v = 0; v < mode.lpc_n; ++v) {
        if (!DequantiseLsf(&slots[kSlotLsf + kLsfSplits * v], qlsf[v])) return false;
        StabiliseLsf(qlsf[v]);
    }
    const int last = mode.lpc_n - 1;
    InterpolateFrame(mode, state.previous_qlsf, qlsf[0], qlsf[last], 1.0f, syn_a);

    const int start = slots[kSlotStart];
    const int state_first = slots[kSlotStateFirst];
    const int state_pos = StatePosition(mode, start, state_first);
    for (int i = 0; i < mode.block_len; ++i) excitation[i] = 0.0f;
    if (!DecodeState(mode, slots[kSlotScale], &slots[kSlotState], syn_a + (start - 1) * kLpcLen,
                     excitation + state_pos))
        return false;
    Target targets[1 + kMaxSub];
    const int count = CodingOrder(mode, start, state_first, targets);
    for (int t = 0; t < count; ++t) {
        const Target& target = targets[t];
        float mem[kCbMemLen];
        int mem_len = 0;
        TargetMemory(mode, target, start, state_first, excitation, mem, &mem_len);
        int index[kStages], gain[kStages];
        for (int s = 0; s < kStages; ++s) {
            index[s] = t == 0 ? slots[kSlotExtraCb + s] : slots[kSlotCb + 3 * (t - 1) + s];
            gain[s] = t == 0 ? slots[kSlotExtraGain + s] : slots[kSlotGain + 3 * (t - 1) + s];
        }
        if (t == 1) {
            for (int s = 1; s < kStages; ++s) index[s] = SearchedIndex(index[s]);
        }
        float vector[kSubLen];
        if (!DecodeTarget(mem, mem_len, target.length, index, gain, vector)) return false;
        WriteTarget(target, vector, excitation);
    }
    for (int i = 0; i < kOrder; ++i) state.previous_qlsf[i] = qlsf[last][i];
    return true;
}

}  // namespace

int InitDecoder(DecoderState& state, int ms, bool enhance) {
    const Mode* mode = ModeFor(ms);
    state = DecoderState{};
    state.mode = mode ? mode : ModeFor(30);
    state.enhance = enhance;
    for (int i = 0; i < kOrder; ++i) state.previous_qlsf[i] = tables::kLsfMean[i];
    for (auto& row : state.delayed_lpc) {
        for (float& v : row) v = 0.0f;
        row[0] = 1.0f;
    }
    InitConcealment(state.concealment);
    InitEnhancer(state.enhancer);
    return mode ? mode->block_len : 0;
}

bool DecodeFrame(DecoderState& state, const uint8_t* bytes, float* samples) {
    const Mode& mode = *state.mode;
    const int len = mode.block_len;
    float excitation[kMaxBlockLen];
    float syn_a[kMaxSub * kLpcLen];
    bool good = false;
    if (bytes) {
        int slots[kSlots];
        Unpack(mode, bytes, slots);
        good = FrameValid(mode, slots) && DecodeParameters(state, slots, excitation, syn_a);
    }
    if (good) {
        if (Concealing(state.concealment)) MergeAfterLoss(state.concealment, excitation, len);
        RememberGood(state.concealment, excitation, len, syn_a + (mode.nsub - 1) * kLpcLen);
    } else {
        Conceal(state.concealment, len, excitation);
        for (int k = 0; k < mode.nsub; ++k) {
            for (int i = 0; i <= kOrder; ++i) syn_a[k * kLpcLen + i] = state.concealment.lpc[i];
        }
    }

    if (state.enhance) {
        // The enhanced excitation lags by one or two sub-blocks, and so do
        // the filters: the first ones are the previous frame's last.
        float enhanced[kMaxBlockLen];
        Enhance(state.enhancer, mode, excitation, enhanced);
        const int shift = EnhancerDelay(mode) / kSubLen;
        for (int k = 0; k < mode.nsub; ++k) {
            const float* a = k < shift ? state.delayed_lpc[k] : syn_a + (k - shift) * kLpcLen;
            SynthesisFilter(a, enhanced + k * kSubLen, kSubLen, state.synthesis_memory);
        }
        for (int k = 0; k < shift; ++k) {
            const float* a = syn_a + (mode.nsub - shift + k) * kLpcLen;
            for (int i = 0; i <= kOrder; ++i) state.delayed_lpc[k][i] = a[i];
        }
        for (int i = 0; i < len; ++i) excitation[i] = enhanced[i];
    } else {
        for (int k = 0; k < mode.nsub; ++k) {
            SynthesisFilter(syn_a + k * kLpcLen, excitation + k * kSubLen, kSubLen,
                            state.synthesis_memory);
        }
    }
    state.high_pass.Run(tables::kHpOut, excitation, samples, len);
    return good;
}

}  // namespace kiv::ilbc
