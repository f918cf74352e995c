// Call transfer on the wire (DialogWire.h): the peer's REFER offered to the
// host, blind or with Replaces, and the host's answer with its NOTIFY; the
// host's REFER, blind or attended, and what the peer's answers and progress
// NOTIFYs make of it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/sip/DialogWire.h"

namespace {

using kiv::test::DialogWire;
using kiv::test::HeaderOf;
using kiv::test::Request;
using kiv::test::StatusLine;
using kiv::test::StatusOf;

std::string BodyOf(const std::string& message) {
    const size_t at = message.find("\r\n\r\n");
    return at == std::string::npos ? "" : message.substr(at + 4);
}

std::string TagOf(const std::string& header) {
    const size_t at = header.find(";tag=");
    if (at == std::string::npos) return "";
    const size_t end = header.find(';', at + 5);
    return header.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

// A Replaces value as a URI header carries it.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '@') {
            out += "%40";
        } else if (c == ';') {
            out += "%3B";
        } else if (c == '=') {
            out += "%3D";
        } else {
            out += c;
        }
    }
    return out;
}

class CallTransferTest : public DialogWire {
  protected:
    using DialogWire::DialogWire;

    // A REFER of the phone in the dialog of an incoming call.
    Request Refer(const Request& dialog, int cseq, const std::string& refer_to,
                  const std::string& referred_by = "<sip:alice@127.0.0.1>") const {
        Request r = InDialog(dialog, "REFER", cseq);
        r.extra = "Refer-To: " + refer_to + "\r\n";
        if (!referred_by.empty()) r.extra += "Referred-By: " + referred_by + "\r\n";
        return r;
    }
    // The result and error code of a host operation.
    template <class F>
    std::pair<bool, int32_t> Try(F&& operation) {
        return harness.Run([&] {
            const bool result = operation(harness.Sink());
            return std::make_pair(result, harness.Sink().GetErrorCode());
        });
    }
    // A NOTIFY of the phone about the transfer the layer's REFER asked for.
    void Notify(const std::string& refer, int cseq, const std::string& sipfrag) {
        phone.SendTo(harness.Port(), PhoneRequest(refer, "NOTIFY", cseq,
                                                  "Event: refer\r\nSubscription-State: active\r\n"
                                                  "Content-Type: message/sipfrag;version=2.0\r\n",
                                                  sipfrag));
    }
};

// A REFER without Replaces asks for a blind transfer: the host hears who
// refers and to whom (the user part, empty when the Refer-To has none, and
// the whole Refer-To).
TEST_F(CallTransferTest, AReferWithoutReplacesIsOfferedAsABlindTransfer) {
    struct Case {
        const char* name;
        const char* refer_to;
        const char* referred_by;
        std::vector<std::string> args;  // after the call id
    } cases[] = {
        {"user",
         "<sip:carol@127.0.0.1>",
         "\"Alice\" <sip:alice@127.0.0.1>",
         {"alice", "carol", "<sip:carol@127.0.0.1>"}},
        {"no user part",
         "<sip:127.0.0.1:5070>",
         "<sip:alice@127.0.0.1>",
         {"alice", "", "<sip:127.0.0.1:5070>"}},
        {"no Referred-By", "sip:dave@pbx.test", "", {"", "dave", "sip:dave@pbx.test"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request dialog;
        const int32_t id = ConnectIncoming("blind-" + std::to_string(++n) + "@127.0.0.1", dialog);
        ASSERT_NE(id, -1);
        harness.Sink().ClearEvents();
        Send(Refer(dialog, 2, c.refer_to, c.referred_by));
        ASSERT_TRUE(harness.Sink().WaitFor("OnTransferBlindRequest"));
        std::vector<std::string> expected = {std::to_string(id)};
        expected.insert(expected.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Args("OnTransferBlindRequest"), expected);
        EXPECT_EQ(harness.Sink().Count("OnTransferConsultRequest"), 0u);
    }
}

// A REFER whose Refer-To carries an escaped Replaces asks for an attended
// transfer: the host hears the id of the call it names by Call-ID and tags,
// -1 when no dialog matches.
TEST_F(CallTransferTest, AReferWithReplacesNamesTheReplacedCall) {
    Request first;
    const int32_t id = ConnectIncoming("first@127.0.0.1", first);
    ASSERT_NE(id, -1);
    Request second;
    const int32_t other = ConnectIncoming("second@127.0.0.1", second);
    ASSERT_NE(other, -1);
    struct Case {
        const char* name;
        std::string replaces;
        int32_t replaced;
    } cases[] = {
        {"known", "second%40127.0.0.1%3Bto-tag%3D" + second.to_tag + "%3Bfrom-tag%3Dph1", other},
        {"other tags", "second%40127.0.0.1%3Bto-tag%3Dx%3Bfrom-tag%3Dy", -1},
        {"unknown", "nobody%40127.0.0.1%3Bto-tag%3Dx%3Bfrom-tag%3Dy", -1},
    };
    int cseq = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.Sink().ClearEvents();
        Send(Refer(first, ++cseq, "<sip:bob@127.0.0.1?Replaces=" + c.replaces + ">"));
        ASSERT_TRUE(harness.Sink().WaitFor("OnTransferConsultRequest"))
            << (Args("OnTransferBlindRequest").empty() ? "" : Args("OnTransferBlindRequest")[3]);
        EXPECT_EQ(Args("OnTransferConsultRequest"),
                  (std::vector<std::string>{std::to_string(id), std::to_string(c.replaced)}));
        EXPECT_EQ(harness.Sink().Count("OnTransferBlindRequest"), 0u);
    }
}

// The host accepts: 202 once, then the NOTIFY "100 Trying" on the call's
// second channel, resent until the peer answers it; the referred call's
// final status follows when the host reports it, and ends the subscription.
// A copy of the REFER gets nothing before the decision and both again after
// it.
TEST_F(CallTransferTest, AnAcceptedReferGets202AndANotifyResentUntilAnswered) {
    Request dialog;
    const int32_t id = ConnectIncoming("accepted@127.0.0.1", dialog);
    ASSERT_NE(id, -1);
    const Request refer = Refer(dialog, 7, "<sip:carol@127.0.0.1>");
    Send(refer);
    ASSERT_TRUE(harness.Sink().WaitFor("OnTransferBlindRequest"));
    Send(refer);
    std::vector<std::string> before;
    ASSERT_TRUE(Settled(&before));
    EXPECT_TRUE(before.empty());

    ASSERT_TRUE(harness.Run([&] { return harness.Sink().AcceptTransfer(id); }));
    const auto accepted = Next();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(StatusLine(*accepted), "SIP/2.0 202 Accepted");
    EXPECT_EQ(HeaderOf(*accepted, "CSeq"), "7 REFER");
    const auto notify = NextStarting("NOTIFY ");
    ASSERT_TRUE(notify);
    EXPECT_EQ(HeaderOf(*notify, "Event"), "refer;id=7");
    EXPECT_EQ(HeaderOf(*notify, "Content-Type"), "message/sipfrag;version=2.0");
    EXPECT_EQ(HeaderOf(*notify, "Subscription-State"), "active;expires=60");
    EXPECT_EQ(HeaderOf(*notify, "Max-Forwards"), "70");
    EXPECT_EQ(HeaderOf(*notify, "Call-ID"), "accepted@127.0.0.1");
    EXPECT_EQ(BodyOf(*notify), "SIP/2.0 100 Trying");
    EXPECT_EQ(Try([&](auto& sink) { return sink.AcceptTransfer(id); }), std::make_pair(false, 256));
    EXPECT_EQ(Try([&](auto& sink) { return sink.RejectTransfer(id); }), std::make_pair(false, 253));

    // The NOTIFY is resent; the 202 is not.
    harness.Tick(201);
    const auto again = Next();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *notify);
    ASSERT_TRUE(Settled(&before));
    EXPECT_TRUE(before.empty()) << before.front();

    // A copy of the REFER after the decision: the 202 and the NOTIFY again.
    Send(refer);
    const auto copy_answer = Next();
    ASSERT_TRUE(copy_answer);
    EXPECT_EQ(StatusLine(*copy_answer), "SIP/2.0 202 Accepted");
    const auto copy_notify = Next();
    ASSERT_TRUE(copy_notify);
    EXPECT_EQ(*copy_notify, *notify);

    Reply(*notify, 200, "OK");
    ASSERT_TRUE(Settled());
    harness.Tick(201, 7);
    EXPECT_TRUE(Quiet());
    EXPECT_EQ(harness.Sink().Count("OnTransferBlindRequest"), 1u);
    EXPECT_EQ(State(id), CSIPCall::kConnected);

    // The referred call's final status: once, as the subscription's end.
    struct Report {
        int status;
        const char* reason;
        bool taken;
    } reports[] = {{180, "Ringing", false}, {486, "Busy Here", true}, {200, "OK", false}};
    for (const Report& r : reports) {
        SCOPED_TRACE(r.status);
        const auto [taken, error] =
            Try([&](auto& sink) { return sink.ReportTransferResult(id, r.status, r.reason); });
        EXPECT_EQ(taken, r.taken);
        if (!r.taken) {
            EXPECT_EQ(error, r.status < 200 ? 228 : 256);
        }
    }
    const auto result = NextStarting("NOTIFY ");
    ASSERT_TRUE(result);
    EXPECT_EQ(HeaderOf(*result, "Event"), "refer;id=7");
    EXPECT_EQ(HeaderOf(*result, "Subscription-State"), "terminated;reason=noresource");
    EXPECT_EQ(BodyOf(*result), "SIP/2.0 486 Busy Here");
    EXPECT_NE(HeaderOf(*result, "CSeq"), HeaderOf(*notify, "CSeq"));
    Reply(*result, 200, "OK");
    ASSERT_TRUE(Settled(&before));
    EXPECT_TRUE(before.empty());
    EXPECT_EQ(State(id), CSIPCall::kConnected);
}

// The host rejects: 403 once, and again to a copy of the REFER.
TEST_F(CallTransferTest, ARejectedReferGets403AndACopyGetsItAgain) {
    Request dialog;
    const int32_t id = ConnectIncoming("rejected@127.0.0.1", dialog);
    ASSERT_NE(id, -1);
    const Request refer = Refer(dialog, 3, "<sip:carol@127.0.0.1>");
    Send(refer);
    ASSERT_TRUE(harness.Sink().WaitFor("OnTransferBlindRequest"));
    ASSERT_TRUE(harness.Run([&] { return harness.Sink().RejectTransfer(id); }));
    const auto refused = Next();
    ASSERT_TRUE(refused);
    EXPECT_EQ(StatusLine(*refused), "SIP/2.0 403 Forbidden");
    EXPECT_EQ(HeaderOf(*refused, "CSeq"), "3 REFER");
    harness.Tick(201, 3);
    ASSERT_TRUE(Quiet());
    Send(refer);
    const auto again = Next();
    ASSERT_TRUE(again);
    EXPECT_EQ(StatusLine(*again), "SIP/2.0 403 Forbidden");
    std::vector<std::string> before;
    ASSERT_TRUE(Settled(&before));
    EXPECT_TRUE(before.empty());  // no NOTIFY
    EXPECT_EQ(Try([&](auto& sink) { return sink.AcceptTransfer(id); }), std::make_pair(false, 256));
}

// Without a REFER waiting, the host's answers fail with their codes.
TEST_F(CallTransferTest, NoReferWaitingRefusesAcceptAndReject) {
    Request dialog;
    const int32_t id = ConnectIncoming("idle@127.0.0.1", dialog);
    ASSERT_NE(id, -1);
    EXPECT_EQ(Try([&](auto& sink) { return sink.AcceptTransfer(id); }), std::make_pair(false, 256));
    EXPECT_EQ(Try([&](auto& sink) { return sink.RejectTransfer(id); }), std::make_pair(false, 253));
    EXPECT_TRUE(Quiet());
}

// The host's blind transfer of a direct peer: Refer-To at the peer's contact
// host, the host's REFER headers; 202 reports the transfer accepted.
TEST_F(CallTransferTest, ABlindReferGoesToTheContactHostWithTheReferHeaders) {
    harness.Run([&] { harness.Sink().AddCustomHeader(1, "X-Transfer", "blind"); });
    const int32_t id = ConnectOutgoing();
    ASSERT_NE(id, -1);
    ASSERT_TRUE(harness.Run([&] { return harness.Sink().SendReqTransferCallBlind(id, "carol"); }));
    const auto refer = NextStarting("REFER ");
    ASSERT_TRUE(refer);
    EXPECT_NE(HeaderOf(*refer, "Refer-To").find("sip:carol@127.0.0.1"), std::string::npos);
    EXPECT_EQ(HeaderOf(*refer, "Refer-To").find("Replaces"), std::string::npos);
    EXPECT_EQ(HeaderOf(*refer, "X-Transfer"), "blind");
    EXPECT_EQ(HeaderOf(*refer, "Max-Forwards"), "70");
    EXPECT_EQ(TagOf(HeaderOf(*refer, "To")), "far1");
    Reply(*refer, 202, "Accepted");
    ASSERT_TRUE(harness.Sink().WaitFor("OnSendReqTransferAccepted"));
    EXPECT_EQ(Args("OnSendReqTransferAccepted"), (std::vector<std::string>{std::to_string(id)}));
    harness.Tick(201, 7);
    ASSERT_TRUE(Quiet());  // answered: no resend
    EXPECT_EQ(harness.Sink().Count("OnSendReqTransferTimeout"), 0u);
}

// The host's attended transfer: Refer-To is the other call's peer with the
// other dialog's Call-ID and tags as an escaped Replaces.
TEST_F(CallTransferTest, AnAttendedReferCarriesTheOtherDialogAsEscapedReplaces) {
    const int32_t id = ConnectOutgoing();
    ASSERT_NE(id, -1);
    const int32_t other = DialPhone();
    const auto other_invite = Next();
    ASSERT_TRUE(other_invite);
    Reply(*other_invite, 200, "OK");
    ASSERT_TRUE(NextStarting("ACK "));
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallConnected", 2));
    ASSERT_TRUE(harness.Run([&] { return harness.Sink().SendReqTransferCallConsult(id, other); }));
    const auto refer = NextStarting("REFER ");
    ASSERT_TRUE(refer);
    const std::string other_call_id = HeaderOf(*other_invite, "Call-ID");
    EXPECT_NE(other_call_id.find('@'), std::string::npos);
    const std::string replaces =
        Escaped(other_call_id + ";to-tag=far1;from-tag=" + TagOf(HeaderOf(*other_invite, "From")));
    const std::string refer_to = HeaderOf(*refer, "Refer-To");
    EXPECT_EQ(refer_to.substr(0, 16), "<sip:bob@127.0.0");
    EXPECT_NE(refer_to.find("?Replaces=" + replaces + ">"), std::string::npos) << refer_to;
    EXPECT_NE(HeaderOf(*refer, "Call-ID"), other_call_id);
}

// Transfers of calls that are not connected are refused with 244.
TEST_F(CallTransferTest, ATransferOfACallNotConnectedFailsWith244) {
    const int32_t connected = ConnectOutgoing();
    ASSERT_NE(connected, -1);
    const int32_t ringing = DialPhone();
    const auto invite = Next();
    ASSERT_TRUE(invite);
    Reply(*invite, 180, "Ringing");
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallConnecting"));
    struct Case {
        const char* name;
        std::function<bool(kiv::test::ScriptedSipSink&)> operation;
    } cases[] = {
        {"blind of a ringing call",
         [&](auto& sink) { return sink.SendReqTransferCallBlind(ringing, "carol"); }},
        {"attended of a ringing call",
         [&](auto& sink) { return sink.SendReqTransferCallConsult(ringing, connected); }},
        {"attended to a ringing call",
         [&](auto& sink) { return sink.SendReqTransferCallConsult(connected, ringing); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Try(c.operation), std::make_pair(false, 244));
    }
    std::vector<std::string> before;
    ASSERT_TRUE(Settled(&before));
    for (const std::string& message : before) EXPECT_NE(message.substr(0, 6), "REFER ") << message;
}

// The peer's progress NOTIFYs, each answered 200: "200 OK" in any letter
// case ends this leg (hang-up, BYE); a final failure is reported with its
// code and phrase; a provisional one changes nothing.
TEST_F(CallTransferTest, TheProgressNotifyEndsTheCallOrReportsTheFailure) {
    struct Case {
        const char* name;
        const char* sipfrag;
        bool hung_up;
        std::vector<std::string> failed;  // after the call id; empty: none
    } cases[] = {
        {"200", "SIP/2.0 200 OK\r\n", true, {}},
        {"200 lower case", "sip/2.0 200 ok\r\n", true, {}},
        {"486", "SIP/2.0 486 Busy Here\r\n", false, {"486", "Busy Here"}},
        {"603", "SIP/2.0 603 Declined\r\n", false, {"603", "Declined"}},
        {"180", "SIP/2.0 180 Ringing\r\n", false, {}},
        {"100", "SIP/2.0 100 Trying\r\n", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.Sink().ClearEvents();
        const int32_t id = ConnectOutgoing();
        ASSERT_NE(id, -1);
        ASSERT_TRUE(
            harness.Run([&] { return harness.Sink().SendReqTransferCallBlind(id, "carol"); }));
        const auto refer = NextStarting("REFER ");
        ASSERT_TRUE(refer);
        Reply(*refer, 202, "Accepted");
        ASSERT_TRUE(harness.Sink().WaitFor("OnSendReqTransferAccepted"));
        Notify(*refer, 1, c.sipfrag);
        const auto ok = Next();
        ASSERT_TRUE(ok);
        EXPECT_EQ(StatusLine(*ok), "SIP/2.0 200 OK");
        EXPECT_EQ(HeaderOf(*ok, "CSeq"), "1 NOTIFY");
        std::vector<std::string> before;
        ASSERT_TRUE(Settled(&before));
        if (c.hung_up) {
            ASSERT_EQ(before.size(), 1u);
            EXPECT_EQ(before[0].substr(0, 4), "BYE ");
            EXPECT_EQ(Args("OnCallHangup"), (std::vector<std::string>{std::to_string(id)}));
            Reply(before[0], 200, "OK");
            ASSERT_TRUE(harness.Sink().WaitFor("OnCallRemoved"));
            EXPECT_EQ(Args("OnCallEnded"), (std::vector<std::string>{std::to_string(id), "3"}));
        } else {
            EXPECT_TRUE(before.empty());
            EXPECT_EQ(harness.Sink().Count("OnCallHangup"), 0u);
            EXPECT_EQ(State(id), CSIPCall::kConnected);
        }
        if (c.failed.empty()) {
            EXPECT_EQ(harness.Sink().Count("OnSendReqTransferFailed"), 0u);
        } else {
            std::vector<std::string> expected = {std::to_string(id)};
            expected.insert(expected.end(), c.failed.begin(), c.failed.end());
            EXPECT_EQ(Args("OnSendReqTransferFailed"), expected);
        }
    }
}

// The answers to the REFER itself: none at all is a timeout; a refusal
// fails the call; a challenge is answered once with credentials, and a
// second challenge is the refusal it is.
TEST_F(CallTransferTest, TheAnswerToTheReferDecidesItsOutcome) {
    using Answers = std::vector<std::pair<int, std::string>>;
    const std::string www = "WWW-Authenticate: Digest realm=\"phone\", nonce=\"n1\"\r\n";
    const std::string proxy = "Proxy-Authenticate: Digest realm=\"phone\", nonce=\"n2\"\r\n";
    struct Case {
        const char* name;
        Answers answers;
        std::vector<std::string> events;
        const char* credentials;  // the header of the second REFER
    } cases[] = {
        {"none", {}, {"OnSendReqTransferTimeout"}, nullptr},
        {"603", {{603, "Decline"}}, {"OnCallFailed"}, nullptr},
        {"401 then 202",
         {{401, "Unauthorized"}, {202, "Accepted"}},
         {"OnSendReqTransferAccepted"},
         "Authorization"},
        {"407 then 202",
         {{407, "Proxy Authentication Required"}, {202, "Accepted"}},
         {"OnSendReqTransferAccepted"},
         "Proxy-Authorization"},
        {"401 twice",
         {{401, "Unauthorized"}, {401, "Unauthorized"}},
         {"OnCallFailed"},
         "Authorization"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = ConnectOutgoing();
        ASSERT_NE(id, -1);
        harness.Sink().ClearEvents();
        ASSERT_TRUE(
            harness.Run([&] { return harness.Sink().SendReqTransferCallBlind(id, "carol"); }));
        std::vector<std::string> refers;
        for (const auto& [status, reason] : c.answers) {
            const auto refer = NextStarting("REFER ");
            ASSERT_TRUE(refer);
            refers.push_back(*refer);
            Reply(*refer, status, reason, status == 401 ? www : status == 407 ? proxy : "");
        }
        if (c.answers.empty()) {
            ASSERT_TRUE(NextStarting("REFER "));
            for (int tick = 0; tick < 10 && harness.Sink().Count(c.events[0]) == 0; ++tick)
                harness.Tick(201);
        }
        ASSERT_TRUE(harness.Sink().WaitFor(c.events[0]));
        std::vector<std::string> names;
        for (const auto& e : harness.Sink().Events())
            if (e.name != "OnOutgoingDiagnosticLog") names.push_back(e.name);
        EXPECT_EQ(names, c.events);
        if (c.events[0] == "OnCallFailed") {
            const auto failed = Args("OnCallFailed");
            ASSERT_EQ(failed.size(), 3u);
            EXPECT_EQ(failed[1], std::to_string(c.answers.back().first));
        }
        if (c.credentials) {
            ASSERT_EQ(refers.size(), 2u);
            EXPECT_EQ(HeaderOf(refers[1], c.credentials).substr(0, 7), "Digest ");
            EXPECT_NE(HeaderOf(refers[1], c.credentials).find("uri="), std::string::npos);
            EXPECT_EQ(HeaderOf(refers[1], "Refer-To"), HeaderOf(refers[0], "Refer-To"));
        }
        ASSERT_TRUE(Settled());
        harness.Tick(201, 7);
        std::vector<std::string> before;
        ASSERT_TRUE(Settled(&before));
        for (const std::string& message : before)
            EXPECT_NE(message.substr(0, 6), "REFER ") << message;  // no third REFER, no resend
    }
}

// A registered user's phone is transferred to the user at the realm.
class CallTransferRealmTest : public CallTransferTest {
  protected:
    static kiv::test::SipLayerHarness::Options RealmHarness() {
        auto options = kiv::test::CallHarness();
        options.realm = "pbx.test";
        return options;
    }
    CallTransferRealmTest() : CallTransferTest(RealmHarness()) {}
};

TEST_F(CallTransferRealmTest, ABlindReferOfARegisteredUserNamesTheRealm) {
    BindPhone("pw");
    const int32_t id = harness.Run([&] {
        return harness.Sink().DialCallToUser("alice", "Desk", "100", "2001", "23", "", 30);
    });
    ASSERT_NE(id, -1);
    const auto invite = NextStarting("INVITE ");
    ASSERT_TRUE(invite);
    Reply(*invite, 200, "OK");
    ASSERT_TRUE(NextStarting("ACK "));
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallConnected"));
    ASSERT_TRUE(harness.Run([&] { return harness.Sink().SendReqTransferCallBlind(id, "carol"); }));
    const auto refer = NextStarting("REFER ");
    ASSERT_TRUE(refer);
    const std::string refer_to = HeaderOf(*refer, "Refer-To");
    EXPECT_NE(refer_to.find("sip:carol@pbx.test"), std::string::npos) << refer_to;
    EXPECT_EQ(refer_to.find("127.0.0.1"), std::string::npos) << refer_to;
}

}  // namespace
