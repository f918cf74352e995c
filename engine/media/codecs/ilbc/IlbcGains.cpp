#include "engine/media/codecs/ilbc/IlbcGains.h"

#include <cmath>

namespace kiv::ilbc {
namespace {

const float* Levels(int stage) {
    if (stage == 0) return tables::kGainSq5;
    if (stage == 1) return tables::kGainSq4;
    return tables::kGainSq3;
}

float Scale(int stage, float previous) {
    if (stage == 0) return 1.0f;
    const float magnitude = std::fabs(previous);
    return magnitude > 0.1f ? magnitude : 0.1f;
}

}  // namespace

int GainLevels(int stage) {
    return stage == 0 ? 32 : stage == 1 ? 16 : 8;
}

float GainValue(int stage, int index, float previous) {
    return Scale(stage, previous) * Levels(stage)[index];
}

int QuantiseGain(int stage, float gain, float previous, float* quantised) {
    const float scale = Scale(stage, previous);
    const float* levels = Levels(stage);
    if (stage == 0 && gain < 0.0f) gain = 0.0f;
    int best = 0;
    float best_distance = std::fabs(gain - scale * levels[0]);
    for (int i = 1; i < GainLevels(stage); ++i) {
        const float distance = std::fabs(gain - scale * levels[i]);
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    *quantised = scale * levels[best];
    return best;
}

bool DecodeGains(const int* index, float* gains) {
    float previous = 0.0f;
    for (int s = 0; s < kStages; ++s) {
        if (index[s] < 0 || index[s] >= GainLevels(s)) return false;
        gains[s] = GainValue(s, index[s], previous);
        previous = gains[s];
    }
    return true;
}

int RescaleFirstGain(int index, float coded_energy, float target_energy) {
    const float searched = tables::kGainSq5[index];
    if (!(coded_energy > 0.0f)) return index;
    int best = index;
    for (int i = index + 1; i < 32; ++i) {
        const float g = tables::kGainSq5[i];
        if (g > 2.0f * searched) break;
        const float ratio = g / searched;
        if (coded_energy * ratio * ratio >= target_energy) break;
        best = i;
    }
    return best;
}

}  // namespace kiv::ilbc
