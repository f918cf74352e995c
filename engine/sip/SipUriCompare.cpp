#include "SipUriCompare.h"

#include <osipparser2/osip_parser.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kiv {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text with every %HH written as its character.
std::string Unescaped(const char* text) {
    std::string out;
    if (!text) return out;
    for (const char* p = text; *p; ++p) {
        if (*p == '%' && HexValue(p[1]) >= 0 && HexValue(p[2]) >= 0) {
            out += static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2]));
            p += 2;
        } else {
            out += *p;
        }
    }
    return out;
}

bool SameExact(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return Unescaped(a) == Unescaped(b);
}

bool SameNoCase(const char* a, const char* b) {
    if (!a || !b) return a == b;
    const std::string x = Unescaped(a);
    const std::string y = Unescaped(b);
    return x.size() == y.size() && strncasecmp(x.c_str(), y.c_str(), x.size()) == 0;
}

osip_uri_t* Parse(const char* text, ScratchArena& arena) {
    if (!text || !*text) return nullptr;
    ArenaActivation active(arena);
    osip_uri_t* uri = nullptr;
    if (osip_uri_init(&uri) != 0 || !uri) return nullptr;
    if (osip_uri_parse(uri, text) != 0 || arena.Exhausted()) return nullptr;
    if (!uri->scheme || !uri->host) return nullptr;
    if (strcasecmp(uri->scheme, "sip") != 0 && strcasecmp(uri->scheme, "sips") != 0) return nullptr;
    return uri;
}

// The port, the scheme's default when none is written; -1 when unreadable.
long PortOf(const osip_uri_t& uri) {
    if (!uri.port || !*uri.port) return strcasecmp(uri.scheme, "sips") == 0 ? 5061 : 5060;
    char* end = nullptr;
    const long port = std::strtol(uri.port, &end, 10);
    return end && *end == '\0' && port >= 0 && port <= 65535 ? port : -1;
}

osip_uri_param_t* Find(const osip_list_t& list, const char* name) {
    for (const __node_t* node = list.node; node; node = node->next) {
        auto* param = static_cast<osip_uri_param_t*>(node->element);
        if (param && param->gname && strcasecmp(param->gname, name) == 0) return param;
    }
    return nullptr;
}

bool MustAgree(const char* name) {
    for (const char* n : {"user", "ttl", "method", "maddr", "transport"}) {
        if (strcasecmp(name, n) == 0) return true;
    }
    return false;
}

// Every parameter of one list against the other; each pair named in both
// agrees, and one that must agree is in both.
bool ParamsAgree(const osip_list_t& one, const osip_list_t& other) {
    for (const __node_t* node = one.node; node; node = node->next) {
        auto* param = static_cast<osip_uri_param_t*>(node->element);
        if (!param || !param->gname) return false;
        const osip_uri_param_t* match = Find(other, param->gname);
        if (!match) {
            if (MustAgree(param->gname)) return false;
            continue;
        }
        if (!SameNoCase(param->gvalue ? param->gvalue : "", match->gvalue ? match->gvalue : "")) {
            return false;
        }
    }
    return true;
}

// Every header of one list is in the other with the same value.
bool HeadersIn(const osip_list_t& one, const osip_list_t& other) {
    for (const __node_t* node = one.node; node; node = node->next) {
        auto* header = static_cast<osip_uri_header_t*>(node->element);
        if (!header || !header->gname) return false;
        const osip_uri_header_t* match = Find(other, header->gname);
        if (!match ||
            !SameExact(header->gvalue ? header->gvalue : "", match->gvalue ? match->gvalue : "")) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool SipUrisEquivalent(const char* a, const char* b, ScratchArena& arena) {
    const osip_uri_t* x = Parse(a, arena);
    const osip_uri_t* y = Parse(b, arena);
    if (!x || !y) return false;
    if (strcasecmp(x->scheme, y->scheme) != 0) return false;
    if (!SameExact(x->username, y->username) || !SameExact(x->password, y->password)) return false;
    if (!SameNoCase(x->host, y->host)) return false;
    const long port = PortOf(*x);
    if (port < 0 || port != PortOf(*y)) return false;
    if (!ParamsAgree(x->url_params, y->url_params) || !ParamsAgree(y->url_params, x->url_params)) {
        return false;
    }
    return HeadersIn(x->url_headers, y->url_headers) && HeadersIn(y->url_headers, x->url_headers);
}

}  // namespace kiv
