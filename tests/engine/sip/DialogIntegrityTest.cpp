// Who may act on a call, on the wire (DialogWire.h): a stranger on another
// port who knows the Call-ID and the caller's tag but is no party of the
// dialog, requests outside every dialog, extensions the engine lacks,
// REFERs that name no single target or another party's dialog, and transfer
// progress nobody asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sip/SIPLayerTick.h"
#include "tests/engine/sip/DialogWire.h"

namespace {

using kiv::test::DialogWire;
using kiv::test::HeaderOf;
using kiv::test::Replace;
using kiv::test::Request;
using kiv::test::StatusLine;
using kiv::test::StatusOf;
using kiv::test::UdpPeer;
using std::chrono::milliseconds;

constexpr const char* kNoDialog = "SIP/2.0 481 Call/Transaction Does Not Exist";

// The events by which a call is taken over, moved, transferred or ended.
const char* const kTakeoverEvents[] = {"OnCallHangup",           "OnCallEnded",
                                       "OnTransferBlindRequest", "OnTransferConsultRequest",
                                       "OnCallOnHold",           "OnCallOffHold"};

class DialogIntegrityTest : public DialogWire {
  protected:
    // The phone's request text as the stranger sends it: from its own port,
    // with its own RTP port in an offer.
    std::string FromStranger(const Request& r) const {
        const std::string from = "127.0.0.1:" + std::to_string(phone.Port());
        const std::string to = "127.0.0.1:" + std::to_string(stranger.Port());
        std::string text = Replace(Replace(Text(r), from + ";", to + ";"), from + ">", to + ">");
        return Replace(text, "m=audio " + std::to_string(media.Port()),
                       "m=audio " + std::to_string(stranger_media.Port()));
    }
    std::optional<std::string> StrangerExchange(const Request& r) {
        stranger.Drain();
        stranger.SendTo(harness.Port(), FromStranger(r));
        for (int i = 0; i < 4; ++i) {
            auto answer = stranger.Receive(std::chrono::seconds(3));
            if (!answer || StatusOf(*answer) != 100) return answer;
        }
        return std::nullopt;
    }
    size_t TakeoverEvents() {
        size_t count = 0;
        for (const char* name : kTakeoverEvents) count += harness.Sink().Count(name);
        return count;
    }
    // A request of the dialog with its extra header lines and body.
    Request Of(const Request& dialog, const std::string& method, int cseq,
               const std::string& extra = "", const std::string& body = "") const {
        Request r = InDialog(dialog, method, cseq);
        r.extra = extra;
        r.body = body;
        if (method == "INVITE") {
            r.body = "offer";
            r.offer.direction = "sendonly";
        }
        return r;
    }

    UdpPeer stranger;
    UdpPeer stranger_media;
};

// Each takeover from another source fails with 481: the caller keeps its
// call, hears nothing of it, and the host hears nothing of it.
TEST_F(DialogIntegrityTest, RequestsFromOutsideTheDialogAreAnswered481AndChangeNothing) {
    struct Method {
        const char* method;
        std::string extra;
        std::string body;
    } methods[] = {
        {"INVITE", "", ""},
        {"BYE", "", ""},
        {"REFER", "Refer-To: <sip:carol@127.0.0.1>\r\n", ""},
        {"NOTIFY",
         "Event: refer\r\nSubscription-State: terminated\r\n"
         "Content-Type: message/sipfrag;version=2.0\r\n",
         "SIP/2.0 200 OK\r\n"},
        {"UPDATE", "", ""},
        {"INFO", "Content-Type: application/dtmf-relay\r\n", "Signal=5\r\nDuration=160\r\n"},
    };
    Request dialog;
    const int32_t id = ConnectIncoming("takeover@127.0.0.1", dialog);
    ASSERT_NE(id, -1);
    harness.Sink().ClearEvents();
    struct Tags {
        const char* name;
        std::string from_tag;
        std::string to_tag;
    } tags[] = {
        {"no To tag", dialog.from_tag, ""},
        {"another To tag", dialog.from_tag, "not-ours"},
        {"another From tag", "stranger", dialog.to_tag},
    };
    int cseq = 10;
    for (const Method& m : methods) {
        for (const Tags& t : tags) {
            SCOPED_TRACE(std::string(m.method) + ", " + t.name);
            Request r = Of(dialog, m.method, ++cseq, m.extra, m.body);
            r.from_tag = t.from_tag;
            r.to_tag = t.to_tag;
            const auto answer = StrangerExchange(r);
            ASSERT_TRUE(answer);
            EXPECT_EQ(StatusLine(*answer), kNoDialog);
            EXPECT_EQ(HeaderOf(*answer, "Call-ID"), "takeover@127.0.0.1");
        }
    }
    // The phone heard nothing; the call is as it was.
    std::vector<std::string> before;
    ASSERT_TRUE(Settled(&before));
    EXPECT_TRUE(before.empty()) << before.front();
    EXPECT_EQ(TakeoverEvents(), 0u);
    EXPECT_EQ(State(id), CSIPCall::kConnected);
    EXPECT_FALSE(stranger_media.Receive(milliseconds(300)));

    // The same requests with the dialog's own tags still work for the phone.
    Send(Of(dialog, "UPDATE", ++cseq));
    auto ok = Final();
    ASSERT_TRUE(ok);
    EXPECT_EQ(StatusLine(*ok), "SIP/2.0 200 OK");
    Send(Of(dialog, "INFO", ++cseq, methods[5].extra, methods[5].body));
    ok = Final();
    ASSERT_TRUE(ok);
    EXPECT_EQ(StatusLine(*ok), "SIP/2.0 200 OK");
    Send(Of(dialog, "INVITE", ++cseq));
    ok = Final();
    ASSERT_TRUE(ok);
    EXPECT_EQ(StatusLine(*ok), "SIP/2.0 200 OK");
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallOnHold"));
    Send(Of(dialog, "REFER", ++cseq, methods[2].extra));
    ASSERT_TRUE(harness.Sink().WaitFor("OnTransferBlindRequest"));
    Send(Of(dialog, "BYE", ++cseq));
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallHangup"));
}

// An ACK for the 200 of an answered call from another source, with the
// dialog's tags and the INVITE's CSeq and an SDP naming its own media, is
// no ACK of the caller's: the 200 is still resent to the caller, the call
// does not connect, and once the caller's own ACK comes the media go where
// the caller's offer said, none to the stranger.
TEST_F(DialogIntegrityTest, AStrangersAckStopsNoRetransmissionAndChangesNothing) {
    AcceptOffers(true);
    Request invite;
    invite.call_id = "ack-takeover@127.0.0.1";
    invite.body = "offer";
    Send(invite);
    auto answer = Final();
    while (answer && StatusOf(*answer) != 200) answer = Final();
    ASSERT_TRUE(answer);
    const int32_t id = Offered().at(0);
    const Request ack = AckOf(invite, *answer);
    Request forged = ack;
    forged.body = "offer";  // an answer naming the stranger's media
    stranger.SendTo(harness.Port(), FromStranger(forged));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(State(id), CSIPCall::kAnswered);
    EXPECT_EQ(harness.Sink().Count("OnIncomingCallConnected"), 0u);

    // The 200's retransmissions go on, to the caller only.
    harness.Tick(kiv::kTimer2s, 2);
    std::vector<std::string> resent;
    ASSERT_TRUE(Settled(&resent));
    ASSERT_FALSE(resent.empty());
    for (const std::string& copy : resent) EXPECT_EQ(copy, *answer);
    EXPECT_FALSE(stranger.Receive(milliseconds(300)));

    // The caller's ACK ends them and connects the call.
    Send(ack);
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallConnected"));
    harness.Tick(kiv::kTimer2s, 6);
    EXPECT_TRUE(Quiet());
    EXPECT_EQ(State(id), CSIPCall::kConnected);
    // The call alone in a room sends: a digit reaches the caller's port, not
    // the stranger's.
    ASSERT_TRUE(harness.Run([&] {
        auto& sink = harness.Sink();
        return sink.AddCallToConferenceRoom(id, sink.OpenConferenceRoom(), 100);
    }));
    ASSERT_TRUE(harness.Run([&] { return harness.Sink().SendDTMF(0, id, 5); }));
    bool digit = false;
    for (int i = 0; i < 40 && !digit; ++i) digit = NextRtp(milliseconds(100)).payload_type == 101;
    EXPECT_TRUE(digit);
    EXPECT_FALSE(stranger_media.Receive(milliseconds(300)));
    EXPECT_EQ(TakeoverEvents(), 0u);
}

// A re-INVITE of the dialog moves the remote target only: the parties and
// the route set stay as the dialog made them.
TEST_F(DialogIntegrityTest, AReinviteRefreshesTheRemoteTargetOnly) {
    Request dialog;
    const int32_t id = ConnectIncoming("refresh@127.0.0.1", dialog);
    ASSERT_NE(id, -1);
    Request reinvite = Of(dialog, "INVITE", 2);
    reinvite.offer.direction = "sendrecv";
    reinvite.display = "Mallory";
    reinvite.user = "mallory";
    reinvite.extra = "Record-Route: <sip:127.0.0.1:9;lr>\r\n";
    Send(reinvite);
    const auto ok = Final();
    ASSERT_TRUE(ok);
    ASSERT_EQ(StatusOf(*ok), 200);
    Send(AckOf(reinvite, *ok));
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(Close(id));
    const auto bye = NextStarting("BYE ");
    ASSERT_TRUE(bye);
    // The new Contact is the target; the From of the dialog stays its To.
    EXPECT_EQ(bye->substr(0, bye->find("\r\n")),
              "BYE sip:mallory@127.0.0.1:" + std::to_string(phone.Port()) + " SIP/2.0");
    EXPECT_NE(HeaderOf(*bye, "To").find("sip:alice@"), std::string::npos) << HeaderOf(*bye, "To");
    EXPECT_EQ(HeaderOf(*bye, "To").find("Mallory"), std::string::npos);
    EXPECT_EQ(HeaderOf(*bye, "Route"), "");
}

// A request that requires an extension the engine lacks gets 420 with the
// extensions named in Unsupported, and nothing of it is handled.
TEST_F(DialogIntegrityTest, AnUnsupportedRequireGets420WithUnsupported) {
    struct Case {
        const char* method;
        const char* require;
        const char* unsupported;
    } cases[] = {
        {"OPTIONS", "Require: 100rel\r\n", "100rel"},
        {"INVITE", "Require: timer, 100rel\r\n", "100rel"},
        {"INVITE", "Require: replaces\r\nRequire: path\r\n", "replaces, path"},
        {"MESSAGE", "Require: foo\r\n", "foo"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.require);
        Request r;
        r.method = c.method;
        r.call_id = "require-" + std::to_string(++n) + "@127.0.0.1";
        r.extra = c.require;
        if (r.method == "INVITE") r.body = "offer";
        Send(r);
        const auto answer = Final();
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusLine(*answer), "SIP/2.0 420 Bad Extension");
        EXPECT_EQ(HeaderOf(*answer, "Unsupported"), c.unsupported);
        EXPECT_EQ(HeaderOf(*answer, "Call-ID"), r.call_id);
    }
    EXPECT_EQ(CallCount(), 0);
    EXPECT_EQ(harness.Sink().Count("OnIncomingCallDirect"), 0u);

    // Inside a dialog too; the call stays.
    Request dialog;
    const int32_t id = ConnectIncoming("require-dialog@127.0.0.1", dialog);
    ASSERT_NE(id, -1);
    Send(Of(dialog, "BYE", 2, "Require: foo\r\n"));
    const auto answer = Next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusOf(*answer), 420);
    EXPECT_EQ(State(id), CSIPCall::kConnected);
    EXPECT_EQ(harness.Sink().Count("OnCallHangup"), 0u);
}

// A REFER that names no single target gets 400; the host hears nothing.
TEST_F(DialogIntegrityTest, AReferWithoutOneUsableReferToGets400) {
    struct Case {
        const char* name;
        const char* extra;
        const char* status;
    } cases[] = {
        {"no Refer-To", "", "SIP/2.0 400 Missing Refer-To"},
        {"not a URI", "Refer-To: carol\r\n", "SIP/2.0 400 Bad Refer-To"},
        {"empty", "Refer-To: <>\r\n", "SIP/2.0 400 Bad Refer-To"},
        {"two headers", "Refer-To: <sip:carol@127.0.0.1>\r\nRefer-To: <sip:dave@127.0.0.1>\r\n",
         "SIP/2.0 400 Multiple Refer-To"},
        {"compact and long", "r: <sip:carol@127.0.0.1>\r\nRefer-To: <sip:dave@127.0.0.1>\r\n",
         "SIP/2.0 400 Multiple Refer-To"},
        {"two values", "Refer-To: <sip:carol@127.0.0.1>, <sip:dave@127.0.0.1>\r\n",
         "SIP/2.0 400 Bad Refer-To"},
    };
    Request dialog;
    const int32_t id = ConnectIncoming("refer-400@127.0.0.1", dialog);
    ASSERT_NE(id, -1);
    int cseq = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Send(Of(dialog, "REFER", ++cseq, c.extra));
        const auto answer = Next();
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusLine(*answer), c.status);
    }
    EXPECT_EQ(TakeoverEvents(), 0u);
    // The compact form alone is a Refer-To.
    Send(Of(dialog, "REFER", ++cseq, "r: <sip:carol@127.0.0.1>\r\n"));
    ASSERT_TRUE(harness.Sink().WaitFor("OnTransferBlindRequest"));
    EXPECT_EQ(Args("OnTransferBlindRequest").at(2), "carol");
}

// Transfer progress is taken only for a REFER this side sent, by its id;
// any other refer NOTIFY gets 481 and the call stays.
TEST_F(DialogIntegrityTest, ReferProgressIsTakenOnlyForAReferThisSideSent) {
    const int32_t id = ConnectOutgoing();
    ASSERT_NE(id, -1);
    ASSERT_TRUE(harness.Run([&] { return harness.Sink().SendReqTransferCallBlind(id, "carol"); }));
    const auto refer = NextStarting("REFER ");
    ASSERT_TRUE(refer);
    const std::string refer_id =
        HeaderOf(*refer, "CSeq").substr(0, HeaderOf(*refer, "CSeq").find(' '));
    const std::string frag = "Content-Type: message/sipfrag;version=2.0\r\n";
    struct Case {
        const char* name;
        std::string event;
        int status;
    } cases[] = {
        {"another id", "Event: refer;id=" + std::to_string(std::stoi(refer_id) + 1) + "\r\n", 481},
        {"the REFER's id", "Event: refer;id=" + refer_id + "\r\n", 200},
    };
    int cseq = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        phone.SendTo(harness.Port(), PhoneRequest(*refer, "NOTIFY", ++cseq,
                                                  c.event + "Subscription-State: active\r\n" + frag,
                                                  "SIP/2.0 100 Trying\r\n"));
        const auto answer = Next();
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusOf(*answer), c.status);
    }
    // The final report ends the subscription: what follows is unsolicited.
    phone.SendTo(harness.Port(), PhoneRequest(*refer, "NOTIFY", ++cseq,
                                              "Event: refer;id=" + refer_id +
                                                  "\r\nSubscription-State: terminated\r\n" + frag,
                                              "SIP/2.0 486 Busy Here\r\n"));
    auto answer = Next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusOf(*answer), 200);
    ASSERT_TRUE(harness.Sink().WaitFor("OnSendReqTransferFailed"));
    phone.SendTo(harness.Port(), PhoneRequest(*refer, "NOTIFY", ++cseq,
                                              "Event: refer;id=" + refer_id +
                                                  "\r\nSubscription-State: terminated\r\n" + frag,
                                              "SIP/2.0 200 OK\r\n"));
    answer = Next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusOf(*answer), 481);
    std::vector<std::string> before;
    ASSERT_TRUE(Settled(&before));
    EXPECT_TRUE(before.empty()) << before.front();  // no BYE
    EXPECT_EQ(harness.Sink().Count("OnCallHangup"), 0u);
    EXPECT_EQ(State(id), CSIPCall::kConnected);
}

// An unsolicited NOTIFY "SIP/2.0 200 OK" of the refer package from the
// dialog's own peer, with or without an id, does not end the call.
TEST_F(DialogIntegrityTest, AnUnsolicitedReferNotifyGets481AndTheCallStays) {
    Request dialog;
    const int32_t id = ConnectIncoming("unsolicited@127.0.0.1", dialog);
    ASSERT_NE(id, -1);
    int cseq = 1;
    for (const char* event : {"refer", "refer;id=1", "REFER;id=2"}) {
        SCOPED_TRACE(event);
        Send(Of(dialog, "NOTIFY", ++cseq,
                std::string("Event: ") + event +
                    "\r\nSubscription-State: terminated\r\n"
                    "Content-Type: message/sipfrag;version=2.0\r\n",
                "SIP/2.0 200 OK\r\n"));
        const auto answer = Next();
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusLine(*answer), kNoDialog);
    }
    // Another package inside the dialog is answered as it always was.
    Send(Of(dialog, "NOTIFY", ++cseq, "Event: talk\r\n"));
    const auto answer = Next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusOf(*answer), 200);
    std::vector<std::string> before;
    ASSERT_TRUE(Settled(&before));
    EXPECT_TRUE(before.empty()) << before.front();
    EXPECT_EQ(TakeoverEvents(), 0u);
    EXPECT_EQ(State(id), CSIPCall::kConnected);
}

// Replaces names a dialog by Call-ID and both tags, as its receiver sees
// them; a dialog of another peer is refused with 403 before the host hears
// of it; wrong tags name no call.
TEST_F(DialogIntegrityTest, ReplacesMatchesCallIdAndTagsAndOnlyTheSamePeersDialog) {
    Request first;
    const int32_t id = ConnectIncoming("first@127.0.0.1", first);
    ASSERT_NE(id, -1);
    Request second;
    const int32_t own = ConnectIncoming("second@127.0.0.1", second);
    ASSERT_NE(own, -1);
    // A call of the stranger, from its own port.
    AcceptOffers(true);
    Request victim;
    victim.call_id = "victim@127.0.0.1";
    victim.from_tag = "vic1";
    victim.body = "offer";
    const size_t offered = Offered().size();
    stranger.SendTo(harness.Port(), FromStranger(victim));
    std::optional<std::string> answer;
    while ((answer = stranger.Receive(std::chrono::seconds(3))) && StatusOf(*answer) != 200) {
    }
    AcceptOffers(false);
    ASSERT_TRUE(answer);
    const Request victim_ack = AckOf(victim, *answer);
    stranger.SendTo(harness.Port(), FromStranger(victim_ack));
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallConnected", offered + 1));

    auto replaces = [](const std::string& call_id, const std::string& to_tag,
                       const std::string& from_tag) {
        return "<sip:bob@127.0.0.1?Replaces=" + Replace(call_id, "@", "%40") + "%3Bto-tag%3D" +
               to_tag + "%3Bfrom-tag%3D" + from_tag + ">";
    };
    struct Case {
        const char* name;
        std::string refer_to;
        int status;        // 0: held for the host
        int32_t replaced;  // what the host hears
    } cases[] = {
        {"own dialog, right tags", replaces("second@127.0.0.1", second.to_tag, "ph1"), 0, own},
        {"own dialog, tags swapped", replaces("second@127.0.0.1", "ph1", second.to_tag), 0, -1},
        {"own dialog, wrong to-tag", replaces("second@127.0.0.1", "x", "ph1"), 0, -1},
        {"no such Call-ID", replaces("nobody@127.0.0.1", "x", "y"), 0, -1},
        {"another peer's dialog", replaces("victim@127.0.0.1", victim_ack.to_tag, "vic1"), 403, -2},
    };
    int cseq = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.Sink().ClearEvents();
        Request refer = Of(first, "REFER", ++cseq, "Refer-To: " + c.refer_to + "\r\n");
        Send(refer);
        if (c.status) {
            const auto refused = Next();
            ASSERT_TRUE(refused);
            EXPECT_EQ(StatusLine(*refused), "SIP/2.0 403 Forbidden");
            ASSERT_TRUE(Settled());
            EXPECT_EQ(harness.Sink().Count("OnTransferConsultRequest"), 0u);
            continue;
        }
        ASSERT_TRUE(harness.Sink().WaitFor("OnTransferConsultRequest"));
        EXPECT_EQ(Args("OnTransferConsultRequest"),
                  (std::vector<std::string>{std::to_string(id), std::to_string(c.replaced)}));
    }
    EXPECT_EQ(harness.Sink().Count("OnCallHangup"), 0u);
}

}  // namespace
