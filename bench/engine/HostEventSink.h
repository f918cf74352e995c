// The plumbing every benchmark host's event sink shares: the engine's event
// interface answered on IDispatch, no type information, and a reference count
// that never frees the sink (it lives on the stack of the host's main).
// A host derives and writes Invoke, which receives every event.
#pragma once

#include "brennic/KivTolvane.h"

namespace kiv::bench {

class HostEventSink : public IDispatch {
  public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) ||
            IsEqualGUID(riid, DIID__IKivTolvaneEvents)) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

  protected:
    HostEventSink() = default;
    ~HostEventSink() = default;

  private:
    ULONG refs_ = 1;
};

}  // namespace kiv::bench
