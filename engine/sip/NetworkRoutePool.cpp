#include "NetworkRoutePool.h"

#include <vector>

#include "engine/api/KivSocketUDP.h"

void CNetworkRoutePool::Reset() {
    Clear(sip_);
    Clear(rtp_);
    sip_port_ = kDefaultSipPort;
}

void CNetworkRoutePool::Clear(RouteMap& map) {
    auto pos = map.GetStartPosition();
    while (pos) {
        const char* key;
        CNetworkRouteDetail* detail;
        map.GetNextAssoc(pos, key, detail);
        delete detail;
    }
    map.RemoveAll();
}

bool CNetworkRoutePool::AddRoute(RouteMap& map, const std::string& assigned, const std::string& router) {
    if (assigned.empty() || assigned == "0.0.0.0" || router == "0.0.0.0") return false;
    CNetworkRouteDetail* old = nullptr;
    if (map.RemoveKey(assigned.c_str(), old)) delete old;
    auto* detail = new CNetworkRouteDetail(assigned, router.empty() ? assigned : router);
    // The key points at the detail's own text.
    map.SetAt(detail->assigned.c_str(), detail);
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
        if (!kiv::IsViaDefaultRoute(net_, destination, via_default)) via_default = false;
        auto pos = map.GetStartPosition();
        const char* key;
        CNetworkRouteDetail* detail;
        map.GetNextAssoc(pos, key, detail);
        return via_default ? detail->advertised : detail->assigned;
    }
    std::vector<std::string> addresses;
    if (!kiv::LocalAddressesToward(net_, destination, via_default, addresses) || addresses.empty()) return "";
    std::string result;
    for (const std::string& address : addresses) {
        CNetworkRouteDetail* detail = nullptr;
        if (map.Lookup(address.c_str(), detail)) result = via_default ? detail->advertised : address;
    }
    return result.empty() ? "127.0.0.1" : result;
}

std::string CNetworkRoutePool::AdvertisedSip(const std::string& destination) { return Advertised(sip_, destination); }
std::string CNetworkRoutePool::AdvertisedRtp(const std::string& destination) { return Advertised(rtp_, destination); }

std::string CNetworkRoutePool::SipAddressForIp(uint32_t ip) { return AdvertisedSip(CKivSocketUDP::IpToString(ip)); }
std::string CNetworkRoutePool::RtpAddressForIp(uint32_t ip) { return AdvertisedRtp(CKivSocketUDP::IpToString(ip)); }
