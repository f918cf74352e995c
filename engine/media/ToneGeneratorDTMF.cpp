#include "engine/media/ToneGeneratorDTMF.h"

#include <cmath>
#include <cstring>

namespace {

// Row and column of each code: 1-9 on the first three rows, then '*', 0, '#'.
constexpr int32_t kRowHz[4] = {697, 770, 852, 941};
constexpr int32_t kColumnHz[3] = {1209, 1336, 1477};
constexpr int32_t kRowOf[CToneGeneratorDTMF::kCodes] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3};
constexpr int32_t kColumnOf[CToneGeneratorDTMF::kCodes] = {1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 2};

double PhaseStep(int32_t hz) {
    return 2.0 * 3.14 * hz / 8000.0;
}

}  // namespace

CToneGeneratorDTMF::CToneGeneratorDTMF() {
    ring_.SetCapacity(kRingBytes);
}

bool CToneGeneratorDTMF::Frequencies(int32_t code, int32_t* row, int32_t* column) {
    if (code < 0 || code >= kCodes) return false;
    *row = kRowHz[kRowOf[code]];
    *column = kColumnHz[kColumnOf[code]];
    return true;
}

int16_t CToneGeneratorDTMF::Sample(int32_t code, int32_t n) {
    int32_t row = 0;
    int32_t column = 0;
    if (!Frequencies(code, &row, &column)) return 0;
    const double sum = std::sin(n * PhaseStep(row)) + std::sin(n * PhaseStep(column));
    // The sum lies in -2..2, so the 8-bit value stays within 2..254.
    const auto byte = static_cast<int32_t>(std::trunc(sum * 63.0 + 128.0));
    return static_cast<int16_t>(256 * (byte - 128));
}

bool CToneGeneratorDTMF::Generate(int32_t code) {
    if (code < 0 || code >= kCodes) return false;
    int16_t tone[kToneSamples];
    for (int32_t n = 0; n < kToneSamples; ++n) tone[n] = Sample(code, n);
    return ring_.Write(tone, kToneBytes);
}

int32_t CToneGeneratorDTMF::Read(uint8_t* frame, int32_t length) {
    if (length <= 0) return 0;
    std::memset(frame, 0, static_cast<size_t>(length));
    return ring_.Read(frame, length);
}
