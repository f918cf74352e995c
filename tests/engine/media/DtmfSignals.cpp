#include "tests/engine/media/DtmfSignals.h"

#include <algorithm>
#include <cmath>

namespace kiv::test {

namespace {

constexpr int32_t kRows[4] = {697, 770, 852, 941};
constexpr int32_t kColumns[4] = {1209, 1336, 1477, 1633};
// Row and column of each code 0-15: 0-9, *, #, A-D.
constexpr int32_t kRowOf[16] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 0, 1, 2, 3};
constexpr int32_t kColumnOf[16] = {1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 2, 3, 3, 3, 3};

}  // namespace

Segment Silence(int32_t ms) {
    Segment s;
    s.ms = ms;
    return s;
}

Segment Voice(int32_t ms) {
    Segment s;
    s.kind = Segment::kVoice;
    s.ms = ms;
    return s;
}

Segment Tones(const std::vector<double>& frequencies, int32_t ms, double dbm0) {
    Segment s;
    s.kind = Segment::kTones;
    s.ms = ms;
    s.frequencies = frequencies;
    s.levels.assign(frequencies.size(), dbm0);
    return s;
}

bool DtmfPair(int32_t code, int32_t* row, int32_t* column) {
    if (code < 0 || code > 15) return false;
    *row = kRows[kRowOf[code]];
    *column = kColumns[kColumnOf[code]];
    return true;
}

Segment Dtmf(int32_t code, int32_t ms, double dbm0) {
    int32_t row = 0;
    int32_t column = 0;
    DtmfPair(code, &row, &column);
    Segment s = Tones({static_cast<double>(row), static_cast<double>(column)}, ms, dbm0);
    s.dtmf = true;
    return s;
}

std::vector<int16_t> Render(const std::vector<Segment>& segments) {
    std::vector<int16_t> out;
    int64_t n = 0;
    for (const Segment& s : segments) {
        const int32_t count = s.ms * 8;
        for (int32_t i = 0; i < count; ++i, ++n) {
            const double t = static_cast<double>(n) / 8000.0;
            double v = 0.0;
            if (s.kind == Segment::kVoice) {
                v = 3000.0 * std::sin(2 * M_PI * 300.0 * t) +
                    1500.0 * std::sin(2 * M_PI * 2500.0 * t);
            } else if (s.kind == Segment::kTones) {
                for (size_t k = 0; k < s.frequencies.size(); ++k) {
                    v += Dbm0ToPeak(s.levels[k]) * std::sin(2 * M_PI * s.frequencies[k] * t);
                }
            }
            out.push_back(static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)));
        }
    }
    return out;
}

std::vector<bool> ToneMask(const std::vector<Segment>& segments) {
    std::vector<bool> mask;
    for (const Segment& s : segments)
        mask.insert(mask.end(), static_cast<size_t>(s.ms * 8), s.dtmf);
    return mask;
}

}  // namespace kiv::test
