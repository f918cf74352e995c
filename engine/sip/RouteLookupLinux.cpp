// Route and address lookup on Linux: one RTM_GETROUTE request per destination
// (with RTM_F_FIB_MATCH, so the answer carries the matching route's own prefix
// and a default route shows as 0.0.0.0/0) and getifaddrs for the addresses.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "RouteLookup.h"
#include "engine/frame/KivClock.h"
#include "engine/frame/KivSocketUDP.h"

namespace kiv {
namespace {

constexpr uint32_t kCacheMs = 2000;

// Sends one route request and reads its answer. False when the kernel has no
// route (or cannot be asked).
bool QueryRoute(uint32_t ip, int32_t& if_index, bool& via_default) {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    timeval timeout{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[RTA_SPACE(sizeof(uint32_t))];
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_INET;
    request.route.rtm_dst_len = 32;
    request.route.rtm_flags = RTM_F_FIB_MATCH;
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                                NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = RTA_DST;
    attribute->rta_len = RTA_LENGTH(sizeof(uint32_t));
    std::memcpy(RTA_DATA(attribute), &ip, sizeof ip);
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_LENGTH(sizeof(uint32_t));

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool found = false;
    if (sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) >= 0) {
        alignas(nlmsghdr) char answer[8192];
        const ssize_t n = recv(fd, answer, sizeof answer, 0);
        int remaining = n > 0 ? static_cast<int>(n) : 0;
        for (auto* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, remaining);
             h = NLMSG_NEXT(h, remaining)) {
            if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
                continue;
            auto* route = static_cast<rtmsg*>(NLMSG_DATA(h));
            int32_t oif = -1;
            int length = static_cast<int>(RTM_PAYLOAD(h));
            for (auto* a = RTM_RTA(route); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
                if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int32_t)) {
                    std::memcpy(&oif, RTA_DATA(a), sizeof oif);
                } else if (a->rta_type == RTA_MULTIPATH && oif < 0 &&
                           RTA_PAYLOAD(a) >= sizeof(rtnexthop)) {
                    oif = static_cast<const rtnexthop*>(RTA_DATA(a))->rtnh_ifindex;
                }
            }
            if (oif > 0 && (route->rtm_type == RTN_UNICAST || route->rtm_type == RTN_LOCAL)) {
                if_index = oif;
                via_default = route->rtm_dst_len == 0;
                found = true;
            }
            break;
        }
    }
    close(fd);
    return found;
}

bool ReadInterfaceAddresses(int32_t if_index, std::vector<std::string>& out) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
        // An address label such as "eth0:1" names its interface before the colon.
        std::string name = a->ifa_name;
        if (auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
        if (static_cast<int32_t>(if_nametoindex(name.c_str())) != if_index) continue;
        out.push_back(CKivSocketUDP::IpToString(
            reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr));
    }
    freeifaddrs(list);
    return true;
}

class LinuxNetworkInfo final : public NetworkInfo {
  public:
    bool BestRoute(uint32_t ip, int32_t& if_index, bool& via_default) override {
        const uint32_t now = TickCount();
        std::lock_guard lock(mu_);
        auto it = routes_.find(ip);
        if (it == routes_.end() || now - it->second.at >= kCacheMs) {
            RouteEntry entry;
            entry.at = now;
            entry.found = QueryRoute(ip, entry.if_index, entry.via_default);
            if (routes_.size() >= 4096) routes_.clear();  // stays small however many peers pass
            it = routes_.insert_or_assign(ip, entry).first;
        }
        if_index = it->second.if_index;
        via_default = it->second.via_default;
        return it->second.found;
    }

    bool InterfaceAddresses(int32_t if_index, std::vector<std::string>& out) override {
        const uint32_t now = TickCount();
        std::lock_guard lock(mu_);
        auto it = addresses_.find(if_index);
        if (it == addresses_.end() || now - it->second.at >= kCacheMs) {
            AddressEntry entry;
            entry.at = now;
            entry.ok = ReadInterfaceAddresses(if_index, entry.addresses);
            it = addresses_.insert_or_assign(if_index, std::move(entry)).first;
        }
        if (!it->second.ok) return false;
        out.insert(out.end(), it->second.addresses.begin(), it->second.addresses.end());
        return true;
    }

  private:
    struct RouteEntry {
        uint32_t at = 0;
        bool found = false;
        int32_t if_index = -1;
        bool via_default = false;
    };
    struct AddressEntry {
        uint32_t at = 0;
        bool ok = false;
        std::vector<std::string> addresses;
    };
    std::mutex mu_;
    std::map<uint32_t, RouteEntry> routes_;
    std::map<int32_t, AddressEntry> addresses_;
};

}  // namespace

std::unique_ptr<NetworkInfo> MakeSystemNetworkInfo() {
    return std::make_unique<LinuxNetworkInfo>();
}

NetworkInfo& SystemNetworkInfo() {
    static LinuxNetworkInfo* info = new LinuxNetworkInfo();
    return *info;
}

int32_t BestRouteInterface(NetworkInfo& net, uint32_t ip, bool& via_default) {
    int32_t index = -1;
    via_default = false;
    if (!net.BestRoute(ip, index, via_default)) return -1;
    return index;
}

bool IsViaDefaultRoute(NetworkInfo& net, const std::string& host, bool& via_default) {
    return BestRouteInterface(net, CKivSocketUDP::ResolveHost(host), via_default) != -1;
}

bool LocalAddressesToward(NetworkInfo& net, const std::string& host, bool& via_default,
                          std::vector<std::string>& addresses) {
    const int32_t index = BestRouteInterface(net, CKivSocketUDP::ResolveHost(host), via_default);
    if (index == -1) return false;
    return net.InterfaceAddresses(index, addresses);
}

}  // namespace kiv
