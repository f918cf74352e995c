// Resolved host names of the SIP layer, kept for a while so that a message
// sent again and again to the same host name (retransmissions, keep-alives)
// does not ask the resolver each time on the engine thread. Dotted quads
// never reach the cache. Failed look-ups are kept for a shorter time. The
// cache is bounded; when full, the entry that expires first goes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace kiv {

class HostCache {
  public:
    static constexpr uint32_t kKeepMs = 60000;
    static constexpr uint32_t kKeepFailedMs = 10000;
    static constexpr size_t kMaxEntries = 256;

    // The resolver: a host name to an IPv4 address (network order), 0 when none.
    using Resolver = std::function<uint32_t(const char*)>;
    explicit HostCache(Resolver resolver);

    // The address of a dotted quad or host name, 0 when it does not resolve.
    // now_ms is the millisecond tick count.
    uint32_t Resolve(const char* host, uint32_t now_ms);
    void Clear() { entries_.clear(); }
    size_t Size() const { return entries_.size(); }

  private:
    struct Entry {
        uint32_t ip;
        uint32_t expires_ms;
    };
    static bool Expired(const Entry& e, uint32_t now_ms) {
        return static_cast<int32_t>(now_ms - e.expires_ms) >= 0;
    }

    Resolver resolver_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace kiv
