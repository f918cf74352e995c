// Test signals for speech codecs: a voiced, speech-like signal (a gliding
// pitch whose harmonics are shaped by three formants that change every
// syllable, under a syllable envelope) and a similarity measure.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kiv::test {

inline std::vector<int16_t> SpeechLike(int samples, double peak = 9000.0) {
    struct Vowel {
        double f1, f2, f3;
    };
    const Vowel vowels[] = {{730, 1090, 2440},
                            {270, 2290, 3010},
                            {530, 1840, 2480},
                            {570, 840, 2410},
                            {300, 870, 2240}};
    std::vector<double> out(static_cast<size_t>(samples));
    double phase = 0.0;
    const double pi = 3.14159265358979323846;
    for (int t = 0; t < samples; ++t) {
        const double seconds = t / 8000.0;
        const int syllable = t / 2000;  // 250 ms
        const Vowel& v = vowels[syllable % 5];
        const double f0 = 110.0 + 35.0 * std::sin(2 * pi * 1.7 * seconds) + 10.0 * (syllable % 3);
        phase += f0 / 8000.0;
        double s = 0.0;
        for (int k = 1; k * f0 < 3600.0; ++k) {
            const double f = k * f0;
            double gain = 0.0;
            for (double formant : {v.f1, v.f2, v.f3}) {
                const double d = (f - formant) / 90.0;
                gain += 1.0 / (1.0 + d * d);
            }
            s += gain / k * std::sin(2 * pi * k * phase);
        }
        const double within = (t % 2000) / 2000.0;
        const double envelope = 0.15 + 0.85 * std::sin(pi * within);
        out[static_cast<size_t>(t)] = s * envelope;
    }
    double max = 1e-9;
    for (double x : out) max = std::max(max, std::abs(x));
    std::vector<int16_t> pcm(static_cast<size_t>(samples));
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(out[i] / max * peak);
    return pcm;
}

inline std::vector<uint8_t> ToBytes(const std::vector<int16_t>& pcm) {
    std::vector<uint8_t> bytes(pcm.size() * 2);
    std::memcpy(bytes.data(), pcm.data(), bytes.size());
    return bytes;
}

inline std::vector<int16_t> ToSamples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

// The largest normalised cross-correlation of b against a over delays of b
// from 0 to max_delay samples (a codec's output lags its input).
inline double BestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b,
                              int max_delay = 240) {
    double best = -1.0;
    for (int delay = 0; delay <= max_delay; ++delay) {
        const size_t n = std::min(a.size(), b.size() > static_cast<size_t>(delay)
                                                ? b.size() - static_cast<size_t>(delay)
                                                : 0);
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < n; ++i) {
            const double x = a[i];
            const double y = b[i + static_cast<size_t>(delay)];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

inline double Rms(const int16_t* pcm, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

}  // namespace kiv::test
