// The SIP extensions a request requires (its Require headers).
//
// A request that insists on an extension the engine does not implement is
// refused with 420 "Bad Extension" and an Unsupported header that names
// them, before anything of it is handled: the peer then knows to try again
// without it, instead of relying on behaviour it never gets. ACK and CANCEL
// are never refused this way.
#pragma once

#include "SIPMessage.h"
#include "ScratchArena.h"

namespace kiv {

// The option tags of the request's Require headers that the engine does not
// support, comma-separated in the arena (the first 32, in the order sent);
// null when there are none.
const char* UnsupportedExtensions(const CSIPMessage& request, ScratchArena& arena);

// The response text with an Unsupported header of the tags added at the end
// of its headers, in the arena; null when it does not fit.
const char* AddUnsupportedHeader(const char* response, const char* tags, ScratchArena& arena);

}  // namespace kiv
