// The layer's one back-off on failed credentials. Every digest check of the
// layer (REGISTER, INVITE, a host-challenged MESSAGE or dialog SUBSCRIBE)
// asks it first whether credentials from the source, or for the account,
// are refused now, and tells it whether the proof it made passed or failed.
// So a guesser gets no further by changing method: the failures of every
// method add up in one count per source and per account, and a refusal holds
// for all of them (CredentialThrottle.h has the rules).
//
// The start of each refusal is reported once through the user events (the
// host hears of it as an error-log entry). The guard keeps its own clock in
// milliseconds, monotonic unless a test gives another. Engine thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "CredentialThrottle.h"

namespace kiv {

class SipUserEvents;

class CredentialGuard {
  public:
    using Clock = std::function<int64_t()>;

    explicit CredentialGuard(SipUserEvents& events);
    CredentialGuard(const CredentialGuard&) = delete;
    CredentialGuard& operator=(const CredentialGuard&) = delete;

    // Whether credentials from ip (network order) for the account are refused now.
    bool Refused(uint32_t ip, const char* account) const;
    // A proof that failed: counted, and a refusal it starts reported.
    void Failed(uint32_t ip, const char* account);
    // A proof that passed: the failures so far are forgiven.
    void Passed(uint32_t ip, const char* account);
    // Forgets what has been quiet long enough (the layer's 60-s timer).
    void Sweep();

    // The counts and rules (what tests look at and tune).
    CredentialThrottle& Throttle() { return throttle_; }
    // Proofs checked and found wrong since the start (a figure: how many
    // guesses got through to a check).
    uint64_t FailedProofs() const { return failed_proofs_; }
    // Another clock; null: the monotonic one.
    void SetClock(Clock now_ms);

  private:
    SipUserEvents& events_;
    CredentialThrottle throttle_;
    Clock now_ms_;
    uint64_t failed_proofs_ = 0;
};

}  // namespace kiv
