#include "engine/api/BrennicModule.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "brennic/KivTolvane.h"
#include "engine/api/KivTolvane.h"

// The class factory of KivTolvane: made at the first request, kept until the
// library unloads; its references do not keep the library loaded.
class CKivTolvaneFactory final : public IClassFactory {
  public:
    explicit CKivTolvaneFactory(CBrennicModule& module) : module_(module) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory)) {
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        return CKivTolvane::CreateInstance(module_, outer, riid, object);
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock) {
            module_.Lock();
        } else {
            module_.Unlock();
        }
        return S_OK;
    }

  private:
    CBrennicModule& module_;
    std::atomic<ULONG> refs_{1};
};

CBrennicModule::CBrennicModule(kiv::EngineFactory engine_factory)
    : engine_factory_(engine_factory) {}

CBrennicModule::~CBrennicModule() = default;

HRESULT CBrennicModule::GetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(clsid, CLSID_KivTolvane)) return CLASS_E_CLASSNOTAVAILABLE;
    CKivTolvaneFactory* factory;
    {
        std::lock_guard lock(mu_);
        if (!factory_) factory_ = std::make_unique<CKivTolvaneFactory>(*this);
        factory = factory_.get();
    }
    return factory->QueryInterface(riid, object);
}

HRESULT CBrennicModule::CanUnloadNow() const {
    return GetLockCount() == 0 ? S_OK : S_FALSE;
}

std::string CBrennicModule::LibraryPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&CBrennicModule::LibraryPath), &info) == 0 ||
        !info.dli_fname) {
        return std::string();
    }
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved)) return std::string();
    return resolved;
}

HRESULT CBrennicModule::RegisterServer(kiv::RegistryScope scope) {
    const std::string path = LibraryPath();
    if (path.empty()) return E_FAIL;
    kiv::ClassRegistration registration;
    registration.description = "KivTolvane Class";
    registration.inproc_server = path;
    registration.threading_model = "Apartment";
    registration.type_lib = kiv::GuidToString(LIBID_BrennicLib);
    registration.version = "1.0";
    return kiv::WriteClassRegistration(scope, CLSID_KivTolvane, registration);
}

HRESULT CBrennicModule::UnregisterServer(kiv::RegistryScope scope) {
    return kiv::RemoveClassRegistration(scope, CLSID_KivTolvane);
}

HRESULT CBrennicModule::Install(BOOL install, LPCOLESTR command_line) {
    std::string text = command_line ? kiv::Utf16ToUtf8(command_line) : std::string();
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    const kiv::RegistryScope scope =
        text == "user" ? kiv::RegistryScope::kUser : kiv::RegistryScope::kMachine;
    if (!install) return UnregisterServer(scope);
    const HRESULT hr = RegisterServer(scope);
    if (FAILED(hr)) UnregisterServer(scope);
    return hr;
}
