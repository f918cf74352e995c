// The SIP and RTP route tables: for traffic that leaves through a local
// (assigned) address, the address to advertise in Via, Contact and SDP, which
// is a public router address for peers beyond the default gateway.
#pragma once

#include <cstdint>
#include <string>

#include "RouteLookup.h"
#include "engine/api/KivHash.h"

class CNetworkRouteDetail {
public:
    CNetworkRouteDetail(std::string assigned_ip, std::string advertised_ip)
        : assigned(std::move(assigned_ip)), advertised(std::move(advertised_ip)) {}
    std::string assigned;
    std::string advertised;  // the router address, or the assigned address itself
};

class CNetworkRoutePool {
public:
    static constexpr int32_t kDefaultSipPort = 5060;

    explicit CNetworkRoutePool(kiv::NetworkInfo& net = kiv::SystemNetworkInfo()) : net_(net) {}
    ~CNetworkRoutePool() { Reset(); }
    CNetworkRoutePool(const CNetworkRoutePool&) = delete;
    CNetworkRoutePool& operator=(const CNetworkRoutePool&) = delete;

    // Empties both tables; the SIP port goes back to 5060.
    void Reset();
    void SetSipPort(int32_t port) { sip_port_ = port; }
    int32_t GetSipPort() const { return sip_port_; }

    // Refused (nothing stored) when the assigned address is empty or 0.0.0.0,
    // or the router address is 0.0.0.0. A route for the same assigned address
    // is replaced; an empty router address advertises the assigned address.
    bool AddRouteSIP(const std::string& assigned, const std::string& router);
    bool AddRouteRTP(const std::string& assigned, const std::string& router);

    // The address to advertise toward a destination: "" when the system has no
    // route to it, "127.0.0.1" when no address of the outgoing interface is a
    // route of the table.
    std::string AdvertisedSip(const std::string& destination);
    std::string AdvertisedRtp(const std::string& destination);

    // The advertised SIP host toward an address (network order); the port is GetSipPort().
    std::string SipAddressForIp(uint32_t ip);
    std::string RtpAddressForIp(uint32_t ip);

    int32_t GetRouteCountSIP() const { return sip_.GetCount(); }
    int32_t GetRouteCountRTP() const { return rtp_.GetCount(); }

    int32_t last_error = 0;

private:
    using RouteMap = CKivStringMAP<CNetworkRouteDetail*>;
    static bool AddRoute(RouteMap& map, const std::string& assigned, const std::string& router);
    std::string Advertised(RouteMap& map, const std::string& destination);
    static void Clear(RouteMap& map);

    kiv::NetworkInfo& net_;
    int32_t sip_port_ = kDefaultSipPort;
    RouteMap sip_{16};
    RouteMap rtp_{16};
};
