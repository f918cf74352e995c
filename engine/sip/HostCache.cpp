#include "HostCache.h"

#include <arpa/inet.h>

#include "engine/frame/KivText.h"

namespace kiv {

HostCache::HostCache(Resolver resolver) : resolver_(std::move(resolver)) {}

uint32_t HostCache::Resolve(const char* host, uint32_t now_ms) {
    if (!host || !*host) return 0;
    in_addr addr{};
    if (inet_pton(AF_INET, host, &addr) == 1) return addr.s_addr;
    const std::string key = LowerCopy(host);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        if (!Expired(it->second, now_ms)) return it->second.ip;
        entries_.erase(it);
    }
    const uint32_t ip = resolver_ ? resolver_(host) : 0;
    if (entries_.size() >= kMaxEntries) {
        // Drop what has expired; if nothing has, the entry closest to expiry.
        auto soonest = entries_.end();
        for (auto e = entries_.begin(); e != entries_.end();) {
            if (Expired(e->second, now_ms)) {
                e = entries_.erase(e);
                continue;
            }
            if (soonest == entries_.end() ||
                static_cast<int32_t>(e->second.expires_ms - soonest->second.expires_ms) < 0) {
                soonest = e;
            }
            ++e;
        }
        if (entries_.size() >= kMaxEntries && soonest != entries_.end()) entries_.erase(soonest);
    }
    entries_[key] = Entry{ip, now_ms + (ip ? kKeepMs : kKeepFailedMs)};
    return ip;
}

}  // namespace kiv
