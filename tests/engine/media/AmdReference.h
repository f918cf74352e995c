// A second, independent rendering of the level meter and of the pause
// analysis of answering-machine detection, written straight from their
// arithmetic, for tests to hold the engine's against and to plan signals
// with: 64-bit integers where the engine relies on 32-bit wrapping (the
// values never leave that range), divisions where it shifts.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kiv::test {

class ReferenceMeter {
  public:
    // The level of one block of up to 40 samples.
    int Block(const int16_t* x, int n) {
        int64_t low = envelope_;
        for (int i = 0; i < n; ++i) {
            int d = x[i] - previous_;
            if (d > 32767) d -= 65536;
            if (d < -32768) d += 65536;
            previous_ = x[i];
            const int64_t e = static_cast<int64_t>(d) * d;
            const int64_t step = rising_ ? e / 32 - envelope_ / 64 : e / 256 - envelope_ / 512;
            envelope_ += step;
            rising_ = step > 0;
            low = std::min(low, envelope_);
        }
        const double db = 10.0 * std::log10(static_cast<double>(low)) - 93.32;
        level_ = static_cast<int>(static_cast<float>(db));
        return level_;
    }
    // Blocks of 40 over the samples; the last block's level.
    int Run(const int16_t* x, int n) {
        for (int at = 0; at < n; at += 40) Block(x + at, std::min(40, n - at));
        return level_;
    }

  private:
    int previous_ = 1700;
    int64_t envelope_ = 10000;
    bool rising_ = true;
    int level_ = 0;
};

inline int ReferenceScore(int level) {
    const int score = 2 * (58 - std::min(std::abs(level), 58));
    return std::max(0, std::min(100, score));
}

// The pauses (ms) the analysis finds in a buffer: 10 ms frames, a frame
// silent at score 0, a pause of n silent frames lasting (n - 1) x 10 ms.
inline std::vector<int> ReferencePauses(const std::vector<int16_t>& buffer) {
    ReferenceMeter meter;
    std::vector<int> pauses;
    bool pause = false;
    int length = 0;
    for (size_t at = 0; at < buffer.size(); at += 80) {
        const int n = static_cast<int>(std::min<size_t>(80, buffer.size() - at));
        const bool silent = ReferenceScore(meter.Run(buffer.data() + at, n)) == 0;
        if (silent && pause) {
            length += 10;
        } else if (silent) {
            pause = true;
            length = 0;
        } else if (pause) {
            if (length > 0) pauses.push_back(length);
            pause = false;
        }
    }
    if (pause && length > 0) pauses.push_back(length);
    return pauses;
}

// What the detector analyses when the packets arrive in order: from the
// first packet that scores 30 on its own, the packets end to end, cut or
// padded with silence to 16 bytes per ms of the analysis time (whole 10 ms).
inline std::vector<int16_t> ReferenceWindow(const std::vector<std::vector<int16_t>>& packets,
                                            int analysis_ms) {
    std::vector<int16_t> window;
    bool started = false;
    for (const auto& packet : packets) {
        if (!started) {
            ReferenceMeter meter;
            started =
                ReferenceScore(meter.Run(packet.data(), static_cast<int>(packet.size()))) >= 30;
            if (!started) continue;
        }
        window.insert(window.end(), packet.begin(), packet.end());
    }
    window.resize(static_cast<size_t>((analysis_ms * 8 + 79) / 80 * 80), 0);
    return window;
}

// The decision: at least silence_count pauses of silence_ms or more.
inline bool ReferenceIsHuman(const std::vector<int>& pauses, int silence_ms, int silence_count) {
    const auto n =
        std::count_if(pauses.begin(), pauses.end(), [&](int p) { return p >= silence_ms; });
    return n >= silence_count;
}

}  // namespace kiv::test
