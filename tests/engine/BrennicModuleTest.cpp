// The engine library as built: its exports, registration and creation.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "brennic/KivTolvane.h"
#include "kiv/class_registry.h"
#include "tests/support/EngineHost.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace {

using kiv::test::EngineHost;
using kiv::test::RecordingEventSink;
using kiv::test::RunCommand;
using kiv::test::ScopedEnv;
using kiv::test::TempDir;

std::string Library() {
    const char* path = getenv("BRENNIC_LIBRARY");
    return path ? path : "";
}

std::string Canonical(const std::string& path) {
    return std::filesystem::canonical(path).string();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The entry points of the library, loaded as the runtime loads it.
struct Entries {
    Entries() {
        handle = dlopen(Library().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        get_class_object =
            reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
        can_unload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
        register_server = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, "DllRegisterServer"));
        unregister_server =
            reinterpret_cast<DllUnregisterServerFn>(dlsym(handle, "DllUnregisterServer"));
        install = reinterpret_cast<DllInstallFn>(dlsym(handle, "DllInstall"));
    }
    // The library is never unloaded: objects it made may outlive a test.
    void* handle = nullptr;
    DllGetClassObjectFn get_class_object = nullptr;
    DllCanUnloadNowFn can_unload = nullptr;
    DllRegisterServerFn register_server = nullptr;
    DllUnregisterServerFn unregister_server = nullptr;
    DllInstallFn install = nullptr;
};

class BrennicModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_TRUE(e_.handle) << dlerror();
        ASSERT_TRUE(e_.get_class_object && e_.can_unload && e_.register_server &&
                    e_.unregister_server && e_.install);
    }
    void TearDown() override { CoUninitialize(); }

    std::string MachineFile() { return kiv::ClassFilePath(machine_dir_, CLSID_KivTolvane); }
    std::string UserFile() {
        return kiv::ClassFilePath(user_data_ + "/kiv/classes", CLSID_KivTolvane);
    }

    Entries e_;
    TempDir root_;
    std::string machine_dir_ = root_ / "machine";
    std::string user_data_ = root_ / "data";
    ScopedEnv class_path_{"KIV_CLASS_PATH", root_ / "empty"};
    ScopedEnv machine_{"KIV_MACHINE_CLASS_DIR", machine_dir_};
    ScopedEnv xdg_{"XDG_DATA_HOME", user_data_};
};

TEST_F(BrennicModuleTest, ExportsOnlyTheFiveEntryPoints) {
    const std::string out = root_ / "exports.txt";
    ASSERT_EQ(
        RunCommand({"/bin/sh", "-c", "nm -D --defined-only '" + Library() + "' > '" + out + "'"}),
        0);
    std::istringstream lines(ReadFile(out));
    std::set<std::string> names;
    std::string address, type, name;
    while (lines >> address >> type >> name) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllInstall",
                                            "DllRegisterServer", "DllUnregisterServer"}));
}

// The runtime checks the registered library and every folder above it before
// it loads it; a search path inside the library would let the loader take a
// dependency from a folder nobody checked. The library carries none: the one
// library of ours it needs, the runtime, is already in every host that can
// create the engine.
TEST_F(BrennicModuleTest, CarriesNoLibrarySearchPath) {
    const std::string out = root_ / "dynamic.txt";
    ASSERT_EQ(RunCommand({"/bin/sh", "-c", "readelf -d '" + Library() + "' > '" + out + "'"}), 0);
    const std::string dynamic = ReadFile(out);
    ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("[libkivplatform.so]"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("(RUNPATH)"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("(RPATH)"), std::string::npos) << dynamic;
}

TEST_F(BrennicModuleTest, WithoutRegistrationTheClassIsNotRegistered) {
    ComPtr<IKivTolvane> engine;
    EXPECT_EQ(CoCreateInstance(CLSID_KivTolvane, nullptr, CLSCTX_INPROC_SERVER, IID_IKivTolvane,
                               engine.ReleaseAndGetVoidAddress()),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(engine);
}

TEST_F(BrennicModuleTest, GetClassObjectServesOnlyItsClassAndKeepsOneFactory) {
    EXPECT_EQ(e_.get_class_object(CLSID_KivTolvane, IID_IClassFactory, nullptr), E_POINTER);
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(e_.get_class_object(IID_IKivTolvane, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    ComPtr<IClassFactory> first, second;
    ASSERT_EQ(
        e_.get_class_object(CLSID_KivTolvane, IID_IClassFactory, first.ReleaseAndGetVoidAddress()),
        S_OK);
    ASSERT_EQ(
        e_.get_class_object(CLSID_KivTolvane, IID_IUnknown, second.ReleaseAndGetVoidAddress()),
        S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(first.Get()), static_cast<IUnknown*>(second.Get()));
    EXPECT_EQ(e_.get_class_object(CLSID_KivTolvane, IID_IDispatch, &object), E_NOINTERFACE);
}

TEST_F(BrennicModuleTest, CanUnloadOnlyWhileNothingLivesOrIsLocked) {
    EXPECT_EQ(e_.can_unload(), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(e_.get_class_object(CLSID_KivTolvane, IID_IClassFactory,
                                  factory.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(e_.can_unload(), S_OK);  // the factory alone keeps nothing
    ComPtr<IKivTolvane> engine;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKivTolvane, engine.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(e_.can_unload(), S_FALSE);
    engine.Reset();
    EXPECT_EQ(e_.can_unload(), S_OK);
    factory->LockServer(TRUE);
    EXPECT_EQ(e_.can_unload(), S_FALSE);
    factory->LockServer(FALSE);
    EXPECT_EQ(e_.can_unload(), S_OK);
}

TEST_F(BrennicModuleTest, RegisterWritesTheMachineClassFileAndUnregisterRemovesIt) {
    ASSERT_EQ(e_.register_server(), S_OK);
    auto reg = kiv::ReadClassFile(MachineFile());
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->inproc_server, Canonical(Library()));
    EXPECT_EQ(reg->threading_model, "Apartment");
    EXPECT_EQ(reg->type_lib, kiv::GuidToString(LIBID_BrennicLib));
    EXPECT_EQ(reg->version, "1.0");
    EXPECT_EQ(reg->description, "KivTolvane Class");
    EXPECT_FALSE(std::filesystem::exists(UserFile()));

    // Found through the machine's folder, the engine is created by class id.
    ComPtr<IKivTolvane> engine;
    EXPECT_EQ(CoCreateInstance(CLSID_KivTolvane, nullptr, CLSCTX_INPROC_SERVER, IID_IKivTolvane,
                               engine.ReleaseAndGetVoidAddress()),
              S_OK);
    engine.Reset();

    ASSERT_EQ(e_.unregister_server(), S_OK);
    EXPECT_FALSE(std::filesystem::exists(MachineFile()));
    EXPECT_TRUE(std::filesystem::is_directory(machine_dir_));  // the folder stays
    EXPECT_EQ(e_.unregister_server(), S_OK);
}

TEST_F(BrennicModuleTest, InstallChoosesUserOrMachineByCommandLine) {
    struct Case {
        const char16_t* command_line;
        bool user;
    };
    const Case cases[] = {{u"user", true},   {u"USER", true}, {u"UsEr", true},
                          {u"users", false}, {u"", false},    {nullptr, false}};
    for (const Case& c : cases) {
        const std::string label = c.command_line ? kiv::Utf16ToUtf8(c.command_line) : "(null)";
        ASSERT_EQ(e_.install(TRUE, c.command_line), S_OK) << label;
        EXPECT_EQ(std::filesystem::exists(UserFile()), c.user) << label;
        EXPECT_EQ(std::filesystem::exists(MachineFile()), !c.user) << label;
        ASSERT_EQ(e_.install(FALSE, c.command_line), S_OK) << label;
        EXPECT_FALSE(std::filesystem::exists(UserFile())) << label;
        EXPECT_FALSE(std::filesystem::exists(MachineFile())) << label;
    }
}

TEST_F(BrennicModuleTest, FailedRegistrationReportsAndLeavesNothing) {
    ScopedEnv machine("KIV_MACHINE_CLASS_DIR", "/proc/kiv-no-such-folder/classes");
    EXPECT_TRUE(FAILED(e_.register_server()));
    EXPECT_TRUE(FAILED(e_.install(TRUE, u"users")));
    EXPECT_FALSE(std::filesystem::exists(UserFile()));
}

TEST_F(BrennicModuleTest, KivRegSvrDrivesTheEntryPoints) {
    const std::string tool = getenv("KIVREGSVR");
    EXPECT_EQ(RunCommand({tool, Library()}), 0);
    EXPECT_TRUE(kiv::ReadClassFile(MachineFile()));
    EXPECT_EQ(RunCommand({tool, "-u", Library()}), 0);
    EXPECT_FALSE(std::filesystem::exists(MachineFile()));
    EXPECT_EQ(RunCommand({tool, "-n", "-i:user", Library()}), 0);
    EXPECT_TRUE(kiv::ReadClassFile(UserFile()));
    EXPECT_FALSE(std::filesystem::exists(MachineFile()));
    EXPECT_EQ(RunCommand({tool, "-u", "-n", "-i:user", Library()}), 0);
    EXPECT_FALSE(std::filesystem::exists(UserFile()));
    ScopedEnv machine("KIV_MACHINE_CLASS_DIR", "/proc/kiv-no-such-folder/classes");
    EXPECT_EQ(RunCommand({tool, Library()}), 5);
}

}  // namespace
