// A tiny library of one automation class, for the runtime's own tests: it
// creates counting objects and logs each entry point it is asked for into the
// file named by $KIV_TEST_ENTRY_LOG. Loading it appends a line to the file
// named by $KIV_TEST_LOAD_MARK, so a test can tell whether its code ran.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "kiv/automation.h"

// {5E0C4F55-7B1A-4C56-9D11-0F2C3A4B5D6E}
inline constexpr CLSID kTestClass = {
    0x5E0C4F55, 0x7B1A, 0x4C56, {0x9D, 0x11, 0x0F, 0x2C, 0x3A, 0x4B, 0x5D, 0x6E}};

namespace {

std::atomic<int> g_objects{0};

void Log(const char* what) {
    const char* path = std::getenv("KIV_TEST_ENTRY_LOG");
    if (!path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", what);
        std::fclose(f);
    }
}

__attribute__((constructor)) void MarkLoaded() {
    const char* path = std::getenv("KIV_TEST_LOAD_MARK");
    if (!path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "loaded\n");
        std::fclose(f);
    }
}

class Object final : public IUnknown {
  public:
    Object() { ++g_objects; }
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            --g_objects;
            delete this;
        }
        return left;
    }

  private:
    ~Object() = default;
    ULONG refs_ = 1;
};

class Factory final : public IClassFactory {
  public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory)) {
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* created = new Object();
        const HRESULT hr = created->QueryInterface(riid, object);
        created->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid,
                                                                 void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(clsid, kTestClass)) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, object);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return g_objects == 0 ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    Log("register");
    return std::getenv("KIV_TEST_FAIL_REGISTER") ? E_ACCESSDENIED : S_OK;
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    Log("unregister");
    return S_OK;
}

__attribute__((visibility("default"))) HRESULT DllInstall(BOOL install, LPCOLESTR command_line) {
    const std::string text = "install " + std::to_string(install) + " " +
                             kiv::Utf16ToUtf8(command_line ? command_line : u"");
    Log(text.c_str());
    return S_OK;
}

}  // extern "C"
