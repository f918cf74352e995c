// Running outside command-line tools from tests (sox, ffmpeg, ...): found on
// PATH with FindProgram, started with an argument vector (no shell), bounded
// in time.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace kiv::test {

struct ToolResult {
    bool started = false;
    bool timed_out = false;
    int exit_code = -1;  // -1 when killed by a signal or not started
    std::string output;  // stdout and stderr together, for failure messages
};

// Runs argv[0] (a path) with its arguments and waits at most timeout; a
// program still running then is killed with its process group, as
// ChildProcess kills.
ToolResult RunTool(const std::vector<std::string>& argv,
                   std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace kiv::test
