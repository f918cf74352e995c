// A speech-like test signal for the codec benchmarks: a voiced sound with a
// gliding pitch, a moving formant and a syllable envelope, so the coders run
// on material like a call's rather than on a tone.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace kiv::bench {

inline std::vector<int16_t> SpeechPcm(int samples) {
    std::vector<int16_t> pcm(static_cast<size_t>(samples));
    double phase = 0;
    for (int t = 0; t < samples; ++t) {
        const double f0 = 120.0 + 30.0 * std::sin(t / 8000.0 * 11.0);
        phase += f0 / 8000.0;
        const double formant = 600.0 + 500.0 * std::sin(t / 8000.0 * 3.0);
        double s = 0;
        for (int k = 1; k * f0 < 3500.0; ++k) {
            const double d = (k * f0 - formant) / 150.0;
            s += std::sin(2 * M_PI * k * phase) / (1.0 + d * d) / k;
        }
        const double envelope = 0.2 + 0.8 * std::fabs(std::sin(t / 8000.0 * 4.0));
        pcm[static_cast<size_t>(t)] = static_cast<int16_t>(std::round(4000.0 * s * envelope));
    }
    return pcm;
}

}  // namespace kiv::bench
