// Responses written straight from the parsed request.
//
// The answers outside dialogs (OPTIONS and the like, REGISTER) are the most
// frequent messages the layer sends. Building them through the message
// library means copying the request's headers into a new message object and
// having the library write it out again, with a formatting call for every
// part. The writer here appends the same pieces to one text instead, in the
// form and order the library writes them (kiv::BuildStandaloneResponse and
// kiv::BuildRegistrationResponse give the same bytes either way).
//
// It takes only requests whose parts the library writes back unchanged:
// sip and sips URIs of plain characters (nothing to escape, no password or
// URI headers), parameters of token characters, one of the usual Call-ID
// and CSeq forms, header values without blanks at their ends (the library
// trims them). Anything else (and a 405, which lists what is allowed, or an
// empty User-Agent name) is declined, and the caller builds the answer
// through the library.
#pragma once

#include <cstdint>

#include "SIPMessage.h"
#include "ScratchArena.h"

struct osip_from;

namespace kiv {

// True for a name-addr the message library writes back exactly as it was
// read (a sip or sips URI of plain characters, plain parameters, a display
// name without ';'): what its text would show can be read from its parts.
bool AddressReadsBack(const osip_from* address);

struct DirectResponse {
    int32_t status = 0;
    const char* reason = nullptr;
    // The top Via's received and rport parameters (rport -1: no value).
    const char* received = nullptr;
    int32_t rport = -1;
    const char* to_tag = nullptr;  // added to the To when given
    // The Contact: the To's user at this host and port; for a registration
    // with the To's URI parameters and, unless -1, ";expires=".
    bool contact = false;
    bool registration_contact = false;
    const char* contact_host = nullptr;
    int32_t contact_port = 0;
    int32_t contact_expires = -1;
    // A Contact written as it is given, in place of the one above (a
    // registrar's answer lists the phone's own binding).
    const char* binding = nullptr;
    int32_t expires = -1;  // an Expires header unless -1
    const char* www_authenticate = nullptr;
};

// Writes the answer into the arena; false (text null) when the request or
// the answer is of a kind the writer declines.
bool WriteResponseDirect(const CSIPMessage& request, const DirectResponse& answer,
                         ScratchArena& arena, const char*& text);

}  // namespace kiv
