#include "NetworkRoutePool.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "SIPAddress.h"
#include "ScratchArena.h"
#include "SocketSIP.h"
#include "UserPool.h"
#include "engine/frame/KivSocketUDP.h"

void CNetworkRoutePool::Reset() {
    sip_.RemoveAll();
    rtp_.RemoveAll();
    sip_port_ = kDefaultSipPort;
}

bool CNetworkRoutePool::AddRoute(RouteMap& map, const std::string& assigned,
                                 const std::string& router) {
    if (assigned.empty() || assigned == "0.0.0.0" || router == "0.0.0.0") return false;
    map.Remove(assigned.c_str());
    auto detail =
        std::make_unique<CNetworkRouteDetail>(assigned, router.empty() ? assigned : router);
    // The key points at the detail's own text.
    const char* key = detail->assigned.c_str();
    map.Add(key, std::move(detail));
    return true;
}

bool CNetworkRoutePool::AddRouteSIP(const std::string& assigned, const std::string& router) {
    return AddRoute(sip_, assigned, router);
}

bool CNetworkRoutePool::AddRouteRTP(const std::string& assigned, const std::string& router) {
    return AddRoute(rtp_, assigned, router);
}

std::string CNetworkRoutePool::Advertised(RouteMap& map, const std::string& destination) {
    bool via_default = false;
    if (map.GetCount() == 1) {
        // One route: it is the address everywhere; the router address only for
        // peers beyond the default gateway.
        if (!kiv::IsViaDefaultRoute(*net_, destination, via_default)) via_default = false;
        const CNetworkRouteDetail* detail = map.First();
        return via_default ? detail->advertised : detail->assigned;
    }
    addresses_.clear();
    if (!kiv::LocalAddressesToward(*net_, destination, via_default, addresses_) ||
        addresses_.empty()) {
        return "";
    }
    std::string result;
    for (const std::string& address : addresses_) {
        if (const CNetworkRouteDetail* detail = map.Find(address.c_str()))
            result = via_default ? detail->advertised : address;
    }
    return result.empty() ? "127.0.0.1" : result;
}

std::string CNetworkRoutePool::AdvertisedSip(const std::string& destination) {
    return Advertised(sip_, destination);
}
std::string CNetworkRoutePool::AdvertisedRtp(const std::string& destination) {
    return Advertised(rtp_, destination);
}

std::string CNetworkRoutePool::SipAddressForIp(uint32_t ip) {
    return AdvertisedSip(CSocketSIP::IpToString(ip));
}
std::string CNetworkRoutePool::RtpAddressForIp(uint32_t ip) {
    return AdvertisedRtp(CSocketSIP::IpToString(ip));
}

bool CNetworkRoutePool::Fill(const std::string& host, kiv::SipLocalAddress& out) {
    out.host[0] = '\0';
    out.port = sip_port_;
    if (host.empty() || host.size() >= sizeof out.host) {
        last_error = kNoLocalAddress;
        return false;
    }
    std::memcpy(out.host, host.c_str(), host.size() + 1);
    return true;
}

bool CNetworkRoutePool::Fill(const std::string& host, std::string& out) {
    out = host;
    if (host.empty()) {
        last_error = kNoLocalAddress;
        return false;
    }
    return true;
}

bool CNetworkRoutePool::UserIp(const char* user, uint32_t& ip) {
    const CUserObject* account = context_ ? context_->FindUser(user) : nullptr;
    if (!account) {
        last_error = kNoSuchUser;
        return false;
    }
    if (!account->IsRegistered()) {
        last_error = kNotRegistered;
        return false;
    }
    ip = account->source_ip;
    return true;
}

bool CNetworkRoutePool::UriIp(const char* address, uint32_t& ip) {
    kiv::ArenaBuffer<65536> arena;
    const char* host = nullptr;
    int32_t port = 0;
    if (!context_ || !address || !kiv::ParseAddressHost(address, arena, host, port) || !host) {
        last_error = kBadAddress;
        return false;
    }
    // Through the layer's cache of resolved names. A name not known now (its
    // lookup still runs, or it does not resolve) gives no route at all:
    // nothing is ever chosen toward 0.0.0.0.
    ip = context_->ResolveHost(host);
    if (ip != 0) return true;
    last_error = kBadAddress;
    return false;
}

bool CNetworkRoutePool::LineIp(int32_t line_id, uint32_t& ip) {
    std::string proxy;
    if (!context_ || !context_->LineProxy(line_id, proxy)) {
        last_error = kNoSuchLine;
        return false;
    }
    return UriIp(proxy.c_str(), ip);
}

bool CNetworkRoutePool::SipAddressForIp(uint32_t ip, kiv::SipLocalAddress& out) {
    return Fill(SipAddressForIp(ip), out);
}

bool CNetworkRoutePool::SipAddressForUser(const char* user, kiv::SipLocalAddress& out) {
    uint32_t ip = 0;
    return UserIp(user, ip) && SipAddressForIp(ip, out);
}

bool CNetworkRoutePool::SipAddressForLine(int32_t line_id, kiv::SipLocalAddress& out) {
    uint32_t ip = 0;
    return LineIp(line_id, ip) && SipAddressForIp(ip, out);
}

bool CNetworkRoutePool::SipAddressForUri(const char* address, kiv::SipLocalAddress& out) {
    uint32_t ip = 0;
    return UriIp(address, ip) && SipAddressForIp(ip, out);
}

bool CNetworkRoutePool::RtpAddressForIp(uint32_t ip, std::string& out) {
    return Fill(RtpAddressForIp(ip), out);
}

bool CNetworkRoutePool::RtpAddressForUser(const char* user, std::string& out) {
    uint32_t ip = 0;
    return UserIp(user, ip) && RtpAddressForIp(ip, out);
}

bool CNetworkRoutePool::RtpAddressForLine(int32_t line_id, std::string& out) {
    uint32_t ip = 0;
    return LineIp(line_id, ip) && RtpAddressForIp(ip, out);
}

bool CNetworkRoutePool::RtpAddressForUri(const char* address, std::string& out) {
    uint32_t ip = 0;
    return UriIp(address, ip) && RtpAddressForIp(ip, out);
}
