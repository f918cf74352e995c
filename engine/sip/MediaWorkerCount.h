// How many media worker threads the layer may run: one per processor the
// engine may run on (its affinity mask, which taskset and cpusets narrow),
// else one per online processor; never more than 64. A media thread carries
// its sessions on its own and is ticked every 30 ms, so threads beyond the
// processors only add switching and wake-ups; the pool starts them as calls
// come, not all at once.
#pragma once

#include <cstdint>

namespace kiv {

constexpr int32_t kMaxMediaWorkers = 64;

struct ProcessorInfo {
    int32_t usable = 0;      // processors in the affinity mask; 0 when it cannot be read
    int32_t processors = 1;  // online processors
};

int32_t MediaWorkerCount(const ProcessorInfo& info);
// Reads the engine's affinity mask and the online processor count.
ProcessorInfo ReadProcessorInfo();

}  // namespace kiv
