// The scheduler's view of a thread of this process, for tests that must know
// a worker has gone to sleep before they act.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace kiv::test {

// 'S' while the thread sleeps (a worker in its reactor), 'R' while it runs,
// '?' when it cannot be read.
inline char ThreadState(uint32_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() ? stat[name_end + 2] : '?';
}

}  // namespace kiv::test
