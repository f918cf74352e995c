#include "tests/support/RunTool.h"

#include <unistd.h>

#include <cstdlib>

#include "tests/support/ChildProcess.h"

namespace kiv::test {

std::string FindTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return "";
}

ToolResult RunTool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    ToolResult result;
    if (argv.empty()) return result;
    TempDir scratch;
    const std::string log = scratch.path().empty() ? "/dev/null" : scratch / "output.txt";
    ChildProcess child;
    if (!child.Start(argv, log)) {
        result.output = "cannot start " + argv[0];
        return result;
    }
    result.started = true;
    result.exit_code = child.Wait(timeout);
    result.timed_out = child.TimedOut();
    result.output = ReadFile(log);
    return result;
}

}  // namespace kiv::test
