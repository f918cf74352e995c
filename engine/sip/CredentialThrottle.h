// Slows password guessing: failed proofs of credentials are counted per
// source address and per account name. A few failures within a minute (5
// from one source, 10 for one account) refuse credentials from that source
// (or for that account) for a while: 30 s the first time, twice as long each
// time after, at most 15 min; a source or account with no failure for
// 15 min starts afresh. A proof that passes clears the count of failures, so
// a phone that mistyped once or twice is never held back; a refusal that
// runs stays. What arrives while refused is answered as a wrong password is,
// without a check.
//
// Both tables are bounded (entries and, for names, bytes per key); a full
// table keeps the entries it has and counts no newcomer, so its memory stays
// bounded under a spray from many sources or names. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/frame/KeyedHash.h"

namespace kiv {

class CredentialThrottle {
  public:
    struct Policy {
        int32_t source_failures = 5;
        int32_t account_failures = 10;
        int64_t window_ms = 60000;
        int64_t first_block_ms = 30000;
        int64_t max_block_ms = 900000;
        int64_t forget_ms = 900000;
        size_t max_sources = 65536;
        size_t max_accounts = 65536;
    };
    // The longest account name kept as a key; a longer one is cut.
    static constexpr size_t kMaxNameBytes = 256;

    // A refusal that a failure has just started, for the host's log.
    struct Started {
        bool source = false;   // the source is refused from now
        bool account = false;  // the account is refused from now
        int64_t source_ms = 0;
        int64_t account_ms = 0;
    };

    CredentialThrottle() = default;
    explicit CredentialThrottle(const Policy& policy) : policy_(policy) {}

    // Whether credentials from ip (network order) for the account are refused at now_ms.
    bool Refused(uint32_t ip, const char* account, int64_t now_ms) const;
    // A proof that failed.
    Started Failed(uint32_t ip, const char* account, int64_t now_ms);
    // A proof that passed.
    void Passed(uint32_t ip, const char* account);
    // Drops what has been quiet for the forget time and is not refused.
    void Sweep(int64_t now_ms);

    size_t SourceCount() const { return sources_.size(); }
    size_t AccountCount() const { return accounts_.size(); }
    const Policy& GetPolicy() const { return policy_; }

  private:
    struct Entry {
        int32_t failures = 0;
        int64_t window_start = 0;
        int64_t refused_until = 0;
        int32_t level = 0;  // refusals so far
        int64_t last_ms = 0;
    };

    static std::string Key(const char* account);
    // Counts a failure; the length of a refusal it starts, or 0.
    int64_t Count(Entry& entry, int32_t limit, int64_t now_ms) const;

    Policy policy_;
    std::unordered_map<uint32_t, Entry> sources_;
    // By lower-cased name, which a peer chooses: the keyed hash.
    std::unordered_map<std::string, Entry, KeyedStringHash> accounts_;
};

}  // namespace kiv
