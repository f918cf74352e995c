#include "tests/support/NetnsChild.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace kiv::test {

bool RunQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

int OpenNetworkNamespace(const std::string& name) {
    return open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
}

NamespaceChildReport RunInNetworkNamespace(const std::string& name,
                                           const std::function<std::string()>& body,
                                           std::chrono::seconds bound) {
    NamespaceChildReport report;
    int fds[2];
    if (pipe(fds) != 0) {
        report.failures = "no pipe for the child's report";
        return report;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        report.failures = "the child could not be started";
        return report;
    }
    if (child == 0) {
        close(fds[0]);
        std::string failures;
        const int fd = OpenNetworkNamespace(name);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
            failures = "cannot join the namespace";
        } else {
            failures = body();
        }
        // A report larger than the pipe holds is written in parts.
        for (size_t sent = 0; sent < failures.size();) {
            const ssize_t n = write(fds[1], failures.data() + sent, failures.size() - sent);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    // The report ends when the child closes its end of the pipe.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!report.finished && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        char buffer[1024];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            report.failures.append(buffer, static_cast<size_t>(n));
        } else {
            report.finished = true;
        }
    }
    close(fds[0]);
    if (!report.finished) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    report.exited = WIFEXITED(status);
    return report;
}

}  // namespace kiv::test
