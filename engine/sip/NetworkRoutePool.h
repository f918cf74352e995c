// The SIP and RTP route tables: for traffic that leaves through a local
// (assigned) address, the address to advertise in Via, Contact and SDP, which
// is a public router address for peers beyond the default gateway.
//
// Given the layer's service context, the pool also chooses the address
// toward a registered user, a line's proxy or an address text (through the
// context's directory and host cache); each of those forms fails with an
// error code kept in last_error, which the layer copies into its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RouteLookup.h"
#include "SIPServices.h"
#include "SipServiceContext.h"
#include "engine/frame/KivHash.h"
#include "engine/frame/OwningHash.h"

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
    // Error codes of the forms.
    static constexpr int32_t kNoSuchUser = 224;
    static constexpr int32_t kNoSuchLine = 226;
    static constexpr int32_t kNotRegistered = 233;
    static constexpr int32_t kBadAddress = 243;
    // No address can be advertised toward the destination (the system has no route to it).
    static constexpr int32_t kNoLocalAddress = 247;

    // Without a context the user, line and address forms fail.
    explicit CNetworkRoutePool(kiv::NetworkInfo& net = kiv::SystemNetworkInfo(),
                               kiv::SipServiceContext* context = nullptr)
        : net_(&net), context_(context) {}
    ~CNetworkRoutePool() { Reset(); }
    CNetworkRoutePool(const CNetworkRoutePool&) = delete;
    CNetworkRoutePool& operator=(const CNetworkRoutePool&) = delete;

    // Where routes and interface addresses are looked up (tests supply tables).
    void SetNetworkInfo(kiv::NetworkInfo& net) { net_ = &net; }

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

    // The SIP forms: the advertised host and the SIP port. False, with
    // last_error set, when the destination is unknown or nothing can be
    // advertised toward it.
    bool SipAddressForIp(uint32_t ip, kiv::SipLocalAddress& out);
    bool SipAddressForUser(const char* user, kiv::SipLocalAddress& out);
    bool SipAddressForLine(int32_t line_id, kiv::SipLocalAddress& out);
    bool SipAddressForUri(const char* address, kiv::SipLocalAddress& out);
    // The RTP forms: the advertised host alone.
    bool RtpAddressForIp(uint32_t ip, std::string& out);
    bool RtpAddressForUser(const char* user, std::string& out);
    bool RtpAddressForLine(int32_t line_id, std::string& out);
    bool RtpAddressForUri(const char* address, std::string& out);

    int32_t GetRouteCountSIP() const { return sip_.GetCount(); }
    int32_t GetRouteCountRTP() const { return rtp_.GetCount(); }

    int32_t last_error = 0;

  private:
    // Keyed by the assigned address text each detail holds.
    using RouteMap = kiv::OwningHash<const char*, const char*, CNetworkRouteDetail>;
    static bool AddRoute(RouteMap& map, const std::string& assigned, const std::string& router);
    std::string Advertised(RouteMap& map, const std::string& destination);
    // The destination address of a user's binding, a line's proxy or an
    // address text; false with last_error set.
    bool UserIp(const char* user, uint32_t& ip);
    bool LineIp(int32_t line_id, uint32_t& ip);
    bool UriIp(const char* address, uint32_t& ip);
    bool Fill(const std::string& host, kiv::SipLocalAddress& out);
    bool Fill(const std::string& host, std::string& out);

    kiv::NetworkInfo* net_;
    kiv::SipServiceContext* context_;
    int32_t sip_port_ = kDefaultSipPort;
    RouteMap sip_{16};
    RouteMap rtp_{16};
    std::vector<std::string> addresses_;  // reused, so a choice makes no allocation
};
