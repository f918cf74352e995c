// A child process that joins a network namespace made by the test and runs a
// piece of the test there: its threads and sockets belong to that namespace,
// while the test's own stay where they were. The child reports its failures
// as text through a pipe; the parent waits for it within a bound and, when it
// runs past, kills it by its process group: the child leads a group of its
// own, with whatever it starts in turn. The child also dies with the test.
//
// Making namespaces needs root and ip(8); the tests that use this skip
// without them.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace kiv::test {

// Runs a shell command with its output discarded; true when it exits 0.
bool RunQuietly(const std::string& command);

// A descriptor of the named namespace for setns(2), -1 when there is none.
int OpenNetworkNamespace(const std::string& name);

struct NamespaceChildReport {
    bool finished = false;  // the child ended its report within the bound
    bool exited = false;    // and exited normally
    std::string failures;   // what the child reported; empty when all held
};

// Forks a child that joins namespace `name` and returns body()'s text as its
// report ("cannot join the namespace" when it could not join). The report and
// the child's exit both come within the bound, or the child's group is killed.
NamespaceChildReport RunInNetworkNamespace(const std::string& name,
                                           const std::function<std::string()>& body,
                                           std::chrono::seconds bound);

}  // namespace kiv::test
