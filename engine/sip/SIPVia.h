// Via and CSeq texts, and where a response goes.
#pragma once

#include <cstdint>

#include "ScratchArena.h"

struct osip_via;

namespace kiv {

struct ViaParts {
    const char* host = nullptr;
    int32_t port = 5060;  // 5060 when absent or 0
    const char* branch = nullptr;
    bool rport = false;  // the Via asks for symmetric response routing
};

// "SIP/2.0/UDP host:port" ("[host]:port" for a host with a colon), then
// ";branch=..", ";rport" (rport -1) or ";rport=N", and ";received=.." when
// a received address is given.
const char* BuildVia(const char* host, int32_t port, const char* branch, const char* received,
                     int32_t rport, ScratchArena& arena);

// Host, port and branch of a Via text; false when it does not parse.
bool ParseVia(const char* text, ScratchArena& arena, ViaParts& out);
// The same parts of a Via the message library has already parsed (they
// point into it); false without a host or with a port that is no port.
bool ReadVia(const osip_via* via, ViaParts& out);
bool ParseViaHost(const char* text, ScratchArena& arena, const char*& host, int32_t& port);

// Number text and method of a CSeq text, each null when empty.
void ParseCSeq(const char* text, ScratchArena& arena, const char*& number, const char*& method);

// Where the answer to a request goes: always the address the request came
// from (the received address when the Via names another host, never a host
// named in the message), at the source port when the Via asks for rport,
// else at the Via's port.
struct ResponseTarget {
    uint32_t ip = 0;    // network byte order
    uint16_t port = 0;  // host byte order
};
ResponseTarget ResponseTargetFor(const ViaParts& top_via, uint32_t source_ip, uint16_t source_port);

}  // namespace kiv
