#include "engine/media/codecs/ilbc/IlbcEnhancer.h"

#include <cmath>

#include "engine/media/codecs/ilbc/IlbcFilters.h"

namespace kiv::ilbc {
namespace {

constexpr int kMinLag = 20;
constexpr int kMaxLag = 120;
constexpr int kSlop = 2;  // integer search either side of an estimated position
constexpr int kTaps = 7;  // up-sampling filter length
constexpr int kHalfTaps = 3;
constexpr int kMargin = kSlop + kHalfTaps;
constexpr float kAllowed = 0.05f;  // largest squared change relative to the block's energy

// Lag of highest normalised correlation between a block and the signal before it.
float EstimatePitch(const float* buffer, int block_start) {
    const float* x = buffer + block_start;
    int best = kMinLag;
    float best_score = -1.0f;
    // The correlations of every lag first, in a loop of their own whose
    // steps the processor can overlap; then the choice.
    const int last = block_start < kMaxLag ? block_start : kMaxLag;
    float crosses[kMaxLag + 1], energies[kMaxLag + 1];
    int lag = kMinLag;
    for (; lag + 3 <= last; lag += 4) {
        // Lane k holds lag + 3 - k, whose past block starts k samples later.
        const float* y = x - (lag + 3);
        float c[4], e[4];
        SlidingDots(x, y, kEnhBlock, c);
        SlidingDots(nullptr, y, kEnhBlock, e);
        for (int k = 0; k < 4; ++k) {
            crosses[lag + 3 - k] = c[k];
            energies[lag + 3 - k] = e[k];
        }
    }
    for (; lag <= last; ++lag) {
        const float* y = x - lag;
        crosses[lag] = Dot(x, y, kEnhBlock);
        energies[lag] = Dot(y, y, kEnhBlock);
    }
    for (int lag = kMinLag; lag <= last; ++lag) {
        const float cross = crosses[lag];
        const float energy = energies[lag];
        if (cross <= 0.0f || energy <= 0.0f) continue;
        const float square = cross * cross;
        if (!QuotientMayExceed(square, energy, best_score)) continue;
        const float score = square / energy;
        if (score > best_score) {
            best_score = score;
            best = lag;
        }
    }
    return static_cast<float>(best);
}

// The value between samples: x at n + phase/4, from the up-sampling filters.
float Interpolate(const float* x, int n, int phase) {
    const float* h = tables::kEnhPolyphase[phase];
    float sum = 0.0f;
    for (int j = 0; j < kTaps; ++j) sum += h[j] * x[n + kHalfTaps - j];
    return sum;
}

// Finds the block of the buffer most like `block` near an estimated start
// (in quarter samples) and writes it to out; returns its start in quarter
// samples, or -1 when the neighbourhood is not inside the buffer.
int FindSequence(const float* buffer, const float* block, int estimate4, float* out) {
    const int base = (estimate4 + 2) >> 2;  // nearest whole sample
    if (base - kMargin - kHalfTaps < 0 || base + kEnhBlock + kMargin + kHalfTaps > kEnhBufferLen)
        return -1;
    float corr[2 * kMargin + 1];
    int k = -kMargin;
    for (; k + 3 <= kMargin; k += 4)
        SlidingDots(block, buffer + base + k, kEnhBlock, corr + k + kMargin);
    for (; k <= kMargin; ++k) corr[k + kMargin] = Dot(block, buffer + base + k, kEnhBlock);
    int best_k = 0, best_phase = 0;
    float best = corr[kMargin];
    for (int k = -kSlop; k <= kSlop; ++k) {
        for (int phase = 0; phase < 4; ++phase) {
            if (k == kSlop && phase > 0) break;
            const float c = Interpolate(corr + kMargin, k, phase);
            if (c > best) {
                best = c;
                best_k = k;
                best_phase = phase;
            }
        }
    }
    const int start = base + best_k;
    for (int i = 0; i < kEnhBlock; ++i) out[i] = Interpolate(buffer, start + i, best_phase);
    return start * 4 + best_phase;
}

float PitchAt(const EnhancerState& state, int position4) {
    const int centre = (position4 >> 2) + kEnhBlock / 2;
    int block = centre / kEnhBlock;
    if (block < 0) block = 0;
    if (block >= kEnhBlocks) block = kEnhBlocks - 1;
    return state.pitch[block];
}

void EnhanceBlock(const EnhancerState& state, int block_start, float* out) {
    const float* x = state.buffer + block_start;
    float smooth[kEnhBlock] = {};
    for (int direction = -1; direction <= 1; direction += 2) {
        int position4 = block_start * 4;
        for (int n = 1; n <= 3; ++n) {
            const float lag = PitchAt(state, position4);
            const int estimate4 = position4 + direction * static_cast<int>(lag * 4.0f);
            float sequence[kEnhBlock];
            const int found = FindSequence(state.buffer, x, estimate4, sequence);
            if (found < 0) break;
            const float w = tables::kEnhPssqWeights[3 + direction * n];
            for (int i = 0; i < kEnhBlock; ++i) smooth[i] += w * sequence[i];
            position4 = found;
        }
    }
    const float xx = Dot(x, x, kEnhBlock);
    const float yy = Dot(smooth, smooth, kEnhBlock);
    if (!(xx > 0.0f) || !(yy > 0.0f)) {
        for (int i = 0; i < kEnhBlock; ++i) out[i] = x[i];
        return;
    }
    // The smoothed block at the block's energy, when close enough.
    const float c = std::sqrt(xx / yy);
    float error = 0.0f;
    for (int i = 0; i < kEnhBlock; ++i) {
        const float d = x[i] - c * smooth[i];
        error += d * d;
    }
    if (error < kAllowed * xx) {
        for (int i = 0; i < kEnhBlock; ++i) out[i] = c * smooth[i];
        return;
    }
    // Otherwise the blend A y + B x of the block's energy whose squared
    // distance from x is exactly the allowed share.
    const float xy = Dot(x, smooth, kEnhBlock);
    const float b = kAllowed;
    const float denominator = yy * xx - xy * xy;
    if (!(denominator > 1e-6f * yy * xx)) {
        for (int i = 0; i < kEnhBlock; ++i) out[i] = x[i];
        return;
    }
    const float a_gain = std::sqrt((b - b * b / 4.0f) * xx * xx / denominator);
    const float b_gain = 1.0f - b / 2.0f - a_gain * xy / xx;
    for (int i = 0; i < kEnhBlock; ++i) out[i] = a_gain * smooth[i] + b_gain * x[i];
}

}  // namespace

void InitEnhancer(EnhancerState& state) {
    for (float& v : state.buffer) v = 0.0f;
    for (float& p : state.pitch) p = static_cast<float>(kMinLag);
}

int EnhancerDelay(const Mode& mode) {
    return mode.ms == 20 ? kSubLen : 2 * kSubLen;
}

void Enhance(EnhancerState& state, const Mode& mode, const float* excitation, float* out) {
    const int len = mode.block_len;
    const int new_blocks = len / kEnhBlock;
    for (int i = 0; i < kEnhBufferLen - len; ++i) state.buffer[i] = state.buffer[i + len];
    for (int i = 0; i < len; ++i) state.buffer[kEnhBufferLen - len + i] = excitation[i];
    for (int b = 0; b < kEnhBlocks - new_blocks; ++b) state.pitch[b] = state.pitch[b + new_blocks];
    for (int b = kEnhBlocks - new_blocks; b < kEnhBlocks; ++b) {
        state.pitch[b] = EstimatePitch(state.buffer, b * kEnhBlock);
    }
    const int first = kEnhBufferLen - len - EnhancerDelay(mode);
    for (int b = 0; b < new_blocks; ++b) {
        EnhanceBlock(state, first + b * kEnhBlock, out + b * kEnhBlock);
    }
}

}  // namespace kiv::ilbc
