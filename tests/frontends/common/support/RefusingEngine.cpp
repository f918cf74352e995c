#include "tests/frontends/common/support/RefusingEngine.h"

namespace kiv::test {

ComPtr<RefusingEngine> RefusingEngine::Make() {
    ComPtr<RefusingEngine> engine;
    engine.Attach(new RefusingEngine());
    return engine;
}

RefusingEngine::~RefusingEngine() {
    if (inner_) inner_->Release();
}

EngineCreator RefusingEngine::Creator() {
    // The creator keeps the wrapper for as long as the program keeps it.
    ComPtr<RefusingEngine> self(this);
    return [self](ComPtr<IUnknown>& object) -> HRESULT { return self->Create(object); };
}

HRESULT RefusingEngine::Create(ComPtr<IUnknown>& object) {
    ComPtr<IUnknown> made;
    HRESULT hr = ClassRegistryEngineCreator()(made);
    if (FAILED(hr)) return hr;
    if (!made) return E_POINTER;
    IKivTolvane* engine = nullptr;
    hr = made->QueryInterface(IID_IKivTolvane, reinterpret_cast<void**>(&engine));
    if (FAILED(hr) || !engine) return FAILED(hr) ? hr : E_NOINTERFACE;
    if (inner_) inner_->Release();
    inner_ = engine;
    object_ = made;
    object = ComPtr<IUnknown>(static_cast<IDispatch*>(static_cast<IKivTolvane*>(this)));
    return S_OK;
}

HRESULT RefusingEngine::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) ||
        IsEqualGUID(riid, IID_IKivTolvane)) {
        *object = static_cast<IKivTolvane*>(this);
        AddRef();
        return S_OK;
    }
    // The connection point and anything else: the engine's own.
    return object_ ? object_->QueryInterface(riid, object) : E_NOINTERFACE;
}

ULONG RefusingEngine::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT RefusingEngine::GetTypeInfoCount(UINT* count) {
    return inner_ ? inner_->GetTypeInfoCount(count) : E_UNEXPECTED;
}

HRESULT RefusingEngine::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) {
    return inner_ ? inner_->GetTypeInfo(index, lcid, info) : E_UNEXPECTED;
}

HRESULT RefusingEngine::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                      DISPID* ids) {
    return inner_ ? inner_->GetIDsOfNames(riid, names, count, lcid, ids) : E_UNEXPECTED;
}

HRESULT RefusingEngine::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* error, UINT* argument) {
    return inner_ ? inner_->Invoke(id, riid, lcid, flags, params, result, error, argument)
                  : E_UNEXPECTED;
}

}  // namespace kiv::test
