// The fixture of the end-to-end tests: a host thread that creates the engine
// (the test module, with its scriptable core) by class identifier through a
// temporary class registry, advises a recording sink, and calls methods early
// or late bound. Only the public header and the platform headers are used.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brennic/KivTolvane.h"
#include "kiv/message_queue.h"
#include "tests/support/EngineHost.h"
#include "tests/support/EngineNames.h"
#include "tests/support/RecordingEventSink.h"
#include "tests/support/ScriptableEngineCore.h"

namespace kiv::test {

using Args = std::vector<std::string>;

// Arguments for late-bound calls.
inline VARIANT StrArg(const std::string& utf8) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = Utf8ToBstr(utf8);
    return v;
}
inline VARIANT I4Arg(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}
inline VARIANT I8Arg(LONGLONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I8;
    v.llVal = value;
    return v;
}
inline VARIANT BoolArg(VARIANT_BOOL value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value;
    return v;
}

class EngineTest : public ::testing::Test {
  protected:
    static std::string Module() {
        const char* path = getenv("BRENNIC_TEST_MODULE");
        return path ? path : "";
    }

    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(host_.Create(engine_), S_OK);
        script_ = host_.Script();
        ASSERT_NE(script_, nullptr);
        script_->Reset();
        names_ = EngineNames::Read(engine_.Get());
        script_->Reset();
        ASSERT_EQ(engine_->QueryInterface(IID_IDispatch, dispatch_.ReleaseAndGetVoidAddress()),
                  S_OK);
        sink_ = RecordingEventSink::Make();
        cookie_ = EngineHost::Advise(engine_.Get(), sink_.Get());
        ASSERT_NE(cookie_, 0u);
    }
    void TearDown() override {
        if (engine_ && script_) {
            script_->Reset();
            names_.Restore(engine_.Get());
        }
        dispatch_.Reset();
        engine_.Reset();
        sink_.Reset();
        if (script_) script_->Reset();
        kiv::SetMessageQueueLimit(kiv::kDefaultMessageQueueLimit);
        CoUninitialize();
    }

    void Start() {
        VARIANT_BOOL ok = 0;
        ASSERT_EQ(engine_->Initialize(nullptr, nullptr, 5070, nullptr, 6000, &ok), S_OK);
        ASSERT_EQ(ok, 1);
    }

    // Late-bound call: arguments in parameter order; they are freed after the call.
    HRESULT Invoke(DISPID dispid, std::vector<VARIANT> args, VARIANT* result,
                   UINT* arg_error = nullptr) {
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                          static_cast<UINT>(reversed.size()), 0};
        const HRESULT hr = dispatch_->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                             &params, result, nullptr, arg_error);
        for (VARIANT& v : reversed) VariantClear(&v);
        return hr;
    }

    LONG LastError() {
        LONG code = -1;
        engine_->GetKivErrorCode(&code);
        return code;
    }

    // Raises events on the engine thread, inside one request of this host.
    void RaiseOnEngine(const std::vector<EventSpec>& events) {
        script_->RaiseDuring("GetCallCount", events);
        LONG count = 0;
        engine_->GetCallCount(&count);
    }

    std::vector<CoreCall> CallsOf(const std::string& op) {
        std::vector<CoreCall> out;
        for (CoreCall& call : script_->Calls()) {
            if (call.op == op) out.push_back(std::move(call));
        }
        return out;
    }

    EngineHost host_{Module()};
    ComPtr<IKivTolvane> engine_;
    ComPtr<IDispatch> dispatch_;
    ComPtr<RecordingEventSink> sink_;
    DWORD cookie_ = 0;
    CoreScript* script_ = nullptr;
    EngineNames names_;
};

}  // namespace kiv::test
