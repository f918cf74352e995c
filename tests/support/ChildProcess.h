// A program run by a test (a peer such as sipp or kamailio, or a tool):
// started with its output in a file, waited for with a bound, killed when the
// bound passes or the test ends. Never killed by name.
//
// The child leads a process group of its own, and each signal goes to that
// group: a program that ends its own children on SIGTERM and waits for them
// (kamailio and its workers) is, past the grace, killed together with them,
// and whatever of the group outlives its leader is killed as the leader is
// reaped, so that no process of it is left behind a test. A child is also
// sent SIGTERM when the thread that started it ends, so that a test process
// that dies before it could stop its children (an interrupt from the
// terminal, whose signal no longer reaches them) does not leave them
// running: a long-lived program is started from the thread that stops it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kiv::test {

class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();  // kills a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs argv[0] (searched in PATH) with stdout and stderr in output_path,
    // or in the test's own when output_path is empty; its input is empty.
    // False when the program cannot be run.
    bool Start(const std::vector<std::string>& argv, const std::string& output_path,
               const std::string& working_dir = "");
    // The exit code, or -1 when it was killed for running past the bound (or
    // ended by a signal).
    int Wait(std::chrono::milliseconds bound);
    // Whether the last Wait killed it for running past the bound.
    bool TimedOut() const { return timed_out_; }
    // SIGTERM to the group; SIGKILL to it after a second when the program
    // has not ended by then.
    void Kill();
    bool Running();
    // The program's process id, which is also its process group's.
    pid_t Pid() const { return pid_; }
    std::string Output() const;

  private:
    void Reaped(int status);

    pid_t pid_ = -1;
    int status_ = -1;
    bool timed_out_ = false;
    std::string output_path_;
};

// The full path of a program in PATH (or in /usr/sbin or /sbin, which a
// user's PATH may leave out), or "" when it is not installed.
std::string FindProgram(const std::string& name);
// A fresh temporary folder for one test's files.
std::string MakeTempDir(const std::string& prefix);
std::string ReadFile(const std::string& path);

}  // namespace kiv::test
