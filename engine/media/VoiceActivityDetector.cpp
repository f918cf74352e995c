#include "engine/media/VoiceActivityDetector.h"

#include <algorithm>
#include <cmath>

int32_t CVoiceActivityDetector::LevelOf(uint32_t envelope) {
    const double db =
        10.0 * std::log10(static_cast<double>(std::max<uint32_t>(envelope, 1))) - 93.32;
    return static_cast<int32_t>(static_cast<float>(db));
}

int32_t CVoiceActivityDetector::Score(int32_t level) {
    const int32_t magnitude = std::min(level < 0 ? -level : level, 58);
    return std::clamp(2 * (58 - magnitude), 0, 100);
}

int32_t CVoiceActivityDetector::ProcessBlock(const int16_t* samples, int32_t count) {
    uint32_t lowest = envelope_;
    for (int32_t i = 0; i < count && i < kBlockSamples; ++i) {
        const auto d = static_cast<int16_t>(static_cast<uint16_t>(samples[i]) -
                                            static_cast<uint16_t>(previous_));
        previous_ = samples[i];
        const int32_t e = static_cast<int32_t>(d) * d;
        const int32_t step = rising_ ? (e >> 5) - static_cast<int32_t>(envelope_ >> 6)
                                     : (e >> 8) - static_cast<int32_t>(envelope_ >> 9);
        envelope_ += static_cast<uint32_t>(step);
        rising_ = step > 0;
        lowest = std::min(lowest, envelope_);
    }
    level_ = LevelOf(lowest);
    return level_;
}

int32_t CVoiceActivityDetector::Meter(const int16_t* samples, int32_t count) {
    for (int32_t at = 0; at < count; at += kBlockSamples) {
        ProcessBlock(samples + at, std::min(kBlockSamples, count - at));
    }
    return level_;
}
