// What bounds the layer's call table (CallWire.h): caps on the calls of all
// sources, of one source and of one registered user, each answered 503 with
// Retry-After beyond it; and a refused call that leaves the table as soon as
// its final answer's transaction is over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sip/SIPLayerTick.h"
#include "tests/engine/sip/CallWire.h"

namespace {

using kiv::test::CallWire;
using kiv::test::HeaderOf;
using kiv::test::Request;
using kiv::test::StatusLine;
using kiv::test::StatusOf;
using kiv::test::UdpPeer;

class CallAdmissionTest : public CallWire {
  protected:
    void SetLimits(int32_t total, int32_t per_source, int32_t per_user) {
        harness.Run([&] {
            kiv::CallAdmissionLimits& limits = harness.Layer().CallPool()->Admission().Limits();
            limits.total = total;
            limits.per_source = per_source;
            limits.per_user = per_user;
            return true;
        });
    }
    int32_t TableCount() {
        return harness.Run([&] { return harness.Layer().CallPool()->GetTableCount(); });
    }
    Request Invite(const std::string& call_id) const {
        Request invite;
        invite.call_id = call_id + "@127.0.0.1";
        invite.body = "offer";
        return invite;
    }
    // The first answer to the INVITE sent from that peer.
    std::string FirstAnswer(UdpPeer& from, const Request& invite) {
        from.SendTo(harness.Port(), Text(invite));
        const auto answer = from.Receive(std::chrono::seconds(15));
        return answer ? *answer : std::string();
    }
};

struct CapCase {
    const char* name;
    int32_t total;
    int32_t per_source;
    int32_t per_user;
    bool registered;               // alice bound at the phone's address
    std::vector<bool> from_other;  // each INVITE: from 127.0.0.2 instead of the phone
    std::vector<int> answers;      // the first answer each gets
};

class CallAdmissionCapTest : public CallAdmissionTest,
                             public ::testing::WithParamInterface<CapCase> {};

TEST_P(CallAdmissionCapTest, BeyondTheCapAnInviteGets503WithRetryAfterAndKeepsNothing) {
    const CapCase& c = GetParam();
    if (c.registered) BindPhone("");
    SetLimits(c.total, c.per_source, c.per_user);
    UdpPeer other("127.0.0.2");
    int admitted = 0;
    for (size_t i = 0; i < c.answers.size(); ++i) {
        SCOPED_TRACE(i);
        const Request invite = Invite("cap-" + std::to_string(i));
        const std::string answer = FirstAnswer(c.from_other[i] ? other : phone, invite);
        ASSERT_FALSE(answer.empty());
        EXPECT_EQ(StatusOf(answer), c.answers[i]) << StatusLine(answer);
        if (StatusOf(answer) == 503) {
            EXPECT_EQ(StatusLine(answer), "SIP/2.0 503 Service Unavailable");
            EXPECT_EQ(HeaderOf(answer, "Retry-After"), "10");
            EXPECT_EQ(HeaderOf(answer, "Call-ID"), invite.call_id);
        } else {
            ++admitted;
        }
        EXPECT_EQ(TableCount(), admitted);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Caps, CallAdmissionCapTest,
    ::testing::Values(
        CapCase{
            "SourceShare", 100, 2, 100, false, {false, false, false, true}, {100, 100, 503, 100}},
        CapCase{"WholeTable", 2, 100, 100, false, {false, true, true, false}, {100, 100, 503, 503}},
        CapCase{"UserCalls", 100, 100, 1, true, {false, false, true}, {100, 503, 100}}),
    [](const ::testing::TestParamInfo<CapCase>& info) { return std::string(info.param.name); });

// A user's cap counts the calls she holds: once one has ended and left,
// she may call again.
TEST_F(CallAdmissionTest, AUsersEndedCallNoLongerCountsAgainstHerCap) {
    BindPhone("");
    SetLimits(100, 100, 1);
    HostOffers("close", "OnIncomingCallUser");
    Request first = Invite("user-1");
    Send(first);
    const auto refused = Final();
    ASSERT_TRUE(refused);
    EXPECT_EQ(StatusOf(*refused), 480);
    Send(AckOf(first, *refused));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(TableCount(), 0);
    Send(Invite("user-2"));
    const auto trying = Next();
    ASSERT_TRUE(trying);
    EXPECT_EQ(StatusOf(*trying), 100);
}

// The host refuses each call at once (it closes it: 480). The call leaves
// the table once its 480's transaction is over: at its ACK, else at the 2-s
// step after the 480's retransmissions have run out.
TEST_F(CallAdmissionTest, ARefusedCallLeavesOnceItsFinalAnswersTransactionIsOver) {
    HostOffers("close");
    struct Case {
        const char* name;
        bool acknowledged;
    };
    for (const Case& c : {Case{"acknowledged", true}, Case{"never acknowledged", false}}) {
        SCOPED_TRACE(c.name);
        const size_t removed = harness.Sink().Count("OnCallRemoved");
        Request invite = Invite(std::string("refused-") + (c.acknowledged ? "ack" : "silent"));
        invite.branch = std::string("refused-") + (c.acknowledged ? "ack" : "silent");
        Send(invite);
        const auto refused = Final();
        ASSERT_TRUE(refused);
        ASSERT_EQ(StatusOf(*refused), 480);
        ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallDirect"));
        if (c.acknowledged) {
            EXPECT_EQ(TableCount(), 1);
            Send(AckOf(invite, *refused));
            ASSERT_TRUE(Settled());
            EXPECT_EQ(TableCount(), 0);
        } else {
            // While the 480 is still retransmitted, a copy of the INVITE gets it again.
            harness.Tick(kiv::kTimer2s);
            EXPECT_EQ(TableCount(), 1);
            std::vector<std::string> copies;
            Send(invite);
            ASSERT_TRUE(Settled(&copies));
            bool again = false;
            for (const std::string& copy : copies) again = again || StatusOf(copy) == 480;
            EXPECT_TRUE(again);
            int steps = 1;
            while (TableCount() > 0 && steps < 8) {
                harness.Tick(kiv::kTimer2s);
                ++steps;
            }
            EXPECT_EQ(TableCount(), 0);
            EXPECT_LE(steps, 7);  // the schedule runs out at its fifth step, then one more
        }
        EXPECT_EQ(harness.Sink().Count("OnCallRemoved"), removed + 1);
    }
}

}  // namespace
