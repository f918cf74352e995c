// A peer program run by a test (sipp, sipsak, kamailio): started with its
// output in a file, waited for with a bound, killed by its process id when
// the bound passes or the test ends. Never killed by name.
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

    // Runs argv[0] (searched in PATH) with stdout and stderr in output_path.
    bool Start(const std::vector<std::string>& argv, const std::string& output_path,
               const std::string& working_dir = "");
    // The exit code, or -1 when it was killed for running past the bound.
    int Wait(std::chrono::milliseconds bound);
    void Kill();
    bool Running();
    pid_t Pid() const { return pid_; }
    std::string Output() const;

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string output_path_;
};

// The full path of a program in PATH, or "".
std::string FindProgram(const std::string& name);
// A fresh temporary folder for one test's files.
std::string MakeTempDir(const std::string& prefix);
std::string ReadFile(const std::string& path);

}  // namespace kiv::test
