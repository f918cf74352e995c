// The layer's table of local addresses to advertise (SIP and RTP alike):
// pairs of an assigned address and a router address, and the SIP port.
// Until route selection by the system's routing table takes over, the
// address towards a destination is the first assigned address when there is
// one, else the address the kernel would send from to reach it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SIPServices.h"

namespace kiv {

class SipRouteTable {
  public:
    void Reset() {
        routes_.clear();
        port_ = 5060;
    }
    void SetPort(int32_t port) { port_ = port; }
    int32_t Port() const { return port_; }
    // A pair with 0.0.0.0 on either side is ignored (false).
    bool AddRoute(const char* assigned_ip, const char* router_ip);
    size_t Count() const { return routes_.size(); }
    const std::vector<std::pair<std::string, std::string>>& Routes() const { return routes_; }
    // False when no address can be chosen.
    bool Choose(uint32_t destination_ip, SipLocalAddress& out) const;

  private:
    std::vector<std::pair<std::string, std::string>> routes_;
    int32_t port_ = 5060;
};

}  // namespace kiv
