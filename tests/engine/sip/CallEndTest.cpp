// How calls end, on the wire (DialogWire.h): the host's BYE and the reasons
// its answers give, the peer's BYE answered only when the host closes, the
// peer's CANCEL of a ringing call, the host's CANCEL of a ringing outgoing
// call and the 2xx that crosses it, the host's close of an answer not yet
// acknowledged, and the sweep and the reaper that take calls out of the pool.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/sip/DialogWire.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::DialogWire;
using kiv::test::HeaderOf;
using kiv::test::Request;
using kiv::test::StatusLine;
using kiv::test::StatusOf;
using std::chrono::milliseconds;

std::string CSeqNumber(const std::string& message) {
    const std::string cseq = HeaderOf(message, "CSeq");
    return cseq.substr(0, cseq.find(' '));
}

class CallEndTest : public DialogWire {
  protected:
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& e : harness.Sink().Events())
            if (e.name != "OnOutgoingDiagnosticLog") names.push_back(e.name);
        return names;
    }
    bool Removed(const std::string& call_id) {
        return harness.Run(
            [&] { return harness.Layer().CallPool()->FindByCallId(call_id.c_str()) == nullptr; });
    }
    // The CANCEL of an INVITE text the phone sent, with its branch and From
    // tag unless others are given.
    static std::string CancelOf(const std::string& invite, const std::string& branch = "",
                                const std::string& from_tag = "") {
        std::string text = invite.substr(0, invite.find("\r\n\r\n"));
        text = kiv::test::Replace(text, "INVITE sip:", "CANCEL sip:");
        text = kiv::test::Replace(text, " INVITE\r\n", " CANCEL\r\n");
        std::string out;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find("\r\n", at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 2;
            if (line.rfind("Content-", 0) == 0) continue;
            if (!branch.empty() && line.rfind("Via:", 0) == 0) {
                const size_t b = line.find("branch=") + 7;
                line = line.substr(0, b) + branch + line.substr(line.find(';', b));
            }
            if (!from_tag.empty() && line.rfind("From:", 0) == 0)
                line = line.substr(0, line.find(";tag=") + 5) + from_tag;
            out += line + "\r\n";
        }
        return out + "Content-Length: 0\r\n\r\n";
    }
};

// The host closes a connected call: its BYE's answer gives the reason. A 2xx
// removes the call at once; one challenge is answered with credentials, a
// second one is the refusal it is; no answer through the BYE's schedule is
// reason 1. A call whose peer hung up first ends with reason 0 when the host
// closes it and its BYE gets the 200.
TEST_F(CallEndTest, TheAnswerToTheHostsByeGivesTheEndedReason) {
    using Answers = std::vector<std::pair<int, std::string>>;
    const std::string www = "WWW-Authenticate: Digest realm=\"phone\", nonce=\"n1\"\r\n";
    const std::string proxy = "Proxy-Authenticate: Digest realm=\"phone\", nonce=\"n2\"\r\n";
    enum class Before { kNothing, kPeersBye };
    struct Case {
        const char* name;
        Answers answers;  // none: nothing answers the BYE
        const char* reason;
        const char* credentials;  // the header of the second BYE
        Before before = Before::kNothing;
    } cases[] = {
        {"no answer", {}, "1", nullptr},
        {"peer's BYE first", {}, "0", nullptr, Before::kPeersBye},
        {"200", {{200, "OK"}}, "3", nullptr},
        {"481", {{481, "Call/Transaction Does Not Exist"}}, "2", nullptr},
        {"486", {{486, "Busy Here"}}, "2", nullptr},
        {"401 then 200", {{401, "Unauthorized"}, {200, "OK"}}, "3", "Authorization"},
        {"407 then 200",
         {{407, "Proxy Authentication Required"}, {200, "OK"}},
         "3",
         "Proxy-Authorization"},
        {"401 twice", {{401, "Unauthorized"}, {401, "Unauthorized"}}, "2", "Authorization"},
        {"407 twice",
         {{407, "Proxy Authentication Required"}, {407, "Again"}},
         "2",
         "Proxy-Authorization"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request dialog;
        const std::string call_id = "bye-" + std::to_string(++n) + "@127.0.0.1";
        const int32_t id = ConnectIncoming(call_id, dialog);
        ASSERT_NE(id, -1);
        harness.Sink().ClearEvents();
        if (c.before == Before::kPeersBye) {
            Send(InDialog(dialog, "BYE", 2));
            ASSERT_TRUE(harness.Sink().WaitFor("OnCallHangup"));
        }
        ASSERT_TRUE(Close(id));
        std::vector<std::string> byes;
        if (c.before == Before::kPeersBye) {
            const auto ok = Next();
            ASSERT_TRUE(ok);
            EXPECT_EQ(StatusLine(*ok), "SIP/2.0 200 OK");
            EXPECT_EQ(HeaderOf(*ok, "CSeq"), "2 BYE");
        } else if (c.answers.empty()) {
            const auto bye = NextStarting("BYE ");
            ASSERT_TRUE(bye);
            byes.push_back(*bye);
            harness.Tick(201, 6);
            for (int resend = 1; resend <= 5; ++resend) {
                SCOPED_TRACE(resend);
                const auto again = Next();
                ASSERT_TRUE(again);
                EXPECT_EQ(*again, *bye);
            }
        }
        for (const auto& [status, reason] : c.answers) {
            const auto bye = NextStarting("BYE ");
            ASSERT_TRUE(bye);
            byes.push_back(*bye);
            const std::string extra = status == 401 ? www : status == 407 ? proxy : "";
            Reply(*bye, status, reason, extra);
        }
        ASSERT_TRUE(harness.Sink().WaitFor("OnCallEnded"));
        EXPECT_EQ(Args("OnCallEnded"), (std::vector<std::string>{std::to_string(id), c.reason}));
        if (c.credentials) {
            EXPECT_EQ(HeaderOf(byes[1], c.credentials).substr(0, 7), "Digest ");
            EXPECT_EQ(std::stoi(CSeqNumber(byes[1])), std::stoi(CSeqNumber(byes[0])) + 1);
        } else if (!byes.empty()) {
            EXPECT_EQ(HeaderOf(byes[0], "Authorization"), "");
        }
        std::vector<std::string> before;
        ASSERT_TRUE(Settled(&before));
        EXPECT_TRUE(before.empty()) << before.front();  // no further BYE
        if (std::string(c.reason) == "3") {
            EXPECT_EQ(Names(), (std::vector<std::string>{"OnCallEnded", "OnCallRemoved"}));
            EXPECT_TRUE(Removed(call_id));
        } else if (c.before == Before::kPeersBye) {
            EXPECT_EQ(Names(), (std::vector<std::string>{"OnCallHangup", "OnCallEnded"}));
            EXPECT_FALSE(Removed(call_id));  // left to the reaper
        } else {
            EXPECT_EQ(Names(), (std::vector<std::string>{"OnCallEnded"}));
            EXPECT_FALSE(Removed(call_id));  // left to the reaper
        }
    }
}

// Nothing answers the BYE: it goes again at ticks 1 to 5, unchanged, with the
// BYE headers the layer held at the close; tick 6 ends the call with reason 1.
TEST_F(CallEndTest, AnUnansweredByeIsResentWithTheHeadersOfTheCloseAndEndsWithReasonOne) {
    Request dialog;
    const int32_t id = ConnectIncoming("unanswered@127.0.0.1", dialog);
    ASSERT_NE(id, -1);
    harness.Run([&] { harness.Sink().AddCustomHeader(3, "X-Leg", "first"); });
    ASSERT_TRUE(Close(id));
    harness.Run([&] {
        harness.Sink().RemoveCustomHeaderAll(3);
        harness.Sink().AddCustomHeader(3, "X-Leg", "second");
    });
    const auto bye = NextStarting("BYE ");
    ASSERT_TRUE(bye);
    EXPECT_EQ(HeaderOf(*bye, "X-Leg"), "first");
    for (int tick = 1; tick <= 6; ++tick) {
        SCOPED_TRACE(tick);
        harness.Tick(201);
        if (tick <= 5) {
            const auto again = Next();
            ASSERT_TRUE(again);
            EXPECT_EQ(*again, *bye);
            EXPECT_EQ(harness.Sink().Count("OnCallEnded"), 0u);
        }
    }
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallEnded"));
    EXPECT_EQ(Args("OnCallEnded"), (std::vector<std::string>{std::to_string(id), "1"}));
    harness.Tick(201, 3);
    EXPECT_TRUE(Quiet());
}

// The peer's BYE: the host hears of the hang-up at once; the 200 goes out
// only when the host closes the call. A copy before the close gets nothing,
// one after it the 200 again.
TEST_F(CallEndTest, APeersByeIsAnsweredWhenTheHostClosesTheCall) {
    Request dialog;
    const int32_t id = ConnectIncoming("hangup@127.0.0.1", dialog);
    ASSERT_NE(id, -1);
    harness.Sink().ClearEvents();
    // Copies of a request are the same datagram again (same top Via branch).
    const std::string bye = Text(InDialog(dialog, "BYE", 2));
    phone.SendTo(harness.Port(), bye);
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallHangup"));
    EXPECT_EQ(Args("OnCallHangup"), (std::vector<std::string>{std::to_string(id)}));
    std::vector<std::string> before;
    ASSERT_TRUE(Settled(&before));
    EXPECT_TRUE(before.empty());
    phone.SendTo(harness.Port(), bye);
    ASSERT_TRUE(Settled(&before));
    EXPECT_TRUE(before.empty());

    ASSERT_TRUE(Close(id));
    auto ok = Next();
    ASSERT_TRUE(ok);
    EXPECT_EQ(StatusLine(*ok), "SIP/2.0 200 OK");
    EXPECT_EQ(HeaderOf(*ok, "CSeq"), "2 BYE");
    EXPECT_EQ(Args("OnCallEnded"), (std::vector<std::string>{std::to_string(id), "0"}));
    phone.SendTo(harness.Port(), bye);
    ok = Next();
    ASSERT_TRUE(ok);
    EXPECT_EQ(StatusLine(*ok), "SIP/2.0 200 OK");
    EXPECT_EQ(HeaderOf(*ok, "CSeq"), "2 BYE");
    // The dialog has ended: another BYE is no copy of the answered one.
    Send(InDialog(dialog, "BYE", 3));
    ok = Next();
    ASSERT_TRUE(ok);
    EXPECT_EQ(StatusLine(*ok), "SIP/2.0 481 Call/Transaction Does Not Exist");
    EXPECT_EQ(HeaderOf(*ok, "CSeq"), "3 BYE");
    EXPECT_EQ(Names(), (std::vector<std::string>{"OnCallHangup", "OnCallEnded"}));
    // The call is closed: the host can no longer name it.
    const auto [closed, error] = harness.Run([&] {
        const bool result = harness.Sink().CloseCall(id);
        return std::make_pair(result, harness.Sink().GetErrorCode());
    });
    EXPECT_FALSE(closed);
    EXPECT_EQ(error, 222);
}

// A CANCEL of the ringing call: 200 to it, 487 to the INVITE resent until
// its ACK, OnCallCancelled. One of another transaction (top Via branch),
// another sender (From tag) or from another source, even with the INVITE's
// branch, matches no transaction: 481, and nothing changes.
TEST_F(CallEndTest, APeersCancelEndsTheRingingCallWith487UntilItsAck) {
    Request invite;
    invite.call_id = "cancelled@127.0.0.1";
    invite.body = "offer";
    const std::string text = Text(invite);
    phone.SendTo(harness.Port(), text);
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallDirect"));
    const int32_t id = Offered().at(0);
    ASSERT_TRUE(Settled());
    kiv::test::UdpPeer stranger;
    struct Case {
        const char* name;
        std::string cancel;
        kiv::test::UdpPeer* from;
    };
    const Case cases[] = {
        {"another branch", CancelOf(text, "z9hG4bK-other"), &phone},
        {"another From tag", CancelOf(text, "", "stranger"), &phone},
        {"the INVITE's own from another source", CancelOf(text), &stranger},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.from->SendTo(harness.Port(), c.cancel);
        const auto answer = c.from->Receive(std::chrono::seconds(15));
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusLine(*answer), "SIP/2.0 481 Call/Transaction Does Not Exist");
        EXPECT_EQ(HeaderOf(*answer, "CSeq"), "1 CANCEL");
        std::vector<std::string> before;
        ASSERT_TRUE(Settled(&before));
        EXPECT_TRUE(before.empty());
        EXPECT_EQ(State(id), CSIPCall::kOffering);
    }
    EXPECT_EQ(harness.Sink().Count("OnCallCancelled"), 0u);
    phone.SendTo(harness.Port(), CancelOf(text));
    const auto ok = Next();
    ASSERT_TRUE(ok);
    EXPECT_EQ(StatusLine(*ok), "SIP/2.0 200 OK");
    EXPECT_EQ(HeaderOf(*ok, "CSeq"), "1 CANCEL");
    const auto terminated = Next();
    ASSERT_TRUE(terminated);
    EXPECT_EQ(StatusLine(*terminated), "SIP/2.0 487 Request Terminated");
    EXPECT_EQ(HeaderOf(*terminated, "CSeq"), "1 INVITE");
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallCancelled"));
    EXPECT_EQ(Args("OnCallCancelled"), (std::vector<std::string>{std::to_string(id)}));
    harness.Tick(201, 2);
    const auto again = Next();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *terminated);
    Send(AckOf(invite, *terminated));
    ASSERT_TRUE(Settled());
    harness.Tick(201, 6);
    EXPECT_TRUE(Quiet());
    EXPECT_EQ(harness.Sink().Count("OnCallCancelled"), 1u);
}

// A caller whose answers come late resends its INVITE until the 100 and its
// CANCEL until the 200, so copies of both can wait in the socket together
// and arrive after the 487 or after its ACK. Every CANCEL gets its 200, a
// copy of the INVITE the answer the INVITE has had by then (100, then 487),
// and the host hears of the call once offered and once cancelled.
TEST_F(CallEndTest, CopiesOfTheInviteAndOfItsCancelReportTheCallCancelledOnce) {
    using Answers = std::vector<std::string>;
    struct Case {
        const char* name;
        const char* burst;  // sent back to back: I the INVITE, C its CANCEL
        Answers answers;    // status and CSeq method of each answer, in order
    } cases[] = {
        {"INVITE twice, then CANCEL twice",
         "IICC",
         {"100 INVITE", "100 INVITE", "200 CANCEL", "487 INVITE", "200 CANCEL"}},
        {"the INVITE again after the CANCEL",
         "ICIC",
         {"100 INVITE", "200 CANCEL", "487 INVITE", "487 INVITE", "200 CANCEL"}},
        {"the CANCEL three times",
         "ICCC",
         {"100 INVITE", "200 CANCEL", "487 INVITE", "200 CANCEL", "200 CANCEL"}},
    };
    const auto answers_to = [&](const std::vector<std::string>& messages) {
        Answers seen;
        for (const std::string& m : messages) {
            const std::string cseq = HeaderOf(m, "CSeq");
            const size_t space = cseq.find(' ');
            seen.push_back(std::to_string(StatusOf(m)) +
                           (space == std::string::npos ? " ?" : cseq.substr(space)));
        }
        return seen;
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.Sink().ClearEvents();
        Request invite;
        invite.call_id = "copies-" + std::to_string(++n) + "@127.0.0.1";
        invite.body = "offer";
        invite.branch = "copies" + std::to_string(n);
        const std::string text = Text(invite);
        const std::string cancel = CancelOf(text);
        for (const char* m = c.burst; *m; ++m)
            phone.SendTo(harness.Port(), *m == 'I' ? text : cancel);
        std::vector<std::string> burst;
        ASSERT_TRUE(Settled(&burst));
        EXPECT_EQ(answers_to(burst), c.answers);
        std::string the487;
        for (const std::string& m : burst)
            if (StatusOf(m) == 487) the487 = m;
        ASSERT_FALSE(the487.empty());
        // After the 487's ACK, late copies of both still get their answers.
        Send(AckOf(invite, the487));
        phone.SendTo(harness.Port(), cancel);
        phone.SendTo(harness.Port(), text);
        std::vector<std::string> late;
        ASSERT_TRUE(Settled(&late));
        EXPECT_EQ(answers_to(late), (Answers{"200 CANCEL", "487 INVITE"}));
        ASSERT_EQ(Offered().size(), 1u);
        EXPECT_EQ(Args("OnCallCancelled"),
                  (std::vector<std::string>{std::to_string(Offered().at(0))}));
        EXPECT_EQ(harness.Sink().Count("OnCallCancelled"), 1u);
    }
}

// A CANCEL reaches an answered call too late: of the answered INVITE's own
// transaction it gets its 200 and changes nothing; of any other it matches
// no transaction and gets 481 (RFC 3261 section 9.2). Either way the call
// stays as it is.
TEST_F(CallEndTest, ACancelOfAnAnsweredCallChangesNothing) {
    Request invite;
    invite.call_id = "active@127.0.0.1";
    invite.body = "offer";
    invite.branch = "answered";
    AcceptOffers(true);
    const std::string text = Text(invite);
    phone.SendTo(harness.Port(), text);
    auto answer = Final();
    while (answer && StatusOf(*answer) != 200) answer = Final();
    ASSERT_TRUE(answer);
    const int32_t id = Offered().at(0);
    struct Case {
        const char* name;
        std::string cancel;
        const char* status;
    };
    const Case cases[] = {
        {"the answered INVITE's", CancelOf(text), "SIP/2.0 200 OK"},
        {"another transaction's", CancelOf(text, "z9hG4bK-other"),
         "SIP/2.0 481 Call/Transaction Does Not Exist"},
    };
    for (bool acknowledged : {false, true}) {
        if (acknowledged) {
            Send(AckOf(invite, *answer));
            ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallConnected"));
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (acknowledged ? ", acknowledged" : ""));
            phone.SendTo(harness.Port(), c.cancel);
            std::vector<std::string> before;
            ASSERT_TRUE(Settled(&before));
            ASSERT_EQ(before.size(), 1u);
            EXPECT_EQ(StatusLine(before[0]), c.status);
            EXPECT_EQ(State(id), acknowledged ? CSIPCall::kConnected : CSIPCall::kAnswered);
        }
    }
    EXPECT_EQ(harness.Sink().Count("OnCallCancelled"), 0u);
    EXPECT_EQ(harness.Sink().Count("OnIncomingCallConnected"), 1u);
}

// The host closes its ringing call: the CANCEL has the INVITE's branch and
// CSeq number, a To without tag and the host's CANCEL headers; the call is
// ended at once and gone for the host; the 487 that follows is acknowledged.
TEST_F(CallEndTest, ClosingARingingOutgoingCallCancelsItAndAcknowledgesThe487) {
    harness.Run([&] { harness.Sink().AddCustomHeader(2, "X-Why", "host"); });
    const int32_t id = DialPhone();
    ASSERT_NE(id, -1);
    const auto invite = Next();
    ASSERT_TRUE(invite);
    Reply(*invite, 180, "Ringing");
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallConnecting"));
    harness.Sink().ClearEvents();
    ASSERT_TRUE(Close(id));
    EXPECT_EQ(Names(), (std::vector<std::string>{"OnCallEnded"}));
    EXPECT_EQ(Args("OnCallEnded"), (std::vector<std::string>{std::to_string(id), "0"}));
    const auto cancel = NextStarting("CANCEL ");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(HeaderOf(*cancel, "Via"), HeaderOf(*invite, "Via"));
    EXPECT_EQ(HeaderOf(*cancel, "CSeq"), CSeqNumber(*invite) + " CANCEL");
    EXPECT_EQ(HeaderOf(*cancel, "To").find(";tag="), std::string::npos);
    EXPECT_EQ(HeaderOf(*cancel, "X-Why"), "host");

    const auto [results, error] = harness.Run([&] {
        auto& sink = harness.Sink();
        std::vector<bool> r = {sink.CloseCall(id), sink.AcceptTransfer(id),
                               sink.SendReqTransferCallBlind(id, "carol"),
                               sink.DetectDigitDTMF(2, id, true), sink.DialToneToCall(id, -1)};
        return std::make_pair(r, sink.GetErrorCode());
    });
    EXPECT_EQ(results, (std::vector<bool>{false, false, false, false, false}));
    EXPECT_EQ(error, 222);

    Reply(*cancel, 200, "OK");
    Reply(*invite, 487, "Request Terminated");
    const auto ack = NextStarting("ACK ");
    ASSERT_TRUE(ack);
    EXPECT_EQ(HeaderOf(*ack, "CSeq"), CSeqNumber(*invite) + " ACK");
    EXPECT_EQ(HeaderOf(*ack, "Via"), HeaderOf(*invite, "Via"));
    ASSERT_TRUE(Settled());
    harness.Tick(201, 7);
    EXPECT_TRUE(Quiet());
    EXPECT_EQ(Names(), (std::vector<std::string>{"OnCallEnded"}));
}

// Nothing answers the CANCEL: it goes again on the schedule, then is dropped.
TEST_F(CallEndTest, AnUnansweredCancelIsResentOnTheScheduleThenDropped) {
    const int32_t id = DialPhone();
    const auto invite = Next();
    ASSERT_TRUE(invite);
    Reply(*invite, 180, "Ringing");
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallConnecting"));
    ASSERT_TRUE(Close(id));
    const auto cancel = NextStarting("CANCEL ");
    ASSERT_TRUE(cancel);
    for (int tick = 1; tick <= 7; ++tick) {
        SCOPED_TRACE(tick);
        harness.Tick(201);
        if (tick >= 2 && tick <= 6) {
            const auto again = Next();
            ASSERT_TRUE(again);
            EXPECT_EQ(*again, *cancel);
        }
    }
    harness.Tick(201, 3);
    EXPECT_TRUE(Quiet());
}

// A 2xx that crosses this side's CANCEL, or that comes after the INVITE
// timed out, made a dialog at the peer: it is acknowledged and ended with a
// BYE, and the host never hears of it as connected.
TEST_F(CallEndTest, ALateAnswerIsAcknowledgedAndEndedWithBye) {
    for (const bool closed_by_host : {true, false}) {
        SCOPED_TRACE(closed_by_host ? "after the host's close" : "after the INVITE timed out");
        harness.Sink().ClearEvents();
        const int32_t id = DialPhone();
        ASSERT_NE(id, -1);
        const auto invite = Next();
        ASSERT_TRUE(invite);
        if (closed_by_host) {
            Reply(*invite, 180, "Ringing");
            ASSERT_TRUE(harness.Sink().WaitFor("OnCallConnecting"));
            ASSERT_TRUE(Close(id));
        } else {
            harness.Tick(201, 7);
            ASSERT_TRUE(harness.Sink().WaitFor("OnCallTimeout"));
        }
        const auto cancel = NextStarting("CANCEL ");
        ASSERT_TRUE(cancel);
        Reply(*invite, 200, "OK");
        const auto ack = NextStarting("ACK ");
        ASSERT_TRUE(ack);
        const auto bye = NextStarting("BYE ");
        ASSERT_TRUE(bye);
        EXPECT_NE(HeaderOf(*bye, "To").find(";tag=far1"), std::string::npos);
        Reply(*invite, 200, "OK");  // the peer's resent answer is acknowledged again
        ASSERT_TRUE(NextStarting("ACK "));
        Reply(*bye, 200, "OK");
        ASSERT_TRUE(harness.Sink().WaitFor("OnCallRemoved"));
        EXPECT_EQ(harness.Sink().Count("OnCallConnected"), 0u);
        EXPECT_EQ(harness.Sink().Count("OnCallEnded"), 1u);
        EXPECT_EQ(Args("OnCallEnded")[1], closed_by_host ? "0" : "3");
        EXPECT_TRUE(Removed(HeaderOf(*invite, "Call-ID")));
    }
}

// The host closes an incoming call it has answered before the phone's ACK
// came (a phone held up, or a host that hangs up at once). The phone holds
// the call as connected, so the 200 is still resent until the ACK, and the
// BYE goes at the ACK or, when none comes, once the resends have run out.
// The host hears of the end at its close, and of nothing after it.
TEST_F(CallEndTest, AnAnswerClosedBeforeItsAckEndsWithAByeAtTheAckOrWhenItsResendsRunOut) {
    for (const bool acknowledged : {true, false}) {
        SCOPED_TRACE(acknowledged ? "the ACK comes after the close" : "no ACK comes");
        harness.Sink().ClearEvents();
        AcceptOffers(true);
        Request invite;
        invite.call_id = acknowledged ? "late-ack@127.0.0.1" : "no-ack@127.0.0.1";
        invite.body = "offer";
        Send(invite);
        std::optional<std::string> answer;
        while ((answer = Final()) && StatusOf(*answer) != 200) {
        }
        AcceptOffers(false);
        ASSERT_TRUE(answer);
        const int32_t id = Offered().at(0);
        ASSERT_TRUE(Close(id));
        ASSERT_TRUE(harness.Sink().WaitFor("OnCallEnded"));
        EXPECT_EQ(Args("OnCallEnded")[1], "0");
        // Resent on ticks 2 to 6 as before the close; no BYE yet.
        const int last_tick = acknowledged ? 2 : 6;
        for (int tick = 1; tick <= last_tick; ++tick) {
            SCOPED_TRACE(tick);
            harness.Tick(201);
            if (tick >= 2) {
                const auto again = Next();
                ASSERT_TRUE(again);
                EXPECT_EQ(*again, *answer);
            } else {
                EXPECT_TRUE(Quiet());
            }
        }
        if (acknowledged) {
            Send(AckOf(invite, *answer));
        } else {
            harness.Tick(201);  // the seventh: the answer's transaction is over
        }
        const auto bye = NextStarting("BYE ");
        ASSERT_TRUE(bye);
        EXPECT_EQ(HeaderOf(*bye, "Call-ID"), invite.call_id);
        EXPECT_EQ(HeaderOf(*bye, "From"), HeaderOf(*answer, "To"));
        EXPECT_EQ(HeaderOf(*bye, "To"), HeaderOf(*answer, "From"));
        if (acknowledged) {
            Send(AckOf(invite, *answer));  // a copy of the ACK sends no second BYE
            EXPECT_TRUE(Quiet());
        }
        Reply(*bye, 200, "OK");
        ASSERT_TRUE(harness.Sink().WaitFor("OnCallRemoved"));
        EXPECT_TRUE(Removed(invite.call_id));
        EXPECT_EQ(harness.Sink().Count("OnIncomingCallConnected"), 0u);
        EXPECT_EQ(harness.Sink().Count("OnCallEnded"), 1u);
    }
}

// The 240-s sweep: a call the host leaves unanswered is cancelled at the
// second sweep and ended at the third; the reaper removes it on its second
// round after that. A call that connects loses its first mark.
TEST_F(CallEndTest, SweepCancelsThenEndsAnUnansweredCallAndTheReaperRemovesIt) {
    HostOffers("");
    Request invite;
    invite.call_id = "swept@127.0.0.1";
    Send(invite);
    Request other;
    other.call_id = "connects@127.0.0.1";
    other.from_tag = "ph2";
    Send(other);
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallDirect", 2));
    const int32_t swept = Offered().at(0);
    const int32_t connects = Offered().at(1);
    harness.Tick(206);
    EXPECT_EQ(harness.Sink().Count("OnCallCancelled"), 0u);
    // The second call connects.
    ASSERT_TRUE(
        harness.Run([&] { return harness.Sink().AcceptCall(connects, "23", "", "", "", 30); }));
    std::optional<std::string> answer;
    while ((answer = Next()) && HeaderOf(*answer, "Call-ID") != other.call_id) {
    }
    ASSERT_TRUE(answer);
    while (StatusOf(*answer) != 200) answer = Next();
    Send(AckOf(other, *answer));
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallConnected"));

    harness.Tick(206);
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallCancelled"));
    EXPECT_EQ(Args("OnCallCancelled"), (std::vector<std::string>{std::to_string(swept)}));
    EXPECT_EQ(CallCount(), 2);
    harness.Tick(206);
    EXPECT_EQ(harness.Sink().Count("OnCallCancelled"), 1u);  // reported once
    EXPECT_EQ(CallCount(), 1);
    EXPECT_EQ(harness.Sink().Count("OnCallRemoved"), 0u);
    harness.Tick(205);
    EXPECT_EQ(harness.Sink().Count("OnCallRemoved"), 0u);
    harness.Tick(205);
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallRemoved"));
    EXPECT_EQ(Args("OnCallRemoved"), (std::vector<std::string>{std::to_string(swept)}));
    EXPECT_TRUE(Removed(invite.call_id));
    harness.Tick(206, 3);
    EXPECT_EQ(harness.Sink().Count("OnCallCancelled"), 1u);
    EXPECT_EQ(State(connects), CSIPCall::kConnected);
}

// A closed call still answers a copy of the peer's BYE by its Call-ID until
// the reaper removes it, one or two rounds later.
// The answered BYE's copies get its 200 again while its transaction lives
// (16 ticks of 2 s, the 32 s of Timer J); after that, and once the call is
// reaped, a BYE of the ended dialog gets 481.
TEST_F(CallEndTest, AClosedCallAnswersCopiesOfTheByeOnlyWhileItsTransactionLives) {
    struct Case {
        const char* name;
        int ticks;           // 2-s ticks after the 200 went out
        bool reap;           // the reaper has removed the call
        const char* status;  // the answer to the copy
    } cases[] = {
        {"at once", 0, false, "SIP/2.0 200 OK"},
        {"at 30 s", 15, false, "SIP/2.0 200 OK"},
        {"at 32 s", 16, false, "SIP/2.0 481 Call/Transaction Does Not Exist"},
        {"reaped", 0, true, "SIP/2.0 481 Call/Transaction Does Not Exist"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request dialog;
        const int32_t id = ConnectIncoming("reaped-" + std::to_string(++n) + "@127.0.0.1", dialog);
        ASSERT_NE(id, -1);
        const std::string bye = Text(InDialog(dialog, "BYE", 2));
        phone.SendTo(harness.Port(), bye);
        ASSERT_TRUE(harness.Sink().WaitFor("OnCallHangup", n));
        ASSERT_TRUE(Close(id));
        ASSERT_TRUE(Next());
        harness.Tick(201, c.ticks);
        if (c.reap) {
            harness.Tick(205, 2);
            ASSERT_TRUE(harness.Sink().WaitFor("OnCallRemoved", n));
        }
        std::vector<std::string> before;
        ASSERT_TRUE(Settled(&before));
        phone.SendTo(harness.Port(), bye);
        const auto answer = Next();
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusLine(*answer), c.status);
        EXPECT_EQ(HeaderOf(*answer, "CSeq"), "2 BYE");
        if (!c.reap) {
            harness.Tick(205, 2);
            ASSERT_TRUE(harness.Sink().WaitFor("OnCallRemoved", n));
        }
    }
}

}  // namespace
