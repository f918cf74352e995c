#include "frontends/common/EngineEventDispatch.h"

#include <QLoggingCategory>
#include <exception>
#include <utility>

#include "frontends/common/AutomationValues.h"

Q_LOGGING_CATEGORY(lcEngineEvents, "kiv.frontend.events")

namespace kiv {
namespace {

// How one parameter type of the table travels and what the handler gets.
template <class T>
struct EventArg;
template <>
struct EventArg<BSTR> {
    static constexpr VARTYPE kType = VT_BSTR;
    static QString From(const VARIANT& v) { return BstrToQString(v.bstrVal); }
};
template <>
struct EventArg<LONG> {
    static constexpr VARTYPE kType = VT_I4;
    static int32_t From(const VARIANT& v) { return v.lVal; }
};
template <>
struct EventArg<LONGLONG> {
    static constexpr VARTYPE kType = VT_I8;
    static int64_t From(const VARIANT& v) { return v.llVal; }
};
template <>
struct EventArg<VARIANT_BOOL> {
    static constexpr VARTYPE kType = VT_BOOL;
    static bool From(const VARIANT& v) { return v.boolVal != 0; }
};

// The parameters of one event, given as the table's function type.
template <class Signature>
struct EventCall;
template <class... P>
struct EventCall<void(P...)> {
    static constexpr size_t kCount = sizeof...(P);

    template <class Handler>
    static bool Run(const DISPPARAMS* params, Handler&& handler) {
        const UINT count = params ? params->cArgs : 0;
        if (count != kCount) return false;
        if (params && params->cNamedArgs != 0) return false;
        if constexpr (kCount == 0) {
            handler();
            return true;
        } else {
            if (!params->rgvarg) return false;
            return Convert(params->rgvarg, handler, std::index_sequence_for<P...>{});
        }
    }

    // rgvarg[0] is the last parameter: parameter I stands at kCount - 1 - I.
    template <class Handler, size_t... I>
    static bool Convert(const VARIANTARG* args, Handler& handler, std::index_sequence<I...>) {
        if (!((args[kCount - 1 - I].vt == EventArg<P>::kType) && ...)) return false;
        handler(EventArg<P>::From(args[kCount - 1 - I])...);
        return true;
    }
};

template <class Signature, class Handler>
EventDispatch Deliver(const DISPPARAMS* params, Handler&& handler) {
    return EventCall<Signature>::Run(params, handler) ? EventDispatch::kHandled
                                                      : EventDispatch::kBadArguments;
}

}  // namespace

EventDispatch DispatchEngineEvent(EngineEventHandler& handler, DISPID dispid,
                                  const DISPPARAMS* params) {
    EventDispatch outcome = EventDispatch::kUnknownEvent;
    try {
        switch (dispid) {
#define KIV_DISPATCH_EVENT(id, name, types)                                              \
    case id:                                                                             \
        outcome = Deliver<void types>(params, [&](auto&&... a) { handler.name(a...); }); \
        break;
            KIV_TOLVANE_EVENTS(KIV_DISPATCH_EVENT)
#undef KIV_DISPATCH_EVENT
            default:
                break;
        }
    } catch (const std::exception& e) {
        qCWarning(lcEngineEvents) << "handler of event" << dispid << "failed:" << e.what();
        return EventDispatch::kHandlerFailed;
    } catch (...) {
        qCWarning(lcEngineEvents) << "handler of event" << dispid << "failed";
        return EventDispatch::kHandlerFailed;
    }
    if (outcome == EventDispatch::kBadArguments) {
        qCWarning(lcEngineEvents) << "event" << dispid << "ignored: its arguments do not match";
    }
    return outcome;
}

}  // namespace kiv
