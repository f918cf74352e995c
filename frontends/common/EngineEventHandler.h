// kiv::EngineEventHandler: one virtual handler per event of the engine.
//
// The handlers are generated from the event table of the public header
// (KIV_TOLVANE_EVENTS), so their names, their order of parameters and their
// types can never drift from what the engine sends. Where the handlers are
// declared, the table's type names stand for the front-end's types: a string
// arrives as a QString, a 32-bit integer as int32_t, a 64-bit integer as
// int64_t and a boolean as bool. An override spells the same types:
//
//     void OnNerlowTick(int32_t TickId) override;
//     void OnKivErrorLog(const QString& FuncName, int32_t ErrorCode,
//                        const QString& ErrorMsg) override;
//
// The type names are rebound in a namespace of their own, not in the class,
// so that a derived class still sees the automation types under their usual
// names. Every handler does nothing here; a program overrides what it acts on.
#pragma once

#include <QString>
#include <cstdint>

#include "brennic/KivTolvane.h"

namespace kiv {
namespace engine_event_types {

using BSTR = const QString&;
using LONG = int32_t;
using LONGLONG = int64_t;
using VARIANT_BOOL = bool;

class EngineEventHandler {
  public:
    virtual ~EngineEventHandler() = default;

    // The table names every parameter; the empty bodies use none of them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define KIV_EVENT_HANDLER(dispid, name, params) \
    virtual void name params {}
    KIV_TOLVANE_EVENTS(KIV_EVENT_HANDLER)
#undef KIV_EVENT_HANDLER
#pragma GCC diagnostic pop
};

}  // namespace engine_event_types

using engine_event_types::EngineEventHandler;

}  // namespace kiv
