#include "CredentialGuard.h"

#include <utility>

#include "SipServiceContext.h"
#include "engine/frame/KivClock.h"

namespace kiv {

CredentialGuard::CredentialGuard(SipUserEvents& events) : events_(events), now_ms_(MonotonicMs) {}

void CredentialGuard::SetClock(Clock now_ms) {
    now_ms_ = now_ms ? std::move(now_ms) : Clock(MonotonicMs);
}

bool CredentialGuard::Refused(uint32_t ip, const char* account) const {
    return throttle_.Refused(ip, account, now_ms_());
}

void CredentialGuard::Failed(uint32_t ip, const char* account) {
    ++failed_proofs_;
    const CredentialThrottle::Started started = throttle_.Failed(ip, account, now_ms_());
    if (started.source) {
        events_.RaiseCredentialsRefused(ip, nullptr,
                                        static_cast<int32_t>(started.source_ms / 1000));
    }
    if (started.account) {
        events_.RaiseCredentialsRefused(0, account,
                                        static_cast<int32_t>(started.account_ms / 1000));
    }
}

void CredentialGuard::Passed(uint32_t ip, const char* account) {
    throttle_.Passed(ip, account);
}

void CredentialGuard::Sweep() {
    throttle_.Sweep(now_ms_());
}

}  // namespace kiv
