#include "engine/media/codecs/WaveformConcealer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kiv {
namespace {

constexpr int32_t kChunk = 480;

int16_t Clamp16(int32_t value) {
    return static_cast<int16_t>(std::clamp(value, -32768, 32767));
}

// Normalised correlation of the window with the history t samples earlier,
// every step-th sample: the peak over t marks the pitch period.
double Correlation(const int16_t* x, int32_t start, int32_t end, int32_t t, int32_t step) {
    double cross = 0.0;
    double energy = 0.0;
    for (int32_t n = start; n < end; n += step) {
        const double lagged = x[n - t];
        cross += static_cast<double>(x[n]) * lagged;
        energy += lagged * lagged;
    }
    return energy > 0.0 ? cross / std::sqrt(energy) : 0.0;
}

}  // namespace

void WaveformConcealer::Reset() {
    std::memset(history_, 0, sizeof history_);
    std::memset(source_, 0, sizeof source_);
    pitch_ = kMaxPitch;
    periods_ = 1;
    position_ = 0;
    old_periods_ = 1;
    old_position_ = 0;
    blend_left_ = 0;
    blend_length_ = 0;
    erased_ = 0;
}

int32_t WaveformConcealer::FindPitch() const {
    const int32_t end = kHistory;
    const int32_t start = end - kWindow;
    int32_t best = kMaxPitch;
    double best_score = 0.0;
    for (int32_t t = kMinPitch; t <= kMaxPitch; t += 2) {
        const double score = Correlation(history_, start, end, t, 2);
        if (score > best_score) {
            best_score = score;
            best = t;
        }
    }
    const int32_t coarse = best;
    best_score = Correlation(history_, start, end, coarse, 1);
    for (int32_t t = std::max(kMinPitch, coarse - 1); t <= std::min(kMaxPitch, coarse + 1); ++t) {
        const double score = Correlation(history_, start, end, t, 1);
        if (score > best_score) {
            best_score = score;
            best = t;
        }
    }
    return best;
}

void WaveformConcealer::StartLoss() {
    std::memcpy(source_, history_, sizeof source_);
    pitch_ = FindPitch();
    periods_ = 1;
    position_ = 0;
    blend_left_ = 0;
}

int32_t WaveformConcealer::Raw(int32_t periods, int32_t position) const {
    return source_[kHistory - periods * pitch_ + position];
}

int32_t WaveformConcealer::Substitute() {
    // More periods as the loss goes on, each change blended over a quarter
    // period; the repetition keeps its phase across the change.
    if ((erased_ == kFullLevel || erased_ == 2 * kFullLevel) && periods_ < 3) {
        old_periods_ = periods_;
        old_position_ = position_;
        ++periods_;
        position_ %= pitch_;
        blend_length_ = std::max(1, pitch_ / 4);
        blend_left_ = blend_length_;
    }
    int32_t value = Raw(periods_, position_);
    if (blend_left_ > 0) {
        const int32_t step = blend_length_ - blend_left_ + 1;
        const int32_t old = Raw(old_periods_, old_position_);
        value = (old * (blend_length_ + 1 - step) + value * step) / (blend_length_ + 1);
        old_position_ = (old_position_ + 1) % (old_periods_ * pitch_);
        --blend_left_;
    }
    position_ = (position_ + 1) % (periods_ * pitch_);
    // The level: whole for 10 ms, then down by a fifth every 10 ms.
    const int32_t into_fade = erased_ - kFullLevel;
    if (erased_ < (1 << 30)) ++erased_;
    if (into_fade <= 0) return value;
    if (into_fade >= kFade) return 0;
    return value * (kFade - into_fade) / kFade;
}

void WaveformConcealer::Remember(const int16_t* samples, int32_t count) {
    if (count >= kHistory) {
        std::memcpy(history_, samples + count - kHistory, sizeof history_);
        return;
    }
    std::memmove(history_, history_ + count, static_cast<size_t>(kHistory - count) * 2);
    std::memcpy(history_ + kHistory - count, samples, static_cast<size_t>(count) * 2);
}

void WaveformConcealer::Conceal(uint8_t* pcm, int32_t bytes) {
    if (erased_ == 0) StartLoss();
    int16_t samples[kChunk];
    for (int32_t done = 0; done < bytes / 2;) {
        const int32_t n = std::min(kChunk, bytes / 2 - done);
        for (int32_t i = 0; i < n; ++i) samples[i] = Clamp16(Substitute());
        std::memcpy(pcm + 2 * done, samples, static_cast<size_t>(n) * 2);
        Remember(samples, n);
        done += n;
    }
}

void WaveformConcealer::OnGoodAudio(uint8_t* pcm, int32_t bytes) {
    const int32_t count = bytes / 2;
    int32_t blend = 0;
    if (erased_ > 0) {
        const int32_t lost_steps = (erased_ + kFullLevel - 1) / kFullLevel;
        blend = std::min(kMaxBlend, pitch_ / 4 + 32 * (lost_steps - 1));
    }
    int16_t samples[kChunk];
    int32_t at = 0;
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(kChunk, count - done);
        std::memcpy(samples, pcm + 2 * done, static_cast<size_t>(n) * 2);
        for (int32_t i = 0; i < n && at < blend; ++i, ++at) {
            // The real audio fades in over the substitute's continuation.
            const int32_t substitute = Substitute();
            samples[i] = Clamp16((samples[i] * (at + 1) + substitute * (blend - at)) / (blend + 1));
        }
        if (blend > 0) std::memcpy(pcm + 2 * done, samples, static_cast<size_t>(n) * 2);
        Remember(samples, n);
        done += n;
    }
    erased_ = 0;
}

}  // namespace kiv
