#include "tests/support/RunTool.h"

namespace kiv::test {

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
