#include "engine/api/KivTolvane.h"

#include <atomic>
#include <new>
#include <string>

#include "engine/api/BrennicModule.h"
#include "engine/api/DispatchInvoke.h"
#include "engine/api/KivBstr.h"

namespace {

// The engine runs one automation object per process: the engine thread, the
// event window and the engine's settings are process-wide.
std::atomic<bool> g_object_alive{false};

}  // namespace

HRESULT CKivTolvane::CreateInstance(CBrennicModule& module, IUnknown* outer, REFIID riid,
                                    void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer && !IsEqualGUID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    if (g_object_alive.exchange(true)) return KIV_E_ENGINE_IN_USE;
    CKivTolvane* created = nullptr;
    try {
        created = new CKivTolvane(module, outer);
    } catch (...) {
        g_object_alive.store(false);
        return E_OUTOFMEMORY;
    }
    // One reference while asking: a failed QueryInterface frees the object.
    created->inner_.AddRef();
    const HRESULT hr = created->inner_.QueryInterface(riid, object);
    created->inner_.Release();
    return hr;
}

bool CKivTolvane::IsAlive() {
    return g_object_alive.load();
}

CKivTolvane::CKivTolvane(CBrennicModule& module, IUnknown* outer)
    : CProxy_IKivTolvaneEvents<CKivTolvane>(this),
      module_(module),
      inner_(this),
      outer_(outer ? outer : &inner_),
      nerlow_(module.GetEngineFactory()) {
    nerlow_.SetOwner(this);
    module_.Lock();
}

CKivTolvane::~CKivTolvane() {
    module_.Unlock();
    // Members go next: the engine (facade, engine thread, event window); then
    // the connection point releases the sinks still advised.
    g_object_alive.store(false);
}

// ---------------------------------------------------------------------------
// IUnknown

HRESULT CKivTolvane::InnerUnknown::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown)) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualGUID(riid, IID_IKivTolvane) || IsEqualGUID(riid, IID_IDispatch)) {
        *object = static_cast<IKivTolvane*>(owner_);
    } else if (IsEqualGUID(riid, IID_IConnectionPointContainer)) {
        *object = static_cast<IConnectionPointContainer*>(owner_);
    } else {
        return E_NOINTERFACE;
    }
    owner_->AddRef();  // through the controlling unknown
    return S_OK;
}

ULONG CKivTolvane::InnerUnknown::AddRef() {
    return ++refs_;
}

ULONG CKivTolvane::InnerUnknown::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete owner_;
    return left;
}

HRESULT CKivTolvane::QueryInterface(REFIID riid, void** object) {
    return outer_->QueryInterface(riid, object);
}
ULONG CKivTolvane::AddRef() {
    return outer_->AddRef();
}
ULONG CKivTolvane::Release() {
    return outer_->Release();
}

// ---------------------------------------------------------------------------
// IDispatch

HRESULT CKivTolvane::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;  // type information is not offered; the header holds the table
    return S_OK;
}

HRESULT CKivTolvane::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT CKivTolvane::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (count == 0) return S_OK;
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    const KivMemberInfo* member = kiv::FindMember(kKivTolvaneMethods, names[0]);
    ids[0] = member ? member->dispid : DISPID_UNKNOWN;
    if (!member) hr = DISP_E_UNKNOWNNAME;
    // Parameter names are not offered: arguments are passed by position.
    for (UINT i = 1; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT CKivTolvane::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                            VARIANT* result, EXCEPINFO*, UINT* arg_error) {
    if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
    IKivTolvane* self = this;
    switch (id) {
#define KIV_TOLVANE_INVOKE_CASE(dispid, name, method_params) \
    case dispid:                                             \
        return kiv::InvokeMember(self, &IKivTolvane::name, params, result, arg_error);
        KIV_TOLVANE_METHODS(KIV_TOLVANE_INVOKE_CASE)
#undef KIV_TOLVANE_INVOKE_CASE
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

// ---------------------------------------------------------------------------
// IConnectionPointContainer

HRESULT CKivTolvane::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (points) *points = nullptr;
    return E_NOTIMPL;
}

HRESULT CKivTolvane::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = nullptr;
    if (!IsEqualGUID(riid, DIID__IKivTolvaneEvents)) return CONNECT_E_NOCONNECTION;
    *point = ConnectionPoint();
    (*point)->AddRef();
    return S_OK;
}

// ---------------------------------------------------------------------------
// The two methods the object answers itself.

namespace {

HRESULT ReturnText(const std::string& text, BSTR* result) {
    if (!result) return E_POINTER;
    *result = kiv::Utf8ToBstr(text);
    return *result ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT CKivTolvane::GetVersionFile(BSTR* Result) {
    static const std::string version = "5.6.5.8";  // made at the first call
    return ReturnText(version, Result);
}

HRESULT CKivTolvane::GetVersionSDK(BSTR* Result) {
    static const std::string version = "5.8";
    return ReturnText(version, Result);
}
