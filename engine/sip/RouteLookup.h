// What the operating system knows of routes and interface addresses, used to
// choose the local address the engine advertises toward a peer. Behind a small
// interface so that tests can supply their own tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class NetworkInfo {
  public:
    virtual ~NetworkInfo() = default;
    // The interface of the best route toward an address (network order), and
    // whether that route is the default route. False when there is no route.
    virtual bool BestRoute(uint32_t ip, int32_t& if_index, bool& via_default) = 0;
    // Every IPv4 address of an interface as dotted text, in table order. False
    // when the table cannot be read.
    virtual bool InterfaceAddresses(int32_t if_index, std::vector<std::string>& out) = 0;
};

// The machine's own tables: rtnetlink for routes, getifaddrs for addresses.
// Answers are kept for a couple of seconds, so that building many messages
// toward the same peers does not ask the kernel each time.
NetworkInfo& SystemNetworkInfo();
// A separate instance with a cache of its own (for a thread that has moved to
// another network namespace, say).
std::unique_ptr<NetworkInfo> MakeSystemNetworkInfo();

// The interface index of the best route toward ip, -1 when there is none.
int32_t BestRouteInterface(NetworkInfo& net, uint32_t ip, bool& via_default);
// Resolves the host (dotted quad, else a name lookup, else 0.0.0.0) and tells
// whether its best route is the default route. False when there is no route.
bool IsViaDefaultRoute(NetworkInfo& net, const std::string& host, bool& via_default);
// The addresses of the interface that the best route toward the host leaves by.
bool LocalAddressesToward(NetworkInfo& net, const std::string& host, bool& via_default,
                          std::vector<std::string>& addresses);

}  // namespace kiv
