#include "engine/media/codecs/ilbc/IlbcStartState.h"

#include <cmath>

#include "engine/media/codecs/ilbc/IlbcFilters.h"
#include "engine/media/codecs/ilbc/IlbcLpc.h"

namespace kiv::ilbc {
namespace {

// Filters 2n samples (n given, n zeros) with reversed(A)/A from rest.
void Disperse(const float* syn_a, const float* in, int n, float* out) {
    float numerator[kLpcLen];
    for (int i = 0; i <= kOrder; ++i) numerator[i] = syn_a[kOrder - i];
    float x[2 * kMaxStateShort];
    for (int i = 0; i < n; ++i) x[i] = in[i];
    for (int i = n; i < 2 * n; ++i) x[i] = 0.0f;
    // The first kOrder outputs see only part of the past; from then on every
    // tap is inside, and the loops run without checks (same order of sums).
    int k = 0;
    for (; k < kOrder && k < 2 * n; ++k) {
        float sum = 0.0f;
        for (int i = 0; i <= k; ++i) sum += numerator[i] * x[k - i];
        for (int i = 1; i <= k; ++i) sum -= syn_a[i] * out[k - i];
        out[k] = sum;
    }
    for (; k < 2 * n; ++k) {
        float sum = 0.0f;
        for (int i = 0; i <= kOrder; ++i) sum += numerator[i] * x[k - i];
        for (int i = 1; i <= kOrder; ++i) sum -= syn_a[i] * out[k - i];
        out[k] = sum;
    }
}

}  // namespace

int SelectStart(const Mode& mode, const float* residual, int* state_first) {
    const float* position_weights =
        mode.ms == 20 ? tables::kStartPositionWeights20 : tables::kStartPositionWeights30;
    int best = 1;
    float best_energy = -1.0f;
    for (int n = 1; n < mode.nsub; ++n) {
        const float* pair = residual + (n - 1) * kSubLen;
        float energy = 0.0f;
        for (int i = 0; i < kStateLen; ++i) {
            float w = 1.0f;
            if (i < 5) w = tables::kStartEdgeWeights[i];
            if (i >= kStateLen - 5) w = tables::kStartEdgeWeights[kStateLen - 1 - i];
            energy += w * pair[i] * pair[i];
        }
        energy *= position_weights[n - 1];
        if (energy > best_energy) {
            best = n;
            best_energy = energy;
        }
    }
    const float* pair = residual + (best - 1) * kSubLen;
    const int rest = kStateLen - mode.state_short;
    float head = 0.0f, tail = 0.0f;
    for (int i = 0; i < rest; ++i) {
        head += pair[i] * pair[i];
        tail += pair[kStateLen - rest + i] * pair[kStateLen - rest + i];
    }
    // The less energetic short end is left to the codebook.
    *state_first = head >= tail ? 1 : 0;
    return best;
}

void EncodeState(const Mode& mode, const float* residual, const float* syn_a, const float* weight_a,
                 int boundary, int* scale_index, int* sample_index) {
    const int n = mode.state_short;
    float filtered[2 * kMaxStateShort];
    Disperse(syn_a, residual, n, filtered);
    float folded[kMaxStateShort];
    float largest = 0.0f;
    for (int k = 0; k < n; ++k) {
        folded[k] = filtered[k] + filtered[k + n];
        if (std::fabs(folded[k]) > largest) largest = std::fabs(folded[k]);
    }
    if (largest < 10.0f) largest = 10.0f;
    const float log_max = std::log10(largest);
    int index = 0;
    for (int i = 1; i < 64; ++i) {
        if (std::fabs(log_max - tables::kStateScale[i]) <
            std::fabs(log_max - tables::kStateScale[index]))
            index = i;
    }
    *scale_index = index;
    const float scale = 4.5f / std::pow(10.0f, tables::kStateScale[index]);

    // Noise-shaped DPCM: x is the scaled sample through the weighting filter,
    // the prediction is the weighting filter's response to the levels chosen
    // so far, and the level chosen is the one nearest x minus the prediction.
    float x_hist[kOrder] = {};    // weighted input, latest last
    float rec_hist[kOrder] = {};  // weighting filter driven by the levels
    for (int k = 0; k < n; ++k) {
        const float* w = k < boundary ? weight_a : weight_a + kLpcLen;
        float x = folded[k] * scale;
        float prediction = 0.0f;
        for (int i = 1; i <= kOrder; ++i) {
            x -= w[i] * x_hist[kOrder - i];
            prediction -= w[i] * rec_hist[kOrder - i];
        }
        const float d = x - prediction;
        int level = 0;
        for (int i = 1; i < 8; ++i) {
            if (std::fabs(d - tables::kStateLevels[i]) < std::fabs(d - tables::kStateLevels[level]))
                level = i;
        }
        sample_index[k] = level;
        for (int i = 0; i < kOrder - 1; ++i) {
            x_hist[i] = x_hist[i + 1];
            rec_hist[i] = rec_hist[i + 1];
        }
        x_hist[kOrder - 1] = x;
        rec_hist[kOrder - 1] = tables::kStateLevels[level] + prediction;
    }
}

bool DecodeState(const Mode& mode, int scale_index, const int* sample_index, const float* syn_a,
                 float* out) {
    const int n = mode.state_short;
    if (scale_index < 0 || scale_index >= 64) return false;
    const float inverse = std::pow(10.0f, tables::kStateScale[scale_index]) / 4.5f;
    float reversed[kMaxStateShort] = {};
    for (int k = 0; k < n; ++k) {
        const int level = sample_index[n - 1 - k];
        if (level < 0 || level >= 8) return false;
        reversed[k] = tables::kStateLevels[level] * inverse;
    }
    float filtered[2 * kMaxStateShort];
    Disperse(syn_a, reversed, n, filtered);
    for (int k = 0; k < n; ++k) out[k] = filtered[n - 1 - k] + filtered[2 * n - 1 - k];
    return true;
}

}  // namespace kiv::ilbc
