#include "engine/media/codecs/ilbc/IlbcCodebook.h"

#include <cmath>

#include "engine/media/codecs/ilbc/IlbcFilters.h"
#include "engine/media/codecs/ilbc/IlbcGains.h"
#include "engine/media/codecs/ilbc/IlbcPacking.h"

namespace kiv::ilbc {
namespace {

constexpr int kExpansionTaps = 8;
constexpr int kExpansionDelay = 4;

// A vector of one section: plain delays first, then (for 40-sample targets)
// the interpolated delays 20..39.
void SectionVector(const float* mem, int mem_len, int target_len, int index, float* out) {
    const int base = mem_len - target_len + 1;
    if (index < base) {
        const float* start = mem + mem_len - target_len - index;
        for (int i = 0; i < target_len; ++i) out[i] = start[i];
        return;
    }
    // Delay d: d samples from d back, the five before the period's end faded
    // with the samples one period earlier, then the period repeated.
    const int d = 20 + (index - base);
    const float* pp = mem + mem_len - d;
    const float* pi = mem + mem_len - d - 5;
    const float* po = mem + mem_len - 5;
    int k = 0;
    for (int i = 0; i < d - 5; ++i) out[k++] = pp[i];
    for (int i = 0; i < 5; ++i) {
        const float w = tables::kAugmentedWeights[i];
        out[k++] = w * pi[i] + (1.0f - w) * po[i];
    }
    for (int i = 0; k < target_len; ++i) out[k++] = pp[i];
}

int SectionSize(int mem_len, int target_len) {
    return CodebookSize(mem_len, target_len) / 2;
}

// Indices a stage may send: the first 40-sample sub-block's later stages
// carry 7 bits, so only the entries that map to a sent index are searched.
bool Sendable(int row, int stage, int index) {
    if (row != 1 || stage == 0) return true;
    return SearchedIndex(SentIndex(index)) == index && SentIndex(index) < 128;
}

}  // namespace

void ExpandMemory(const float* mem, int mem_len, float* expanded) {
    for (int k = 0; k < mem_len; ++k) {
        float sum = 0.0f;
        for (int i = 0; i < kExpansionTaps; ++i) {
            const int j = k - i + kExpansionDelay;
            if (j >= 0 && j < mem_len) sum += tables::kCbExpansion[i] * mem[j];
        }
        expanded[k] = sum;
    }
}

void CodebookVector(const float* mem, const float* expanded, int mem_len, int target_len, int index,
                    float* out) {
    const int section = SectionSize(mem_len, target_len);
    if (index < section) {
        SectionVector(mem, mem_len, target_len, index, out);
    } else {
        SectionVector(expanded, mem_len, target_len, index - section, out);
    }
}

bool DecodeTarget(const float* mem, int mem_len, int target_len, const int* index,
                  const int* gain_index, float* out) {
    float gains[kStages];
    if (!DecodeGains(gain_index, gains)) return false;
    const int size = CodebookSize(mem_len, target_len);
    for (int s = 0; s < kStages; ++s) {
        if (index[s] < 0 || index[s] >= size) return false;
    }
    float expanded[kCbMemLen];
    ExpandMemory(mem, mem_len, expanded);
    for (int i = 0; i < target_len; ++i) out[i] = 0.0f;
    for (int s = 0; s < kStages; ++s) {
        float vector[kSubLen];
        CodebookVector(mem, expanded, mem_len, target_len, index[s], vector);
        for (int i = 0; i < target_len; ++i) out[i] += gains[s] * vector[i];
    }
    return true;
}

void SearchTarget(const float* mem, int mem_len, const float* target, int target_len,
                  const float* weight_a, int row, int* index, int* gain_index) {
    // Memory and target through the weighting filter, starting from rest.
    float weighted[kCbMemLen + kSubLen];
    for (int i = 0; i < mem_len; ++i) weighted[i] = mem[i];
    for (int i = 0; i < target_len; ++i) weighted[mem_len + i] = target[i];
    FilterMemory rest = {};
    SynthesisFilter(weight_a, weighted, mem_len + target_len, rest);
    const float* wmem = weighted;
    float wtarget[kSubLen];
    for (int i = 0; i < target_len; ++i) wtarget[i] = weighted[mem_len + i];
    float wexpanded[kCbMemLen];
    ExpandMemory(wmem, mem_len, wexpanded);

    // Every vector and its energy once; the stages only correlate.
    const int size = CodebookSize(mem_len, target_len);
    float vectors[2 * (kCbMemLen - kSubLen + 1 + kAugmentedVectors)][kSubLen];
    float energies[2 * (kCbMemLen - kSubLen + 1 + kAugmentedVectors)];
    for (int n = 0; n < size; ++n) {
        CodebookVector(wmem, wexpanded, mem_len, target_len, n, vectors[n]);
        energies[n] = Dot(vectors[n], vectors[n], target_len);
    }
    float residual[kSubLen];
    for (int i = 0; i < target_len; ++i) residual[i] = wtarget[i];
    float coded[kSubLen] = {};
    float previous_gain = 0.0f;
    float gains[kStages];
    const float* chosen[kStages];
    for (int stage = 0; stage < kStages; ++stage) {
        int best = -1;
        float best_measure = 0.0f;
        for (int n = 0; n < size; ++n) {
            if (!Sendable(row, stage, n)) continue;
            const float energy = energies[n];
            if (!(energy > 0.0f)) continue;
            const float cross = Dot(residual, vectors[n], target_len);
            if (stage == 0 && !(cross > 0.0f)) continue;
            const float gain = cross / energy;
            if (!(std::fabs(gain) < tables::kCbMaxGain)) continue;
            const float measure = cross * cross / energy;
            if (best < 0 || measure > best_measure) {
                best = n;
                best_measure = measure;
            }
        }
        if (best < 0) best = 0;
        chosen[stage] = vectors[best];
        const float energy = energies[best];
        const float gain = energy > 0.0f ? Dot(residual, chosen[stage], target_len) / energy : 0.0f;
        gain_index[stage] = QuantiseGain(stage, gain, previous_gain, &gains[stage]);
        previous_gain = gains[stage];
        index[stage] = best;
        for (int i = 0; i < target_len; ++i) residual[i] -= gains[stage] * chosen[stage][i];
    }
    // Energy matching of the first stage: the later gains follow its scale.
    for (int i = 0; i < target_len; ++i) {
        coded[i] = 0.0f;
        for (int s = 0; s < kStages; ++s) coded[i] += gains[s] * chosen[s][i];
    }
    gain_index[0] = RescaleFirstGain(gain_index[0], Dot(coded, coded, target_len),
                                     Dot(wtarget, wtarget, target_len));
}

}  // namespace kiv::ilbc
