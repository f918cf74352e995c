#include "SIPVia.h"

#include <osipparser2/osip_parser.h>

#include <cstdio>
#include <cstring>

#include "OsipList.h"
#include "SIPText.h"

namespace kiv {
const char* BuildVia(const char* host, int32_t port, const char* branch, const char* received,
                     int32_t rport, ScratchArena& arena) {
    if (!NonEmpty(host)) return nullptr;
    const bool v6 = std::strchr(host, ':') != nullptr;
    char rport_value[16] = "";
    if (rport != -1) std::snprintf(rport_value, sizeof rport_value, "=%d", rport);
    // One formatting for the whole value; absent parts are written as "".
    return arena.Printf(v6 ? "SIP/2.0/UDP [%s]:%d;branch%s%s;rport%s%s%s"
                           : "SIP/2.0/UDP %s:%d;branch%s%s;rport%s%s%s",
                        host, port, branch ? "=" : "", branch ? branch : "", rport_value,
                        received ? ";received=" : "", received ? received : "");
}

bool ParseVia(const char* text, ScratchArena& arena, ViaParts& out) {
    out = ViaParts{};
    if (!text || !*text || arena.Exhausted()) return false;
    ArenaActivation active(arena);
    osip_via_t* via = nullptr;
    if (osip_via_init(&via) != 0 || !via) return false;
    if (osip_via_parse(via, text) != 0 || arena.Exhausted()) return false;
    return ReadVia(via, out);
}

bool ReadVia(const osip_via* via, ViaParts& out) {
    out = ViaParts{};
    if (!via || !NonEmpty(via->host)) return false;
    ViaParts parts;
    if (!ReadPortText(via->port, parts.port)) return false;
    parts.host = via->host;
    EachItem<osip_generic_param_t>(via->via_params, [&](osip_generic_param_t& p) {
        if (!p.gname) return true;
        if (!parts.branch && EqualNoCase(p.gname, "branch")) {
            parts.branch = NonEmpty(p.gvalue);
        } else if (EqualNoCase(p.gname, "rport")) {
            parts.rport = true;
        }
        return true;
    });
    out = parts;
    return true;
}

bool ParseViaHost(const char* text, ScratchArena& arena, const char*& host, int32_t& port) {
    ViaParts parts;
    const bool ok = ParseVia(text, arena, parts);
    host = parts.host;
    port = ok ? parts.port : 0;
    return ok;
}

void ParseCSeq(const char* text, ScratchArena& arena, const char*& number, const char*& method) {
    number = nullptr;
    method = nullptr;
    if (!text) return;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t') ++p;
    if (p > start) number = arena.DupN(start, static_cast<size_t>(p - start));
    while (*p == ' ' || *p == '\t') ++p;
    const char* mstart = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
    if (p > mstart) method = arena.DupN(mstart, static_cast<size_t>(p - mstart));
}

ResponseTarget ResponseTargetFor(const ViaParts& top_via, uint32_t source_ip,
                                 uint16_t source_port) {
    ResponseTarget target;
    target.ip = source_ip;
    target.port = top_via.rport ? source_port : static_cast<uint16_t>(top_via.port);
    return target;
}

}  // namespace kiv
