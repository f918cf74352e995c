#include "frontends/common/ClientEventSink.h"

#include "frontends/common/EngineEventDispatch.h"

namespace kiv {

ComPtr<ClientEventSink> ClientEventSink::Make(EngineEventHandler* handler) {
    ComPtr<ClientEventSink> sink;
    sink.Attach(new ClientEventSink(handler));
    return sink;
}

HRESULT ClientEventSink::QueryInterface(REFIID riid, void** object) {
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

ULONG ClientEventSink::AddRef() {
    return ++refs_;
}

ULONG ClientEventSink::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT ClientEventSink::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT ClientEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT ClientEventSink::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        // Only the event's own name is known; parameter names are not.
        const KivMemberInfo* member =
            i == 0 ? kiv::FindMember(kKivTolvaneEvents, names[i]) : nullptr;
        ids[i] = member ? member->dispid : DISPID_UNKNOWN;
        if (!member) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT ClientEventSink::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO*, UINT*) {
    if (result) VariantInit(result);
    // The call may drop the last outside reference (a handler that
    // disconnects); keep this object alive until it returns.
    ComPtr<ClientEventSink> self(this);
    if (EngineEventHandler* handler = handler_) DispatchEngineEvent(*handler, dispid, params);
    return S_OK;
}

}  // namespace kiv
