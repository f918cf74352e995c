// A ringing call takes one INVITE transaction at a time (CallWire.h): a
// copy of its INVITE (same top Via branch and CSeq, from the same source)
// gets the answer the INVITE has had; any other INVITE under the call's
// Call-ID and From tag, from the caller or from anyone who learnt them, gets
// 482 (the pending CSeq again) or 491 and changes nothing: the caller keeps
// her call, its answers and its media.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/sip/CallWire.h"

namespace {

using kiv::test::CallWire;
using kiv::test::HeaderOf;
using kiv::test::Request;
using kiv::test::StatusLine;
using kiv::test::StatusOf;
using kiv::test::UdpPeer;

class CallSecondInviteTest : public CallWire {
  protected:
    Request First() const {
        Request invite;
        invite.body = "offer";
        invite.branch = "first";
        return invite;
    }
    // The first answer the peer gets to the INVITE.
    std::string AnswerTo(UdpPeer& from, const Request& invite) {
        from.SendTo(harness.Port(), Text(invite));
        const auto answer = from.Receive(std::chrono::seconds(15));
        return answer ? *answer : std::string();
    }
};

TEST_F(CallSecondInviteTest, OnlyCopiesOfTheRingingCallsInviteReachItAndTheCallerKeepsItsCall) {
    UdpPeer stranger;
    const Request first = First();
    Send(first);
    const auto trying = Next();
    ASSERT_TRUE(trying);
    ASSERT_EQ(StatusOf(*trying), 100);
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallDirect"));
    const int32_t id = Offered().front();

    struct Case {
        const char* name;
        bool from_stranger;
        std::string branch;  // empty: a fresh one
        int cseq;
        int answer;
    };
    const std::vector<Case> cases = {
        {"a copy from the caller", false, "first", 1, 100},
        {"the same copy from another source", true, "first", 1, 482},
        {"the pending CSeq on another branch", false, "", 1, 482},
        {"a newer INVITE from another source", true, "", 2, 491},
        {"a newer INVITE from the caller", false, "", 2, 491},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request again = first;
        again.branch = c.branch;
        again.cseq = c.cseq;
        if (c.from_stranger) again.offer.address = "127.0.0.9";  // its own media
        const std::string answer = AnswerTo(c.from_stranger ? stranger : phone, again);
        ASSERT_FALSE(answer.empty());
        EXPECT_EQ(StatusOf(answer), c.answer) << StatusLine(answer);
        if (c.answer == 482) {
            EXPECT_EQ(StatusLine(answer), "SIP/2.0 482 Loop Detected");
        } else if (c.answer == 491) {
            EXPECT_EQ(StatusLine(answer), "SIP/2.0 491 Request Pending");
        }
    }
    EXPECT_EQ(Offered().size(), 1u);

    // The host answers: the 180 and the 200 with the answer go to the caller.
    ASSERT_TRUE(harness.Run([&] { return harness.Sink().AcceptCall(id, "23", "", "", "", 30); }));
    const auto ringing = Next();
    ASSERT_TRUE(ringing);
    EXPECT_EQ(StatusOf(*ringing), 180);
    const auto answered = Next();
    ASSERT_TRUE(answered);
    ASSERT_EQ(StatusOf(*answered), 200);
    EXPECT_NE(answered->find("m=audio"), std::string::npos);
    EXPECT_FALSE(stranger.Receive(std::chrono::milliseconds(300)));

    // A copy of the INVITE before the ACK gets the same 200 again.
    Send(first);
    const auto again = Next();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *answered);

    Send(AckOf(first, *answered));
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallConnected"));
    // The call's media go to the caller's port, as her own offer said: a
    // digit sent as a telephone event arrives there (the call alone in a
    // room, so that it sends).
    ASSERT_TRUE(harness.Run([&] {
        auto& sink = harness.Sink();
        return sink.AddCallToConferenceRoom(id, sink.OpenConferenceRoom(), 100);
    }));
    ASSERT_TRUE(harness.Run([&] { return harness.Sink().SendDTMF(0, id, 5); }));
    bool digit = false;
    for (int i = 0; i < 40 && !digit; ++i)
        digit = NextRtp(std::chrono::milliseconds(100)).payload_type == 101;
    EXPECT_TRUE(digit);
}

// In a confirmed dialog, a re-INVITE while this side's answer to the last
// one waits for its ACK gets 491; once acknowledged the next is taken.
TEST_F(CallSecondInviteTest, AReInviteWhileTheLastOneAwaitsItsAckGets491) {
    HostOffers("accept");
    const Request first = First();
    Send(first);
    auto answered = Final();
    while (answered && StatusOf(*answered) < 200) answered = Final();
    ASSERT_TRUE(answered);
    ASSERT_EQ(StatusOf(*answered), 200);
    const Request ack = AckOf(first, *answered);
    Send(ack);
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallConnected"));

    Request reinvite = first;
    reinvite.to_tag = ack.to_tag;
    reinvite.branch.clear();
    reinvite.cseq = 2;
    Send(reinvite);
    const auto taken = Next();
    ASSERT_TRUE(taken);
    EXPECT_EQ(StatusOf(*taken), 200);

    Request crossing = reinvite;
    crossing.cseq = 3;
    Send(crossing);
    const auto refused = Next();
    ASSERT_TRUE(refused);
    EXPECT_EQ(StatusLine(*refused), "SIP/2.0 491 Request Pending");

    Send(AckOf(reinvite, *taken));
    Request later = reinvite;
    later.cseq = 4;
    Send(later);
    std::vector<std::string> answers;
    ASSERT_TRUE(Settled(&answers));
    bool ok = false;
    for (const std::string& a : answers)
        ok = ok || (StatusOf(a) == 200 && HeaderOf(a, "CSeq") == "4 INVITE");
    EXPECT_TRUE(ok);
}

}  // namespace
