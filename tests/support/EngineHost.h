// A test host of the engine: registers a library as the engine's class in a
// temporary class registry (KIV_CLASS_PATH), creates the object with
// CoCreateInstance by class identifier and advises a sink. Uses only the public
// header and the platform headers; a test module's script is found by name.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "brennic/KivTolvane.h"
#include "kiv/class_registry.h"
#include "kiv/message_queue.h"
#include "tests/support/RecordingEventSink.h"
#include "tests/support/ScriptableEngineCore.h"
#include "tests/support/TempDir.h"

namespace kiv::test {

class EngineHost {
  public:
    // library: the path of the library to register as the engine.
    explicit EngineHost(const std::string& library)
        : library_(library), class_path_("KIV_CLASS_PATH", classes_.path()) {
        std::ofstream(ClassFilePath(classes_.path(), CLSID_KivTolvane))
            << "InprocServer32=" << library << "\nThreadingModel=Apartment\n";
    }

    const std::string& Library() const { return library_; }
    const std::string& ClassPath() const { return classes_.path(); }

    HRESULT Create(ComPtr<IKivTolvane>& engine) {
        return CoCreateInstance(CLSID_KivTolvane, nullptr, CLSCTX_INPROC_SERVER, IID_IKivTolvane,
                                engine.ReleaseAndGetVoidAddress());
    }

    // Advises a sink on the object's connection point; the cookie, 0 on failure.
    static DWORD Advise(IUnknown* engine, IUnknown* sink) {
        ComPtr<IConnectionPoint> point = ConnectionPoint(engine);
        DWORD cookie = 0;
        if (!point || FAILED(point->Advise(sink, &cookie))) return 0;
        return cookie;
    }
    static ComPtr<IConnectionPoint> ConnectionPoint(IUnknown* engine) {
        ComPtr<IConnectionPointContainer> container;
        ComPtr<IConnectionPoint> point;
        if (FAILED(engine->QueryInterface(IID_IConnectionPointContainer,
                                          container.ReleaseAndGetVoidAddress())) ||
            FAILED(container->FindConnectionPoint(DIID__IKivTolvaneEvents,
                                                  point.ReleaseAndGetAddressOf()))) {
            return ComPtr<IConnectionPoint>();
        }
        return point;
    }

    // The script of the test module, once the module is loaded.
    CoreScript* Script() const {
        void* handle = dlopen(library_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return nullptr;
        auto get = reinterpret_cast<CoreScript* (*)()>(dlsym(handle, "KivTestCoreScript"));
        dlclose(handle);  // drops the reference RTLD_NOLOAD took
        return get ? get() : nullptr;
    }

  private:
    std::string library_;
    TempDir classes_;
    ScopedEnv class_path_;
};

// Stops the engine at the end of a test. UnInitialize hands the host every
// event still queued, and the sink's callback may hold the locals of a test
// body that has returned: the callback is dropped first, so those events are
// recorded and reach no code of the test.
inline void UnInitializeWithoutCallback(IKivTolvane* engine, RecordingEventSink* sink) {
    if (sink) sink->on_event = nullptr;
    if (engine) engine->UnInitialize();
}

// Pumps the calling thread's messages until the condition holds (bounded).
inline bool PumpFor(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return kiv::PumpUntil(done, timeout);
}

// Pumps until no message waits on this thread.
inline void PumpAll() {
    kiv::PumpUntil([] { return kiv::PendingMessageCount() == 0; }, std::chrono::seconds(10));
}

}  // namespace kiv::test
