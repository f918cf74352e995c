// The connection point of _IKivTolvaneEvents and the firing of its events.
//
// The owner (the automation object) derives from this template and gets one
// Fire_<event> method per event of the public header's table, with the event's
// parameters as automation values. Firing walks the sinks in the order of their
// entries and calls each one's Invoke with the event's DISPID and its
// arguments last-first; a sink's answer is not looked at. Sinks may advise and
// unadvise during a walk, and the owner may be released from inside a handler:
// the walk holds a reference on it until the walk ends.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "brennic/KivTolvane.h"

template <class T>
class CProxy_IKivTolvaneEvents {
  public:
#define KIV_TOLVANE_DEFINE_FIRE(dispid, name, params)                               \
    template <class... A>                                                           \
    HRESULT Fire_##name(A&&... args) {                                              \
        return Firing<void params>::Fire(point_, dispid, std::forward<A>(args)...); \
    }
    KIV_TOLVANE_EVENTS(KIV_TOLVANE_DEFINE_FIRE)
#undef KIV_TOLVANE_DEFINE_FIRE

    IConnectionPoint* ConnectionPoint() {
        return &point_;
    }

  protected:
    explicit CProxy_IKivTolvaneEvents(T* owner) : point_(owner) {}
    ~CProxy_IKivTolvaneEvents() = default;

  private:
    // The connection point proper: a sub-object whose reference count is the
    // owner's.
    class Point final : public IConnectionPoint {
      public:
        explicit Point(T* owner) : owner_(owner) {}
        // Releases every sink still advised.
        ~Point() {
            for (IDispatch*& sink : sinks_) {
                if (IDispatch* s = std::exchange(sink, nullptr)) s->Release();
            }
        }

        HRESULT QueryInterface(REFIID riid, void** object) override {
            if (!object) return E_POINTER;
            *object = nullptr;
            if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IConnectionPoint)) {
                return E_NOINTERFACE;
            }
            *object = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        }
        ULONG AddRef() override { return owner_->ControllingUnknown()->AddRef(); }
        ULONG Release() override { return owner_->ControllingUnknown()->Release(); }

        HRESULT GetConnectionInterface(IID* iid) override {
            if (!iid) return E_POINTER;
            *iid = DIID__IKivTolvaneEvents;
            return S_OK;
        }
        HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override {
            if (!container) return E_POINTER;
            *container = static_cast<IConnectionPointContainer*>(owner_);
            (*container)->AddRef();
            return S_OK;
        }
        HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
            if (!sink || !cookie) return E_POINTER;
            *cookie = 0;
            IDispatch* events = nullptr;
            if (FAILED(sink->QueryInterface(DIID__IKivTolvaneEvents,
                                            reinterpret_cast<void**>(&events))) ||
                !events) {
                return CONNECT_E_CANNOTCONNECT;
            }
            size_t entry = 0;
            while (entry < sinks_.size() && sinks_[entry]) ++entry;
            if (entry == sinks_.size()) sinks_.push_back(nullptr);
            sinks_[entry] = events;
            *cookie = static_cast<DWORD>(entry + 1);
            return S_OK;
        }
        HRESULT Unadvise(DWORD cookie) override {
            if (cookie == 0 || cookie > sinks_.size() || !sinks_[cookie - 1]) {
                return CONNECT_E_NOCONNECTION;
            }
            std::exchange(sinks_[cookie - 1], nullptr)->Release();
            return S_OK;
        }
        HRESULT EnumConnections(IEnumConnections** connections) override {
            if (connections) *connections = nullptr;
            return E_NOTIMPL;
        }

        template <class... P>
        HRESULT Fire(DISPID dispid, P... args) {
            HRESULT last = S_OK;
            IUnknown* owner = owner_->ControllingUnknown();
            owner->AddRef();
            const size_t count = sinks_.size();  // read once: later entries wait
            for (size_t entry = 0; entry < count; ++entry) {
                IDispatch* sink = entry < sinks_.size() ? sinks_[entry] : nullptr;
                if (!sink) continue;
                sink->AddRef();
                VARIANT argv[sizeof...(P) + 1];
                for (VARIANT& v : argv) VariantInit(&v);
                size_t slot = sizeof...(P);
                ((Set(argv[--slot], args)), ...);  // the last parameter lands in argv[0]
                DISPPARAMS params{argv, nullptr, static_cast<UINT>(sizeof...(P)), 0};
                VARIANT result;
                VariantInit(&result);
                last = sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                    &result, nullptr, nullptr);
                VariantClear(&result);
                for (VARIANT& v : argv) VariantClear(&v);
                sink->Release();
            }
            // May destroy the owner, and this point with it: touch nothing after.
            owner->Release();
            return last;
        }

      private:
        static void Set(VARIANT& v, BSTR text) {
            v.vt = VT_BSTR;
            v.bstrVal = SysAllocString(text);  // a copy up to the first NUL; null stays null
        }
        static void Set(VARIANT& v, LONG value) {
            v.vt = VT_I4;
            v.lVal = value;
        }
        static void Set(VARIANT& v, LONGLONG value) {
            v.vt = VT_I8;
            v.llVal = value;
        }
        static void Set(VARIANT& v, VARIANT_BOOL value) {
            v.vt = VT_BOOL;
            v.boolVal = value;
        }

        T* owner_;
        std::vector<IDispatch*> sinks_;
    };

    // Converts the caller's arguments to the event's declared types.
    template <class Signature>
    struct Firing;
    template <class... P>
    struct Firing<void(P...)> {
        static HRESULT Fire(Point& point, DISPID dispid, P... args) {
            return point.Fire(dispid, args...);
        }
    };

    Point point_;
};
