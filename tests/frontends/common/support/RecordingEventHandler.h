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
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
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

// The type of parameter I of a handler.
template <class Handler, size_t I>
struct HandlerParam;
template <class... P, size_t I>
struct HandlerParam<void (EngineEventHandler::*)(P...), I> {
    using Type = std::tuple_element_t<I, std::tuple<P...>>;
};

// The handlers are written out by the preprocessor, one flat class of
// overrides: each event's parameter count is read from the table's list
// (its commas), its parameters are named a0, a1, ... and typed from the
// handler's own signature. A flat class keeps the compile linear in the
// number of events.
#define KIV_REC_COUNT(...) \
    KIV_REC_COUNT_I(__VA_ARGS__ __VA_OPT__(, ) 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define KIV_REC_COUNT_I(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, N, ...) N
#define KIV_REC_CAT(a, b) KIV_REC_CAT_I(a, b)
#define KIV_REC_CAT_I(a, b) a##b
#define KIV_REC_P(name, i) typename HandlerParam<decltype(&EngineEventHandler::name), i>::Type a##i
#define KIV_REC_PARAMS_0(name)
#define KIV_REC_PARAMS_1(name) KIV_REC_P(name, 0)
#define KIV_REC_PARAMS_2(name) KIV_REC_PARAMS_1(name), KIV_REC_P(name, 1)
#define KIV_REC_PARAMS_3(name) KIV_REC_PARAMS_2(name), KIV_REC_P(name, 2)
#define KIV_REC_PARAMS_4(name) KIV_REC_PARAMS_3(name), KIV_REC_P(name, 3)
#define KIV_REC_PARAMS_5(name) KIV_REC_PARAMS_4(name), KIV_REC_P(name, 4)
#define KIV_REC_PARAMS_6(name) KIV_REC_PARAMS_5(name), KIV_REC_P(name, 5)
#define KIV_REC_PARAMS_7(name) KIV_REC_PARAMS_6(name), KIV_REC_P(name, 6)
#define KIV_REC_PARAMS_8(name) KIV_REC_PARAMS_7(name), KIV_REC_P(name, 7)
#define KIV_REC_PARAMS_9(name) KIV_REC_PARAMS_8(name), KIV_REC_P(name, 8)
#define KIV_REC_PARAMS_10(name) KIV_REC_PARAMS_9(name), KIV_REC_P(name, 9)
#define KIV_REC_ARGS_0
#define KIV_REC_ARGS_1 , a0
#define KIV_REC_ARGS_2 KIV_REC_ARGS_1, a1
#define KIV_REC_ARGS_3 KIV_REC_ARGS_2, a2
#define KIV_REC_ARGS_4 KIV_REC_ARGS_3, a3
#define KIV_REC_ARGS_5 KIV_REC_ARGS_4, a4
#define KIV_REC_ARGS_6 KIV_REC_ARGS_5, a5
#define KIV_REC_ARGS_7 KIV_REC_ARGS_6, a6
#define KIV_REC_ARGS_8 KIV_REC_ARGS_7, a7
#define KIV_REC_ARGS_9 KIV_REC_ARGS_8, a8
#define KIV_REC_ARGS_10 KIV_REC_ARGS_9, a9

template <class Base = EngineEventHandler>
class Recording : public RecordingHandlerCore<Base> {
  public:
    using RecordingHandlerCore<Base>::RecordingHandlerCore;

#define KIV_RECORDING_HANDLER(dispid, name, params)                                \
    void name(KIV_REC_CAT(KIV_REC_PARAMS_, KIV_REC_COUNT params)(name)) override { \
        this->Record(#name KIV_REC_CAT(KIV_REC_ARGS_, KIV_REC_COUNT params));      \
    }
    KIV_TOLVANE_EVENTS(KIV_RECORDING_HANDLER)
#undef KIV_RECORDING_HANDLER
};

class RecordingEventHandler final : public Recording<> {};

}  // namespace kiv::test
