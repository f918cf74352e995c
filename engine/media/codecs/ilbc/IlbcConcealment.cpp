#include "engine/media/codecs/ilbc/IlbcConcealment.h"

#include <cmath>

#include "engine/media/codecs/ilbc/IlbcFilters.h"

namespace kiv::ilbc {
namespace {

constexpr int kMinLag = 20;
constexpr int kMaxLag = 120;
constexpr int kCorrLen = 60;
constexpr int kFullLevel = 80;  // samples concealed at full level
constexpr int kFadeLen = 800;   // then faded to silence over this many
constexpr int kNoiseMinLag = 50;
constexpr int kNoiseLagSpan = 70;  // random lags 50..119
constexpr int kMergeLen = 80;

float Fade(int lost) {
    if (lost < kFullLevel) return 1.0f;
    const float g = 1.0f - static_cast<float>(lost - kFullLevel) / kFadeLen;
    return g > 0.0f ? g : 0.0f;
}

uint32_t NextRandom(uint32_t& seed) {
    seed = (seed * 69069u + 1u) & 0x7fffffffu;
    return seed;
}

void Append(ConcealmentState& state, const float* samples, int len) {
    for (int i = 0; i < kPlcHistory - len; ++i) state.history[i] = state.history[i + len];
    for (int i = 0; i < len; ++i) state.history[kPlcHistory - len + i] = samples[i];
}

// Pitch and voicing of the end of the history.
void Analyse(ConcealmentState& state) {
    const float* end = state.history + kPlcHistory - kCorrLen;
    const float ee = Dot(end, end, kCorrLen);
    int best = state.lag;
    float best_score = -1.0f;
    float best_corr = 0.0f;
    for (int lag = kMinLag; lag <= kMaxLag; ++lag) {
        const float* y = end - lag;
        const float cross = Dot(end, y, kCorrLen);
        const float yy = Dot(y, y, kCorrLen);
        if (!(yy > 0.0f) || !(ee > 0.0f)) continue;
        const float score = cross / std::sqrt(yy);
        if (score > best_score) {
            best_score = score;
            best = lag;
            best_corr = cross / std::sqrt(yy * ee);
        }
    }
    state.lag = best;
    const float per = best_corr > 0.0f ? std::sqrt(best_corr) : 0.0f;
    if (per > 0.7f) {
        state.voicing = 1.0f;
    } else if (per < 0.4f) {
        state.voicing = 0.0f;
    } else {
        state.voicing = (per - 0.4f) / 0.3f;
    }
}

// Continues the history by len unfaded samples into out.
void Continue(ConcealmentState& state, int len, float* out) {
    float work[kPlcHistory + kMaxBlockLen + kMergeLen + kMaxLag];
    for (int i = 0; i < kPlcHistory; ++i) work[i] = state.history[i];
    for (int i = 0; i < len; ++i) {
        const int n = kPlcHistory + i;
        const int noise_lag =
            kNoiseMinLag + static_cast<int>(NextRandom(state.seed) % kNoiseLagSpan);
        const float periodic = work[n - state.lag];
        const float noise = work[n - noise_lag];
        work[n] = state.voicing * periodic + (1.0f - state.voicing) * noise;
        out[i] = work[n];
    }
}

}  // namespace

void InitConcealment(ConcealmentState& state) {
    for (float& v : state.history) v = 0.0f;
    for (float& v : state.lpc) v = 0.0f;
    state.lpc[0] = 1.0f;
    state.lag = kMaxLag;
    state.voicing = 0.0f;
    state.lost_samples = 0;
    state.seed = 777u;
}

void RememberGood(ConcealmentState& state, const float* excitation, int len, const float* lpc) {
    Append(state, excitation, len);
    for (int i = 0; i <= kOrder; ++i) state.lpc[i] = lpc[i];
    state.lost_samples = 0;
}

void Conceal(ConcealmentState& state, int len, float* excitation) {
    if (state.lost_samples == 0) Analyse(state);
    float raw[kMaxBlockLen];
    Continue(state, len, raw);
    for (int i = 0; i < len; ++i) excitation[i] = raw[i] * Fade(state.lost_samples + i);
    Append(state, raw, len);
    state.lost_samples += len;
}

void MergeAfterLoss(ConcealmentState& state, float* excitation, int len) {
    const int merge = len < kMergeLen ? len : kMergeLen;
    // The concealment's continuation, long enough to shift by up to a period.
    float tail[kMergeLen + kMaxLag];
    uint32_t seed = state.seed;
    Continue(state, merge + state.lag, tail);
    state.seed = seed;
    int best_shift = 0;
    float best = -1.0f;
    for (int shift = 0; shift < state.lag; ++shift) {
        const float c = Dot(tail + shift, excitation, merge);
        if (c > best) {
            best = c;
            best_shift = shift;
        }
    }
    const float level = Fade(state.lost_samples);
    for (int i = 0; i < merge; ++i) {
        const float w = static_cast<float>(i + 1) / (merge + 1);
        excitation[i] = w * excitation[i] + (1.0f - w) * level * tail[best_shift + i];
    }
}

}  // namespace kiv::ilbc
