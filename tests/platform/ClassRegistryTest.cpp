#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>

#include "kiv/automation.h"
#include "kiv/class_registry.h"
#include "tests/support/TempDir.h"

namespace {

using kiv::test::ScopedEnv;
using kiv::test::TempDir;

// The class of the runtime's test library (TestClassLibrary.cpp).
constexpr CLSID kTestClass = {
    0x5E0C4F55, 0x7B1A, 0x4C56, {0x9D, 0x11, 0x0F, 0x2C, 0x3A, 0x4B, 0x5D, 0x6E}};
constexpr CLSID kOtherClass = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

std::string TestLibrary() {
    const char* path = getenv("KIV_TEST_CLASS_LIBRARY");
    return path ? path : "";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

// Every folder of the search path points into one temporary tree.
class ClassRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override { CoUninitialize(); }

    std::string ClassFile(const std::string& dir, REFCLSID clsid) {
        return kiv::ClassFilePath(dir, clsid);
    }

    TempDir root_;
    std::string path_dir_ = root_ / "path";
    std::string user_data_ = root_ / "data";
    std::string machine_dir_ = root_ / "machine";
    ScopedEnv class_path_{"KIV_CLASS_PATH", path_dir_};
    ScopedEnv xdg_{"XDG_DATA_HOME", user_data_};
    ScopedEnv machine_{"KIV_MACHINE_CLASS_DIR", machine_dir_};
};

TEST_F(ClassRegistryTest, ScopesNameTheirFolders) {
    EXPECT_EQ(kiv::ClassDirectory(kiv::RegistryScope::kUser), user_data_ + "/kiv/classes");
    EXPECT_EQ(kiv::ClassDirectory(kiv::RegistryScope::kMachine), machine_dir_);
    ScopedEnv no_machine("KIV_MACHINE_CLASS_DIR", std::nullopt);
    ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", root_ / "home");
    EXPECT_EQ(kiv::ClassDirectory(kiv::RegistryScope::kMachine), "/etc/kiv/classes");
    EXPECT_EQ(kiv::ClassDirectory(kiv::RegistryScope::kUser),
              root_ / "home/.local/share/kiv/classes");
}

TEST_F(ClassRegistryTest, WriteCreatesFolderAndKeyValueFileThatReadsBack) {
    kiv::ClassRegistration reg{"Test Class", "/opt/lib/libtest.so", "Apartment",
                               "{01234567-89AB-CDEF-0123-456789ABCDEF}", "1.0"};
    ASSERT_EQ(kiv::WriteClassRegistration(kiv::RegistryScope::kMachine, kTestClass, reg), S_OK);
    const std::string file = ClassFile(machine_dir_, kTestClass);
    EXPECT_EQ(ReadFile(file),
              "# Test Class\nInprocServer32=/opt/lib/libtest.so\nThreadingModel=Apartment\n"
              "TypeLib={01234567-89AB-CDEF-0123-456789ABCDEF}\nVersion=1.0\n");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    auto back = kiv::ReadClassFile(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->inproc_server, reg.inproc_server);
    EXPECT_EQ(back->threading_model, "Apartment");
    EXPECT_EQ(back->type_lib, reg.type_lib);
    EXPECT_EQ(back->version, "1.0");
    EXPECT_EQ(back->description, "Test Class");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(machine_dir_),
                            std::filesystem::directory_iterator()),
              1);

    EXPECT_EQ(kiv::RemoveClassRegistration(kiv::RegistryScope::kMachine, kTestClass), S_OK);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::is_directory(machine_dir_));
    EXPECT_EQ(kiv::RemoveClassRegistration(kiv::RegistryScope::kMachine, kTestClass), S_OK);
}

TEST_F(ClassRegistryTest, RelativeOrMultiLineValuesAreRefusedOnWrite) {
    kiv::ClassRegistration relative{"", "lib/libtest.so", "Apartment", "", ""};
    EXPECT_EQ(kiv::WriteClassRegistration(kiv::RegistryScope::kUser, kTestClass, relative),
              E_INVALIDARG);
    kiv::ClassRegistration injected{"x\nInprocServer32=/evil.so", "/lib/a.so", "", "", ""};
    EXPECT_EQ(kiv::WriteClassRegistration(kiv::RegistryScope::kUser, kTestClass, injected),
              E_INVALIDARG);
}

TEST_F(ClassRegistryTest, WriteIntoUncreatableFolderFails) {
    ScopedEnv machine("KIV_MACHINE_CLASS_DIR", "/proc/kiv-no-such-folder/classes");
    kiv::ClassRegistration reg{"", "/lib/a.so", "", "", ""};
    EXPECT_TRUE(FAILED(kiv::WriteClassRegistration(kiv::RegistryScope::kMachine, kTestClass, reg)));
}

TEST_F(ClassRegistryTest, FilesThatOthersCanWriteOrThatNameRelativePathsAreIgnored) {
    std::filesystem::create_directories(path_dir_);
    const std::string file = ClassFile(path_dir_, kTestClass);
    struct Case {
        const char* name;
        std::string text;
        mode_t mode;
        bool valid;
    };
    const Case cases[] = {
        {"good", "InprocServer32=/lib/a.so\n", 0644, true},
        {"group writable", "InprocServer32=/lib/a.so\n", 0664, false},
        {"world writable", "InprocServer32=/lib/a.so\n", 0646, false},
        {"relative path", "InprocServer32=a.so\n", 0644, false},
        {"no library", "ThreadingModel=Apartment\n", 0644, false},
        {"spaces and comments", "# c\n InprocServer32 = /lib/a.so \r\n", 0600, true},
    };
    for (const Case& c : cases) {
        WriteFile(file, c.text, c.mode);
        EXPECT_EQ(kiv::ReadClassFile(file).has_value(), c.valid) << c.name;
    }
}

TEST_F(ClassRegistryTest, FifoInPlaceOfClassFileIsSkippedWithoutBlocking) {
    std::filesystem::create_directories(path_dir_);
    const std::string fifo = ClassFile(path_dir_, kTestClass);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    kiv::ClassRegistration user{"", "/user/lib.so", "", "", ""};
    ASSERT_EQ(kiv::WriteClassRegistration(kiv::RegistryScope::kUser, kTestClass, user), S_OK);
    auto found =
        std::async(std::launch::async, [] { return kiv::FindClassRegistration(kTestClass); });
    if (found.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let a reader stuck in open() go, so that the test ends either way.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        ADD_FAILURE() << "the lookup blocked on the FIFO";
    }
    const std::optional<kiv::ClassRegistration> registration = found.get();
    ASSERT_TRUE(registration.has_value());
    EXPECT_EQ(registration->inproc_server, "/user/lib.so");
}

TEST_F(ClassRegistryTest, SearchPrefersClassPathThenUserThenMachine) {
    kiv::ClassRegistration machine{"", "/machine/lib.so", "", "", ""};
    kiv::ClassRegistration user{"", "/user/lib.so", "", "", ""};
    ASSERT_EQ(kiv::WriteClassRegistration(kiv::RegistryScope::kMachine, kTestClass, machine), S_OK);
    EXPECT_EQ(kiv::FindClassRegistration(kTestClass)->inproc_server, "/machine/lib.so");
    ASSERT_EQ(kiv::WriteClassRegistration(kiv::RegistryScope::kUser, kTestClass, user), S_OK);
    EXPECT_EQ(kiv::FindClassRegistration(kTestClass)->inproc_server, "/user/lib.so");
    std::filesystem::create_directories(path_dir_);
    WriteFile(ClassFile(path_dir_, kTestClass), "InprocServer32=/path/lib.so\n");
    EXPECT_EQ(kiv::FindClassRegistration(kTestClass)->inproc_server, "/path/lib.so");
    // An invalid entry early on the path does not hide a valid one later.
    WriteFile(ClassFile(path_dir_, kTestClass), "InprocServer32=/path/lib.so\n", 0666);
    EXPECT_EQ(kiv::FindClassRegistration(kTestClass)->inproc_server, "/user/lib.so");
    EXPECT_FALSE(kiv::FindClassRegistration(kOtherClass));
}

TEST_F(ClassRegistryTest, CreateInstanceOfUnregisteredClassGivesClassNotRegistered) {
    IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

TEST_F(ClassRegistryTest, CreateInstanceLoadsRegisteredLibrary) {
    ASSERT_FALSE(TestLibrary().empty());
    std::filesystem::create_directories(path_dir_);
    WriteFile(ClassFile(path_dir_, kTestClass), "InprocServer32=" + TestLibrary() + "\n");
    ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               object.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_TRUE(object);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(kTestClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.ReleaseAndGetVoidAddress()),
              S_OK);
    ComPtr<IUnknown> none;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, none.ReleaseAndGetVoidAddress()),
              E_NOINTERFACE);
}

TEST_F(ClassRegistryTest, MissingLibraryOrEntryPointIsReported) {
    std::filesystem::create_directories(path_dir_);
    WriteFile(ClassFile(path_dir_, kTestClass), "InprocServer32=" + (root_ / "none.so") + "\n");
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CO_E_DLLNOTFOUND);
    // A library without DllGetClassObject: the C library itself.
    WriteFile(ClassFile(path_dir_, kTestClass), "InprocServer32=/lib/x86_64-linux-gnu/libm.so.6\n");
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CO_E_ERRORINDLL);
}

// A copy of the test library placed under a layout of folders and modes that
// the test chooses; creating the class through it either loads it or is
// refused before any of its code runs.
TEST_F(ClassRegistryTest, LibraryThatOthersCouldHaveWrittenIsRefusedUnloaded) {
    ASSERT_FALSE(TestLibrary().empty());
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        mode_t folder_mode;  // of the library's folder
        mode_t file_mode;
        bool through_link;  // the class file names a symbolic link to the library
        HRESULT expected;
    };
    const Case cases[] = {
        {"private folder, private file", 0700, 0755, false, S_OK},
        {"sticky shared folder", 01777, 0755, false, S_OK},
        {"file writable by the group", 0700, 0775, false, E_ACCESSDENIED},
        {"file writable by others", 0700, 0757, false, E_ACCESSDENIED},
        {"folder writable by others", 0777, 0755, false, E_ACCESSDENIED},
        {"folder writable by the group", 0770, 0755, false, E_ACCESSDENIED},
        {"reached through a link", 0700, 0755, true, E_ACCESSDENIED},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = root_ / ("lib" + std::to_string(n++));
        fs::create_directories(folder);
        const std::string library = folder + "/library.so";
        fs::copy_file(TestLibrary(), library);
        ASSERT_EQ(chmod(library.c_str(), c.file_mode), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
        std::string named = library;
        if (c.through_link) {
            named = folder + "/link.so";
            fs::create_symlink(library, named);
        }
        fs::create_directories(path_dir_);
        WriteFile(ClassFile(path_dir_, kTestClass), "InprocServer32=" + named + "\n");
        const std::string mark = root_ / "loaded.mark";
        std::remove(mark.c_str());
        ScopedEnv load_mark("KIV_TEST_LOAD_MARK", mark);

        ComPtr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   object.ReleaseAndGetVoidAddress()),
                  c.expected);
        EXPECT_EQ(static_cast<bool>(object), c.expected == S_OK);
        EXPECT_EQ(fs::exists(mark), c.expected == S_OK);
        chmod(folder.c_str(), 0700);
    }
}

TEST_F(ClassRegistryTest, ClassFileReachedThroughALinkIsIgnored) {
    std::filesystem::create_directories(path_dir_);
    const std::string real = root_ / "real.conf";
    WriteFile(real, "InprocServer32=" + TestLibrary() + "\n");
    std::filesystem::create_symlink(real, ClassFile(path_dir_, kTestClass));
    EXPECT_FALSE(kiv::FindClassRegistration(kTestClass));
    EXPECT_TRUE(kiv::ReadClassFile(real));
}

TEST(ClassRegistryNoInitTest, CreateInstanceNeedsThreadEntry) {
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CO_E_NOTINITIALIZED);
}

}  // namespace
