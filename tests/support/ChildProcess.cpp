#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace kiv::test {

ChildProcess::~ChildProcess() {
    Kill();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& output_path,
                         const std::string& working_dir) {
    if (argv.empty()) return false;
    output_path_ = output_path;
    status_ = -1;
    timed_out_ = false;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child writes why it could not run the program here; a program that
    // runs closes it unwritten.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid == 0) {
        close(report[0]);
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);  // the test ended before the line above
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!output_path.empty()) {
            const int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, STDOUT_FILENO);
                dup2(out, STDERR_FILENO);
                close(out);
            }
        }
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, STDIN_FILENO);
        if (working_dir.empty() || chdir(working_dir.c_str()) == 0) execvp(args[0], args.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t written = write(report[1], &error, sizeof error);
        _exit(127);
    }
    close(report[1]);
    // Also set here, so that the group is there before any signal, whichever
    // of the two runs first.
    setpgid(pid, pid);
    int error = 0;
    ssize_t n;
    do {
        n = read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n > 0) {
        waitpid(pid, nullptr, 0);
        return false;
    }
    pid_ = pid;
    return true;
}

bool ChildProcess::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        Reaped(status);
        return false;
    }
    return r == 0;
}

void ChildProcess::Reaped(int status) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // What of the group outlived its leader. The group's id stays taken while
    // any member is left, so this reaches none but them.
    kill(-pid_, SIGKILL);
    pid_ = -1;
}

int ChildProcess::Wait(std::chrono::milliseconds bound) {
    timed_out_ = false;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            Kill();
            timed_out_ = true;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

namespace {

// To the program's group; to the program alone should it have no group (it
// could not make one).
void Signal(pid_t pid, int signal) {
    if (kill(-pid, signal) != 0 && errno == ESRCH) kill(pid, signal);
}

}  // namespace

void ChildProcess::Kill() {
    if (pid_ <= 0) return;
    Signal(pid_, SIGTERM);
    for (int i = 0; i < 100 && Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (pid_ > 0) {
        Signal(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        Reaped(status);
    }
    status_ = -1;
}

std::string ChildProcess::Output() const {
    return output_path_.empty() ? std::string() : ReadFile(output_path_);
}

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        const std::string full = dir + "/" + name;
        if (access(full.c_str(), X_OK) == 0) return full;
    }
    for (const char* extra : {"/usr/sbin/", "/sbin/"}) {
        const std::string full = extra + name;
        if (access(full.c_str(), X_OK) == 0) return full;
    }
    return "";
}

std::string MakeTempDir(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace kiv::test
