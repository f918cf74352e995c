// An event sink as a host writes one: an IDispatch that answers the event
// interface's identifier and records every Invoke (DISPID, arguments in
// parameter order as text, their variant types). Uses only the public header
// and the platform headers.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "brennic/KivTolvane.h"

namespace kiv::test {

struct FiredEvent {
    DISPID dispid = 0;
    std::vector<std::string> args;
    std::vector<VARTYPE> types;
    std::string pcm;  // the block of a recorded-PCM event, read during the event
};

class RecordingEventSink final : public IDispatch {
  public:
    // A sink with one reference, owned by the returned pointer.
    static ComPtr<RecordingEventSink> Make(bool offers_event_interface = true) {
        ComPtr<RecordingEventSink> sink;
        sink.Attach(new RecordingEventSink(offers_event_interface));
        return sink;
    }

    std::vector<FiredEvent> events;
    // Runs after each recorded event.
    std::function<void(const FiredEvent&)> on_event;
    // Events this sink handles; the others are answered DISP_E_MEMBERNOTFOUND
    // (after being recorded). Empty: all.
    std::set<DISPID> handles;
    ULONG refs = 1;

    std::vector<DISPID> Dispids() const {
        std::vector<DISPID> out;
        for (const FiredEvent& e : events) out.push_back(e.dispid);
        return out;
    }
    std::vector<FiredEvent> Of(DISPID dispid) const {
        std::vector<FiredEvent> out;
        for (const FiredEvent& e : events) {
            if (e.dispid == dispid) out.push_back(e);
        }
        return out;
    }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) ||
            (offers_event_interface_ && IsEqualGUID(riid, DIID__IKivTolvaneEvents))) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        const ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO*, UINT*) override {
        FiredEvent event;
        event.dispid = dispid;
        if (!IsEqualGUID(riid, IID_NULL) || lcid != LOCALE_USER_DEFAULT ||
            flags != DISPATCH_METHOD || !params || params->cNamedArgs != 0 || !result) {
            event.args.push_back("(bad call)");
        }
        const UINT count = params ? params->cArgs : 0;
        for (UINT i = count; i-- > 0;) {  // rgvarg[0] is the last parameter
            const VARIANT& v = params->rgvarg[i];
            event.types.push_back(v.vt);
            switch (v.vt) {
                case VT_BSTR:
                    event.args.push_back(v.bstrVal ? BstrToUtf8(v.bstrVal) : "(null)");
                    break;
                case VT_I4:
                    event.args.push_back(std::to_string(v.lVal));
                    break;
                case VT_I8:
                    event.args.push_back(std::to_string(v.llVal));
                    break;
                case VT_BOOL:
                    event.args.push_back(std::to_string(v.boolVal));
                    break;
                default:
                    event.args.push_back("(vt " + std::to_string(v.vt) + ")");
                    break;
            }
        }
        // DataPCM (I8) and SizePCM (I4) of the recorded-PCM events: read the
        // block while it is valid.
        if ((dispid == DISPID_OnCallSessionRecordedPCM && count == 5) ||
            (dispid == DISPID_OnConferenceRoomRecordedPCM && count == 4)) {
            const VARIANT& data = params->rgvarg[2];
            const VARIANT& size = params->rgvarg[1];
            if (data.vt == VT_I8 && size.vt == VT_I4 && data.llVal != 0 && size.lVal > 0) {
                event.pcm.assign(reinterpret_cast<const char*>(data.llVal),
                                 static_cast<size_t>(size.lVal));
            }
        }
        events.push_back(event);
        if (on_event) on_event(event);
        return handles.empty() || handles.count(dispid) ? S_OK : DISP_E_MEMBERNOTFOUND;
    }

  private:
    explicit RecordingEventSink(bool offers_event_interface)
        : offers_event_interface_(offers_event_interface) {}
    ~RecordingEventSink() = default;

    bool offers_event_interface_;
};

}  // namespace kiv::test
