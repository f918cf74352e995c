// A ringing call against SIPp peers on 127.0.0.1: a caller whose Call-ID and
// From tag another SIPp, from its own port, has learnt. Each INVITE of the
// stranger under them gets the RFC's answer (482 for the pending CSeq, a
// merged request; 491 for another) and changes nothing: the caller keeps its
// 180, its 200 and its media, and its re-INVITE with the dialog's tags is
// still taken. (Copies of the caller's own INVITE from its own port, which
// SIPp would take for retransmitted answers, are rows of the layer's wire
// tests: CallSecondInviteTest.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/interop/CallInterop.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::RtpEndpoint;
using kiv::test::ScriptedSipSink;
using kiv::test::SipEvent;
using kiv::test::SipLayerHarness;
using kiv::test::Sipp;
using std::chrono::milliseconds;
using std::chrono::seconds;

class InviteTakeoverInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(kiv::test::FindProgram("sipp").empty())
            << "sipp comes with tools/install-deps";
        ASSERT_TRUE(harness.Start());
        dir = kiv::test::MakeTempDir("kiv-takeover");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string Target() const { return "127.0.0.1:" + std::to_string(harness.Port()); }

    static SipLayerHarness::Options Logged() {
        SipLayerHarness::Options options;
        options.inbound_log = true;
        options.outbound_log = true;
        return options;
    }
    // What went over the wire, in order, for a failure's report.
    std::string Wire() {
        std::string all;
        for (const auto& e : harness.Sink().Events()) {
            if (e.name == "OnIncomingDiagnosticLog")
                all += "<<< " + e.args[0].substr(0, e.args[0].find("\r\n")) + "\n";
            if (e.name == "OnOutgoingDiagnosticLog")
                all += ">>> " + e.args[0].substr(0, e.args[0].find("\r\n")) + "\n";
        }
        return all;
    }

    SipLayerHarness harness{Logged()};
    std::string dir;
};

TEST_F(InviteTakeoverInteropTest, AStrangersInvitesUnderARingingCallsIdentifiersChangeNothing) {
    const std::string call_id = "takeover-1@127.0.0.1";
    const std::string from_tag = "caller-tag-1";
    RtpEndpoint caller_media;
    RtpEndpoint stranger_media;

    // The host answers the caller's BYE by closing the call.
    harness.Run([&] {
        harness.Sink().On("OnCallHangup", [](ScriptedSipSink& sink, const SipEvent& e) {
            sink.CloseCall(std::stoi(e.args[0]));
        });
    });
    Sipp caller;
    Sipp::Options options;
    options.scenario = "invite-takeover-caller.xml";
    options.target = Target();
    options.call_id = call_id;
    options.keys = {{"from_tag", from_tag}, {"rtp_port", std::to_string(caller_media.Port())}};
    ASSERT_TRUE(caller.Start(options, dir));
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallDirect", 1, seconds(20))) << caller.Report();
    const int32_t id = std::stoi(harness.Sink().EventsNamed("OnIncomingCallDirect")[0].args[0]);

    struct Case {
        const char* name;
        const char* cseq;
        const char* branch;
        const char* scenario;
    };
    const std::vector<Case> cases = {
        {"the caller's INVITE copied from another source", "1", "first",
         "takeover-stranger-482.xml"},
        {"the pending CSeq on another branch", "1", "stranger-1", "takeover-stranger-482.xml"},
        {"a newer INVITE", "2", "stranger-2", "takeover-stranger-491.xml"},
        {"a newer INVITE again", "7", "stranger-7", "takeover-stranger-491.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sipp stranger;
        Sipp::Options row;
        row.scenario = c.scenario;
        row.target = Target();
        row.call_id = call_id;
        row.keys = {{"from_tag", from_tag},
                    {"invite_cseq", c.cseq},
                    {"via_branch", c.branch},
                    {"rtp_port", std::to_string(stranger_media.Port())}};
        ASSERT_TRUE(stranger.Start(row, dir)) << stranger.Report();
        EXPECT_EQ(stranger.Wait(seconds(30)), 0) << stranger.Report();
    }
    EXPECT_EQ(harness.Sink().Count("OnIncomingCallDirect"), 1u);

    // The host answers; the caller's scenario takes the 180 and the 200,
    // re-INVITEs, talks and hangs up.
    ASSERT_TRUE(harness.Run([&] { return harness.Sink().AcceptCall(id, "23", "", "", "", 30); }))
        << harness.Run([&] { return harness.Sink().GetErrorCode(); }) << Wire();
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallConnected", 1, seconds(20)))
        << caller.Report() << Wire();
    // The call's media go where the caller's offer said: a digit sent as a
    // telephone event (the call alone in a room, so that it sends) reaches
    // the caller's endpoint and nothing reaches the stranger's.
    ASSERT_TRUE(harness.Run([&] {
        auto& sink = harness.Sink();
        return sink.AddCallToConferenceRoom(id, sink.OpenConferenceRoom(), 100) &&
               sink.SendDTMF(0, id, 5);
    }));
    bool digit = false;
    for (int i = 0; i < 50 && !digit; ++i) {
        const auto packet = caller_media.Receive(milliseconds(100));
        digit = packet && packet->payload_type == 101;
    }
    EXPECT_TRUE(digit) << "the caller's media";
    EXPECT_FALSE(stranger_media.Receive(milliseconds(200))) << "the stranger's media";
    EXPECT_EQ(caller.Wait(seconds(40)), 0) << caller.Report();
}

}  // namespace
