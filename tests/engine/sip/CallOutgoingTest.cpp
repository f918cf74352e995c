// Outgoing calls on the wire (CallWire.h), the phone playing the far end:
// the INVITE's schedule and the CANCEL when nothing answers, the dial errors
// that leave no call, answers of strangers, and the names a dialled INVITE
// writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/sip/CallWire.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::CallWire;
using kiv::test::HeaderOf;
using kiv::test::StatusLine;
using kiv::test::StatusOf;
using std::chrono::milliseconds;

class CallOutgoingTest : public CallWire {
  protected:
    std::string PhoneUri() const {
        return "<sip:bob@127.0.0.1:" + std::to_string(phone.Port()) + ">";
    }
    // Dials the phone; the call id.
    int32_t DialPhone(int32_t timeout = 60) {
        return harness.Run([&] {
            return harness.Sink().DialCallToURI("\"Desk\" <sip:desk@127.0.0.1>", PhoneUri().c_str(),
                                                PhoneUri().c_str(), "", "", "23", "", timeout);
        });
    }
    // An answer of the phone to a request it received.
    std::string Answer(const std::string& request, int status, const std::string& reason,
                       const std::string& to_tag = "far1", const std::string& from = "") {
        std::string text = "SIP/2.0 " + std::to_string(status) + " " + reason + "\r\n";
        text += "Via: " + HeaderOf(request, "Via") + "\r\n";
        text += "From: " + (from.empty() ? HeaderOf(request, "From") : from) + "\r\n";
        text +=
            "To: " + HeaderOf(request, "To") + (to_tag.empty() ? "" : ";tag=" + to_tag) + "\r\n";
        text += "Call-ID: " + HeaderOf(request, "Call-ID") + "\r\n";
        text += "CSeq: " + HeaderOf(request, "CSeq") + "\r\n";
        text += "Contact: <sip:bob@127.0.0.1:" + std::to_string(phone.Port()) + ">\r\n";
        std::string body;
        if (status == 200) {
            kiv::test::Offer offer;
            body = Sdp(offer);
            text += "Content-Type: application/sdp\r\n";
        }
        return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
};

// Nothing answers: the INVITE goes again at ticks 2 to 6; at tick 7 a CANCEL
// goes, the host hears OnCallTimeout, and the CANCEL's answer ends its schedule.
TEST_F(CallOutgoingTest, UnansweredInviteIsSentAgainThenCancelledAtTheSeventhTick) {
    const int32_t id = DialPhone();
    ASSERT_NE(id, -1);
    const auto invite = Next();
    ASSERT_TRUE(invite);
    ASSERT_EQ(StatusLine(*invite).substr(0, 7), "INVITE ");
    for (int tick = 1; tick <= 7; ++tick) {
        SCOPED_TRACE(tick);
        harness.Tick(201);
        if (tick >= 2 && tick <= 6) {
            const auto again = Next();
            ASSERT_TRUE(again);
            EXPECT_EQ(*again, *invite);
        } else if (tick == 1) {
            EXPECT_TRUE(Quiet());
        }
    }
    const auto cancel = Next();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(StatusLine(*cancel).substr(0, 7), "CANCEL ");
    const std::string number =
        HeaderOf(*invite, "CSeq").substr(0, HeaderOf(*invite, "CSeq").find(' '));
    EXPECT_EQ(HeaderOf(*cancel, "CSeq"), number + " CANCEL");
    EXPECT_EQ(HeaderOf(*cancel, "Via"), HeaderOf(*invite, "Via"));
    EXPECT_EQ(harness.Sink().Count("OnCallTimeout"), 1u);
    EXPECT_EQ(State(id), CSIPCall::kTerminated);
    harness.Tick(201, 2);
    const auto cancel_again = Next();
    ASSERT_TRUE(cancel_again);
    EXPECT_EQ(*cancel_again, *cancel);
    phone.SendTo(harness.Port(), Answer(*cancel, 200, "OK", ""));
    EXPECT_TRUE(
        kiv::test::WaitUntil([&] { return harness.Run([&] { return Call(id)->IsSlotIdle(0); }); }));
    harness.Tick(201, 6);
    EXPECT_TRUE(Quiet());
}

TEST_F(CallOutgoingTest, DialErrorsLeaveNoCall) {
    harness.Run([&] { return harness.Sink().AddUser("carol", "pw"); });
    struct Case {
        const char* name;
        int32_t error;
    } cases[] = {
        {"unknown user", 224}, {"user not registered", 233}, {"To that does not parse", 243}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [id, error] = harness.Run([&] {
            auto& sink = harness.Sink();
            int32_t made = -1;
            if (c.error == 224) made = sink.DialCallToUser("nobody", "", "100", "2001", "", "", 30);
            if (c.error == 233) made = sink.DialCallToUser("carol", "", "100", "2001", "", "", 30);
            if (c.error == 243)
                made = sink.DialCallToURI("<sip:desk@127.0.0.1>", "<sip:@>", "<sip:127.0.0.1>", "",
                                          "", "", "", 30);
            return std::make_pair(made, sink.GetErrorCode());
        });
        EXPECT_EQ(id, -1);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(CallCount(), 0);
        EXPECT_TRUE(Quiet(milliseconds(100)));
    }
    EXPECT_EQ(harness.Sink().Count("OnCallRemoved"), 0u);
}

// An answer whose From tag is not this side's belongs to no call of ours: a
// stranger's 200 neither connects the call nor moves its media.
TEST_F(CallOutgoingTest, AStrangersAnswerDoesNotReachTheCall) {
    const int32_t id = DialPhone();
    const auto invite = Next();
    ASSERT_TRUE(invite);
    phone.SendTo(harness.Port(),
                 Answer(*invite, 200, "OK", "far1", "<sip:desk@127.0.0.1>;tag=forged"));
    std::vector<std::string> before;
    ASSERT_TRUE(Settled(&before));
    EXPECT_TRUE(before.empty());  // no ACK
    EXPECT_EQ(State(id), CSIPCall::kCalling);
    EXPECT_EQ(harness.Sink().Count("OnCallConnected"), 0u);
    phone.SendTo(harness.Port(), Answer(*invite, 200, "OK"));
    const auto ack = Next();
    ASSERT_TRUE(ack);
    EXPECT_EQ(StatusLine(*ack).substr(0, 4), "ACK ");
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallConnected"));
}

// The far end sends its 200 again until an ACK reaches it: each copy gets
// the very ACK the first one got (a copy of the same request, not a new one
// with a branch of its own, which a far end may take for another request).
TEST_F(CallOutgoingTest, EachCopyOfTheAnswerGetsTheSameAck) {
    DialPhone();
    const auto invite = Next();
    ASSERT_TRUE(invite);
    const std::string answer = Answer(*invite, 200, "OK");
    phone.SendTo(harness.Port(), answer);
    const auto ack = Next();
    ASSERT_TRUE(ack);
    ASSERT_EQ(StatusLine(*ack).substr(0, 4), "ACK ");
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallConnected"));
    for (int copy = 1; copy <= 2; ++copy) {
        SCOPED_TRACE(copy);
        phone.SendTo(harness.Port(), answer);
        const auto again = Next();
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *ack);
    }
    EXPECT_EQ(harness.Sink().Count("OnCallConnected"), 1u);
}

// The host's caller name becomes one quoted display name and the caller id a
// percent-escaped user part, so a name with CR LF adds no header; the
// Request-URI carries the dialled number and the INVITE the custom headers
// of kind 0.
TEST_F(CallOutgoingTest, DialledNamesAreQuotedAndEscapedAndAddNoHeader) {
    BindPhone("");
    const int32_t id = harness.Run([&] {
        harness.Sink().AddCustomHeader(0, "X-Dialled", "zero");
        return harness.Sink().DialCallToUser("alice", "Mal \"lory\"\r\nX-Injected: yes\\", "a b>",
                                             "2001", "2", "", 30);
    });
    ASSERT_NE(id, -1);
    const auto invite = Next();
    ASSERT_TRUE(invite);
    EXPECT_EQ(StatusLine(*invite), "INVITE sip:2001@127.0.0.1 SIP/2.0");
    const std::string from = HeaderOf(*invite, "From");
    EXPECT_EQ(from.substr(0, from.find(";tag=")),
              "\"Mal \\\"lory\\\"X-Injected: yes\\\\\" <sip:a%20b%3E@127.0.0.1>");
    EXPECT_EQ(HeaderOf(*invite, "X-Injected"), "");
    EXPECT_EQ(HeaderOf(*invite, "To"), "\"2001\" <sip:2001@127.0.0.1>");
    EXPECT_EQ(HeaderOf(*invite, "X-Dialled"), "zero");
    // The refresh's From is written the same way.
    phone.SendTo(harness.Port(), Answer(*invite, 200, "OK"));
    ASSERT_TRUE(Next());  // ACK
    ASSERT_TRUE(harness.Run([&] {
        return harness.Sink().RefreshCallSession(id, "Eve\r\nX-Injected: again", "200", "", 30);
    }));
    const auto reinvite = Next();
    ASSERT_TRUE(reinvite);
    const std::string refreshed = HeaderOf(*reinvite, "From");
    EXPECT_EQ(refreshed.substr(0, refreshed.find(";tag=")),
              "\"EveX-Injected: again\" <sip:200@127.0.0.1>");
    EXPECT_EQ(HeaderOf(*reinvite, "X-Injected"), "");
}

TEST_F(CallOutgoingTest, RefreshBeforeTheCallConnectsFailsWith244) {
    const int32_t id = DialPhone();
    ASSERT_TRUE(Next());
    const auto [ok, error] = harness.Run([&] {
        const bool done = harness.Sink().RefreshCallSession(id, "", "", "", 30);
        return std::make_pair(done, harness.Sink().GetErrorCode());
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, 244);
}

}  // namespace
