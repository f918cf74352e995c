// What the phones that read their commands on standard input share
// (linphonec, twinkle): a home folder of the test's own (HOME, where each
// keeps its settings, database, lock and logs, so parallel runs never share
// them), a FIFO there as its input that the harness holds open (the phone
// runs until it is stopped, never ending on a closed input), its output in a
// file of the same folder, and its process started and stopped by its id.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {

class ConsolePhone {
  public:
    ConsolePhone() = default;
    ~ConsolePhone() { Stop(); }
    ConsolePhone(const ConsolePhone&) = delete;
    ConsolePhone& operator=(const ConsolePhone&) = delete;

    // How the harness waits for the phone to come up: a test whose host must
    // go on taking the engine's events meanwhile gives its pumping wait.
    using Waiter = std::function<bool(const std::function<bool()>&, std::chrono::milliseconds)>;
    Waiter wait = [](const std::function<bool()>& done, std::chrono::milliseconds bound) {
        return WaitUntil(done, bound);
    };

    // Runs argv with HOME set to home and the FIFO as its input; true once it
    // has bound its SIP port (bounded for a heavily loaded machine), false
    // when it ended first (the port may have been taken meanwhile).
    bool Launch(const std::string& home, const std::vector<std::string>& argv, uint16_t sip_port) {
        home_ = home;
        const std::string input = home_ + "/commands";
        if (hold_ < 0) {
            if (mkfifo(input.c_str(), 0600) != 0) return false;
            // Read and write (O_RDWR does not wait for a reader), held to the end.
            hold_ = open(input.c_str(), O_RDWR | O_CLOEXEC);
            if (hold_ < 0) return false;
        }
        // The shell only sets HOME and the input, then becomes the phone:
        // the process id is the phone's own.
        std::vector<std::string> shell = {
            "/bin/sh", "-c", "export HOME=\"$0\"; exec \"$@\" < \"$0/commands\"", home_};
        shell.insert(shell.end(), argv.begin(), argv.end());
        if (!process_.Start(shell, home_ + "/phone.out", home_)) return false;
        wait([&] { return UdpPortBound(sip_port) || !process_.Running(); },
             std::chrono::seconds(60));
        return process_.Running();
    }

    // One command line, as typed at its prompt.
    bool Command(const std::string& line) const {
        const std::string text = line + "\n";
        return hold_ >= 0 &&
               write(hold_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // What it wrote so far; tests wait for a line of it while they pump the
    // engine's events.
    std::string Output() const { return ReadFile(home_ + "/phone.out"); }
    bool Showed(const std::string& text) const { return Output().find(text) != std::string::npos; }
    bool Running() { return process_.Running(); }
    const std::string& Home() const { return home_; }

    // Ends the phone by its process id and lets its input go.
    void Stop() {
        process_.Kill();
        if (hold_ >= 0) close(hold_);
        hold_ = -1;
    }

  private:
    ChildProcess process_;
    std::string home_;
    int hold_ = -1;
};

}  // namespace kiv::test
