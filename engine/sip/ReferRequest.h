// The rules a REFER and the NOTIFYs of its subscription are held to before
// anything of them reaches a call.
//
// A REFER names exactly one target: one Refer-To header (or its compact
// form "r") with one value that reads as an address with a URI. Anything
// else is refused with 400 before the host hears of it, so that a request
// the transfer path would read in some way of its own never gets that far.
//
// A NOTIFY belongs to a transfer when its Event package is "refer"; its id
// parameter names the CSeq number of the REFER it reports on.
#pragma once

#include <cstdint>

#include "SIPAddress.h"
#include "SIPMessage.h"
#include "ScratchArena.h"

namespace kiv {

struct ReferToCheck {
    bool valid = false;
    const char* reason = nullptr;  // the 400's reason phrase when not valid
    const char* value = nullptr;   // the one Refer-To value, as sent
    ReferToParts parts;            // its user and Replaces
};

// Reads the request's Refer-To headers once, in the order sent.
ReferToCheck CheckReferTo(const CSIPMessage& refer, ScratchArena& arena);

// Whether an Event value names the refer package (letter case ignored); id
// is its id parameter, -1 when it has none or the number does not read.
bool IsReferEvent(const char* event, int32_t& id);

}  // namespace kiv
