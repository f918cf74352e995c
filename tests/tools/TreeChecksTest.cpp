// The two checks that keep the tree one design: includes point down the
// layers, and every C++ file matches .clang-format. Each runs here on a small
// scratch tree, so a check that stopped seeing faults would fail this test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct CheckResult {
    int status = -1;
    std::string output;
};

// Runs tools/<check> on the scratch tree and keeps what it printed.
CheckResult RunCheck(const std::string& check, const kiv::test::TempDir& tree) {
    const std::string script = std::string(KIV_SOURCE_DIR) + "/tools/" + check;
    const std::string out = tree / "check-output.txt";
    CheckResult result;
    result.status = kiv::test::RunCommand(
        {"/bin/sh", "-c", "\"$0\" \"$1\" >\"$2\" 2>&1", script, tree.path(), out});
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    result.output = text.str();
    fs::remove(out);
    return result;
}

void WriteFile(const kiv::test::TempDir& tree, const std::string& name, const std::string& text) {
    const fs::path path = tree / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

struct IncludeCase {
    const char* what;
    const char* file;
    const char* include;
    bool allowed;
};

TEST(LayerCheckTest, AnIncludeOfAHigherLayerFailsAndNamesTheFile) {
    const IncludeCase cases[] = {
        {"same layer, relative", "engine/sip/A.cpp", "B.h", true},
        {"lower layer", "engine/sip/A.cpp", "engine/frame/KivHash.h", true},
        {"api sees the core's interface", "engine/api/A.cpp", "engine/features/EngineCore.h", true},
        {"api sees the public header", "engine/api/A.cpp", "brennic/KivTolvane.h", true},
        {"the assembly sees the top", "engine/Assembly.cpp", "engine/api/BrennicModule.h", true},
        {"platform header from the frame", "engine/frame/A.cpp", "kiv/automation.h", true},
        {"program sees the public header", "frontends/full/A.cpp", "brennic/KivTolvane.h", true},
        {"reduced program on the full one", "frontends/reduced/A.cpp", "frontends/full/B.h", true},
        {"frame includes sip", "engine/frame/A.h", "engine/sip/B.h", false},
        {"features include the facade", "engine/features/A.cpp", "engine/api/NerlowServerImpl.h",
         false},
        {"media climbs by a relative path", "engine/media/A.cpp", "../sip/B.h", false},
        {"sip includes the public header", "engine/sip/A.cpp", "brennic/KivTolvane.h", false},
        {"engine includes a test header", "engine/media/A.cpp", "tests/support/UdpPeer.h", false},
        {"program includes the engine", "frontends/common/A.cpp", "engine/sip/B.h", false},
        {"native program includes the full one", "frontends/native/A.cpp", "frontends/full/B.h",
         false},
    };
    for (const IncludeCase& c : cases) {
        SCOPED_TRACE(c.what);
        kiv::test::TempDir tree;
        WriteFile(tree, c.file, std::string("#include \"") + c.include + "\"\n#include <vector>\n");
        const CheckResult result = RunCheck("check-layers", tree);
        if (c.allowed) {
            EXPECT_EQ(result.status, 0) << result.output;
        } else {
            EXPECT_EQ(result.status, 1) << result.output;
            EXPECT_NE(result.output.find(std::string(c.file) + ":1:"), std::string::npos)
                << result.output;
        }
    }
}

TEST(FormatCheckTest, AMisformattedFileFailsAndIsListedAlone) {
    kiv::test::TempDir tree;
    fs::copy_file(std::string(KIV_SOURCE_DIR) + "/.clang-format", tree / ".clang-format");
    WriteFile(tree, "engine/frame/Good.h", "#pragma once\n\nint Answer();\n");
    EXPECT_EQ(RunCheck("check-format", tree).status, 0);

    WriteFile(tree, "engine/frame/Bad.cpp", "int  Answer( ) {return 42;}\n");
    const CheckResult result = RunCheck("check-format", tree);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("engine/frame/Bad.cpp"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Good.h"), std::string::npos) << result.output;
}

}  // namespace
