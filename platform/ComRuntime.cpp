// Thread entry into the runtime and creation of objects by class identifier.
#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

#include "MessageQueueInternal.h"
#include "TrustedFile.h"
#include "kiv/automation.h"
#include "kiv/class_registry.h"

namespace {

// Loaded class libraries by path. A library stays loaded for the life of the
// process: objects and class factories it made may outlive any one caller.
struct LoadedLibraries {
    std::mutex mu;
    std::map<std::string, void*> handles;
};

LoadedLibraries& Libraries() {
    static LoadedLibraries* libraries = new LoadedLibraries();
    return *libraries;
}

HRESULT LoadLibrary(const std::string& path, void*& handle) {
    LoadedLibraries& libraries = Libraries();
    std::lock_guard lock(libraries.mu);
    auto it = libraries.handles.find(path);
    if (it != libraries.handles.end()) {
        handle = it->second;
        return S_OK;
    }
    // The library runs code as it loads: load it only when nobody but root
    // or this user could have put it there, and load the very file that was
    // checked, through its descriptor.
    int fd = -1;
    if (HRESULT hr = kiv::OpenTrustedFile(path, fd); FAILED(hr)) return hr;
    // The descriptor stays open while the library is loaded (for the life of
    // the process): the loader knows the library by this name, and a later
    // library given the same descriptor number would otherwise be taken for
    // this one.
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(fd);
    handle = dlopen(by_descriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        close(fd);
        return CO_E_DLLNOTFOUND;
    }
    libraries.handles.emplace(path, handle);
    return S_OK;
}

}  // namespace

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void* /*reserved*/, DWORD /*flags*/) {
    if (!kiv::CurrentQueue(true)) return E_OUTOFMEMORY;
    return kiv::EnterThread() ? S_OK : S_FALSE;
}

void CoUninitialize() {
    kiv::LeaveThread();
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*server_info*/, REFIID riid,
                         void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!kiv::IsThreadEntered()) return CO_E_NOTINITIALIZED;
    if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    const std::optional<kiv::ClassRegistration> registration = kiv::FindClassRegistration(clsid);
    if (!registration) return REGDB_E_CLASSNOTREG;
    void* handle = nullptr;
    if (HRESULT hr = LoadLibrary(registration->inproc_server, handle); FAILED(hr)) return hr;
    auto get_class_object =
        reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    if (!get_class_object) return CO_E_ERRORINDLL;
    return get_class_object(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    if (!factory) return E_UNEXPECTED;
    hr = factory->CreateInstance(outer, riid, object);
    factory->Release();
    return hr;
}
