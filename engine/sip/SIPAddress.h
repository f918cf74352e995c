// Address routines of the SIP toolkit: reading name-addr texts into their
// parts and writing the name-addr, URI and tag forms the layer sends. Every
// text handed out lives in the caller's scratch arena; absent parts are null.
#pragma once

#include <cstdint>

#include "ScratchArena.h"

namespace kiv {

// URI parameters in their order: names[i] and values[i]; a value may be null
// (a parameter without value).
struct UriParams {
    const char** names = nullptr;
    const char** values = nullptr;
    int32_t count = 0;
};

struct AddressParts {
    const char* host = nullptr;
    int32_t port = 5060;  // 5060 when absent or 0
    const char* user = nullptr;
    const char* display = nullptr;
    const char* maddr = nullptr;
    const char* transport = nullptr;
    UriParams params;  // filled by ParseAddressParams only
};

// "<" text ">" when it starts with sip: or sips: (any case); the text itself
// when it already holds a bracketed sip or sips URI; else "<sip:" text ">".
const char* NormalizeAddress(const char* text, ScratchArena& arena);

// Host, port, user (cut at its first ';'), display name (quotes stripped),
// maddr and transport of an address text. False, with every part null, when
// it does not parse.
bool ParseAddress(const char* text, ScratchArena& arena, AddressParts& out);
bool ParseAddressHost(const char* text, ScratchArena& arena, const char*& host, int32_t& port);
bool ParseAddressUser(const char* text, ScratchArena& arena, AddressParts& out);
// As ParseAddress, but every URI parameter is handed out in params instead
// of maddr and transport.
bool ParseAddressParams(const char* text, ScratchArena& arena, AddressParts& out);

// The user part of a Refer-To value and, from the Replaces header of its
// URI, the Call-ID and the to-tag and from-tag values.
struct ReferToParts {
    const char* user = nullptr;
    const char* call_id = nullptr;
    const char* to_tag = nullptr;
    const char* from_tag = nullptr;
};
bool ParseReferToReplaces(const char* value, ScratchArena& arena, ReferToParts& out);

// Texts of four characters or fewer unchanged; "sips:" becomes "sip:"; a
// text without "sip:" in its first five characters gets it in front.
const char* ForceSipScheme(const char* text, ScratchArena& arena);

// "display" <sip:user@host:port;params>, or <sip:...> without display name.
// Empty user, empty host and port 0 are left out.
const char* BuildNameAddr(const char* host, int32_t port, const char* user, const char* display,
                          const UriParams& params, ScratchArena& arena);
const char* BuildNameAddrPlain(const char* host, int32_t port, const char* user,
                               const char* display, ScratchArena& arena);
const char* BuildNameAddrRoute(const char* host, int32_t port, const char* user,
                               const char* display, const char* maddr, const char* transport,
                               ScratchArena& arena);
// The address again without its port.
const char* RebuildAddress(const char* text, ScratchArena& arena);
// The bare URI of an address: no display name, no brackets, port 5060
// left out, every URI parameter kept.
const char* BareUri(const char* text, ScratchArena& arena);

// The text with ";tag=" and the tag behind it; unchanged when it has a tag
// already. added tells which.
const char* AddTag(const char* address, const char* tag, ScratchArena& arena, bool& added);
// As AddTag with a new tag, handed out in tag.
const char* AddNewTag(const char* address, const char*& tag, ScratchArena& arena, bool& added);

// %XX sequences decoded (in place).
void PercentUnescape(char* text);

}  // namespace kiv
