#include "SourceRateLimit.h"

#include <arpa/inet.h>

namespace kiv {

SourceRateLimit::Verdict SourceRateLimit::Admit(uint32_t ip, uint16_t port, uint32_t now_ms) {
    if (!limit_loopback_ && (ntohl(ip) >> 24) == 127) return Verdict::kAdmit;
    if (!swept_ || !Before(now_ms, next_sweep_ms_)) Sweep(now_ms);

    auto it = sources_.find(ip);
    if (it == sources_.end()) {
        if (sources_.size() >= kMaxSources) {
            ++uncounted_;
            return Verdict::kAdmit;
        }
        it = sources_.emplace(ip, Source{}).first;
        it->second.window_start = now_ms;
    }
    Source& s = it->second;
    if (s.refused) {
        if (Before(now_ms, s.refused_until)) {
            ++s.refused_count;
            ++refused_;
            return Verdict::kRefuse;
        }
        // The refusal is over: the source starts afresh.
        s.refused = false;
        s.count = 0;
        s.window_start = now_ms;
        s.trunk_known = false;
    }
    if (now_ms - s.window_start >= kWindowMs) {
        s.window_start = now_ms;
        s.count = 0;
        s.trunk_known = false;
    }
    if (++s.count <= kAllowance) return Verdict::kAdmit;
    if (!s.trunk_known) {
        s.trunk = trunk_test_ && trunk_test_(ip, port);
        s.trunk_known = true;
    }
    if (s.trunk && s.count <= kTrunkAllowance) return Verdict::kAdmit;
    s.refused = true;
    s.refused_until = now_ms + kRefusalMs;
    ++s.refused_count;
    ++refused_;
    return Verdict::kRefuseFirst;
}

void SourceRateLimit::Sweep(uint32_t now_ms) {
    swept_ = true;
    next_sweep_ms_ = now_ms + kWindowMs;
    for (auto it = sources_.begin(); it != sources_.end();) {
        const Source& s = it->second;
        const bool idle =
            s.refused ? !Before(now_ms, s.refused_until) : now_ms - s.window_start >= kWindowMs;
        it = idle ? sources_.erase(it) : std::next(it);
    }
}

uint64_t SourceRateLimit::RefusedFrom(uint32_t ip) const {
    const auto it = sources_.find(ip);
    return it == sources_.end() ? 0 : it->second.refused_count;
}

bool SourceRateLimit::IsRefused(uint32_t ip, uint32_t now_ms) const {
    const auto it = sources_.find(ip);
    return it != sources_.end() && it->second.refused && Before(now_ms, it->second.refused_until);
}

}  // namespace kiv
