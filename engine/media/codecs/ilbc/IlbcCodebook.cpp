#include "engine/media/codecs/ilbc/IlbcCodebook.h"

#include <cstdint>
#include <limits>

#include "engine/media/codecs/ilbc/IlbcFilters.h"
#include "engine/media/codecs/ilbc/IlbcGains.h"
#include "engine/media/codecs/ilbc/IlbcPacking.h"

namespace kiv::ilbc {
namespace {

constexpr int kExpansionTaps = 8;
constexpr int kExpansionDelay = 4;

// A vector of one section: plain delays first, then (for 40-sample targets)
// the interpolated delays 20..39. A plain delay is a run of the memory
// itself, so its address is returned and nothing is copied; an interpolated
// one is built in scratch (kSubLen samples), whose address is returned.
const float* SectionVector(const float* mem, int mem_len, int target_len, int index,
                           float* scratch) {
    const int base = mem_len - target_len + 1;
    if (index < base) return mem + mem_len - target_len - index;
    float* out = scratch;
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
    return out;
}

int SectionSize(int mem_len, int target_len) {
    return CodebookSize(mem_len, target_len) / 2;
}

// A vector of either section (full numbering), as SectionVector gives it.
const float* CodebookEntry(const float* mem, const float* expanded, int mem_len, int target_len,
                           int index, float* scratch) {
    const int section = SectionSize(mem_len, target_len);
    if (index < section) return SectionVector(mem, mem_len, target_len, index, scratch);
    return SectionVector(expanded, mem_len, target_len, index - section, scratch);
}

constexpr int kMaxCodebook = 2 * (kCbMemLen - kSubLen + 1 + kAugmentedVectors);

// Indices a stage may send: the first 40-sample sub-block's later stages
// carry 7 bits, so only the entries that map to a sent index are searched.
// The answer for every index, worked out once.
struct SendableTable {
    bool seven_bit[kMaxCodebook];
    SendableTable() {
        for (int n = 0; n < kMaxCodebook; ++n) {
            seven_bit[n] = SearchedIndex(SentIndex(n)) == n && SentIndex(n) < 128;
        }
    }
};

// Null when every index may be sent, else the table of the ones that may.
const bool* SendableIndices(int row, int stage) {
    static const SendableTable table;
    return row != 1 || stage == 0 ? nullptr : table.seven_bit;
}

// out[n] = Dot(a, vectors[n], target_len) for every n below size, or the
// energy Dot(vectors[n], vectors[n], target_len) with a null. The plain
// delays of a section lie one sample apart in their memory (vector n starts
// at mem_len - target_len - n), so they go four at a time.
void Correlate(const float* a, const float* const* vectors, const float* mem, const float* expanded,
               int mem_len, int target_len, float* out) {
    const int section = SectionSize(mem_len, target_len);
    const int plain = mem_len - target_len + 1;
    for (int part = 0; part < 2; ++part) {
        const float* source = part == 0 ? mem : expanded;
        float* result = out + part * section;
        int n = 0;
        for (; n + 4 <= plain; n += 4) {
            // Lane k holds vector n + 3 - k, which starts k samples after vector n + 3.
            float four[4];
            SlidingDots(a, source + mem_len - target_len - (n + 3), target_len, four);
            for (int k = 0; k < 4; ++k) result[n + 3 - k] = four[k];
        }
        for (; n < section; ++n) {
            const float* v = vectors[part * section + n];
            result[n] = Dot(a ? a : v, v, target_len);
        }
    }
}

// The entry a stage takes: among those it may send (all with a null) whose
// energy is positive, whose gain cross / energy is below the codebook's
// largest in magnitude and, on the first stage, whose correlation is
// positive, the first with the largest cross^2 / energy; 0 when none
// qualifies. Four entries at a time, with both quotients worked out for
// every entry and the tests as lane masks (a vector division rounds as a
// scalar one does); then the largest measure and the first entry with it.
int BestCandidate(const float* crosses, const float* energies, int size, const bool* sendable,
                  bool positive_only) {
    typedef float Lanes __attribute__((vector_size(16)));
    typedef int32_t Mask __attribute__((vector_size(16)));
    constexpr int kLanes = 4;
    const float none = -std::numeric_limits<float>::infinity();
    const float bound = tables::kCbMaxGain;
    const Lanes nones = {none, none, none, none};
    const Mask any_sign = positive_only ? Mask{} : Mask{-1, -1, -1, -1};
    alignas(16) float measures[kMaxCodebook + kLanes];
    int n = 0;
    for (; n + kLanes <= size; n += kLanes) {
        Lanes cross, energy;
        __builtin_memcpy(&cross, crosses + n, sizeof cross);
        __builtin_memcpy(&energy, energies + n, sizeof energy);
        const Lanes gain = cross / energy;
        const Lanes measure = cross * cross / energy;
        const Mask qualifies =
            (energy > 0.0f) & (any_sign | (cross > 0.0f)) & (gain < bound) & (gain > -bound);
        const Mask chosen = (reinterpret_cast<Mask>(measure) & qualifies) |
                            (reinterpret_cast<Mask>(nones) & ~qualifies);
        __builtin_memcpy(measures + n, &chosen, sizeof chosen);
    }
    for (; n < size; ++n) {
        const float cross = crosses[n];
        const float energy = energies[n];
        const bool qualifies = energy > 0.0f && (!positive_only || cross > 0.0f) &&
                               cross / energy < bound && cross / energy > -bound;
        measures[n] = qualifies ? cross * cross / energy : none;
    }
    if (sendable) {
        for (int n = 0; n < size; ++n) measures[n] = sendable[n] ? measures[n] : none;
    }
    const int padded = (size + kLanes - 1) / kLanes * kLanes;
    for (int n = size; n < padded; ++n) measures[n] = none;
    // No measure is NaN, so the largest does not depend on the order.
    Lanes top = {none, none, none, none};
    for (int n = 0; n < padded; n += kLanes) {
        Lanes m;
        __builtin_memcpy(&m, measures + n, sizeof m);
        top = m > top ? m : top;
    }
    float largest = none;
    for (int k = 0; k < kLanes; ++k) largest = top[k] > largest ? top[k] : largest;
    if (largest == none) return 0;
    int best = 0;
    while (measures[best] != largest) ++best;
    return best;
}

}  // namespace

void ExpandMemory(const float* mem, int mem_len, float* expanded) {
    // Near either end some taps fall outside the memory and are left out;
    // in between every tap is inside, and the loop needs no checks. The taps
    // are summed in the same order in both.
    const auto edge = [&](int k) {
        float sum = 0.0f;
        for (int i = 0; i < kExpansionTaps; ++i) {
            const int j = k - i + kExpansionDelay;
            if (j >= 0 && j < mem_len) sum += tables::kCbExpansion[i] * mem[j];
        }
        expanded[k] = sum;
    };
    const int first = kExpansionTaps - 1 - kExpansionDelay;  // first k with j >= 0 for every tap
    const int end = mem_len - kExpansionDelay;               // first k with j >= mem_len for a tap
    int k = 0;
    for (; k < first && k < mem_len; ++k) edge(k);
    const float* taps = tables::kCbExpansion;
    for (; k < end; ++k) {
        const float* x = mem + k + kExpansionDelay;
        float sum = 0.0f;
        for (int i = 0; i < kExpansionTaps; ++i) sum += taps[i] * x[-i];
        expanded[k] = sum;
    }
    for (; k < mem_len; ++k) edge(k);
}

void CodebookVector(const float* mem, const float* expanded, int mem_len, int target_len, int index,
                    float* out) {
    float scratch[kSubLen];
    const float* v = CodebookEntry(mem, expanded, mem_len, target_len, index, scratch);
    for (int i = 0; i < target_len; ++i) out[i] = v[i];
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

    // Every vector and its energy once; the stages only correlate. Plain
    // delays are read where they lie in the weighted memory; only the
    // interpolated ones (20 per section) are built.
    const int size = CodebookSize(mem_len, target_len);
    const float* vectors[kMaxCodebook];
    float built[2 * kAugmentedVectors][kSubLen];
    const int section = SectionSize(mem_len, target_len);
    const int plain = mem_len - target_len + 1;
    for (int part = 0; part < 2; ++part) {
        const float* source = part == 0 ? wmem : wexpanded;
        const float** entries = vectors + part * section;
        for (int n = 0; n < plain; ++n) entries[n] = source + mem_len - target_len - n;
        for (int n = plain; n < section; ++n) {
            entries[n] = SectionVector(source, mem_len, target_len, n,
                                       built[part * kAugmentedVectors + n - plain]);
        }
    }
    float energies[kMaxCodebook];
    Correlate(nullptr, vectors, wmem, wexpanded, mem_len, target_len, energies);
    float residual[kSubLen];
    for (int i = 0; i < target_len; ++i) residual[i] = wtarget[i];
    float coded[kSubLen] = {};
    float previous_gain = 0.0f;
    float gains[kStages];
    const float* chosen[kStages];
    for (int stage = 0; stage < kStages; ++stage) {
        // The correlations first, on their own, then the choice.
        float crosses[kMaxCodebook];
        Correlate(residual, vectors, wmem, wexpanded, mem_len, target_len, crosses);
        const int best =
            BestCandidate(crosses, energies, size, SendableIndices(row, stage), stage == 0);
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
