// Serial-number comparison of RTP sequence numbers (16-bit) and timestamps
// (32-bit): a value is after another when it lies less than half the number
// space ahead of it, so comparisons hold across the wrap.
#pragma once

#include <cstdint>

namespace kiv {

// b - a as the shorter signed distance around 2^32.
constexpr int32_t TimestampDistance(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(b - a);
}
constexpr bool TimestampAfter(uint32_t a, uint32_t b) {
    return TimestampDistance(b, a) > 0;
}
constexpr bool TimestampBefore(uint32_t a, uint32_t b) {
    return TimestampDistance(b, a) < 0;
}

constexpr int32_t SequenceDistance(uint16_t a, uint16_t b) {
    return static_cast<int16_t>(static_cast<uint16_t>(b - a));
}
constexpr bool SequenceAfter(uint16_t a, uint16_t b) {
    return SequenceDistance(b, a) > 0;
}

}  // namespace kiv
