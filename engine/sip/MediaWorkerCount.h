// How many media worker threads the layer starts: the number of processor
// cores times the number of logical processors when the topology can be read
// (4 cores of 2 threads each: 4 x 8 = 32), else twice the number of
// processors; never more than 64.
#pragma once

#include <cstdint>

namespace kiv {

constexpr int32_t kMaxMediaWorkers = 64;

struct ProcessorInfo {
    bool have_topology = false;
    int32_t cores = 0;
    int32_t logical = 0;
    int32_t processors = 1;
};

int32_t MediaWorkerCount(const ProcessorInfo& info);
// Reads the machine's topology from /sys and the online processor count.
ProcessorInfo ReadProcessorInfo();

}  // namespace kiv
