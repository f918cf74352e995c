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
    // This section, then next, sample by sample: the same results as two
    // runs one after the other, with the two sections' feedback overlapping.
    void RunThen(const float* coefficients, Biquad& next, const float* next_coefficients,
                 const float* in, float* out, int n);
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

// Dot(a, b + k, n) for k = 0..3 into out[k], bit for bit, the four at
// once: lane k of each running sum is the scalar version's sum for b + k,
// fed the same products in the same order, so a run of codebook vectors
// that lie one sample apart costs one load per sample instead of eight.
// With a null, the energies Dot(b + k, b + k, n) instead.
inline void SlidingDots(const float* a, const float* b, int n, float* out) {
    typedef float Lanes __attribute__((vector_size(16)));
    const auto load = [](const float* p) {
        Lanes v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    };
    const auto term = [&](int i) {
        const Lanes x = load(b + i);
        return a ? a[i] * x : x * x;
    };
    Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += term(i);
        s1 += term(i + 1);
        s2 += term(i + 2);
        s3 += term(i + 3);
    }
    for (; i < n; ++i) s0 += term(i);
    const Lanes sum = (s0 + s1) + (s2 + s3);
    __builtin_memcpy(out, &sum, sizeof sum);
}

// Tests on float quotients that searches make for every candidate, decided
// as the rounded quotient decides them but mostly without the division: the
// product of two floats is exact in a double, and rounding to the nearest
// float keeps the order of a quotient and any float it is compared with.
// denominator > 0.

// False only when numerator / denominator, rounded to a float, cannot be
// above bound: a search skips such a candidate without dividing. NaN
// anywhere gives true.
inline bool QuotientMayExceed(float numerator, float denominator, float bound) {
    return !(static_cast<double>(numerator) <= static_cast<double>(bound) * denominator);
}

// a[i] *= factor^i for i = 0..10.
void Chirp(const float* in, float* out, float factor);

}  // namespace kiv::ilbc
