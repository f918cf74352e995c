#include "engine/media/codecs/ilbc/IlbcLpc.h"

#include <cmath>

#include "engine/media/codecs/ilbc/IlbcFilters.h"

namespace kiv::ilbc {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kGrid = 512;  // root search steps over 0..pi

// A cosine series is c0 + 2 * sum c[k] T_k(x), k = 1..5, for the symmetric
// halves of the sum and difference polynomials, evaluated with the Chebyshev
// recurrence T_k = 2 x T_(k-1) - T_(k-2), adding each term as it comes.
//
// The root search's grid: x = cos(pi g / kGrid) for g = 0..kGrid, and
// T_1..T_5 at every point, built by that recurrence, so a series on the
// grid is a sum of products whose value is bit for bit the recurrence's.
struct GridTable {
    double x[kGrid + 1];
    double t[6][kGrid + 1];  // t[k][g] = T_k(x[g]); row 0 unused
};

const GridTable& Grid() {
    static const GridTable grid = [] {
        GridTable table;
        for (int g = 0; g <= kGrid; ++g) {
            const double x = std::cos(kPi * g / kGrid);
            table.x[g] = x;
            double t_prev = 1.0, t = x;
            table.t[1][g] = t;
            for (int k = 2; k <= 5; ++k) {
                const double t_next = 2.0 * x * t - t_prev;
                t_prev = t;
                t = t_next;
                table.t[k][g] = t;
            }
        }
        return table;
    }();
    return grid;
}

// The first roots of two cosine series in x = cos(w), scanning w from 0 to
// pi (up to kSeriesRoots each). The grid is evaluated a block at a time and
// the scan stops once both series have all their roots, since the grid's
// far end usually holds none that are needed. Then every interval where a
// sign changes is bisected, the intervals of both series in step: each
// bisection is a chain of dependent steps, and running ten side by side
// lets them overlap. Every value is computed as it would be one series and
// one root at a time.
constexpr int kSeriesRoots = 5;

struct RootCount {
    int first;
    int second;
};

// Narrows every interval [lo, hi] that brackets a root of its series by 32
// halvings, two intervals per vector: each lane runs the series' recurrence
// in its order, so every value is the one the scalar steps give.
void BisectIntervals(const double* const* series, int count, double* lo, double* hi, double* flo) {
    typedef double Pair __attribute__((vector_size(16)));
    typedef long long Mask __attribute__((vector_size(16)));
    // Lane by lane a where the mask is all ones, else b, in plain bit
    // operations (a conditional on a mask would test it lane by lane).
    const auto select = [](Mask mask, Pair a, Pair b) {
        return reinterpret_cast<Pair>((reinterpret_cast<Mask>(a) & mask) |
                                      (reinterpret_cast<Mask>(b) & ~mask));
    };
    constexpr int kMaxPairs = kSeriesRoots;
    const int pairs = (count + 1) / 2;
    Pair l[kMaxPairs], h[kMaxPairs], fl[kMaxPairs], c0[kMaxPairs], twice[6][kMaxPairs];
    for (int p = 0; p < pairs; ++p) {
        // An odd count leaves the last pair's second lane idle, a copy of its first.
        const int a = 2 * p, b = 2 * p + 1 < count ? 2 * p + 1 : 2 * p;
        l[p] = Pair{lo[a], lo[b]};
        h[p] = Pair{hi[a], hi[b]};
        fl[p] = Pair{flo[a], flo[b]};
        c0[p] = Pair{series[a][0], series[b][0]};
        for (int k = 1; k <= 5; ++k) twice[k][p] = Pair{2.0 * series[a][k], 2.0 * series[b][k]};
    }
    for (int i = 0; i < 32; ++i) {
        for (int p = 0; p < pairs; ++p) {
            // Selections rather than branches: which half holds the root
            // is a coin toss the processor cannot predict.
            const Pair mid = 0.5 * (l[p] + h[p]);
            Pair t_prev = {1.0, 1.0}, t = mid;
            Pair fm = c0[p] + twice[1][p] * t;
            for (int k = 2; k <= 5; ++k) {
                const Pair t_next = 2.0 * mid * t - t_prev;
                t_prev = t;
                t = t_next;
                fm += twice[k][p] * t;
            }
            // All ones in a lane whose root lies below mid (the signs differ).
            const Mask below = (fl[p] <= 0.0) ^ (fm <= 0.0);
            l[p] = select(below, l[p], mid);
            fl[p] = select(below, fl[p], fm);
            h[p] = select(below, mid, h[p]);
        }
    }
    for (int r = 0; r < count; ++r) {
        lo[r] = l[r / 2][r % 2];
        hi[r] = h[r / 2][r % 2];
    }
}

RootCount SeriesRootPair(const double* c0, const double* c1, double* roots0, double* roots1) {
    const GridTable& table = Grid();
    const double* grid = table.x;
    const double* series[2] = {c0, c1};
    double twice[2][6];
    for (int s = 0; s < 2; ++s) {
        for (int k = 1; k <= 5; ++k) twice[s][k] = 2.0 * series[s][k];
    }
    constexpr int kIntervals = 2 * kSeriesRoots;
    double lo[kIntervals], hi[kIntervals], flo[kIntervals];
    const double* owner[kIntervals];
    int found[2] = {0, 0};
    int slot[2][kSeriesRoots];
    int intervals = 0;
    constexpr int kBlock = 32;
    double f[2][kBlock + 1];
    for (int start = 0; start < kGrid; start += kBlock) {
        const int end = start + kBlock < kGrid ? start + kBlock : kGrid;
        for (int s = 0; s < 2; ++s) {
            if (found[s] == kSeriesRoots) continue;
            const double* w = twice[s];
            const double c = series[s][0];
            // f[s][0] carries the last point of the previous block.
            for (int g = start == 0 ? start : start + 1; g <= end; ++g) {
                double sum = c + w[1] * table.t[1][g];
                for (int k = 2; k <= 5; ++k) sum += w[k] * table.t[k][g];
                f[s][g - start] = sum;
            }
            for (int g = start + 1; g <= end && found[s] < kSeriesRoots; ++g) {
                const double f0 = f[s][g - 1 - start], f1 = f[s][g - start];
                if ((f0 <= 0.0 && f1 > 0.0) || (f0 >= 0.0 && f1 < 0.0)) {
                    lo[intervals] = grid[g - 1];
                    hi[intervals] = grid[g];
                    flo[intervals] = f0;
                    owner[intervals] = series[s];
                    slot[s][found[s]++] = intervals++;
                }
            }
            f[s][0] = f[s][end - start];
        }
        if (found[0] == kSeriesRoots && found[1] == kSeriesRoots) break;
    }
    BisectIntervals(owner, intervals, lo, hi, flo);
    double* roots[2] = {roots0, roots1};
    for (int s = 0; s < 2; ++s) {
        for (int r = 0; r < found[s]; ++r) {
            const int at = slot[s][r];
            roots[s][r] = std::acos(0.5 * (lo[at] + hi[at]));
        }
    }
    return {found[0], found[1]};
}

// Multiplies poly (degree deg) by 1 - 2 cos(w) z^-1 + z^-2.
void MultiplyPair(double* poly, int deg, double w) {
    const double c = -2.0 * std::cos(w);
    for (int i = deg + 2; i >= 0; --i) {
        double v = poly[i];
        if (i >= 1) v += c * poly[i - 1];
        if (i >= 2) v += poly[i - 2];
        poly[i] = v;
    }
}

}  // namespace

void AnalyseWindowed(const float* windowed, float* a) {
    // Every lag's sum runs in its own order (n ascending) as before, but
    // the lags advance side by side, so the additions of different lags
    // overlap instead of each lag waiting on its previous addition.
    double sums[kLpcLen] = {};
    const int full = kWindowLen - kOrder;  // up to here every lag has a term
    for (int n = 0; n < full; ++n) {
        const double x = windowed[n];
        for (int lag = 0; lag <= kOrder; ++lag) sums[lag] += x * windowed[n + lag];
    }
    for (int n = full; n < kWindowLen; ++n) {
        const double x = windowed[n];
        for (int lag = 0; n + lag < kWindowLen; ++lag) sums[lag] += x * windowed[n + lag];
    }
    double r[kLpcLen];
    for (int lag = 0; lag <= kOrder; ++lag) r[lag] = sums[lag] * tables::kLpcLagWindow[lag];
    double lpc[kLpcLen] = {1.0};
    if (r[0] > 0.0) {
        double error = r[0];
        for (int i = 1; i <= kOrder; ++i) {
            double acc = r[i];
            for (int j = 1; j < i; ++j) acc += lpc[j] * r[i - j];
            const double k = -acc / error;
            double next[kLpcLen];
            for (int j = 0; j <= kOrder; ++j) next[j] = lpc[j];
            for (int j = 1; j < i; ++j) next[j] = lpc[j] + k * lpc[i - j];
            next[i] = k;
            for (int j = 0; j <= kOrder; ++j) lpc[j] = next[j];
            error *= 1.0 - k * k;
            if (error <= 0.0) break;
        }
    }
    float raw[kLpcLen];
    for (int i = 0; i <= kOrder; ++i) raw[i] = static_cast<float>(lpc[i]);
    Chirp(raw, a, tables::kChirpSynthesis);
}

bool LpcToLsf(const float* a, float* lsf) {
    // Sum and difference polynomials with their trivial roots at z = -1 and
    // z = 1 divided out; both are symmetric of degree 10.
    double p[12], q[12];
    for (int i = 0; i <= 11; ++i) {
        const double ai = i <= kOrder ? a[i] : 0.0;
        const double ar = 11 - i <= kOrder ? a[11 - i] : 0.0;
        p[i] = ai + ar;
        q[i] = ai - ar;
    }
    double pd[11], qd[11];
    pd[0] = p[0];
    qd[0] = q[0];
    for (int i = 1; i <= 10; ++i) {
        pd[i] = p[i] - pd[i - 1];
        qd[i] = q[i] + qd[i - 1];
    }
    double pc[6], qc[6];
    for (int k = 0; k <= 5; ++k) {
        pc[k] = pd[5 - k];
        qc[k] = qd[5 - k];
    }
    double pr[kSeriesRoots], qr[kSeriesRoots];
    const RootCount count = SeriesRootPair(pc, qc, pr, qr);
    if (count.first != kSeriesRoots || count.second != kSeriesRoots) return false;
    for (int k = 0; k < 5; ++k) {
        lsf[2 * k] = static_cast<float>(pr[k]);
        lsf[2 * k + 1] = static_cast<float>(qr[k]);
    }
    for (int k = 1; k < kOrder; ++k) {
        if (!(lsf[k] > lsf[k - 1])) return false;
    }
    return true;
}

void LsfToLpc(const float* lsf, float* a) {
    double p[13] = {1.0}, q[13] = {1.0};
    for (int k = 0; k < 5; ++k) {
        MultiplyPair(p, 2 * k, lsf[2 * k]);
        MultiplyPair(q, 2 * k, lsf[2 * k + 1]);
    }
    // P = P'(1 + z^-1), Q = Q'(1 - z^-1), A = (P + Q) / 2.
    a[0] = 1.0f;
    for (int i = 1; i <= kOrder; ++i) {
        const double pi = p[i] + p[i - 1];
        const double qi = q[i] - q[i - 1];
        a[i] = static_cast<float>(0.5 * (pi + qi));
    }
}

void QuantiseLsf(const float* lsf, int* index, float* quantised) {
    const float* cb = tables::kLsfCb;
    int offset = 0;
    for (int s = 0; s < kLsfSplits; ++s) {
        const int dim = tables::kLsfCbDims[s];
        int best = 0;
        float best_error = 0.0f;
        for (int e = 0; e < tables::kLsfCbSizes[s]; ++e) {
            float error = 0.0f;
            for (int d = 0; d < dim; ++d) {
                const float diff = lsf[offset + d] - cb[e * dim + d];
                error += diff * diff;
            }
            if (e == 0 || error < best_error) {
                best = e;
                best_error = error;
            }
        }
        index[s] = best;
        for (int d = 0; d < dim; ++d) quantised[offset + d] = cb[best * dim + d];
        cb += tables::kLsfCbSizes[s] * dim;
        offset += dim;
    }
}

bool DequantiseLsf(const int* index, float* quantised) {
    const float* cb = tables::kLsfCb;
    int offset = 0;
    for (int s = 0; s < kLsfSplits; ++s) {
        const int dim = tables::kLsfCbDims[s];
        if (index[s] < 0 || index[s] >= tables::kLsfCbSizes[s]) return false;
        for (int d = 0; d < dim; ++d) quantised[offset + d] = cb[index[s] * dim + d];
        cb += tables::kLsfCbSizes[s] * dim;
        offset += dim;
    }
    return true;
}

void StabiliseLsf(float* lsf) {
    const float gap = tables::kLsfMinGap;
    const float nudge = tables::kLsfNudge;
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < kOrder - 1; ++k) {
            if (lsf[k + 1] - lsf[k] < gap) {
                if (lsf[k + 1] < lsf[k]) {
                    lsf[k + 1] = lsf[k] + nudge;
                } else {
                    lsf[k] -= nudge;
                    lsf[k + 1] += nudge;
                }
            }
            for (int j = k; j <= k + 1; ++j) {
                if (lsf[j] < tables::kLsfMin) lsf[j] = tables::kLsfMin;
                if (lsf[j] > tables::kLsfMax) lsf[j] = tables::kLsfMax;
            }
        }
    }
}

void InterpolateFrame(const Mode& mode, const float* previous, const float* lsf1, const float* lsf2,
                      float chirp, float* a) {
    for (int k = 0; k < mode.nsub; ++k) {
        const float* first;
        const float* second;
        float w;
        if (mode.ms == 20) {
            first = previous;
            second = lsf1;
            w = tables::kLsfWeight20[k];
        } else if (k == 0) {
            first = previous;
            second = lsf1;
            w = tables::kLsfWeight30[0];
        } else {
            first = lsf1;
            second = lsf2;
            w = tables::kLsfWeight30[k];
        }
        float lsf[kOrder];
        for (int i = 0; i < kOrder; ++i) lsf[i] = w * first[i] + (1.0f - w) * second[i];
        float* row = a + k * kLpcLen;
        LsfToLpc(lsf, row);
        if (chirp != 1.0f) Chirp(row, row, chirp);
    }
}

}  // namespace kiv::ilbc
