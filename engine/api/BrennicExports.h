// The five entry points of an engine library, over the library's one module.
//
// A library's assembly writes KIV_BRENNIC_ENTRY_POINTS(engine_factory) once,
// in one of its own sources, with the engine factory (a kiv::EngineFactory)
// that its automation objects hand their engine threads. It defines the
// module, made at the first call of an entry point and destroyed when the
// library unloads, and the five exported functions that reach it. A library
// that writes it twice fails to link; the library's version script exports
// these five alone.
#pragma once

#include "engine/api/BrennicModule.h"
#include "engine/features/EngineCore.h"

#define KIV_EXPORT extern "C" __attribute__((visibility("default")))

#define KIV_BRENNIC_ENTRY_POINTS(engine_factory)                                       \
    namespace {                                                                        \
    CBrennicModule& LibraryModule() {                                                  \
        static CBrennicModule module(engine_factory);                                  \
        return module;                                                                 \
    }                                                                                  \
    }                                                                                  \
    KIV_EXPORT HRESULT DllCanUnloadNow() {                                             \
        return LibraryModule().CanUnloadNow();                                         \
    }                                                                                  \
    KIV_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) { \
        return LibraryModule().GetClassObject(clsid, riid, object);                    \
    }                                                                                  \
    KIV_EXPORT HRESULT DllRegisterServer() {                                           \
        return LibraryModule().RegisterServer(kiv::RegistryScope::kMachine);           \
    }                                                                                  \
    KIV_EXPORT HRESULT DllUnregisterServer() {                                         \
        return LibraryModule().UnregisterServer(kiv::RegistryScope::kMachine);         \
    }                                                                                  \
    KIV_EXPORT HRESULT DllInstall(BOOL install, LPCOLESTR command_line) {              \
        return LibraryModule().Install(install, command_line);                         \
    }
