#include "SIPRouteTable.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace kiv {

bool SipRouteTable::AddRoute(const char* assigned_ip, const char* router_ip) {
    const std::string assigned = assigned_ip ? assigned_ip : "";
    const std::string router = router_ip ? router_ip : "";
    if (assigned.empty() || assigned == "0.0.0.0" || router == "0.0.0.0") return false;
    routes_.emplace_back(assigned, router);
    return true;
}

bool SipRouteTable::Choose(uint32_t destination_ip, SipLocalAddress& out) const {
    out.port = port_;
    if (!routes_.empty()) {
        std::snprintf(out.host, sizeof out.host, "%s", routes_.front().first.c_str());
        return true;
    }
    if (destination_ip == 0) return false;
    // The source address the kernel picks for this destination.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination_ip;
    to.sin_port = htons(5060);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
                    local.sin_addr.s_addr != 0;
    close(fd);
    if (!ok) return false;
    return inet_ntop(AF_INET, &local.sin_addr, out.host, sizeof out.host) != nullptr;
}

}  // namespace kiv
