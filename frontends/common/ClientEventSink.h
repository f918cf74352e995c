// kiv::ClientEventSink: the front-end's sink on the engine's event interface.
//
// A small automation object that the engine's connection point holds. Each
// Invoke goes to DispatchEngineEvent with the handler the sink was made for,
// and is answered S_OK whatever the handler did; nothing is thrown back into
// the engine. Detach cuts the link to the handler, so an event that still
// reaches a sink after its front-end let go of it (a reference the engine has
// not dropped yet) calls nothing.
#pragma once

#include <atomic>

#include "frontends/common/EngineEventHandler.h"
#include "kiv/automation.h"

namespace kiv {

class ClientEventSink final : public IDispatch {
  public:
    // A sink with one reference, held by the returned pointer.
    static ComPtr<ClientEventSink> Make(EngineEventHandler* handler);

    void Detach() { handler_ = nullptr; }
    EngineEventHandler* Handler() const { return handler_; }

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* arg_error) override;

  private:
    explicit ClientEventSink(EngineEventHandler* handler) : handler_(handler) {}
    ~ClientEventSink() = default;

    std::atomic<ULONG> refs_{1};
    EngineEventHandler* handler_;
};

}  // namespace kiv
