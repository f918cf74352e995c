// The per-source limit: a source over its allowance in a 2-s window is
// refused for a while and counted, trunks get the higher allowance, other
// sources go on as before; on the wire, the flooding source hears nothing
// more, the host hears of it once, and other sources are answered.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/sip/Registrar.h"
#include "engine/sip/SourceRateLimit.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::SourceRateLimit;
using kiv::test::SipLayerHarness;
using kiv::test::StatusOf;
using kiv::test::UdpPeer;
using kiv::test::WaitUntil;
using Verdict = SourceRateLimit::Verdict;

const uint32_t kPhone = inet_addr("192.0.2.10");
const uint32_t kOther = inet_addr("192.0.2.11");
const uint32_t kTrunk = inet_addr("198.51.100.5");

// Sends n datagrams from ip at one time; the verdicts counted.
struct Tally {
    int admitted = 0, refused = 0, first = 0;
};
Tally Send(SourceRateLimit& limit, uint32_t ip, int n, uint32_t now) {
    Tally t;
    for (int i = 0; i < n; ++i) {
        switch (limit.Admit(ip, 5060, now)) {
            case Verdict::kAdmit:
                ++t.admitted;
                break;
            case Verdict::kRefuse:
                ++t.refused;
                break;
            case Verdict::kRefuseFirst:
                ++t.first;
                break;
        }
    }
    return t;
}

TEST(SourceRateLimitTest, ASourceOverItsAllowanceIsRefusedForAWhileAndCounted) {
    SourceRateLimit limit;
    const Tally flood = Send(limit, kPhone, SourceRateLimit::kAllowance + 50, 1000);
    EXPECT_EQ(flood.admitted, SourceRateLimit::kAllowance);
    EXPECT_EQ(flood.first, 1);  // the refusal starts once
    EXPECT_EQ(flood.refused, 49);
    EXPECT_EQ(limit.RefusedFrom(kPhone), 50u);
    EXPECT_EQ(limit.RefusedCount(), 50u);
    // Refused for the whole time, however quietly it sends.
    const uint32_t end = 1000 + SourceRateLimit::kRefusalMs;
    EXPECT_EQ(limit.Admit(kPhone, 5060, end - 1), Verdict::kRefuse);
    EXPECT_TRUE(limit.IsRefused(kPhone, end - 1));
    // Meanwhile another source is not touched.
    EXPECT_EQ(Send(limit, kOther, SourceRateLimit::kAllowance, end - 1).admitted,
              SourceRateLimit::kAllowance);
    // Afterwards it starts afresh.
    EXPECT_EQ(limit.Admit(kPhone, 5060, end), Verdict::kAdmit);
    EXPECT_FALSE(limit.IsRefused(kPhone, end));
}

TEST(SourceRateLimitTest, TheAllowanceIsPerWindow) {
    SourceRateLimit limit;
    // A phone at the allowance in every window is never refused.
    for (uint32_t t = 0; t < 10 * SourceRateLimit::kWindowMs; t += SourceRateLimit::kWindowMs) {
        SCOPED_TRACE(t);
        EXPECT_EQ(Send(limit, kPhone, SourceRateLimit::kAllowance, 5 + t).admitted,
                  SourceRateLimit::kAllowance);
    }
    EXPECT_EQ(limit.RefusedCount(), 0u);
}

TEST(SourceRateLimitTest, TrunksHaveTheHigherAllowanceAndAreAskedOncePerWindow) {
    SourceRateLimit limit;
    int asked = 0;
    limit.SetTrunkTest([&](uint32_t ip, uint16_t) {
        ++asked;
        return ip == kTrunk;
    });
    EXPECT_EQ(Send(limit, kTrunk, SourceRateLimit::kTrunkAllowance, 100).admitted,
              SourceRateLimit::kTrunkAllowance);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(limit.Admit(kTrunk, 5060, 100), Verdict::kRefuseFirst);
    // A phone is asked about once and held to the ordinary allowance.
    EXPECT_EQ(Send(limit, kPhone, SourceRateLimit::kAllowance + 1, 100).first, 1);
    EXPECT_EQ(asked, 2);
}

TEST(SourceRateLimitTest, LoopbackIsLimitedOnlyWhenAskedTo) {
    const uint32_t loopback = inet_addr("127.0.0.1");
    SourceRateLimit limit;
    EXPECT_EQ(Send(limit, loopback, 10 * SourceRateLimit::kAllowance, 1).admitted,
              10 * SourceRateLimit::kAllowance);
    limit.SetLimitLoopback(true);
    EXPECT_EQ(Send(limit, loopback, SourceRateLimit::kAllowance + 1, 1).first, 1);
}

TEST(SourceRateLimitTest, TheTableOfSourcesIsBounded) {
    SourceRateLimit limit;
    for (uint32_t i = 0; i < SourceRateLimit::kMaxSources + 100; ++i) {
        limit.Admit(htonl(0x0a000000u + i), 5060, 50);
    }
    EXPECT_EQ(limit.SourceCount(), SourceRateLimit::kMaxSources);
    EXPECT_EQ(limit.UncountedCount(), 100u);
    // Idle sources leave at the next sweep, a window later.
    limit.Admit(kPhone, 5060, 50 + SourceRateLimit::kWindowMs);
    EXPECT_EQ(limit.SourceCount(), 1u);
}

// ---- on the wire ----

std::string Options(const std::string& via, int n) {
    return "OPTIONS sip:service@127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP " +
           via + ";branch=z9hG4bK-flood-" + std::to_string(n) +
           "\r\n"
           "From: <sip:flood@127.0.0.1>;tag=f1\r\n"
           "To: <sip:service@127.0.0.1>\r\n"
           "Call-ID: flood-" +
           std::to_string(n) +
           "@127.0.0.1\r\n"
           "CSeq: 1 OPTIONS\r\n"
           "Max-Forwards: 70\r\n"
           "Content-Length: 0\r\n\r\n";
}

std::string ViaOf(const char* ip, const UdpPeer& peer) {
    return std::string(ip) + ":" + std::to_string(peer.Port());
}

class SourceRateLimitWireTest : public ::testing::Test {
  protected:
    static SipLayerHarness::Options Limited() {
        SipLayerHarness::Options options;
        options.prepare = [](CSIPLayerObject& layer) { layer.RateLimit().SetLimitLoopback(true); };
        return options;
    }
    void SetUp() override { ASSERT_TRUE(harness.Start()); }

    // Sends n requests from the peer in rounds of 50, or fewer when the
    // layer reports a refusal first; the answers heard. Each round's answers
    // are taken before the next, so that none is lost in a full buffer.
    int Flood(UdpPeer& peer, const char* ip, int n, bool until_reported) {
        int sent = 0, answers = 0;
        while (sent < n && !(until_reported && harness.Sink().Count("OnKivErrorLog") > 0)) {
            const int round = std::min(50, n - sent);
            const uint64_t refused_before = Refused();
            for (int i = 0; i < round; ++i) {
                peer.SendTo(harness.Port(), Options(ViaOf(ip, peer), sent++));
            }
            // Every answer of the round, or its refusal.
            int heard = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (heard + static_cast<int>(Refused() - refused_before) < round &&
                   std::chrono::steady_clock::now() < deadline) {
                if (peer.Receive(std::chrono::milliseconds(20))) ++heard;
            }
            answers += heard;
        }
        return answers;
    }
    uint64_t Refused() {
        return harness.Run([&] { return harness.Layer().RateLimit().RefusedCount(); });
    }

    SipLayerHarness harness{Limited()};
};

TEST_F(SourceRateLimitWireTest, AFloodingSourceIsRefusedAndReportedOnceWhileOthersAreAnswered) {
    UdpPeer flooder("127.0.0.1");
    const int answered = Flood(flooder, "127.0.0.1", 20 * SourceRateLimit::kAllowance, true);
    ASSERT_TRUE(harness.Sink().WaitFor("OnKivErrorLog"));
    // Its allowance was answered (more only if its rounds spread over windows).
    EXPECT_GE(answered, SourceRateLimit::kAllowance);

    // More from the flooder: no answer, no second report, all counted.
    const uint64_t before = harness.Run([&] { return harness.Layer().RateLimit().RefusedCount(); });
    for (int i = 0; i < 100; ++i)
        flooder.SendTo(harness.Port(), Options(ViaOf("127.0.0.1", flooder), 100000 + i));
    EXPECT_TRUE(WaitUntil([&] {
        return harness.Run([&] { return harness.Layer().RateLimit().RefusedCount(); }) >=
               before + 100;
    }));
    EXPECT_FALSE(flooder.Receive(std::chrono::milliseconds(300)).has_value());
    const auto reports = harness.Sink().EventsNamed("OnKivErrorLog");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].args[0], CSIPLayerObject::kRefusedSourceName);
    EXPECT_EQ(reports[0].args[1], std::to_string(CSIPLayerObject::kRefusedSourceCode));
    EXPECT_NE(reports[0].args[2].find("127.0.0.1"), std::string::npos) << reports[0].args[2];

    // Another source is answered, and a third one's REGISTER too.
    UdpPeer other("127.0.0.2");
    ASSERT_NE(other.Port(), 0);
    other.SendTo(harness.Port(), Options(ViaOf("127.0.0.2", other), 1));
    EXPECT_EQ(StatusOf(other.Receive(std::chrono::seconds(5)).value_or("")), 200);
    UdpPeer phone("127.0.0.3");
    harness.Run([&] {
        static_cast<kiv::Registrar&>(*harness.Layer().Services().registrar).AddUser("bob", "pw");
    });
    phone.SendTo(harness.Port(),
                 "REGISTER sip:127.0.0.1 SIP/2.0\r\n"
                 "Via: SIP/2.0/UDP " +
                     ViaOf("127.0.0.3", phone) +
                     ";branch=z9hG4bK-reg-1\r\n"
                     "From: <sip:bob@127.0.0.1>;tag=r1\r\n"
                     "To: <sip:bob@127.0.0.1>\r\n"
                     "Call-ID: reg-bob@127.0.0.3\r\n"
                     "CSeq: 1 REGISTER\r\n"
                     "Contact: <sip:bob@" +
                     ViaOf("127.0.0.3", phone) +
                     ">\r\n"
                     "Max-Forwards: 70\r\nExpires: 60\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(StatusOf(phone.Receive(std::chrono::seconds(5)).value_or("")), 401);
}

TEST_F(SourceRateLimitWireTest, ADirectProxyFloodsUpToTheTrunkAllowance) {
    UdpPeer trunk("127.0.0.4");
    ASSERT_NE(trunk.Port(), 0);
    harness.Sink().AddDirectProxy("127.0.0.4", trunk.Port());
    const int n = 2 * SourceRateLimit::kAllowance;
    EXPECT_EQ(Flood(trunk, "127.0.0.4", n, false), n);
    EXPECT_EQ(Refused(), 0u);
    EXPECT_EQ(harness.Sink().Count("OnKivErrorLog"), 0u);
}

}  // namespace
