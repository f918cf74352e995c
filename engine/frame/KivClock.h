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

}  // namespace kiv
