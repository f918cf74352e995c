// A connected call that a stranger tries to take over, with SIPp on both
// sides: the caller (takeover-caller.xml) and, from another port, a stranger
// who knows the caller's Call-ID and both tags (takeover-stranger.xml, then
// takeover-replaces.xml on a call of its own). Every
// attempt gets its answer from the RFC (481, or 403 for an attended transfer
// on the stranger's own call that would replace the caller's dialog), the
// host hears of none of them, and the caller's own dialog still works
// afterwards: its re-INVITE, INFO, UPDATE and BYE are answered.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/sip/SIPCall.h"
#include "engine/sip/SIPCallPool.h"
#include "engine/sip/SIPLayerObject.h"
#include "tests/interop/CallInterop.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::RtpEndpoint;
using kiv::test::ScriptedSipSink;
using kiv::test::SipEvent;
using kiv::test::SipLayerHarness;
using kiv::test::Sipp;
using std::chrono::seconds;

SipLayerHarness::Options Logged() {
    SipLayerHarness::Options options;
    options.outbound_log = true;
    return options;
}

std::string Escaped(std::string text) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
        text.replace(at, 1, "%40");
    return text;
}

class DialogTakeoverInteropTest : public ::testing::Test {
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
    ScriptedSipSink& Sink() { return harness.Sink(); }

    SipLayerHarness harness{Logged()};
    std::string dir;
};

TEST_F(DialogTakeoverInteropTest, AStrangerCannotTakeOverTheCallAndTheCallerKeepsIt) {
    harness.Run([&] {
        // The host answers every call and closes one whose peer hung up.
        Sink().On("OnIncomingCallDirect", [](ScriptedSipSink& sink, const SipEvent& e) {
            sink.AcceptCall(std::stoi(e.args[0]), "23", "", "", "", 30);
        });
        Sink().On("OnCallHangup", [](ScriptedSipSink& sink, const SipEvent& e) {
            sink.CloseCall(std::stoi(e.args[0]));
        });
    });
    RtpEndpoint caller_media;
    RtpEndpoint stranger_media;
    Sipp::Options options;
    options.scenario = "takeover-caller.xml";
    options.target = Target();
    options.keys = {{"rtp_port", std::to_string(caller_media.Port())}};
    Sipp caller;
    ASSERT_TRUE(caller.Start(options, dir));
    ASSERT_TRUE(Sink().WaitFor("OnIncomingCallConnected", 1, seconds(30))) << caller.Report();
    const int32_t id = std::stoi(Sink().EventsNamed("OnIncomingCallDirect").at(0).args[0]);

    struct Dialog {
        std::string call_id, remote_tag, local_tag, remote_party, remote_target;
    };
    const auto read_dialog = [&] {
        return harness.Run([&] {
            Dialog d;
            if (CSIPCall* call = harness.Layer().CallPool()->FindById(id)) {
                d.call_id = call->GetCallIdText();
                d.remote_tag = call->GetRemoteTag();
                d.local_tag = call->GetLocalTag();
                d.remote_party = call->RemoteParty();
                d.remote_target = call->RemoteTarget();
            }
            return d;
        });
    };
    const Dialog before = read_dialog();
    ASSERT_FALSE(before.call_id.empty());

    // The stranger's takeovers under the caller's Call-ID, then its attended
    // transfer on a call of its own.
    for (const char* scenario : {"takeover-stranger.xml", "takeover-replaces.xml"}) {
        SCOPED_TRACE(scenario);
        Sipp::Options hostile;
        hostile.scenario = scenario;
        hostile.target = Target();
        if (std::string(scenario) == "takeover-stranger.xml") hostile.call_id = before.call_id;
        hostile.keys = {{"callid_escaped", Escaped(before.call_id)},
                        {"fromtag", before.remote_tag},
                        {"totag", before.local_tag},
                        {"rtp_port", std::to_string(stranger_media.Port())}};
        Sipp stranger;
        ASSERT_TRUE(stranger.Start(hostile, dir));
        EXPECT_EQ(stranger.Wait(), 0) << stranger.Report();
    }

    // Nothing of it reached the host or moved the caller's dialog.
    for (const char* event :
         {"OnCallHangup", "OnCallOnHold", "OnTransferBlindRequest", "OnTransferConsultRequest"}) {
        for (const SipEvent& e : Sink().EventsNamed(event))
            EXPECT_NE(e.args.at(0), std::to_string(id)) << event;
    }
    const Dialog after = read_dialog();
    EXPECT_EQ(after.remote_tag, before.remote_tag);
    EXPECT_EQ(after.remote_party, before.remote_party);
    EXPECT_EQ(after.remote_target, before.remote_target);
    EXPECT_EQ(harness.Run([&] {
        CSIPCall* call = harness.Layer().CallPool()->FindById(id);
        return call ? call->GetState() : -1;
    }),
              CSIPCall::kConnected);
    EXPECT_FALSE(stranger_media.Receive(std::chrono::milliseconds(300)));

    // The caller goes on: its re-INVITE, INFO, UPDATE and BYE are answered.
    const kiv::test::UdpPeer pacer;
    ASSERT_TRUE(
        pacer.SendTo(caller.Port(),
                     "OPTIONS sip:alice@127.0.0.1:" + std::to_string(caller.Port()) +
                         " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(pacer.Port()) +
                         ";branch=z9hG4bK-pace\r\nFrom: <sip:test@127.0.0.1>;tag=pacer\r\n"
                         "To: <sip:alice@127.0.0.1>\r\nCall-ID: " +
                         before.call_id +
                         "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_EQ(caller.Wait(), 0) << caller.Report();
    EXPECT_TRUE(Sink().WaitFor("OnCallHangup"));
}

}  // namespace
