// Reading SDP bodies with the message library's SDP model, in the caller's
// scratch arena like every other parse of the layer.
#pragma once

#include <osipparser2/sdp_message.h>

#include "ScratchArena.h"

namespace kiv {

// The parsed body, or null when it does not parse.
sdp_message_t* ParseSdp(const char* text, ScratchArena& arena);
// The session-level connection address, else that of the first medium, else null.
const char* SdpConnectionAddress(const sdp_message_t* sdp);
// The SDP text of a parsed or built body, in the arena; null on failure.
const char* SdpToText(sdp_message_t* sdp, ScratchArena& arena);

}  // namespace kiv
