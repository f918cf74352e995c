// The engine library as a module: its lock count, its class factory, and the
// registration of its one automation class in the class registry.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "kiv/automation.h"
#include "kiv/class_registry.h"

class CKivTolvaneFactory;

class CBrennicModule {
  public:
    // The module of this library; it lives from load to unload.
    static CBrennicModule& Instance();

    // Raised by each automation object for its lifetime and by
    // IClassFactory::LockServer.
    void Lock() { ++lock_count_; }
    void Unlock() { --lock_count_; }
    int32_t GetLockCount() const { return lock_count_.load(); }

    // The five entry points.
    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** object);
    HRESULT CanUnloadNow() const;
    HRESULT RegisterServer(kiv::RegistryScope scope);
    HRESULT UnregisterServer(kiv::RegistryScope scope);
    // "user" (any letter case) registers for the current user, anything else
    // for the machine. Registration that fails is undone.
    HRESULT Install(BOOL install, LPCOLESTR command_line);

    // The absolute path of the file this module was loaded from.
    static std::string LibraryPath();

  private:
    CBrennicModule();
    ~CBrennicModule();

    std::atomic<int32_t> lock_count_{0};
    std::mutex mu_;  // makes the class factory once
    std::unique_ptr<CKivTolvaneFactory> factory_;
};
