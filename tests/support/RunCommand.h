// Runs a program for a test with a bounded wait; the child inherits the test's
// environment and its output goes to the test's output. It is started and
// stopped as ChildProcess does, with whatever it starts in turn.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace kiv::test {

// The exit status, or -1 when the program could not start or had to be killed
// after the timeout.
inline int RunCommand(const std::vector<std::string>& args,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    ChildProcess child;
    if (!child.Start(args, "")) return -1;
    return child.Wait(timeout);
}

}  // namespace kiv::test
