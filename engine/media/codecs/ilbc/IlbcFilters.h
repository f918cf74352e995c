// Small filters the iLBC stages share: the LPC analysis (FIR) and synthesis
// (all-pole) filters with a memory carried between calls, the second-order
// high-pass sections at the coder's input and output, and a dot product.
#pragma once

#include "engine/media/codecs/ilbc/IlbcTables.h"

namespace kiv::ilbc {

// Filter memory of an order-10 filter: mem[kOrder - 1] is the latest sample.
struct FilterMemory {
    float s[kOrder];
};

// y[n] = sum a[i] x[n-i], i = 0..10 (a[0] = 1); mem holds past inputs.
// in and out may be the same buffer.
void AnalysisFilter(const float* a, const float* in, float* out, int n, FilterMemory& mem);

// y[n] = x[n] - sum a[i] y[n-i], i = 1..10; mem holds past outputs. In place.
void SynthesisFilter(const float* a, float* data, int n, FilterMemory& mem);

// Second-order section y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 with the
// coefficients {b0, b1, b2, 1, a1, a2}.
struct Biquad {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    void Run(const float* coefficients, const float* in, float* out, int n);
};

// Four running sums in a fixed order: the same result on every build, and
// independent sums the compiler may keep in one vector register.
inline float Dot(const float* a, const float* b, int n) {
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i) s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

// a[i] *= factor^i for i = 0..10.
void Chirp(const float* in, float* out, float factor);

}  // namespace kiv::ilbc
