// Calls with SIPp at the far end, ended or transferred: SIPp's answer to
// the host's BYE (200, 481, none, a challenge once or twice) gives the reason
// the host hears; SIPp's own BYE is answered when the host closes the call,
// copies of it until the reaper removes the call, and 481 after that; an unanswered caller
// is swept and reaped; SIPp takes the host's blind transfer and reports it
// done, declines it, leaves it unanswered or reports it failed; SIPp rings
// and the host cancels the call.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/sip/Digest.h"
#include "engine/sip/SIPCallPool.h"
#include "engine/sip/SIPLayerObject.h"
#include "tests/interop/CallInterop.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::ScriptedSipSink;
using kiv::test::SipLayerHarness;
using kiv::test::Sipp;

SipLayerHarness::Options Logged() {
    SipLayerHarness::Options options;
    options.inbound_log = true;
    options.outbound_log = true;
    return options;
}

// Sends SIPp a request of its dialog that only paces its scenario: SIPp's
// next step waits for it, so that step comes after what the test did
// before. Datagrams on the loopback arrive in the order they were sent.
void Pace(const Sipp& far, const std::string& call_id, int n) {
    const kiv::test::UdpPeer peer;
    const std::string number = std::to_string(n);
    ASSERT_TRUE(peer.SendTo(
        far.Port(), "OPTIONS sip:uas@127.0.0.1:" + std::to_string(far.Port()) +
                        " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.Port()) +
                        ";branch=z9hG4bK-pace-" + number +
                        "\r\nFrom: <sip:test@127.0.0.1>;tag=pace\r\nTo: <sip:uas@127.0.0.1>\r\n"
                        "Call-ID: " +
                        call_id + "\r\nCSeq: " + number +
                        " OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n"));
}

class CallEndInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(kiv::test::FindProgram("sipp").empty())
            << "sipp comes with tools/install-deps";
        ASSERT_TRUE(harness.Start());
        dir = kiv::test::MakeTempDir("kiv-calls-end");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    ScriptedSipSink& Sink() { return harness.Sink(); }
    // The requests of the method the layer received, in order.
    std::vector<std::string> Received(const std::string& method) {
        return Sink().ReceivedRequests(method);
    }

    SipLayerHarness harness{Logged()};
    std::string dir;
};

// The host closes a call SIPp answered; SIPp's answer to the BYE gives the
// reason OnCallEnded reports. 200: reason 3 and the call removed at once.
// 481: refused, 2. No answer: the BYE goes again at ticks 1 to 5, each copy
// with the BYE headers the layer held at the close (SIPp checks the BYE and
// the copies it does not take as retransmissions, the test every one), and
// tick 6 ends the call with reason 1. SIPp hung up first: its BYE is
// answered at the close, reason 0. A challenge (401 or 407) is answered once
// with credentials (SIPp verifies a 401's, the test the digest of both); a
// second challenge is the refusal, 2.
TEST_F(CallEndInteropTest, TheAnswerToTheHostsByeGivesTheEndedReason) {
    enum class Far { kAnswers, kSilent, kHangsUp };
    struct Case {
        const char* scenario;
        const char* reason;
        size_t byes;              // BYEs the layer sends
        const char* credentials;  // the header of the second BYE
        Far far = Far::kAnswers;
    } cases[] = {
        {"call-out-bye-200.xml", "3", 1, nullptr},
        {"call-out-bye-481.xml", "2", 1, nullptr},
        {"call-out-bye-unanswered.xml", "1", 6, nullptr, Far::kSilent},
        {"call-out-hangup.xml", "0", 0, nullptr, Far::kHangsUp},
        {"call-out-bye-challenge.xml", "3", 2, "Authorization"},
        {"call-out-bye-challenge-407.xml", "3", 2, "Proxy-Authorization"},
        {"call-out-bye-challenge-twice.xml", "2", 2, "Authorization"},
        {"call-out-bye-challenge-twice-407.xml", "2", 2, "Proxy-Authorization"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        Sink().ClearEvents();
        Sipp::Options options;
        options.scenario = c.scenario;
        options.media_port = kiv::test::FreeMediaPort();
        Sipp far;
        ASSERT_TRUE(far.Start(options, dir));
        const std::string uri = "<sip:uas@127.0.0.1:" + std::to_string(far.Port()) + ">";
        const int32_t id = harness.Run([&] {
            return Sink().DialCallToURI("\"Desk\" <sip:desk@127.0.0.1>", uri.c_str(), uri.c_str(),
                                        "desk", "pw", "2", "", 30);
        });
        ASSERT_NE(id, -1) << harness.Run([&] { return Sink().GetErrorCode(); });
        ASSERT_TRUE(Sink().WaitFor("OnCallConnected")) << far.Report();
        if (c.far == Far::kHangsUp) {
            ASSERT_TRUE(Sink().WaitFor("OnCallHangup")) << far.Report();
        }
        if (c.far == Far::kSilent)
            harness.Run([&] { Sink().AddCustomHeader(3, "X-Leg", "first"); });
        ASSERT_TRUE(harness.Run([&] { return Sink().CloseCall(id); }));
        if (c.far == Far::kSilent) {
            // The host's list changes after the close; the resends keep the close's.
            harness.Run([&] {
                Sink().RemoveCustomHeaderAll(3);
                Sink().AddCustomHeader(3, "X-Leg", "second");
            });
            const std::string call_id =
                kiv::test::HeaderOf(kiv::test::SentStarting(Sink(), "INVITE ").at(0), "Call-ID");
            for (int tick = 1; tick <= 6; ++tick) {
                SCOPED_TRACE(tick);
                harness.Tick(201);
                EXPECT_EQ(kiv::test::SentStarting(Sink(), "BYE ").size(),
                          static_cast<size_t>(tick <= 5 ? tick + 1 : 6));
                EXPECT_EQ(Sink().Count("OnCallEnded"), tick <= 5 ? 0u : 1u);
            }
            harness.Tick(201, 3);
            harness.Run([&] { Sink().RemoveCustomHeaderAll(3); });
            Pace(far, call_id, 1);
        }
        EXPECT_EQ(far.Wait(), 0) << far.Report();
        ASSERT_TRUE(Sink().WaitFor("OnCallEnded"));
        const auto ended = Sink().EventsNamed("OnCallEnded");
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].args, (std::vector<std::string>{std::to_string(id), c.reason}));
        const auto byes = kiv::test::SentStarting(Sink(), "BYE ");
        ASSERT_EQ(byes.size(), c.byes);
        if (c.byes > 0) {
            EXPECT_EQ(kiv::test::HeaderOf(byes[0], "Authorization"), "");
        }
        if (c.credentials) {
            // The digest, checked here as well (SIPp verifies Authorization only).
            const std::string credentials = kiv::test::HeaderOf(byes[1], c.credentials);
            ASSERT_EQ(credentials.substr(0, 7), "Digest ");
            using kiv::test::ParamOf;
            EXPECT_EQ(ParamOf(credentials, "realm"), "sipp.test");
            EXPECT_EQ(ParamOf(credentials, "opaque"), "beef");
            EXPECT_EQ(ParamOf(credentials, "nc"), "00000001");
            kiv::DigestHex ha1;
            kiv::DigestHex expected;
            kiv::DigestCalcHA1("desk", "sipp.test", "pw", ha1);
            kiv::DigestCalcResponse(ha1, ParamOf(credentials, "nonce").c_str(), "00000001",
                                    ParamOf(credentials, "cnonce").c_str(), "auth", "BYE",
                                    ParamOf(credentials, "uri").c_str(), expected);
            EXPECT_EQ(ParamOf(credentials, "response"), expected);
        }
        for (const std::string& bye : byes) {
            EXPECT_EQ(kiv::test::HeaderOf(bye, "X-Leg"), c.far == Far::kSilent ? "first" : "");
        }
        std::vector<std::string> expected = {"OnCallEnded"};  // the reaper removes the call
        if (std::string(c.reason) == "3") {
            ASSERT_TRUE(Sink().WaitFor("OnCallRemoved"));
            EXPECT_EQ(Sink().EventsNamed("OnCallRemoved")[0].args,
                      (std::vector<std::string>{std::to_string(id)}));
            expected = {"OnCallEnded", "OnCallRemoved"};
        } else if (c.far == Far::kHangsUp) {
            expected = {"OnCallHangup", "OnCallEnded"};
            EXPECT_EQ(kiv::test::SentOnce(Sink(), "SIP/2.0 200 OK").size(), 1u);
        }
        std::vector<std::string> names;
        for (const auto& e : Sink().Events()) {
            if (e.name == "OnCallHangup" || e.name == "OnCallEnded" || e.name == "OnCallRemoved")
                names.push_back(e.name);
        }
        EXPECT_EQ(names, expected);
    }
}

// SIPp hangs up: the host hears of it at once, but the 200 goes out only
// when the host closes the call; the copy SIPp sends before the close gets
// nothing. (SIPp takes a second 200 as a retransmission and resends its
// last message: a copy after the close is left to the UDP phone's tests.)
TEST_F(CallEndInteropTest, SippsByeIsAnsweredOnlyWhenTheHostClosesTheCall) {
    Sipp::Options options;
    options.scenario = "call-out-hangup-copies.xml";
    options.media_port = kiv::test::FreeMediaPort();
    Sipp far;
    ASSERT_TRUE(far.Start(options, dir));
    const std::string uri = "<sip:uas@127.0.0.1:" + std::to_string(far.Port()) + ">";
    const int32_t id = harness.Run([&] {
        return Sink().DialCallToURI("\"Desk\" <sip:desk@127.0.0.1>", uri.c_str(), uri.c_str(), "",
                                    "", "2", "", 30);
    });
    ASSERT_NE(id, -1) << harness.Run([&] { return Sink().GetErrorCode(); });
    ASSERT_TRUE(Sink().WaitFor("OnCallHangup")) << far.Report();
    ASSERT_TRUE(kiv::test::WaitUntil([&] { return Received("BYE").size() == 2; }));
    harness.Run([] {});  // the copy has been handled
    EXPECT_EQ(Sink().EventsNamed("OnCallHangup")[0].args,
              (std::vector<std::string>{std::to_string(id)}));
    EXPECT_TRUE(kiv::test::SentStarting(Sink(), "SIP/2.0 ").empty());
    EXPECT_EQ(Sink().Count("OnCallEnded"), 0u);

    ASSERT_TRUE(harness.Run([&] { return Sink().CloseCall(id); }));
    EXPECT_EQ(Sink().EventsNamed("OnCallEnded").at(0).args,
              (std::vector<std::string>{std::to_string(id), "0"}));
    EXPECT_EQ(far.Wait(), 0) << far.Report();
    harness.Sync();
    const auto answers = kiv::test::SentOnce(Sink(), "SIP/2.0 ");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(kiv::test::StartLine(answers[0]), "SIP/2.0 200 OK");
    EXPECT_EQ(kiv::test::HeaderOf(answers[0], "CSeq"), "1 BYE");
    EXPECT_EQ(Sink().Count("OnCallHangup"), 1u);
    EXPECT_EQ(Sink().Count("OnCallEnded"), 1u);
    EXPECT_TRUE(kiv::test::SentStarting(Sink(), "BYE ").empty());
}

// The host leaves a SIPp caller's call unanswered: the first 240-s sweep
// marks it, the second reports it cancelled, the third ends it, and the
// reaper removes it on its second round after that. SIPp hears nothing after
// the 100 meanwhile.
TEST_F(CallEndInteropTest, AnUnansweredCallIsSweptAndReaped) {
    Sipp::Options options;
    options.scenario = "call-in-swept.xml";
    options.target = "127.0.0.1:" + std::to_string(harness.Port());
    options.keys = {{"rtp_port", std::to_string(kiv::test::FreeMediaPort())}};
    Sipp caller;
    ASSERT_TRUE(caller.Start(options, dir));
    ASSERT_TRUE(Sink().WaitFor("OnIncomingCallDirect")) << caller.Report();
    const std::string id = Sink().EventsNamed("OnIncomingCallDirect")[0].args[0];
    // Calls in the host's reach, and ended calls the reaper has yet to remove.
    auto counts = [&] {
        return harness.Run([&] {
            return std::make_pair(harness.Layer().CallPool()->GetCallCount(),
                                  harness.Layer().CallPool()->GetEndedCount());
        });
    };
    harness.Tick(206);
    EXPECT_EQ(Sink().Count("OnCallCancelled"), 0u);
    harness.Tick(206);
    ASSERT_EQ(Sink().Count("OnCallCancelled"), 1u);
    EXPECT_EQ(Sink().EventsNamed("OnCallCancelled")[0].args, (std::vector<std::string>{id}));
    EXPECT_EQ(counts(), std::make_pair(1, 0));
    harness.Tick(206);
    EXPECT_EQ(counts(), std::make_pair(0, 1));
    EXPECT_EQ(Sink().Count("OnCallCancelled"), 1u);  // reported once
    EXPECT_EQ(Sink().Count("OnCallRemoved"), 0u);
    harness.Tick(205);
    EXPECT_EQ(Sink().Count("OnCallRemoved"), 0u);
    harness.Tick(205);
    ASSERT_EQ(Sink().Count("OnCallRemoved"), 1u);
    EXPECT_EQ(Sink().EventsNamed("OnCallRemoved")[0].args, (std::vector<std::string>{id}));
    EXPECT_EQ(counts(), std::make_pair(0, 0));
    Pace(caller, kiv::test::HeaderOf(Received("INVITE").at(0), "Call-ID"), 1);
    EXPECT_EQ(caller.Wait(), 0) << caller.Report();
    harness.Sync();
    std::vector<std::string> answers;
    for (const std::string& m : kiv::test::SentMessages(Sink()))
        answers.push_back(kiv::test::StartLine(m));
    EXPECT_EQ(answers, (std::vector<std::string>{"SIP/2.0 100 Trying"}));
    std::vector<std::string> names;
    for (const auto& e : Sink().Events())
        if (e.name.find("DiagnosticLog") == std::string::npos) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"OnIncomingCallDirect", "OnCallCancelled",
                                               "OnCallRemoved"}));
}

// A closed call still answers a copy of SIPp's BYE (the same transaction)
// with its 200 until the reaper removes it on its second round; after that
// the dialog is gone and a copy gets 481. The test sends the copies, the very
// text SIPp sent, once SIPp has ended: SIPp takes a second 200 as a
// retransmission and would send its BYE again.
TEST_F(CallEndInteropTest, AClosedCallAnswersACopyOfSippsByeUntilItIsReaped) {
    Sipp::Options options;
    options.scenario = "call-out-hangup.xml";
    options.media_port = kiv::test::FreeMediaPort();
    Sipp far;
    ASSERT_TRUE(far.Start(options, dir));
    const std::string uri = "<sip:uas@127.0.0.1:" + std::to_string(far.Port()) + ">";
    const int32_t id = harness.Run([&] {
        return Sink().DialCallToURI("\"Desk\" <sip:desk@127.0.0.1>", uri.c_str(), uri.c_str(), "",
                                    "", "2", "", 30);
    });
    ASSERT_NE(id, -1) << harness.Run([&] { return Sink().GetErrorCode(); });
    ASSERT_TRUE(Sink().WaitFor("OnCallHangup")) << far.Report();
    ASSERT_TRUE(harness.Run([&] { return Sink().CloseCall(id); }));
    EXPECT_EQ(far.Wait(), 0) << far.Report();
    harness.Sync();
    const std::string bye = Received("BYE").at(0);
    auto answers = [&] {
        std::vector<std::string> found;
        for (const std::string& m : kiv::test::SentStarting(Sink(), "SIP/2.0 ")) {
            EXPECT_EQ(kiv::test::HeaderOf(m, "CSeq"), "1 BYE");
            found.push_back(kiv::test::StartLine(m));
        }
        return found;
    };
    ASSERT_EQ(answers(), std::vector<std::string>{"SIP/2.0 200 OK"});

    const kiv::test::UdpPeer copies;
    harness.Tick(205);  // the first round marks the call
    EXPECT_EQ(Sink().Count("OnCallRemoved"), 0u);
    ASSERT_TRUE(copies.SendTo(harness.Port(), bye));
    ASSERT_TRUE(kiv::test::WaitUntil([&] { return answers().size() == 2; }));
    EXPECT_EQ(answers().back(), "SIP/2.0 200 OK");
    harness.Tick(205);  // the second removes it
    ASSERT_EQ(Sink().Count("OnCallRemoved"), 1u);
    EXPECT_EQ(Sink().EventsNamed("OnCallRemoved")[0].args,
              (std::vector<std::string>{std::to_string(id)}));
    ASSERT_TRUE(copies.SendTo(harness.Port(), bye));
    ASSERT_TRUE(kiv::test::WaitUntil([&] { return answers().size() == 3; }));
    EXPECT_EQ(answers().back(), "SIP/2.0 481 Call/Transaction Does Not Exist");
    EXPECT_EQ(Sink().Count("OnCallHangup"), 1u);
}

// SIPp checks the Refer-To, answers 202 and sends the NOTIFY of a transfer
// done; the layer answers it, reports the hang-up and ends the leg by BYE.
TEST_F(CallEndInteropTest, ABlindTransferReportedDoneEndsTheCallWithBye) {
    Sipp::Options options;
    options.scenario = "call-out-transfer.xml";
    options.media_port = kiv::test::FreeMediaPort();
    Sipp far;
    ASSERT_TRUE(far.Start(options, dir));
    const std::string uri = "<sip:uas@127.0.0.1:" + std::to_string(far.Port()) + ">";
    const int32_t id = harness.Run([&] {
        return Sink().DialCallToURI("\"Desk\" <sip:desk@127.0.0.1>", uri.c_str(), uri.c_str(), "",
                                    "", "2", "", 30);
    });
    ASSERT_NE(id, -1) << harness.Run([&] { return Sink().GetErrorCode(); });
    ASSERT_TRUE(Sink().WaitFor("OnCallConnected")) << far.Report();
    ASSERT_TRUE(harness.Run([&] { return Sink().SendReqTransferCallBlind(id, "carol"); }));
    EXPECT_EQ(far.Wait(), 0) << far.Report();
    ASSERT_TRUE(Sink().WaitFor("OnCallRemoved"));
    std::vector<std::string> names;
    for (const auto& e : Sink().Events()) {
        if (e.name == "OnSendReqTransferAccepted" || e.name == "OnCallHangup" ||
            e.name == "OnCallEnded" || e.name == "OnCallRemoved") {
            names.push_back(e.name);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"OnSendReqTransferAccepted", "OnCallHangup",
                                               "OnCallEnded", "OnCallRemoved"}));
    EXPECT_EQ(Sink().EventsNamed("OnCallEnded")[0].args,
              (std::vector<std::string>{std::to_string(id), "3"}));
    const auto answers = kiv::test::SentOnce(Sink(), "SIP/2.0 200 OK");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(kiv::test::HeaderOf(answers[0], "CSeq"), "1 NOTIFY");
}

// The host asks SIPp for a blind transfer that does not happen: a 603 to the
// REFER fails the call; no answer at all, the REFER resent meanwhile, is the
// transfer's timeout; a NOTIFY of "SIP/2.0 486 Busy Here" is the transfer's
// failure with the sipfrag's status and reason. No BYE follows in any case.
TEST_F(CallEndInteropTest, ATransferThatDoesNotHappenIsReportedToTheHost) {
    using Events = std::vector<std::vector<std::string>>;  // name, then arguments
    struct Case {
        const char* scenario;
        Events events;  // {"<id>"} stands for the call's id
    } cases[] = {
        {"call-out-refer-603.xml", {{"OnCallFailed", "<id>", "603", "Decline"}}},
        {"call-out-refer-unanswered.xml", {{"OnSendReqTransferTimeout", "<id>"}}},
        {"call-out-transfer-busy.xml",
         {{"OnSendReqTransferAccepted", "<id>"},
          {"OnSendReqTransferFailed", "<id>", "486", "Busy Here"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        Sink().ClearEvents();
        Sipp::Options options;
        options.scenario = c.scenario;
        options.media_port = kiv::test::FreeMediaPort();
        Sipp far;
        ASSERT_TRUE(far.Start(options, dir));
        const std::string uri = "<sip:uas@127.0.0.1:" + std::to_string(far.Port()) + ">";
        const int32_t id = harness.Run([&] {
            return Sink().DialCallToURI("\"Desk\" <sip:desk@127.0.0.1>", uri.c_str(), uri.c_str(),
                                        "", "", "2", "", 30);
        });
        ASSERT_NE(id, -1) << harness.Run([&] { return Sink().GetErrorCode(); });
        ASSERT_TRUE(Sink().WaitFor("OnCallConnected")) << far.Report();
        const std::string call_id =
            kiv::test::HeaderOf(kiv::test::SentStarting(Sink(), "INVITE ").at(0), "Call-ID");
        Sink().ClearEvents();
        ASSERT_TRUE(harness.Run([&] { return Sink().SendReqTransferCallBlind(id, "carol"); }));
        const std::string last = c.events.back()[0];
        if (last == "OnSendReqTransferTimeout") {
            for (int tick = 0; tick < 10 && Sink().Count(last) == 0; ++tick) harness.Tick(201);
        }
        ASSERT_TRUE(Sink().WaitFor(last)) << far.Report();
        harness.Tick(201, 7);  // nothing more goes out
        Pace(far, call_id, 1);
        EXPECT_EQ(far.Wait(), 0) << far.Report();

        Events expected = c.events;
        for (auto& event : expected)
            for (std::string& arg : event)
                if (arg == "<id>") arg = std::to_string(id);
        Events events;
        for (const auto& e : Sink().Events()) {
            if (e.name.find("DiagnosticLog") != std::string::npos) continue;
            events.push_back({e.name});
            events.back().insert(events.back().end(), e.args.begin(), e.args.end());
        }
        EXPECT_EQ(events, expected);
        const auto refers = kiv::test::SentStarting(Sink(), "REFER ");
        ASSERT_GE(refers.size(), 1u);
        EXPECT_EQ(refers.size() > 1, last == "OnSendReqTransferTimeout");
        for (const std::string& refer : refers) EXPECT_EQ(refer, refers[0]);
        EXPECT_TRUE(kiv::test::SentStarting(Sink(), "BYE ").empty());
    }
}

// The host closes the call while SIPp rings: the call ends for the host at
// once; the CANCEL has the INVITE's branch and CSeq number, a To without tag
// and the host's CANCEL headers; SIPp answers it and gets the ACK of its 487.
TEST_F(CallEndInteropTest, ClosingARingingCallCancelsItAndAcknowledgesThe487) {
    harness.Run([&] { Sink().AddCustomHeader(2, "X-Why", "host"); });
    Sipp::Options options;
    options.scenario = "call-out-cancel.xml";
    Sipp far;
    ASSERT_TRUE(far.Start(options, dir));
    const std::string uri = "<sip:uas@127.0.0.1:" + std::to_string(far.Port()) + ">";
    const int32_t id = harness.Run([&] {
        return Sink().DialCallToURI("\"Desk\" <sip:desk@127.0.0.1>", uri.c_str(), uri.c_str(), "",
                                    "", "2", "", 30);
    });
    ASSERT_NE(id, -1) << harness.Run([&] { return Sink().GetErrorCode(); });
    ASSERT_TRUE(Sink().WaitFor("OnCallConnecting")) << far.Report();
    ASSERT_TRUE(harness.Run([&] { return Sink().CloseCall(id); }));
    ASSERT_EQ(Sink().Count("OnCallEnded"), 1u);
    EXPECT_EQ(Sink().EventsNamed("OnCallEnded")[0].args,
              (std::vector<std::string>{std::to_string(id), "0"}));
    EXPECT_EQ(far.Wait(), 0) << far.Report();
    harness.Sync();
    const auto invites = kiv::test::SentOnce(Sink(), "INVITE ");
    const auto cancels = kiv::test::SentStarting(Sink(), "CANCEL ");
    ASSERT_EQ(invites.size(), 1u);
    ASSERT_GE(cancels.size(), 1u);
    using kiv::test::HeaderOf;
    EXPECT_EQ(HeaderOf(cancels[0], "Via"), HeaderOf(invites[0], "Via"));
    const std::string cseq = HeaderOf(invites[0], "CSeq");
    EXPECT_EQ(HeaderOf(cancels[0], "CSeq"), cseq.substr(0, cseq.find(' ')) + " CANCEL");
    EXPECT_EQ(HeaderOf(cancels[0], "To").find(";tag="), std::string::npos);
    EXPECT_EQ(HeaderOf(cancels[0], "X-Why"), "host");
    EXPECT_EQ(kiv::test::SentOnce(Sink(), "ACK ").size(), 1u);
    EXPECT_EQ(Sink().Count("OnCallEnded"), 1u);
    EXPECT_EQ(Sink().Count("OnCallConnected"), 0u);
}

}  // namespace
