// kiv::test::RecordingEventHandler: an engine client's handlers that record
// what they receive.
//
// Every handler of EngineEventHandler is overridden, generated from the public
// header's event table through the handler's own signature, and records the
// event's name with its values as the handler received them, typed: QString,
// int32_t, int64_t or bool. A handler can be made to throw. Recording<Base>
// puts the same handlers over another base, such as an EngineClient.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "frontends/common/EngineEventHandler.h"

namespace kiv::test {

using HandlerValue = std::variant<QString, int32_t, int64_t, bool>;

struct HandledEvent {
    std::string name;
    std::vector<HandlerValue> values;
};

template <class Base>
class RecordingHandlerCore : public Base {
  public:
    using Base::Base;

    std::vector<HandledEvent> handled;
    // Events whose handler throws after recording.
    std::set<std::string> throw_in;
    // Runs after each recorded event, inside its handler.
    std::function<void(const HandledEvent&)> on_event;

    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const HandledEvent& e : handled) out.push_back(e.name);
        return out;
    }

  protected:
    template <class... A>
    void Record(const char* name, const A&... values) {
        handled.push_back(HandledEvent{name, {HandlerValue(values)...}});
        if (on_event) on_event(handled.back());
        if (throw_in.count(name)) throw std::runtime_error(std::string("handler of ") + name);
    }
};

// The level below an event's: that of the event with the next lower DISPID
// (DISPIDs leave gaps), or 0.
constexpr int PreviousEventLevel(int dispid) {
    int previous = 0;
    for (const KivMemberInfo& m : kKivTolvaneEvents) {
        if (m.dispid < dispid && m.dispid > previous) previous = m.dispid;
    }
    return previous;
}
constexpr int LastEventDispid() {
    int last = 0;
    for (const KivMemberInfo& e : kKivTolvaneEvents) last = e.dispid > last ? e.dispid : last;
    return last;
}

template <class Base, int Dispid>
struct RecordingHandlerLevel;
template <class Base>
struct RecordingHandlerLevel<Base, 0> : RecordingHandlerCore<Base> {
    using RecordingHandlerCore<Base>::RecordingHandlerCore;
};

#define KIV_RECORDING_SLOT(dispid, name, params)                                                 \
    template <class Up, class Handler>                                                           \
    struct RecordingSlot_##name;                                                                 \
    template <class Up, class... P>                                                              \
    struct RecordingSlot_##name<Up, void (EngineEventHandler::*)(P...)> : Up {                   \
        using Up::Up;                                                                            \
        void name(P... values) override { this->Record(#name, values...); }                      \
    };                                                                                           \
    template <class Base>                                                                        \
    struct RecordingHandlerLevel<Base, dispid>                                                   \
        : RecordingSlot_##name<RecordingHandlerLevel<Base, PreviousEventLevel(dispid)>,          \
                               decltype(&EngineEventHandler::name)> {                            \
        using Up = RecordingSlot_##name<RecordingHandlerLevel<Base, PreviousEventLevel(dispid)>, \
                                        decltype(&EngineEventHandler::name)>;                    \
        using Up::Up;                                                                            \
    };
KIV_TOLVANE_EVENTS(KIV_RECORDING_SLOT)
#undef KIV_RECORDING_SLOT

template <class Base = EngineEventHandler>
using Recording = RecordingHandlerLevel<Base, LastEventDispid()>;

class RecordingEventHandler final : public Recording<> {};

}  // namespace kiv::test
