// The share of a stretch of samples' power that lies at one frequency
// (Goertzel's algorithm): about 1 for a pure tone of that frequency, 0.5 for
// each of two tones of equal level, near 0 for silence or other tones.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiv::test {

inline double PowerShare(const std::vector<int16_t>& samples, size_t from, size_t count, double hz,
                         double rate = 8000.0) {
    const double k = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double s1 = 0, s2 = 0, total = 0;
    for (size_t i = from; i < from + count; ++i) {
        total += static_cast<double>(samples[i]) * samples[i];
        const double s0 = samples[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    const double n = static_cast<double>(count);
    // A tone of amplitude A gives power (A n / 2)^2; its mean square is A^2 / 2.
    return total > 0 ? (2.0 * power / (n * n)) / (total / n) : 0.0;
}

}  // namespace kiv::test
