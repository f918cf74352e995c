// Per-source admission of received datagrams.
//
// One sender must not be able to take the engine thread from everyone else.
// Every datagram is counted against its source address in windows of 2 s;
// a source that sends more than its allowance in one window is refused for
// a while: its datagrams are dropped before anything reads them, counted,
// and the start of each refusal is reported once (not once per datagram).
// Ordinary sources (phones) get an allowance far above what a phone sends,
// bursts of busy-lamp subscriptions and their NOTIFY answers included;
// trunks (a line's provider, a direct proxy) get ten times as much. The
// trunk test is asked only of a source that has passed the ordinary
// allowance, once per window, so the common path is one keyed-hash lookup.
//
// Loopback sources are not limited: nothing on the network can send from
// them, and the host's own tools and local proxies talk to the engine that
// way. The table of sources is bounded; idle sources leave it at the next
// sweep, and while it is full of active sources a new one is admitted
// without being counted (a flood from that many addresses is not one
// sender's). Engine thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "engine/frame/KeyedHash.h"

namespace kiv {

class SourceRateLimit {
  public:
    static constexpr uint32_t kWindowMs = 2000;
    // Datagrams in one window: an ordinary source, a trunk.
    static constexpr int32_t kAllowance = 200;
    static constexpr int32_t kTrunkAllowance = 2000;
    // How long a source that went past its allowance is refused.
    static constexpr uint32_t kRefusalMs = 30000;
    static constexpr size_t kMaxSources = 8192;

    enum class Verdict {
        kAdmit,
        kRefuse,
        // Refused, and the refusal starts with this datagram: report it.
        kRefuseFirst,
    };

    // Whether a source address and port is a trunk (network-order address).
    using TrunkTest = std::function<bool(uint32_t ip, uint16_t port)>;
    void SetTrunkTest(TrunkTest test) { trunk_test_ = std::move(test); }
    // Counts loopback sources too (tests and benchmarks on 127.0.0.1).
    void SetLimitLoopback(bool limit) { limit_loopback_ = limit; }

    Verdict Admit(uint32_t ip, uint16_t port, uint32_t now_ms);

    // Datagrams refused, in all and from one address.
    uint64_t RefusedCount() const { return refused_; }
    uint64_t RefusedFrom(uint32_t ip) const;
    bool IsRefused(uint32_t ip, uint32_t now_ms) const;
    size_t SourceCount() const { return sources_.size(); }
    // Sources admitted uncounted because the table was full.
    uint64_t UncountedCount() const { return uncounted_; }

  private:
    struct Source {
        uint32_t window_start = 0;
        int32_t count = 0;
        bool trunk_known = false;  // asked in this window
        bool trunk = false;
        bool refused = false;
        uint32_t refused_until = 0;
        uint64_t refused_count = 0;
    };
    static bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
    void Sweep(uint32_t now_ms);

    TrunkTest trunk_test_;
    bool limit_loopback_ = false;
    std::unordered_map<uint32_t, Source, KeyedIntHash> sources_;
    uint32_t next_sweep_ms_ = 0;
    bool swept_ = false;
    uint64_t refused_ = 0;
    uint64_t uncounted_ = 0;
};

}  // namespace kiv
