// Test signals for the in-band DTMF tests: a received signal described as
// segments (DTMF digits at a level per tone, other tone mixes, a quiet
// speech-like sound, silence), rendered as 8 kHz 16-bit samples.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace kiv::test {

// 0 dBm0: the peak of the G.711 digital milliwatt.
constexpr double kDbm0Peak = 22400.0;
inline double Dbm0ToPeak(double dbm0);

struct Segment {
    enum Kind { kSilence, kVoice, kTones } kind = kSilence;
    int32_t ms = 0;
    std::vector<double> frequencies;  // kTones
    std::vector<double> levels;       // dBm0 per frequency
    bool dtmf = false;                // a digit's pair (A-D included)
};

Segment Silence(int32_t ms);
// A quiet mix of 300 and 2500 Hz: audible, far from any DTMF filter.
Segment Voice(int32_t ms);
// The pair of code 0-15 (12-15: A-D), both tones at the level.
Segment Dtmf(int32_t code, int32_t ms, double dbm0);
Segment Tones(const std::vector<double>& frequencies, int32_t ms, double dbm0);

// The row and column frequency of code 0-15; false otherwise.
bool DtmfPair(int32_t code, int32_t* row, int32_t* column);

std::vector<int16_t> Render(const std::vector<Segment>& segments);
// Per sample: true where a DTMF pair sounds.
std::vector<bool> ToneMask(const std::vector<Segment>& segments);

inline double Dbm0ToPeak(double dbm0) {
    return kDbm0Peak * std::pow(10.0, dbm0 / 20.0);
}

}  // namespace kiv::test
