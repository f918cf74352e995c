// A connected incoming call on the wire (CallWire.h): hold and unhold by
// re-INVITE, a re-INVITE whose SDP does not parse, and requests of strangers
// who learnt the Call-ID but are no party of the dialog.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/sip/CallWire.h"

namespace {

using kiv::test::CallWire;
using kiv::test::HeaderOf;
using kiv::test::Request;
using kiv::test::StatusLine;
using kiv::test::StatusOf;
using std::chrono::milliseconds;

class CallDialogTest : public CallWire {
  protected:
    // A call answered and acknowledged, alone in a room (so that it sends).
    void SetUp() override {
        CallWire::SetUp();
        HostOffers("accept");
        invite.body = "offer";
        Send(invite);
        std::optional<std::string> answer;
        while ((answer = Final()) && StatusOf(*answer) != 200) {
        }
        ASSERT_TRUE(answer);
        ack = AckOf(invite, *answer);
        Send(ack);
        ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallConnected"));
        id = Offered().at(0);
        ASSERT_TRUE(harness.Run([&] {
            auto& sink = harness.Sink();
            return sink.AddCallToConferenceRoom(id, sink.OpenConferenceRoom(), 100);
        }));
        media.Drain();
    }

    // A re-INVITE of the phone; its answer (after any 100).
    std::optional<std::string> Reinvite(Request r) {
        r.cseq = ++cseq;
        Send(r);
        return Final();
    }
    Request InDialog() const {
        Request r = ack;
        r.method = "INVITE";
        r.body = "offer";
        return r;
    }
    void Acknowledge(const Request& r) {
        Request a = r;
        a.method = "ACK";
        a.cseq = cseq;
        a.body.clear();
        Send(a);
    }
    // Whether the call's RTP reaches the phone: a telephone-event digit is
    // sent and looked for among what arrives.
    bool DigitReachesThePhone() {
        media.Drain();
        if (!harness.Run([&] { return harness.Sink().SendDTMF(0, id, 5); })) return false;
        const auto until = std::chrono::steady_clock::now() + milliseconds(600);
        while (std::chrono::steady_clock::now() < until) {
            const int32_t type = NextRtp(milliseconds(100)).payload_type;
            if (type == 101) return true;
        }
        return false;
    }
    size_t Holds() { return harness.Sink().Count("OnCallOnHold"); }
    size_t Unholds() { return harness.Sink().Count("OnCallOffHold"); }

    Request invite;
    Request ack;
    int32_t id = -1;
    int cseq = 1;
};

TEST_F(CallDialogTest, HoldIsAnsweredReceiveOnlyStopsTheRtpAndUnholdStartsItAgain) {
    EXPECT_TRUE(DigitReachesThePhone());

    Request hold = InDialog();
    hold.offer.direction = "sendonly";
    auto answer = Reinvite(hold);
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusLine(*answer), "SIP/2.0 200 OK");
    EXPECT_NE(answer->find("\r\na=recvonly\r\n"), std::string::npos);
    Acknowledge(hold);
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallOnHold"));
    EXPECT_FALSE(DigitReachesThePhone());

    // The other way to hold, while held: answered receive-only, no second event.
    Request zero = InDialog();
    zero.offer.address = "0.0.0.0";
    answer = Reinvite(zero);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("\r\na=recvonly\r\n"), std::string::npos);
    Acknowledge(zero);
    EXPECT_FALSE(DigitReachesThePhone());
    EXPECT_EQ(Holds(), 1u);

    answer = Reinvite(InDialog());
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("\r\na=sendrecv\r\n"), std::string::npos);
    Acknowledge(InDialog());
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallOffHold"));
    // The stream runs again.
    EXPECT_TRUE(DigitReachesThePhone());

    // Neither inactive nor receive-only puts the call on hold.
    for (const char* direction : {"inactive", "recvonly"}) {
        SCOPED_TRACE(direction);
        Request other = InDialog();
        other.offer.direction = direction;
        answer = Reinvite(other);
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusOf(*answer), 200);
        Acknowledge(other);
    }
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Holds(), 1u);
    EXPECT_EQ(Unholds(), 1u);
}

TEST_F(CallDialogTest, ReinviteWhoseSdpDoesNotParseGets488AndTheCallStays) {
    Request broken = InDialog();
    broken.body = "this is no SDP\r\n";
    const auto answer = Reinvite(broken);
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusLine(*answer), "SIP/2.0 488 Not Acceptable Here");
    EXPECT_EQ(State(id), CSIPCall::kConnected);
    EXPECT_TRUE(DigitReachesThePhone());
}

// A stranger knows the Call-ID but not both tags: an INVITE gets 481, an ACK
// or anything else is taken as for a Call-ID without a call; the call's
// media stay where they are.
TEST_F(CallDialogTest, RequestsOfStrangersDoNotReachTheCall) {
    struct Case {
        const char* name;
        std::string from_tag;
        std::string to_tag;
    } cases[] = {
        {"another From tag", "stranger", ack.to_tag},
        {"another To tag", ack.from_tag, "not-ours"},
        {"no To tag", ack.from_tag, ""},
        {"no tags at all", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request hold = InDialog();
        hold.from_tag = c.from_tag;
        hold.to_tag = c.to_tag;
        hold.offer.direction = "sendonly";
        const auto answer = Reinvite(hold);
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusLine(*answer), "SIP/2.0 481 Call/Transaction Does Not Exist");
        Request update = hold;
        update.method = "UPDATE";
        update.body.clear();
        Send(update);
        const auto refused = Next();
        ASSERT_TRUE(refused);
        EXPECT_EQ(StatusOf(*refused), 481);  // as for a Call-ID without a call
        EXPECT_EQ(HeaderOf(*refused, "Contact"),
                  "<sip:service@127.0.0.1:" + std::to_string(harness.Port()) + ">");
    }
    EXPECT_EQ(Holds(), 0u);
    EXPECT_EQ(State(id), CSIPCall::kConnected);
    EXPECT_TRUE(DigitReachesThePhone());
}

}  // namespace
