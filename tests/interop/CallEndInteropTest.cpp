// Calls SIPp answered and the host ends: SIPp challenges the BYE, and the
// BYE that answers the challenge carries credentials SIPp verifies, while a
// second challenge ends the call as refused, with no third BYE; SIPp takes
// the host's blind transfer, reports it done by NOTIFY and gets the BYE;
// SIPp rings and the host cancels the call.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/sip/SIPLayerObject.h"
#include "tests/interop/CallInterop.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"

namespace {

using kiv::test::ScriptedSipSink;
using kiv::test::SipLayerHarness;
using kiv::test::Sipp;

SipLayerHarness::Options Logged() {
    SipLayerHarness::Options options;
    options.outbound_log = true;
    return options;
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

    SipLayerHarness harness{Logged()};
    std::string dir;
};

TEST_F(CallEndInteropTest, AChallengedByeIsSentOnceWithCredentialsSippVerifies) {
    struct Case {
        const char* scenario;
        size_t byes;
        const char* reason;
    } cases[] = {{"call-out-bye-challenge.xml", 2, "3"},
                 {"call-out-bye-challenge-twice.xml", 2, "2"}};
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
        ASSERT_NE(id, -1);
        ASSERT_TRUE(Sink().WaitFor("OnCallConnected")) << far.Report();
        ASSERT_TRUE(harness.Run([&] { return Sink().CloseCall(id); }));
        EXPECT_EQ(far.Wait(), 0) << far.Report();
        ASSERT_TRUE(Sink().WaitFor("OnCallEnded"));
        const auto ended = Sink().EventsNamed("OnCallEnded");
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].args, (std::vector<std::string>{std::to_string(id), c.reason}));
        const auto byes = kiv::test::SentStarting(Sink(), "BYE ");
        ASSERT_EQ(byes.size(), c.byes);
        EXPECT_EQ(kiv::test::HeaderOf(byes[0], "Authorization"), "");
        EXPECT_EQ(kiv::test::HeaderOf(byes[1], "Authorization").substr(0, 7), "Digest ");
    }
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
    ASSERT_NE(id, -1);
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
    const auto answers = kiv::test::SentStarting(Sink(), "SIP/2.0 200 OK");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(kiv::test::HeaderOf(answers[0], "CSeq"), "1 NOTIFY");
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
    ASSERT_NE(id, -1);
    ASSERT_TRUE(Sink().WaitFor("OnCallConnecting")) << far.Report();
    ASSERT_TRUE(harness.Run([&] { return Sink().CloseCall(id); }));
    ASSERT_EQ(Sink().Count("OnCallEnded"), 1u);
    EXPECT_EQ(Sink().EventsNamed("OnCallEnded")[0].args,
              (std::vector<std::string>{std::to_string(id), "0"}));
    EXPECT_EQ(far.Wait(), 0) << far.Report();
    const auto invites = kiv::test::SentStarting(Sink(), "INVITE ");
    const auto cancels = kiv::test::SentStarting(Sink(), "CANCEL ");
    ASSERT_EQ(invites.size(), 1u);
    ASSERT_GE(cancels.size(), 1u);
    using kiv::test::HeaderOf;
    EXPECT_EQ(HeaderOf(cancels[0], "Via"), HeaderOf(invites[0], "Via"));
    const std::string cseq = HeaderOf(invites[0], "CSeq");
    EXPECT_EQ(HeaderOf(cancels[0], "CSeq"), cseq.substr(0, cseq.find(' ')) + " CANCEL");
    EXPECT_EQ(HeaderOf(cancels[0], "To").find(";tag="), std::string::npos);
    EXPECT_EQ(HeaderOf(cancels[0], "X-Why"), "host");
    EXPECT_EQ(kiv::test::SentStarting(Sink(), "ACK ").size(), 1u);
    EXPECT_EQ(Sink().Count("OnCallEnded"), 1u);
    EXPECT_EQ(Sink().Count("OnCallConnected"), 0u);
}

}  // namespace
