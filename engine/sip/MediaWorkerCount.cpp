#include "MediaWorkerCount.h"

#include <sched.h>
#include <unistd.h>

namespace kiv {

int32_t MediaWorkerCount(const ProcessorInfo& info) {
    int32_t count = info.usable > 0 ? info.usable : info.processors;
    if (count < 1) count = 1;
    return count > kMaxMediaWorkers ? kMaxMediaWorkers : count;
}

ProcessorInfo ReadProcessorInfo() {
    ProcessorInfo info;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    info.processors = online > 0 ? static_cast<int32_t>(online) : 1;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) info.usable = CPU_COUNT(&set);
    return info;
}

}  // namespace kiv
