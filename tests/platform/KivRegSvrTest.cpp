#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace {

using kiv::test::RunCommand;
using kiv::test::ScopedEnv;
using kiv::test::TempDir;

// kivregsvr against the runtime's test library, which logs each entry point
// it is asked for.
class KivRegSvrTest : public ::testing::Test {
  protected:
    std::string Log() {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int Run(std::vector<std::string> flags) {
        std::vector<std::string> args{getenv("KIVREGSVR")};
        args.insert(args.end(), flags.begin(), flags.end());
        args.push_back(getenv("KIV_TEST_CLASS_LIBRARY"));
        return RunCommand(args);
    }

    TempDir dir_;
    std::string log_ = dir_ / "entries.log";
    ScopedEnv env_{"KIV_TEST_ENTRY_LOG", log_};
};

TEST_F(KivRegSvrTest, FlagsChooseTheEntryPoints) {
    struct Case {
        std::vector<std::string> flags;
        const char* calls;
    };
    const Case cases[] = {
        {{}, "register\n"},
        {{"-u"}, "unregister\n"},
        {{"-i"}, "register\ninstall 1 \n"},
        {{"-i:user"}, "register\ninstall 1 user\n"},
        {{"-n", "-i:USER"}, "install 1 USER\n"},
        {{"-u", "-i:user"}, "install 0 user\nunregister\n"},
        {{"-u", "-n", "-i"}, "install 0 \n"},
    };
    for (const Case& c : cases) {
        std::remove(log_.c_str());
        EXPECT_EQ(Run(c.flags), 0) << testing::PrintToString(c.flags);
        EXPECT_EQ(Log(), c.calls) << testing::PrintToString(c.flags);
    }
}

TEST_F(KivRegSvrTest, FailedEntryPointStopsWithStatus) {
    ScopedEnv fail("KIV_TEST_FAIL_REGISTER", "1");
    EXPECT_EQ(Run({"-i:user"}), 5);
    EXPECT_EQ(Log(), "register\n");  // DllInstall is not tried after the failure
}

TEST_F(KivRegSvrTest, BadUseAndMissingLibraryAreReported) {
    EXPECT_EQ(Run({"-n"}), 1);
    EXPECT_EQ(Run({"-x"}), 1);
    EXPECT_EQ(RunCommand({getenv("KIVREGSVR")}), 1);
    EXPECT_EQ(RunCommand({getenv("KIVREGSVR"), dir_ / "missing.so"}), 3);
    EXPECT_EQ(RunCommand({getenv("KIVREGSVR"), "/lib/x86_64-linux-gnu/libm.so.6"}), 4);
    EXPECT_EQ(Log(), "");
}

}  // namespace
