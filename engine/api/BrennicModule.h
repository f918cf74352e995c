// The engine library as a module: its lock count, its class factory, the
// registration of its one automation class in the class registry, and the
// engine factory with which every automation object it creates builds its
// engine thread's core and custom-list store.
//
// A library has one module, made by its assembly with the library's engine
// factory (see BrennicExports.h); it lives until the library unloads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/features/EngineCore.h"
#include "kiv/automation.h"
#include "kiv/class_registry.h"

class CKivTolvaneFactory;

class CBrennicModule {
  public:
    explicit CBrennicModule(kiv::EngineFactory engine_factory);
    ~CBrennicModule();
    CBrennicModule(const CBrennicModule&) = delete;
    CBrennicModule& operator=(const CBrennicModule&) = delete;

    // What each automation object of this module hands its engine thread.
    const kiv::EngineFactory& GetEngineFactory() const { return engine_factory_; }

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
    const kiv::EngineFactory engine_factory_;
    std::atomic<int32_t> lock_count_{0};
    std::mutex mu_;  // makes the class factory once
    std::unique_ptr<CKivTolvaneFactory> factory_;
};
