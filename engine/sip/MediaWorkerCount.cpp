#include "MediaWorkerCount.h"

#include <unistd.h>

#include <cstdio>
#include <set>
#include <utility>

namespace kiv {

int32_t MediaWorkerCount(const ProcessorInfo& info) {
    int64_t count;
    if (info.have_topology && info.cores > 0 && info.logical > 0) {
        count = static_cast<int64_t>(info.cores) * info.logical;
    } else {
        count = 2 * static_cast<int64_t>(info.processors > 0 ? info.processors : 1);
    }
    return static_cast<int32_t>(count > kMaxMediaWorkers ? kMaxMediaWorkers : count);
}

namespace {

bool ReadNumber(const char* path, long& value) {
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    const bool ok = std::fscanf(f, "%ld", &value) == 1;
    std::fclose(f);
    return ok;
}

}  // namespace

ProcessorInfo ReadProcessorInfo() {
    ProcessorInfo info;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    info.processors = online > 0 ? static_cast<int32_t>(online) : 1;
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    std::set<std::pair<long, long>> cores;
    int32_t logical = 0;
    for (long cpu = 0; cpu < (configured > 0 ? configured : info.processors); ++cpu) {
        char path[128];
        long package = 0, core = 0;
        std::snprintf(path, sizeof path,
                      "/sys/devices/system/cpu/cpu%ld/topology/physical_package_id", cpu);
        if (!ReadNumber(path, package)) continue;
        std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%ld/topology/core_id", cpu);
        if (!ReadNumber(path, core)) continue;
        cores.emplace(package, core);
        ++logical;
    }
    if (!cores.empty() && logical > 0) {
        info.have_topology = true;
        info.cores = static_cast<int32_t>(cores.size());
        info.logical = logical;
    }
    return info;
}

}  // namespace kiv
