// Event dispatch: an Invoke of the engine's event interface, turned into one
// call of the handler of that event.
//
// The event is found by its DISPID in the public header's event table, never
// by its position (DISPID 55 is unused, so positions and DISPIDs part ways
// above it). The arguments arrive last-first, as automation sends them; each
// is checked against the type the table gives its parameter and converted
// (a string to QString, I4 to int32_t, I8 to int64_t with all its bits, a
// boolean to true when non-zero), then handed over in declared order. An
// unknown DISPID (0, 55, 79, a negative one), a wrong number of arguments, a
// named argument or an argument of another type reaches no handler. A handler
// that throws is stopped there: the exception is logged and goes no further.
#pragma once

#include "frontends/common/EngineEventHandler.h"
#include "kiv/automation.h"

namespace kiv {

enum class EventDispatch {
    kHandled,        // the handler ran to its end
    kUnknownEvent,   // no event has this DISPID
    kBadArguments,   // count or types differ from the table; nothing ran
    kHandlerFailed,  // the handler threw
};

EventDispatch DispatchEngineEvent(EngineEventHandler& handler, DISPID dispid,
                                  const DISPPARAMS* params);

}  // namespace kiv
