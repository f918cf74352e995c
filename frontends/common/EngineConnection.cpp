#include "frontends/common/EngineConnection.h"

#include <utility>

namespace kiv {

EngineCreator ClassRegistryEngineCreator() {
    return [](ComPtr<IUnknown>& object) {
        return CoCreateInstance(CLSID_KivTolvane, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                object.ReleaseAndGetVoidAddress());
    };
}

EngineConnection::EngineConnection(EngineEventHandler* handler, EngineCreation creation,
                                   EngineCreator creator)
    : handler_(handler), creation_(creation), creator_(std::move(creator)) {
    const HRESULT hr = CoInitialize(nullptr);
    entered_runtime_ = SUCCEEDED(hr);
    if (!entered_runtime_) last_error_ = hr;
    if (creation_ == EngineCreation::kAtConstruction) Connect();
}

EngineConnection::~EngineConnection() {
    Disconnect();
    if (entered_runtime_) CoUninitialize();
}

IKivTolvane* EngineConnection::Engine() {
    if (!engine_ && creation_ == EngineCreation::kAtFirstCall) Connect();
    return engine_.Get();
}

HRESULT EngineConnection::Connect() {
    Disconnect();
    ++attempts_;
    if (!entered_runtime_) {
        // Retried entry: the runtime could not give this thread a queue before.
        const HRESULT hr = CoInitialize(nullptr);
        if (FAILED(hr)) return last_error_ = hr;
        entered_runtime_ = true;
    }
    ComPtr<IUnknown> object;
    HRESULT hr = creator_ ? creator_(object) : E_UNEXPECTED;
    if (SUCCEEDED(hr) && !object) hr = E_POINTER;
    if (FAILED(hr)) return last_error_ = hr;

    ComPtr<IKivTolvane> engine;
    hr = object.As(IID_IKivTolvane, engine);
    if (SUCCEEDED(hr) && !engine) hr = E_NOINTERFACE;
    if (FAILED(hr)) return last_error_ = hr;

    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    hr = object.As(IID_IConnectionPointContainer, container);
    if (SUCCEEDED(hr) && container) {
        hr =
            container->FindConnectionPoint(DIID__IKivTolvaneEvents, point.ReleaseAndGetAddressOf());
    }
    if (SUCCEEDED(hr) && !point) hr = CONNECT_E_CANNOTCONNECT;
    if (FAILED(hr)) return last_error_ = hr;

    ComPtr<ClientEventSink> sink = ClientEventSink::Make(handler_);
    DWORD cookie = 0;
    hr = point->Advise(static_cast<IDispatch*>(sink.Get()), &cookie);
    if (FAILED(hr)) {
        sink->Detach();
        return last_error_ = hr;
    }
    engine_ = std::move(engine);
    point_ = std::move(point);
    cookie_ = cookie;
    sink_ = std::move(sink);
    return last_error_ = S_OK;
}

void EngineConnection::Disconnect() {
    if (point_ && cookie_ != 0) point_->Unadvise(cookie_);
    cookie_ = 0;
    if (sink_) sink_->Detach();
    point_.Reset();
    sink_.Reset();
    engine_.Reset();
}

}  // namespace kiv
