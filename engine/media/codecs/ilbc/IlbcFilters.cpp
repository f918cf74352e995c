#include "engine/media/codecs/ilbc/IlbcFilters.h"

namespace kiv::ilbc {
namespace {

// Keeps the last kOrder samples of data (length n) behind the old memory.
void Remember(const float* data, int n, FilterMemory& mem) {
    if (n >= kOrder) {
        for (int i = 0; i < kOrder; ++i) mem.s[i] = data[n - kOrder + i];
        return;
    }
    for (int i = 0; i < kOrder - n; ++i) mem.s[i] = mem.s[i + n];
    for (int i = 0; i < n; ++i) mem.s[kOrder - n + i] = data[i];
}

// One sample through a second-order section.
inline float Step(Biquad& b, const float* c, float x) {
    const float y = c[0] * x + c[1] * b.x1 + c[2] * b.x2 - c[4] * b.y1 - c[5] * b.y2;
    b.x2 = b.x1;
    b.x1 = x;
    b.y2 = b.y1;
    b.y1 = y;
    return y;
}

}  // namespace

void AnalysisFilter(const float* a, const float* in, float* out, int n, FilterMemory& mem) {
    // Past inputs and this block side by side, so in-place use reads old values.
    float history[kOrder + kMaxBlockLen + kStateLen];
    for (int i = 0; i < kOrder; ++i) history[i] = mem.s[i];
    for (int i = 0; i < n; ++i) history[kOrder + i] = in[i];
    for (int k = 0; k < n; ++k) {
        const float* x = history + kOrder + k;
        float sum = x[0];
        for (int i = 1; i <= kOrder; ++i) sum += a[i] * x[-i];
        out[k] = sum;
    }
    Remember(history + kOrder, n, mem);
}

void SynthesisFilter(const float* a, float* data, int n, FilterMemory& mem) {
    float history[kOrder + kMaxBlockLen + kStateLen];
    for (int i = 0; i < kOrder; ++i) history[i] = mem.s[i];
    for (int k = 0; k < n; ++k) {
        float* y = history + kOrder + k;
        float sum = data[k];
        for (int i = 1; i <= kOrder; ++i) sum -= a[i] * y[-i];
        *y = sum;
        data[k] = sum;
    }
    Remember(history + kOrder, n, mem);
}

void Biquad::Run(const float* c, const float* in, float* out, int n) {
    for (int k = 0; k < n; ++k) out[k] = Step(*this, c, in[k]);
}

void Biquad::RunThen(const float* c, Biquad& next, const float* next_c, const float* in, float* out,
                     int n) {
    for (int k = 0; k < n; ++k) out[k] = Step(next, next_c, Step(*this, c, in[k]));
}

void Chirp(const float* in, float* out, float factor) {
    float g = 1.0f;
    for (int i = 0; i <= kOrder; ++i) {
        out[i] = in[i] * g;
        g *= factor;
    }
}

}  // namespace kiv::ilbc
