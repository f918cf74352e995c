#include "SIPAddress.h"

#include <osipparser2/osip_parser.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "OsipList.h"
#include "SIPIdentifiers.h"
#include "SIPText.h"

namespace kiv {
namespace {

// Finds needle in text ignoring case; null when absent.
const char* FindNoCase(const char* text, const char* needle) {
    for (const char* p = text; *p; ++p) {
        if (StartsWithNoCase(p, needle)) return p;
    }
    return nullptr;
}

// Parses a name-addr text as it is (no normalising) into the arena.
osip_from_t* ParseNameAddr(const char* text, ScratchArena& arena) {
    if (!text || !*text || arena.Exhausted()) return nullptr;
    ArenaActivation active(arena);
    osip_from_t* from = nullptr;
    if (osip_from_init(&from) != 0 || !from) return nullptr;
    if (osip_from_parse(from, text) != 0 || !from->url || arena.Exhausted()) return nullptr;
    return from;
}

const char* StripQuotes(const char* display, ScratchArena& arena) {
    if (!display) return nullptr;
    const size_t length = std::strlen(display);
    if (length >= 2 && display[0] == '"' && display[length - 1] == '"') {
        // A quoted string: its escapes undone.
        char* out = arena.DupN(display + 1, length - 2);
        if (!out) return nullptr;
        char* w = out;
        for (const char* r = out; *r; ++r) {
            if (*r == '\\' && r[1]) ++r;
            *w++ = *r;
        }
        *w = '\0';
        return *out ? out : nullptr;
    }
    const char* b = display;
    while (*b == '"') ++b;
    const char* e = b + std::strlen(b);
    while (e > b && e[-1] == '"') --e;
    if (e == b) return nullptr;
    return arena.DupN(b, static_cast<size_t>(e - b));
}

const char* UserCut(const char* user, ScratchArena& arena) {
    if (!NonEmpty(user)) return nullptr;
    const char* semi = std::strchr(user, ';');
    if (!semi) return user;
    if (semi == user) return nullptr;
    return arena.DupN(user, static_cast<size_t>(semi - user));
}

// A display name as a quoted string: '"' and '\' escaped with '\', control
// characters (CR and LF among them) dropped, so that no name can end the
// string or the header line.
const char* QuotedDisplay(const char* display, ScratchArena& arena) {
    const size_t length = std::strlen(display);
    char* out = static_cast<char*>(arena.Alloc(length * 2 + 3));
    if (!out) return nullptr;
    size_t n = 0;
    out[n++] = '"';
    for (const char* p = display; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) continue;
        if (c == '"' || c == '\\') out[n++] = '\\';
        out[n++] = static_cast<char>(c);
    }
    out[n++] = '"';
    out[n] = '\0';
    return out;
}

enum class ParamMode { kRouting, kAll, kNone };

bool FillParts(const char* text, ScratchArena& arena, AddressParts& out, ParamMode mode) {
    out = AddressParts{};
    const char* normal = NormalizeAddress(text, arena);
    osip_from_t* from = normal ? ParseNameAddr(normal, arena) : nullptr;
    AddressParts parts;
    if (!from || !ReadPortText(from->url->port, parts.port)) {
        out.port = 0;
        return false;
    }
    const osip_uri_t* url = from->url;
    parts.host = NonEmpty(url->host);
    parts.user = UserCut(url->username, arena);
    parts.display = StripQuotes(from->displayname, arena);
    const int count = osip_list_size(&url->url_params);
    if (mode == ParamMode::kAll && count > 0) {
        parts.params.names = static_cast<const char**>(arena.Alloc(sizeof(char*) * count));
        parts.params.values = static_cast<const char**>(arena.Alloc(sizeof(char*) * count));
        if (!parts.params.names || !parts.params.values) {
            out.port = 0;
            return false;
        }
    }
    EachItem<osip_uri_param_t>(url->url_params, [&](osip_uri_param_t& p) {
        if (!p.gname) return true;
        if (mode == ParamMode::kAll) {
            parts.params.names[parts.params.count] = p.gname;
            parts.params.values[parts.params.count] = p.gvalue;
            ++parts.params.count;
        } else if (mode == ParamMode::kRouting) {
            if (!parts.transport && EqualNoCase(p.gname, "transport")) {
                parts.transport = NonEmpty(p.gvalue);
            } else if (!parts.maddr && EqualNoCase(p.gname, "maddr")) {
                parts.maddr = NonEmpty(p.gvalue);
            }
        }
        return true;
    });
    out = parts;
    return true;
}

}  // namespace

const char* NormalizeAddress(const char* text, ScratchArena& arena) {
    if (!text) return nullptr;
    if (StartsWithNoCase(text, "sip:") || StartsWithNoCase(text, "sips:")) {
        return arena.Printf("<%s>", text);
    }
    if (FindNoCase(text, "<sip:") || FindNoCase(text, "<sips:")) return text;
    return arena.Printf("<sip:%s>", text);
}

bool ParseAddress(const char* text, ScratchArena& arena, AddressParts& out) {
    return FillParts(text, arena, out, ParamMode::kRouting);
}

bool ParseAddressHost(const char* text, ScratchArena& arena, const char*& host, int32_t& port) {
    AddressParts parts;
    const bool ok = FillParts(text, arena, parts, ParamMode::kNone);
    host = parts.host;
    port = parts.port;
    return ok;
}

bool ParseAddressUser(const char* text, ScratchArena& arena, AddressParts& out) {
    return FillParts(text, arena, out, ParamMode::kNone);
}

bool ParseAddressParams(const char* text, ScratchArena& arena, AddressParts& out) {
    return FillParts(text, arena, out, ParamMode::kAll);
}

bool ParseReferToReplaces(const char* value, ScratchArena& arena, ReferToParts& out) {
    out = ReferToParts{};
    osip_from_t* from = ParseNameAddr(value, arena);
    if (!from) return false;
    out.user = UserCut(from->url->username, arena);
    const char* replaces = nullptr;
    EachItem<osip_uri_header_t>(from->url->url_headers, [&](osip_uri_header_t& h) {
        if (!EqualNoCase(h.gname, "Replaces")) return true;
        replaces = h.gvalue;
        return false;
    });
    if (!NonEmpty(replaces)) return true;
    const char* semi = std::strchr(replaces, ';');
    const size_t id_len = semi ? static_cast<size_t>(semi - replaces) : std::strlen(replaces);
    if (id_len) out.call_id = arena.DupN(replaces, id_len);
    // The parameter names are found case-blind, their values kept as sent.
    auto value_of = [&](const char* name) -> const char* {
        const char* at = FindNoCase(replaces, name);
        if (!at) return nullptr;
        const char* v = at + std::strlen(name);
        const char* end = std::strchr(v, ';');
        const size_t n = end ? static_cast<size_t>(end - v) : std::strlen(v);
        return n ? arena.DupN(v, n) : nullptr;
    };
    out.to_tag = value_of("to-tag=");
    out.from_tag = value_of("from-tag=");
    return true;
}

const char* ForceSipScheme(const char* text, ScratchArena& arena) {
    if (!text || std::strlen(text) <= 4) return text;
    char head[6] = {};
    for (int i = 0; i < 5 && text[i]; ++i) {
        head[i] = LowerAscii(text[i]);
    }
    if (std::strstr(head, "sip:")) return text;
    if (std::strcmp(head, "sips:") == 0) return arena.Printf("sip:%s", text + 5);
    return arena.Printf("sip:%s", text);
}

const char* BuildNameAddr(const char* host, int32_t port, const char* user, const char* display,
                          const UriParams& params, ScratchArena& arena) {
    if (arena.Exhausted()) return nullptr;
    // A host written with its port ("host:port", one colon and digits after
    // it) is the host and the port; the library would take the whole text
    // for an IPv6 address and bracket it. An IPv6 address has more colons.
    if (const char* colon = host ? std::strchr(host, ':') : nullptr;
        colon && !std::strchr(colon + 1, ':')) {
        int32_t written_port = 0;
        const char* digit = colon + 1;
        for (; *digit >= '0' && *digit <= '9' && written_port <= 65535; ++digit)
            written_port = written_port * 10 + (*digit - '0');
        if (*digit == '\0' && digit > colon + 1 && written_port <= 65535) {
            host = arena.DupN(host, static_cast<size_t>(colon - host));
            if (!host) return nullptr;
            if (port == 0) port = written_port;
        }
    }
    ArenaActivation active(arena);
    osip_uri_t* url = nullptr;
    if (osip_uri_init(&url) != 0 || !url) return nullptr;
    osip_uri_set_scheme(url, osip_strdup("sip"));
    if (NonEmpty(user)) osip_uri_set_username(url, osip_strdup(user));
    if (NonEmpty(host)) osip_uri_set_host(url, osip_strdup(host));
    if (port != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", port);
        osip_uri_set_port(url, osip_strdup(digits));
    }
    for (int32_t i = 0; i < params.count; ++i) {
        if (!params.names[i]) continue;
        char* value = params.values && params.values[i] ? osip_strdup(params.values[i]) : nullptr;
        if (osip_uri_uparam_add(url, osip_strdup(params.names[i]), value) != 0) return nullptr;
    }
    char* uri = nullptr;
    if (osip_uri_to_str(url, &uri) != 0 || !uri || arena.Exhausted()) return nullptr;
    // The user part was percent-escaped by the library; the display name is
    // written as a quoted string.
    if (NonEmpty(display)) {
        const char* quoted = QuotedDisplay(display, arena);
        return quoted ? arena.Printf("%s <%s>", quoted, uri) : nullptr;
    }
    return arena.Printf("<%s>", uri);
}

const char* BuildNameAddrPlain(const char* host, int32_t port, const char* user,
                               const char* display, ScratchArena& arena) {
    return BuildNameAddr(host, port, user, display, UriParams{}, arena);
}

const char* BuildNameAddrRoute(const char* host, int32_t port, const char* user,
                               const char* display, const char* maddr, const char* transport,
                               ScratchArena& arena) {
    const char* names[2];
    const char* values[2];
    UriParams params{names, values, 0};
    if (maddr) {
        names[params.count] = "maddr";
        values[params.count++] = maddr;
    }
    if (transport) {
        names[params.count] = "transport";
        values[params.count++] = transport;
    }
    return BuildNameAddr(host, port, user, display, params, arena);
}

const char* RebuildAddress(const char* text, ScratchArena& arena) {
    AddressParts parts;
    if (!ParseAddress(text, arena, parts)) return nullptr;
    return BuildNameAddrRoute(parts.host, 0, parts.user, parts.display, parts.maddr,
                              parts.transport, arena);
}

const char* BareUri(const char* text, ScratchArena& arena) {
    AddressParts parts;
    if (!ParseAddressParams(text, arena, parts)) return nullptr;
    const char* built = BuildNameAddr(parts.host, parts.port == 5060 ? 0 : parts.port, parts.user,
                                      nullptr, parts.params, arena);
    if (!built) return nullptr;
    while (*built == '<') ++built;
    size_t n = std::strlen(built);
    while (n > 0 && built[n - 1] == '>') --n;
    return arena.DupN(built, n);
}

const char* AddTag(const char* address, const char* tag, ScratchArena& arena, bool& added) {
    added = false;
    if (!address) return nullptr;
    if (std::strstr(address, ";tag=")) return address;
    added = true;
    return arena.Printf("%s;tag=%s", address, tag ? tag : "");
}

const char* AddNewTag(const char* address, const char*& tag, ScratchArena& arena, bool& added) {
    char fresh[kTagSize];
    MakeTag(fresh, sizeof fresh);
    tag = arena.Dup(fresh);
    return AddTag(address, tag, arena, added);
}

void PercentUnescape(char* text) {
    if (!text) return;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    char* out = text;
    for (const char* in = text; *in;) {
        if (in[0] == '%' && hex(in[1]) >= 0 && hex(in[2]) >= 0) {
            const char decoded = static_cast<char>(hex(in[1]) * 16 + hex(in[2]));
            in += 3;
            if (decoded == '\0') continue;  // a %00 would cut the text: dropped
            *out++ = decoded;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
}

}  // namespace kiv
