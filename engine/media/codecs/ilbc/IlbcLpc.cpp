#include "engine/media/codecs/ilbc/IlbcLpc.h"

#include <cmath>

#include "engine/media/codecs/ilbc/IlbcFilters.h"

namespace kiv::ilbc {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kGrid = 512;  // root search steps over 0..pi

// Evaluates c0 + 2 * sum c[k] T_k(x), k = 1..5, for the symmetric halves of
// the sum and difference polynomials.
double CosineSeries(const double* c, double x) {
    double t_prev = 1.0, t = x;
    double sum = c[0] + 2.0 * c[1] * t;
    for (int k = 2; k <= 5; ++k) {
        const double t_next = 2.0 * x * t - t_prev;
        t_prev = t;
        t = t_next;
        sum += 2.0 * c[k] * t;
    }
    return sum;
}

// cos(pi g / kGrid) for g = 0..kGrid: the root search's grid in x.
const double* Grid() {
    static const auto grid = [] {
        struct Table {
            double x[kGrid + 1];
        } t;
        for (int g = 0; g <= kGrid; ++g) t.x[g] = std::cos(kPi * g / kGrid);
        return t;
    }();
    return grid.x;
}

// Roots of a cosine series in x = cos(w), scanning w from 0 to pi.
int SeriesRoots(const double* c, double* roots, int max_roots) {
    const double* grid = Grid();
    int found = 0;
    double x0 = 1.0;
    double f0 = CosineSeries(c, x0);
    for (int g = 1; g <= kGrid && found < max_roots; ++g) {
        const double x1 = grid[g];
        const double f1 = CosineSeries(c, x1);
        if ((f0 <= 0.0 && f1 > 0.0) || (f0 >= 0.0 && f1 < 0.0)) {
            double lo = x0, hi = x1, flo = f0;
            for (int i = 0; i < 32; ++i) {
                const double mid = 0.5 * (lo + hi);
                const double fm = CosineSeries(c, mid);
                if ((flo <= 0.0) == (fm <= 0.0)) {
                    lo = mid;
                    flo = fm;
                } else {
                    hi = mid;
                }
            }
            roots[found++] = std::acos(0.5 * (lo + hi));
        }
        x0 = x1;
        f0 = f1;
    }
    return found;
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
    double r[kLpcLen];
    for (int lag = 0; lag <= kOrder; ++lag) {
        double sum = 0.0;
        for (int n = 0; n + lag < kWindowLen; ++n) sum += double(windowed[n]) * windowed[n + lag];
        r[lag] = sum * tables::kLpcLagWindow[lag];
    }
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
    double pr[5], qr[5];
    if (SeriesRoots(pc, pr, 5) != 5 || SeriesRoots(qc, qr, 5) != 5) return false;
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
