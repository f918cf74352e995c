#include "tests/support/NetnsChild.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace kiv::test {

bool RunQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

int OpenNetworkNamespace(const std::string& name) {
    return open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
}

namespace {

// How long a child that has ended its report may take to exit.
constexpr std::chrono::seconds kExitGrace{10};

}  // namespace

NamespaceChildReport RunInNetworkNamespace(const std::string& name,
                                           const std::function<std::string()>& body,
                                           std::chrono::seconds bound) {
    NamespaceChildReport report;
    int fds[2];
    if (pipe(fds) != 0) {
        report.failures = "no pipe for the child's report";
        return report;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        report.failures = "the child could not be started";
        return report;
    }
    if (child == 0) {
        close(fds[0]);
        // A process group of its own, so that what it starts in turn goes
        // with it; and it goes should the test die before it could end it.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);  // the test ended before the line above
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
    // Also set here, so that the group is there before any kill, whichever of
    // the two runs first.
    setpgid(child, child);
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
    // The report ends as the child exits: it is given a moment for that,
    // even at the bound; one that does not end is killed with its group.
    const auto exit_deadline =
        report.finished ? std::max(deadline, std::chrono::steady_clock::now() + kExitGrace)
                        : deadline;
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < exit_deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Whatever of the group is left; the group's id stays taken while any
    // member lives, so this reaches none but them.
    kill(-child, SIGKILL);
    if (reaped != child) reaped = waitpid(child, &status, 0);
    report.exited = reaped == child && WIFEXITED(status);
    return report;
}

}  // namespace kiv::test
