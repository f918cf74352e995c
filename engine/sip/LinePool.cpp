#include "LinePool.h"

#include <memory>

#include "SIPAddress.h"
#include "SIPText.h"
#include "ScratchArena.h"

namespace {

std::string Text(const char* s) {
    return s ? s : "";
}

}  // namespace

bool CLinePool::AddLine(const kiv::SipLineConfig& config) {
    if (lines_.Contains(config.line_id)) return false;
    auto line = std::make_unique<CLineObject>();
    line->line_id = config.line_id;
    line->realm = Text(config.realm);
    line->auth_user = Text(config.auth_user);
    line->user_name = kiv::NonEmpty(config.user_name) ? config.user_name : line->auth_user;
    line->auth_password = Text(config.auth_password);
    line->proxy = Text(config.proxy);
    line->outbound_proxy = Text(config.outbound_proxy);
    const char* display =
        kiv::NonEmpty(config.display_name) ? config.display_name : line->user_name.c_str();
    kiv::ArenaBuffer<16384> arena;
    // The builder escapes the user part and quotes the display name; an
    // address of record that cannot be built stays empty, and the line's
    // REGISTER then cannot be built either.
    if (const char* aor = kiv::BuildNameAddrPlain(line->realm.c_str(), 0, line->user_name.c_str(),
                                                  display, arena)) {
        line->address_of_record = aor;
    }
    // The proxies' names are looked up now (off the engine thread), so that
    // the provider's first requests find them known: until then a request
    // from the provider is not taken for the line's.
    for (const std::string* proxy : {&line->proxy, &line->outbound_proxy}) {
        const char* host = nullptr;
        int32_t port = 0;
        if (!proxy->empty() && kiv::ParseAddressHost(proxy->c_str(), arena, host, port) && host)
            context_.ResolveHost(host);
    }
    return lines_.Add(config.line_id, std::move(line)) != nullptr;
}

bool CLinePool::ProxyIsAt(const std::string& proxy, uint32_t ip, uint16_t port) {
    if (proxy.empty()) return false;
    kiv::ArenaBuffer<16384> arena;
    const char* host = nullptr;
    int32_t proxy_port = 0;
    if (!kiv::ParseAddressHost(proxy.c_str(), arena, host, proxy_port) || !host) return false;
    if (proxy_port != port) return false;
    const uint32_t resolved = context_.ResolveHost(host);
    return resolved != 0 && resolved == ip;
}

bool CLinePool::IsProvider(const CLineObject& line, uint32_t ip, uint16_t port) {
    if (line.provider_ip != 0 && line.provider_ip == ip && line.provider_port == port) return true;
    return ProxyIsAt(line.proxy, ip, port) || ProxyIsAt(line.outbound_proxy, ip, port);
}

CLineObject* CLinePool::FindLine(const char* user, uint32_t ip, uint16_t port) {
    CLineObject* named = nullptr;
    CLineObject* lowest = nullptr;
    lines_.ForEach([&](int32_t, CLineObject& line) {
        if (!IsProvider(line, ip, port)) return;
        if (!lowest || line.line_id < lowest->line_id) lowest = &line;
        if (kiv::NonEmpty(user) && kiv::EqualNoCase(line.user_name.c_str(), user) &&
            (!named || line.line_id < named->line_id)) {
            named = &line;
        }
    });
    return named ? named : lowest;
}
