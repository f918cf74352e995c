// The five entry points of the engine library. Compiled into the shared
// library itself (not the static layer library), which exports these alone.
#include "engine/api/BrennicModule.h"

#define KIV_EXPORT extern "C" __attribute__((visibility("default")))

KIV_EXPORT HRESULT DllCanUnloadNow() {
    return CBrennicModule::Instance().CanUnloadNow();
}

KIV_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return CBrennicModule::Instance().GetClassObject(clsid, riid, object);
}

KIV_EXPORT HRESULT DllRegisterServer() {
    return CBrennicModule::Instance().RegisterServer(kiv::RegistryScope::kMachine);
}

KIV_EXPORT HRESULT DllUnregisterServer() {
    return CBrennicModule::Instance().UnregisterServer(kiv::RegistryScope::kMachine);
}

KIV_EXPORT HRESULT DllInstall(BOOL install, LPCOLESTR command_line) {
    return CBrennicModule::Instance().Install(install, command_line);
}
