// Incoming calls against SIPp on 127.0.0.1, with the real media bridge and
// the manual tick: a call from a direct peer offered to the host, answered
// with the SDP writer's answer and carrying RTP both ways; two calls bridged
// in one room carrying the capture's payloads to SIPp's echo and back; the
// digits a caller sends by INFO; the transfer a caller asks for; a caller's
// CANCEL of a call the host leaves ringing; a call the host closes before
// the caller's ACK of its answer came.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/media/codecs/CodecTables.h"
#include "engine/sip/SIPLayerObject.h"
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

SipLayerHarness::Options Logged() {
    SipLayerHarness::Options options;
    options.outbound_log = true;
    return options;
}

class CallIncomingInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(kiv::test::FindProgram("sipp").empty())
            << "sipp comes with tools/install-deps";
        ASSERT_TRUE(harness.Start());
        dir = kiv::test::MakeTempDir("kiv-calls");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    std::string Target() const { return "127.0.0.1:" + std::to_string(harness.Port()); }
    ScriptedSipSink& Sink() { return harness.Sink(); }
    static int32_t Id(const SipEvent& e) { return std::stoi(e.args[0]); }

    SipLayerHarness harness{Logged()};
    std::string dir;
};

TEST_F(CallIncomingInteropTest, DirectPeerIsOfferedAnsweredAndCarriesRtpBothWays) {
    RtpEndpoint media;
    int32_t room = -1;
    harness.Run([&] {
        Sink().On("OnIncomingCallDirect", [](ScriptedSipSink& sink, const SipEvent& e) {
            sink.AcceptCall(Id(e), "23", "", "", "", 30);
        });
        Sink().On("OnIncomingCallConnected", [&room](ScriptedSipSink& sink, const SipEvent& e) {
            // Alone in a room, the call gets a media thread and sends.
            room = sink.OpenConferenceRoom();
            sink.AddCallToConferenceRoom(Id(e), room, 100);
        });
    });
    Sipp::Options options;
    options.scenario = "call-in.xml";
    options.target = Target();
    options.keys = {{"rtp_port", std::to_string(media.Port())}};
    Sipp caller;
    ASSERT_TRUE(caller.Start(options, dir));
    ASSERT_EQ(caller.Wait(), 0) << caller.Report();
    ASSERT_TRUE(Sink().WaitFor("OnIncomingCallConnected"));

    const std::vector<SipEvent> offered = Sink().EventsNamed("OnIncomingCallDirect");
    ASSERT_EQ(offered.size(), 1u);
    const SipEvent& e = offered[0];
    const std::string sipp = "127.0.0.1:" + std::to_string(caller.Port());
    EXPECT_EQ(e.args[1], "Alice Caller");
    EXPECT_EQ(e.args[2], "alice");
    EXPECT_EQ(e.args[3], "service");
    EXPECT_EQ(e.args[4].substr(0, e.args[4].find(";tag=")),
              "\"Alice Caller\" <sip:alice@" + sipp + ">");
    EXPECT_EQ(e.args[5], "<sip:service@" + Target() + ">");
    EXPECT_EQ(e.args[6], "SIPp caller");
    EXPECT_EQ(e.args[7], "127.0.0.1");
    EXPECT_EQ(e.args[8], std::to_string(caller.Port()));
    const int32_t call = Id(e);

    // 100, 180 and 200 in this order, the 200 with the writer's answer.
    std::vector<std::string> answers;
    for (const std::string& m : kiv::test::SentOnce(Sink(), "SIP/2.0 ")) {
        answers.push_back(kiv::test::StartLine(m));
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 180 Ringing",
                                                 "SIP/2.0 200 OK"}));
    const std::vector<std::string> ok = kiv::test::SentOnce(Sink(), "SIP/2.0 200");
    ASSERT_EQ(ok.size(), 1u);
    const std::vector<std::string> sdp = kiv::test::BodyLines(ok[0]);
    ASSERT_EQ(sdp.size(), 11u);
    const uint16_t engine_port = kiv::test::AudioPortOf(ok[0]);
    ASSERT_NE(engine_port, 0);
    // o=alice <session id> <version>: the first SDP's version is its session id.
    std::vector<std::string> origin;
    for (size_t at = 0, next = 0; next != std::string::npos; at = next + 1) {
        next = sdp[1].find(' ', at);
        origin.push_back(sdp[1].substr(at, next == std::string::npos ? next : next - at));
    }
    ASSERT_EQ(origin.size(), 6u);
    EXPECT_EQ(origin[0], "o=alice");
    EXPECT_EQ(origin[1], origin[2]);
    EXPECT_EQ(sdp[0], "v=0");
    EXPECT_EQ(sdp[3], "c=IN IP4 127.0.0.1");
    EXPECT_EQ(sdp[5], "m=audio " + std::to_string(engine_port) + " RTP/AVP 8 0 101");
    EXPECT_EQ(sdp[6], "a=rtpmap:8 PCMA/8000");
    EXPECT_EQ(sdp[7], "a=rtpmap:0 PCMU/8000");
    EXPECT_EQ(sdp[8], "a=rtpmap:101 telephone-event/8000");
    EXPECT_EQ(sdp[9], "a=fmtp:101 0-16");
    EXPECT_EQ(sdp[10], "a=sendrecv");

    // The capture's packets reach the call, whose own RTP reaches the peer.
    const std::vector<std::string> payloads = kiv::test::G711aPayloads();
    ASSERT_GT(payloads.size(), 50u);
    bool heard = false;
    for (size_t i = 0; i < 50 && !heard; ++i) {
        media.Send(engine_port, payloads[i]);
        heard = kiv::test::WaitUntil(
            [&] {
                return harness.Run([&] { return Sink().GetCallRxCodec(call); }) == kiv::kCodecPCMA;
            },
            milliseconds(40));
    }
    EXPECT_TRUE(heard);
    const auto sent = media.Receive(seconds(5));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->payload_type, 8);
    EXPECT_EQ(sent->payload.size(), 160u);
}

// A caller offering two audio m-lines: the call's media is its first one. The
// engine's RTP reaches the first m-line's port and never the second's.
TEST_F(CallIncomingInteropTest, CallOfferingTwoAudioStreamsTalksOnTheFirst) {
    RtpEndpoint media;
    RtpEndpoint second;
    harness.Run([&] {
        Sink().On("OnIncomingCallDirect", [](ScriptedSipSink& sink, const SipEvent& e) {
            sink.AcceptCall(Id(e), "23", "", "", "", 30);
        });
        Sink().On("OnIncomingCallConnected", [](ScriptedSipSink& sink, const SipEvent& e) {
            const int32_t room = sink.OpenConferenceRoom();
            sink.AddCallToConferenceRoom(Id(e), room, 100);
        });
    });
    Sipp::Options options;
    options.scenario = "call-in-two-audio.xml";
    options.target = Target();
    options.keys = {{"rtp_port", std::to_string(media.Port())},
                    {"rtp_port2", std::to_string(second.Port())}};
    Sipp caller;
    ASSERT_TRUE(caller.Start(options, dir));
    ASSERT_EQ(caller.Wait(), 0) << caller.Report();
    ASSERT_TRUE(Sink().WaitFor("OnIncomingCallConnected"));
    const std::vector<std::string> ok = kiv::test::SentOnce(Sink(), "SIP/2.0 200");
    ASSERT_EQ(ok.size(), 1u);
    const uint16_t engine_port = kiv::test::AudioPortOf(ok[0]);
    ASSERT_NE(engine_port, 0);

    const std::vector<std::string> payloads = kiv::test::G711aPayloads();
    ASSERT_GT(payloads.size(), 50u);
    int first_heard = 0;
    int second_heard = 0;
    for (size_t i = 0; i < 50; ++i) {
        media.Send(engine_port, payloads[i]);
        if (media.Receive(milliseconds(40))) ++first_heard;
        while (second.Receive(milliseconds(0))) ++second_heard;
    }
    EXPECT_GT(first_heard, 0) << "the first m-line carries the call";
    EXPECT_EQ(second_heard, 0);
    EXPECT_FALSE(second.Receive(milliseconds(200))) << "nothing reaches the second m-line";
}

// The host bridges a caller to a second leg it dials: it answers the caller
// once the second leg answers and puts both calls in one room. What the
// caller sends reaches SIPp's echo on the second leg and comes back.
TEST_F(CallIncomingInteropTest, TwoCallsBridgedInARoomCarryTheCallersAudioToTheEchoAndBack) {
    RtpEndpoint media;
    const uint16_t echo_port = kiv::test::FreeMediaPort();
    ASSERT_NE(echo_port, 0);
    Sipp::Options far;
    far.scenario = "call-out-answer.xml";
    far.media_port = echo_port;
    far.rtp_echo = true;
    Sipp answerer;
    ASSERT_TRUE(answerer.Start(far, dir));
    const std::string far_uri = "<sip:uas@127.0.0.1:" + std::to_string(answerer.Port()) + ">";

    int32_t caller_call = -1;
    int32_t far_call = -1;
    std::atomic<bool> joined{false};
    harness.Run([&] {
        Sink().On("OnIncomingCallDirect", [&](ScriptedSipSink& sink, const SipEvent& e) {
            caller_call = Id(e);
            far_call = sink.DialCallToURI("<sip:bridge@127.0.0.1>", far_uri.c_str(),
                                          far_uri.c_str(), "", "", "2", "", 30);
        });
        Sink().On("OnCallConnected", [&](ScriptedSipSink& sink, const SipEvent& e) {
            if (Id(e) == far_call) sink.AcceptCall(caller_call, "2", "", "", "", 30);
        });
        Sink().On("OnIncomingCallConnected", [&](ScriptedSipSink& sink, const SipEvent& e) {
            const int32_t room = sink.OpenConferenceRoom();
            joined = sink.AddCallToConferenceRoom(Id(e), room, 100) &&
                     sink.AddCallToConferenceRoom(far_call, room, 100);
        });
    });
    Sipp::Options near;
    near.scenario = "call-in.xml";
    near.target = Target();
    near.keys = {{"rtp_port", std::to_string(media.Port())}};
    Sipp caller;
    ASSERT_TRUE(caller.Start(near, dir));
    ASSERT_EQ(caller.Wait(), 0) << caller.Report();
    ASSERT_TRUE(kiv::test::WaitUntil([&] { return joined.load(); }));
    EXPECT_EQ(Sink().Count("OnCallConnected"), 1u);
    ASSERT_NE(far_call, -1);

    const std::vector<std::string> ok = kiv::test::SentOnce(Sink(), "SIP/2.0 200");
    ASSERT_EQ(ok.size(), 1u);
    const uint16_t engine_port = kiv::test::AudioPortOf(ok[0]);
    const std::vector<std::string> payloads = kiv::test::G711aPayloads();
    ASSERT_GE(payloads.size(), 100u);
    // One packet at a time, each sent once the one before has come back or
    // is known lost. A call holds back the voice that follows its start-up
    // silence for a few frames, so packets sent around that time may be
    // lost; every packet that comes back is the one just sent.
    auto round_trip = [&](const std::string& payload) {
        if (!media.Send(engine_port, payload)) return false;
        while (true) {
            const auto packet = media.Receive(milliseconds(500));
            if (!packet) return false;
            EXPECT_EQ(packet->payload_type, 8);
            if (packet->payload == payload) return true;  // start-up silence is skipped
        }
    };
    size_t returned = 0;
    for (size_t next = 0; next < 200 && returned < 100; ++next)
        returned += round_trip(payloads[next % payloads.size()]) ? 1 : 0;
    EXPECT_EQ(returned, 100u);

    // The second leg ends on the host's re-INVITE.
    EXPECT_TRUE(harness.Run([&] { return Sink().RefreshCallSession(far_call, "", "", "", 30); }));
    EXPECT_EQ(answerer.Wait(), 0) << answerer.Report();
}

// A registered user with a password: the INVITE is challenged and offered
// to the host (OnIncomingCallUser) with SIPp's credentials; with a wrong
// password it gets 403 and the host hears nothing.
TEST_F(CallIncomingInteropTest, RegisteredUsersInviteIsChallengedAndTakenOnlyWithItsPassword) {
    harness.Run([&] {
        Sink().AddUser("sippuser", "pw");
        Sink().On("OnRegisterUser", [](ScriptedSipSink& sink, const SipEvent& e) {
            sink.AuthRegister(std::stoi(e.args[5]));
        });
        Sink().On("OnIncomingCallUser",
                  [](ScriptedSipSink& sink, const SipEvent& e) { sink.CloseCall(Id(e)); });
    });
    struct Case {
        const char* scenario;
        size_t offered;
        const char* final;
    } cases[] = {{"call-in-auth.xml", 1, "SIP/2.0 480 Temporarily Unavailable"},
                 {"call-in-auth-wrong.xml", 0, "SIP/2.0 403 Forbidden (Bad auth)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        Sink().ClearEvents();
        Sipp::Options options;
        options.scenario = c.scenario;
        options.target = Target();
        options.service = "sippuser";
        options.auth_user = "sippuser";
        options.auth_password = "pw";
        options.media_port = kiv::test::FreeMediaPort();
        Sipp user;
        ASSERT_TRUE(user.Start(options, dir));
        ASSERT_EQ(user.Wait(), 0) << user.Report();
        // SIPp may end before the layer has logged the answer it read.
        ASSERT_TRUE(kiv::test::WaitUntil(
            [&] { return !kiv::test::SentStarting(Sink(), c.final).empty(); }));
        // The REGISTER's challenge and the INVITE's; an INVITE sent again
        // before its challenge came back (a busy machine) is challenged again.
        const auto challenges = kiv::test::SentStarting(Sink(), "SIP/2.0 401");
        ASSERT_GE(challenges.size(), 2u);
        EXPECT_NE(challenges[0].find("CSeq: 1 REGISTER"), std::string::npos) << challenges[0];
        size_t invite_challenges = 0;
        for (const std::string& challenge : challenges) {
            if (challenge.find("CSeq: 1 INVITE") == std::string::npos) continue;
            ++invite_challenges;
            EXPECT_NE(challenge.find("WWW-Authenticate: Digest realm=\"127.0.0.1\", nonce=\""),
                      std::string::npos)
                << challenge;
        }
        EXPECT_EQ(invite_challenges + 1, challenges.size());
        EXPECT_GE(invite_challenges, 1u);
        // The final answer, sent again only as itself while its ACK is late.
        const auto finals = kiv::test::SentStarting(Sink(), c.final);
        for (const std::string& final : finals) EXPECT_EQ(final, finals[0]);
        const auto offered = Sink().EventsNamed("OnIncomingCallUser");
        ASSERT_EQ(offered.size(), c.offered);
        if (c.offered) {
            EXPECT_EQ(offered[0].args[1], "sippuser");
            EXPECT_EQ(offered[0].args[2], "SIPp User");
            EXPECT_EQ(offered[0].args[4], "desk");
        }
    }
}

// The caller's digits by INFO, with the detection on for the call: 5 once
// although its INFO came twice, #, and nothing for the letter B or a number
// too large for a digit. The caller's BYE gets its 200 when the host closes.
TEST_F(CallIncomingInteropTest, DigitsByInfoAreReportedOnceEach) {
    harness.Run([&] {
        Sink().On("OnIncomingCallDirect", [](ScriptedSipSink& sink, const SipEvent& e) {
            sink.AcceptCall(Id(e), "23", "", "", "", 30);
            sink.DetectDigitDTMF(2, Id(e), true);
        });
        Sink().On("OnCallHangup",
                  [](ScriptedSipSink& sink, const SipEvent& e) { sink.CloseCall(Id(e)); });
    });
    Sipp::Options options;
    options.scenario = "call-in-info.xml";
    options.target = Target();
    options.keys = {{"rtp_port", std::to_string(kiv::test::FreeMediaPort())}};
    Sipp caller;
    ASSERT_TRUE(caller.Start(options, dir));
    ASSERT_EQ(caller.Wait(), 0) << caller.Report();
    ASSERT_TRUE(Sink().WaitFor("OnCallEnded"));
    const int32_t call = Id(Sink().EventsNamed("OnIncomingCallDirect").at(0));
    std::vector<std::vector<std::string>> digits;
    for (const SipEvent& e : Sink().EventsNamed("OnDetectedDigitDTMF")) digits.push_back(e.args);
    const std::string id = std::to_string(call);
    EXPECT_EQ(digits, (std::vector<std::vector<std::string>>{{"-1", id, "5"}, {"-1", id, "11"}}));
    EXPECT_EQ(Sink().EventsNamed("OnCallEnded").at(0).args, (std::vector<std::string>{id, "0"}));
}

// The caller asks for a blind transfer; the host accepts and then reports
// the referred call answered, and SIPp checks the 202, the NOTIFY "100
// Trying" and the NOTIFY of the outcome (event, sipfrag, subscription state).
TEST_F(CallIncomingInteropTest, AcceptedTransferIsAnswered202AndNotified) {
    harness.Run([&] {
        Sink().On("OnIncomingCallDirect", [](ScriptedSipSink& sink, const SipEvent& e) {
            sink.AcceptCall(Id(e), "23", "", "", "", 30);
        });
        Sink().On("OnTransferBlindRequest", [](ScriptedSipSink& sink, const SipEvent& e) {
            sink.AcceptTransfer(Id(e));
            sink.ReportTransferResult(Id(e), 200, "OK");
        });
        Sink().On("OnCallHangup",
                  [](ScriptedSipSink& sink, const SipEvent& e) { sink.CloseCall(Id(e)); });
    });
    Sipp::Options options;
    options.scenario = "call-in-refer.xml";
    options.target = Target();
    options.keys = {{"rtp_port", std::to_string(kiv::test::FreeMediaPort())}};
    Sipp caller;
    ASSERT_TRUE(caller.Start(options, dir));
    ASSERT_EQ(caller.Wait(), 0) << caller.Report();
    ASSERT_TRUE(Sink().WaitFor("OnCallEnded"));
    const std::string id = std::to_string(Id(Sink().EventsNamed("OnIncomingCallDirect").at(0)));
    const auto blind = Sink().EventsNamed("OnTransferBlindRequest");
    ASSERT_EQ(blind.size(), 1u);
    EXPECT_EQ(blind[0].args,
              (std::vector<std::string>{id, "alice", "carol", "<sip:carol@127.0.0.1>"}));
    EXPECT_EQ(kiv::test::SentOnce(Sink(), "NOTIFY ").size(), 2u);
}

// The host leaves the call ringing; the caller cancels it: SIPp gets the
// 200 to its CANCEL and the 487 to its INVITE, and the host hears of it once.
TEST_F(CallIncomingInteropTest, CallerCancelsARingingCall) {
    Sipp::Options options;
    options.scenario = "call-in-cancel.xml";
    options.target = Target();
    options.keys = {{"rtp_port", std::to_string(kiv::test::FreeMediaPort())}};
    Sipp caller;
    ASSERT_TRUE(caller.Start(options, dir));
    ASSERT_EQ(caller.Wait(), 0) << caller.Report();
    ASSERT_TRUE(Sink().WaitFor("OnCallCancelled"));
    const std::string id = std::to_string(Id(Sink().EventsNamed("OnIncomingCallDirect").at(0)));
    EXPECT_EQ(Sink().EventsNamed("OnCallCancelled").at(0).args, (std::vector<std::string>{id}));
    EXPECT_EQ(Sink().Count("OnCallCancelled"), 1u);
    EXPECT_EQ(Sink().Count("OnIncomingCallConnected"), 0u);
}

// The host answers and closes at once, and the caller's ACK comes 1.5 s
// later: the caller, which holds the call as connected, gets one BYE after
// its ACK and answers it. The host hears of the end at its close alone.
TEST_F(CallIncomingInteropTest, ACallClosedBeforeTheCallersAckGetsItsByeAfterTheAck) {
    harness.Run([&] {
        Sink().On("OnIncomingCallDirect", [](ScriptedSipSink& sink, const SipEvent& e) {
            sink.AcceptCall(Id(e), "23", "", "", "", 30);
            sink.CloseCall(Id(e));
        });
    });
    Sipp::Options options;
    options.scenario = "call-in-late-ack.xml";
    options.target = Target();
    options.keys = {{"rtp_port", std::to_string(kiv::test::FreeMediaPort())}};
    Sipp caller;
    ASSERT_TRUE(caller.Start(options, dir));
    ASSERT_EQ(caller.Wait(), 0) << caller.Report();
    ASSERT_TRUE(Sink().WaitFor("OnCallRemoved"));
    EXPECT_EQ(kiv::test::SentOnce(Sink(), "BYE ").size(), 1u);
    EXPECT_EQ(Sink().Count("OnCallEnded"), 1u);
    EXPECT_EQ(Sink().Count("OnIncomingCallConnected"), 0u);
}

}  // namespace
