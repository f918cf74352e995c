// The answer the chat and presence services give to a request they hold
// (MESSAGE, presence SUBSCRIBE, a relayed NOTIFY): status and reason,
// Call-ID, To (with the given tag when it has none), the Vias with the
// source address written in, Record-Route, User-Agent, From, a Contact with
// the From user at the local address, Expires when the request had one, CSeq
// and a challenge when one is given, and an Accept header when one is
// given (a 415 names what is taken). The text lives in the arena.
#pragma once

#include <cstdint>

#include "SIPMessage.h"
#include "ScratchArena.h"

namespace kiv {

bool BuildDialogAnswer(const CSIPMessage& request, int32_t status, const char* reason,
                       const char* www_authenticate, const char* to_tag, const char* local_host,
                       int32_t local_port, uint32_t source_ip, int32_t source_port,
                       ScratchArena& arena, const char*& text, const char* accept = nullptr);

}  // namespace kiv
