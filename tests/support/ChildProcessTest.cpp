// Stopping a program a test started leaves none of its processes behind: not
// when the program outlives the grace between SIGTERM and SIGKILL while its
// child waits, nor when it ends at once and leaves a child that ignores
// SIGTERM, nor when it ended by itself and left a child running. Each program
// here is a small shell that writes its child's process id once all is set.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A process's state letter and process group from /proc; false when there is
// no such process.
bool ReadStat(const std::string& pid, char& state, long& group) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    // The command name in parentheses may hold spaces: the fields follow its end.
    const size_t end = line.rfind(')');
    if (end == std::string::npos) return false;
    std::istringstream fields(line.substr(end + 1));
    long parent = 0;
    return static_cast<bool>(fields >> state >> parent >> group);
}

// A process that still runs: one that ended and awaits its reaping is not.
bool Lives(pid_t pid) {
    char state = 0;
    long group = 0;
    return ReadStat(std::to_string(pid), state, group) && state != 'Z' && state != 'X';
}

// Whether any process of the group still runs.
bool GroupLives(pid_t group) {
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        char state = 0;
        long member_of = 0;
        if (ReadStat(name, state, member_of) && member_of == group && state != 'Z' &&
            state != 'X') {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

// The process id after "child " in the output, once the program wrote it.
pid_t ChildNamed(const std::string& output) {
    const size_t at = output.find("child ");
    if (at == std::string::npos || output.find('\n', at) == std::string::npos) return 0;
    return static_cast<pid_t>(std::atol(output.c_str() + at + 6));
}

enum class Stop { kKill, kWaitPastBound, kEndsByItself };

struct StopCase {
    const char* what;
    const char* script;
    Stop stop;
};

TEST(ChildProcessTest, StoppingAProgramLeavesNoneOfItsProcesses) {
    // Each shell sets its traps before it starts its child, and the child its
    // own before it writes its id.
    const StopCase cases[] = {
        {"killed, and it takes longer than the grace over SIGTERM while its child waits",
         "trap 'sleep 5; exit 0' TERM; sleep 100 & echo child $!; wait", Stop::kKill},
        {"waited for past the bound, and it takes longer than the grace over SIGTERM",
         "trap 'sleep 5; exit 0' TERM; sleep 100 & echo child $!; wait", Stop::kWaitPastBound},
        {"killed, and it ends at SIGTERM while its child ignores SIGTERM",
         "trap 'exit 0' TERM; (trap '' TERM; exec sh -c 'echo child $$; exec sleep 100') & wait",
         Stop::kKill},
        {"ended by itself while its child runs on", "sleep 100 & echo child $!",
         Stop::kEndsByItself},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ChildProcess program;
        ASSERT_TRUE(program.Start({"/bin/sh", "-c", c.script}, dir / "out.txt"));
        const pid_t group = program.Pid();
        pid_t child = 0;
        ASSERT_TRUE(
            WaitUntil([&] { return (child = ChildNamed(program.Output())) > 0; }, seconds(60)))
            << program.Output();
        switch (c.stop) {
            case Stop::kKill:
                program.Kill();
                break;
            case Stop::kWaitPastBound:
                EXPECT_EQ(program.Wait(milliseconds(100)), -1);
                EXPECT_TRUE(program.TimedOut());
                break;
            case Stop::kEndsByItself:
                EXPECT_EQ(program.Wait(seconds(60)), 0);
                EXPECT_FALSE(program.TimedOut());
                break;
        }
        EXPECT_FALSE(program.Running());
        EXPECT_TRUE(WaitUntil([&] { return !Lives(child) && !GroupLives(group); }, seconds(30)))
            << "left running: child " << child << (Lives(child) ? " (lives)" : "") << ", group "
            << group << (GroupLives(group) ? " (lives)" : "");
        // A child that escaped is ended here all the same, by its own id.
        if (Lives(child)) kill(child, SIGKILL);
    }
}

TEST(ChildProcessTest, AProgramThatCannotRunDoesNotStart) {
    TempDir dir;
    ChildProcess program;
    EXPECT_FALSE(program.Start({dir / "no-such-program"}, dir / "out.txt"));
    EXPECT_FALSE(program.Start({"/bin/true"}, dir / "out.txt", dir / "no-such-folder"));
    EXPECT_FALSE(program.Running());
}

// A tool past its bound is reported so (and stopped as ChildProcess stops it).
TEST(RunToolTest, AToolPastItsBoundIsReportedTimedOut) {
    const ToolResult result = RunTool({"/bin/sleep", "100"}, milliseconds(500));
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.exit_code, -1);
}

}  // namespace
}  // namespace kiv::test
