// The engine's millisecond clock: a tick count that wraps at 2^32, as the
// engine's arithmetic on intervals expects.
#pragma once

#include <time.h>

#include <cstdint>

namespace kiv {

inline uint32_t TickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// The same clock without the wrap, for deadlines kept across long times.
inline int64_t MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace kiv
