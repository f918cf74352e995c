// The slowing of password guesses on its own: counts per source and per
// account, refusals that grow, failures a success clears, quiet entries
// forgotten, and tables that stay bounded under a spray.
#include <gtest/gtest.h>

#include <string>

#include "engine/sip/CredentialThrottle.h"

namespace {

using kiv::CredentialThrottle;

constexpr uint32_t kSource = 0x0100007fu;

TEST(CredentialThrottleTest, RefusalStartsAtTheLimitAndGrowsEachTime) {
    CredentialThrottle throttle;
    const auto& p = throttle.GetPolicy();
    int64_t now = 1000;
    struct Round {
        int64_t length_ms;
    };
    const Round rounds[] = {{30000}, {60000}, {120000}, {240000}, {480000}, {900000}, {900000}};
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.length_ms);
        for (int i = 1; i < p.source_failures; ++i) {
            EXPECT_FALSE(throttle.Failed(kSource, "alice", now).source);
            EXPECT_FALSE(throttle.Refused(kSource, "alice", now));
        }
        const CredentialThrottle::Started started = throttle.Failed(kSource, "alice", now);
        EXPECT_TRUE(started.source);
        EXPECT_EQ(started.source_ms, r.length_ms);
        EXPECT_TRUE(throttle.Refused(kSource, "someone else", now));
        // What fails while refused was never checked: it changes nothing.
        EXPECT_FALSE(throttle.Failed(kSource, "alice", now + 1).source);
        EXPECT_TRUE(throttle.Refused(kSource, "alice", now + r.length_ms - 1));
        now += r.length_ms;
        EXPECT_FALSE(throttle.Refused(kSource, "alice", now));
        // Passing clears the count, not the growth.
        throttle.Passed(kSource, "alice");
    }
}

TEST(CredentialThrottleTest, FailuresOutsideTheWindowOrBeforeASuccessDoNotAddUp) {
    CredentialThrottle throttle;
    const auto& p = throttle.GetPolicy();
    int64_t now = 0;
    for (int i = 0; i < 10 * p.source_failures; ++i) {
        // Two mistakes, then the right password.
        EXPECT_FALSE(throttle.Failed(kSource, "alice", now).source);
        EXPECT_FALSE(throttle.Failed(kSource, "alice", now).source);
        throttle.Passed(kSource, "alice");
        EXPECT_FALSE(throttle.Refused(kSource, "alice", now));
    }
    // Failures spread wider than the window never reach the limit.
    for (int i = 0; i < 3 * p.source_failures; ++i) {
        now += p.window_ms;
        EXPECT_FALSE(throttle.Failed(kSource + 1, "bob", now).source);
    }
}

TEST(CredentialThrottleTest, AnAccountIsRefusedForFailuresFromManySources) {
    CredentialThrottle throttle;
    const auto& p = throttle.GetPolicy();
    CredentialThrottle::Started started;
    for (int i = 0; i < p.account_failures; ++i) {
        started = throttle.Failed(kSource + static_cast<uint32_t>(i), "Alice", 0);
        EXPECT_FALSE(started.source);
    }
    EXPECT_TRUE(started.account);
    EXPECT_TRUE(throttle.Refused(0x09090909u, "ALICE", 1));
    EXPECT_FALSE(throttle.Refused(0x09090909u, "bob", 1));
}

TEST(CredentialThrottleTest, QuietEntriesAreForgottenAndTablesStayBounded) {
    CredentialThrottle::Policy policy;
    policy.max_sources = 8;
    policy.max_accounts = 8;
    CredentialThrottle throttle(policy);
    for (uint32_t i = 0; i < 1000; ++i) {
        throttle.Failed(i, std::string(1000, static_cast<char>('a' + i % 26)).c_str(), 0);
        throttle.Failed(i, ("user" + std::to_string(i)).c_str(), 0);
    }
    EXPECT_EQ(throttle.SourceCount(), 8u);
    EXPECT_EQ(throttle.AccountCount(), 8u);
    throttle.Sweep(policy.forget_ms - 1);
    EXPECT_EQ(throttle.SourceCount(), 8u);
    throttle.Sweep(policy.forget_ms);
    EXPECT_EQ(throttle.SourceCount(), 0u);
    EXPECT_EQ(throttle.AccountCount(), 0u);
}

}  // namespace
