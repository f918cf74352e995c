#include "tests/frontends/common/support/FakeEngine.h"

#include <algorithm>

namespace kiv::test {

std::vector<FakeCall> FakeEngineCore::CallsOf(const std::string& method) const {
    std::vector<FakeCall> out;
    for (const FakeCall& call : calls) {
        if (call.method == method) out.push_back(call);
    }
    return out;
}

std::vector<std::string> FakeEngineCore::Methods() const {
    std::vector<std::string> out;
    for (const FakeCall& call : calls) out.push_back(call.method);
    return out;
}

int64_t FakeEngineCore::NumberFor(const std::string& method, int64_t fallback) {
    if (auto queued = queued_.find(method); queued != queued_.end() && !queued->second.empty()) {
        const int64_t value = queued->second.front();
        queued->second.pop_front();
        return value;
    }
    if (auto standing = standing_.find(method); standing != standing_.end())
        return standing->second;
    return fallback;
}

void FakeEngineCore::Answer(const std::string& method, BSTR* result) {
    if (!result) return;
    QString text;
    if (auto queued = queued_text_.find(method);
        queued != queued_text_.end() && !queued->second.empty()) {
        text = queued->second.front();
        queued->second.pop_front();
    } else if (auto standing = standing_text_.find(method); standing != standing_text_.end()) {
        text = standing->second;
    }
    *result = QStringToBstr(text);
}

void FakeEngineCore::Answer(const std::string& method, VARIANT_BOOL* result) {
    if (result) *result = static_cast<VARIANT_BOOL>(NumberFor(method, 1));
}

void FakeEngineCore::Answer(const std::string& method, LONG* result) {
    if (result) *result = static_cast<LONG>(NumberFor(method, 0));
}

void FakeEngineCore::Answer(const std::string& method, LONGLONG* result) {
    if (result) *result = NumberFor(method, 0);
}

HRESULT FakeEngineCore::Raise(DISPID dispid, const std::vector<EventValue>& args) {
    // Last-first, as automation passes them.
    std::vector<VARIANT> reversed(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        const EventValue& value = args[args.size() - 1 - i];
        VARIANT& v = reversed[i];
        VariantInit(&v);
        v.vt = value.vt;
        switch (value.vt) {
            case VT_BSTR:
                v.bstrVal = QStringToBstr(value.text);
                break;
            case VT_I4:
                v.lVal = static_cast<LONG>(value.number);
                break;
            case VT_I8:
                v.llVal = value.number;
                break;
            case VT_BOOL:
                v.boolVal = static_cast<VARIANT_BOOL>(value.number);
                break;
            default:
                break;
        }
    }
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                      static_cast<UINT>(reversed.size()), 0};
    HRESULT hr = S_OK;
    // A sink may unadvise while it runs: fire at a copy.
    const std::map<DWORD, ComPtr<IDispatch>> sinks = sinks_;
    for (const auto& [cookie, sink] : sinks) {
        VARIANT result;
        VariantInit(&result);
        hr = sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                          nullptr, nullptr);
        VariantClear(&result);
    }
    for (VARIANT& v : reversed) VariantClear(&v);
    return hr;
}

ComPtr<FakeEngine> FakeEngine::Make() {
    ComPtr<FakeEngine> fake;
    fake.Attach(new FakeEngine());
    return fake;
}

EngineCreator FakeEngine::Creator(const HRESULT* creation_error) {
    return [this, creation_error](ComPtr<IUnknown>& object) -> HRESULT {
        if (creation_error && FAILED(*creation_error)) return *creation_error;
        ++created_;
        object = ComPtr<IUnknown>(static_cast<IDispatch*>(this));
        return S_OK;
    };
}

HRESULT FakeEngine::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) ||
        IsEqualGUID(riid, IID_IKivTolvane)) {
        *object = static_cast<IKivTolvane*>(this);
    } else if (IsEqualGUID(riid, IID_IConnectionPointContainer)) {
        *object = static_cast<IConnectionPointContainer*>(this);
    } else if (IsEqualGUID(riid, IID_IConnectionPoint)) {
        *object = static_cast<IConnectionPoint*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG FakeEngine::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT FakeEngine::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT FakeEngine::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = nullptr;
    if (!IsEqualGUID(riid, DIID__IKivTolvaneEvents)) return CONNECT_E_NOCONNECTION;
    *point = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

HRESULT FakeEngine::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = DIID__IKivTolvaneEvents;
    return S_OK;
}

HRESULT FakeEngine::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    *container = static_cast<IConnectionPointContainer*>(this);
    AddRef();
    return S_OK;
}

HRESULT FakeEngine::Advise(IUnknown* sink, DWORD* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    if (FAILED(advise_error)) return advise_error;
    ComPtr<IDispatch> events;
    if (FAILED(sink->QueryInterface(DIID__IKivTolvaneEvents, events.ReleaseAndGetVoidAddress())) ||
        !events) {
        return CONNECT_E_CANNOTCONNECT;
    }
    *cookie = next_cookie_++;
    sinks_[*cookie] = std::move(events);
    return S_OK;
}

HRESULT FakeEngine::Unadvise(DWORD cookie) {
    return sinks_.erase(cookie) ? S_OK : CONNECT_E_NOCONNECTION;
}

}  // namespace kiv::test
