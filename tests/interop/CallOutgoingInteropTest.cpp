// Outgoing calls against SIPp answerers on 127.0.0.1, with the real media
// bridge and the manual tick: a registered user's phone dialled by its user
// name, a URI dialled directly, digest challenges verified by SIPp, refusals
// and redirections, and re-INVITEs that keep or raise the SDP version.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/media/codecs/CodecTables.h"
#include "engine/sip/Digest.h"
#include "engine/sip/SIPLayerObject.h"
#include "tests/interop/CallInterop.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/WaitUntil.h"

namespace {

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

// The o= line's version of a message's SDP.
std::string SdpVersion(const std::string& message) {
    for (const std::string& line : kiv::test::BodyLines(message)) {
        if (line.compare(0, 2, "o=") != 0) continue;
        size_t at = 0;
        for (int field = 0; field < 2 && at != std::string::npos; ++field)
            at = line.find(' ', at + 1);
        if (at == std::string::npos) return "";
        return line.substr(at + 1, line.find(' ', at + 1) - at - 1);
    }
    return "";
}

using kiv::test::ParamOf;

class CallOutgoingInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(kiv::test::FindProgram("sipp").empty())
            << "sipp comes with tools/install-deps";
        ASSERT_TRUE(harness.Start());
        dir = kiv::test::MakeTempDir("kiv-calls-out");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    ScriptedSipSink& Sink() { return harness.Sink(); }
    std::string Target() const { return "127.0.0.1:" + std::to_string(harness.Port()); }
    static std::string Uri(const Sipp& far) {
        return "<sip:uas@127.0.0.1:" + std::to_string(far.Port()) + ">";
    }
    // Dials the SIPp answerer directly; the call id.
    int32_t DialUri(const Sipp& far, const char* codecs = "2", int32_t timeout = 30,
                    const char* auth_user = "", const char* auth_password = "") {
        const std::string uri = Uri(far);
        return harness.Run([&] {
            return Sink().DialCallToURI("\"Desk\" <sip:desk@127.0.0.1>", uri.c_str(), uri.c_str(),
                                        auth_user, auth_password, codecs, "", timeout);
        });
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const SipEvent& e : Sink().Events())
            if (e.name != "OnOutgoingDiagnosticLog") names.push_back(e.name);
        return names;
    }
    // Puts the call alone in a room: it sends its start-up frames, SIPp echoes
    // them, and the call has heard PCMA.
    void HearsItsEcho(int32_t id) {
        ASSERT_TRUE(harness.Run(
            [&] { return Sink().AddCallToConferenceRoom(id, Sink().OpenConferenceRoom(), 100); }));
        EXPECT_TRUE(kiv::test::WaitUntil(
            [&] {
                return harness.Run([&] { return Sink().GetCallRxCodec(id); }) == kiv::kCodecPCMA;
            },
            seconds(5)));
    }
    // The SIPp answerer ends on a re-INVITE.
    void EndWithRefresh(int32_t id, Sipp& far) {
        EXPECT_TRUE(harness.Run([&] { return Sink().RefreshCallSession(id, "", "", "", 30); }));
        EXPECT_EQ(far.Wait(), 0) << far.Report();
    }

    SipLayerHarness harness{Logged()};
    std::string dir;
};

// The phone registers from a port, then answers there the call dialled to
// its user name.
TEST_F(CallOutgoingInteropTest, RegisteredUsersPhoneIsDialledAnswersAndEchoesRtp) {
    harness.Run([&] {
        Sink().AddUser("sippuser", "pw");
        Sink().On("OnRegisterUser", [](ScriptedSipSink& sink, const SipEvent& e) {
            sink.AuthRegister(std::stoi(e.args[5]));
        });
    });
    Sipp::Options registering;
    registering.scenario = "register-only.xml";
    registering.target = Target();
    registering.service = "sippuser";
    registering.auth_user = "sippuser";
    registering.auth_password = "pw";
    Sipp registration;
    ASSERT_TRUE(registration.Start(registering, dir));
    ASSERT_EQ(registration.Wait(), 0) << registration.Report();
    ASSERT_TRUE(Sink().WaitFor("OnRegisterUserSuccess"));

    Sipp::Options answering;
    answering.scenario = "call-out-registered.xml";
    answering.port = registration.Port();
    answering.media_port = kiv::test::FreeMediaPort();
    answering.rtp_echo = true;
    Sipp phone;
    ASSERT_TRUE(phone.Start(answering, dir));
    const int32_t id = harness.Run(
        [&] { return Sink().DialCallToUser("sippuser", "Desk", "100", "2001", "2", "", 30); });
    ASSERT_NE(id, -1);
    ASSERT_TRUE(Sink().WaitFor("OnCallConnected"));
    harness.Sync();
    std::vector<std::string> calls;
    for (const std::string& name : Names())
        if (name.find("Call") != std::string::npos) calls.push_back(name);
    EXPECT_EQ(calls, (std::vector<std::string>{"OnCallConnecting", "OnCallConnecting",
                                               "OnCallConnected"}));
    const auto connecting = Sink().EventsNamed("OnCallConnecting");
    EXPECT_EQ(connecting[0].args[1], "100");
    EXPECT_EQ(connecting[1].args[1], "180");
    EXPECT_EQ(connecting[1].args[2], "Ringing");
    const auto invites = kiv::test::SentOnce(Sink(), "INVITE ");
    ASSERT_EQ(invites.size(), 1u);
    EXPECT_EQ(kiv::test::StartLine(invites[0]), "INVITE sip:2001@127.0.0.1 SIP/2.0");
    EXPECT_EQ(kiv::test::SentOnce(Sink(), "ACK ").size(), 1u);
    EXPECT_EQ(harness.Run([&] { return Sink().GetUserAgentNameCall(id); }), "SIPp answerer");
    HearsItsEcho(id);
    EndWithRefresh(id, phone);
}

TEST_F(CallOutgoingInteropTest, UriIsDialledAnsweredAndEchoesRtp) {
    Sipp::Options options;
    options.scenario = "call-out-answer.xml";
    options.media_port = kiv::test::FreeMediaPort();
    options.rtp_echo = true;
    Sipp far;
    ASSERT_TRUE(far.Start(options, dir));
    const int32_t id = DialUri(far);
    ASSERT_NE(id, -1);
    ASSERT_TRUE(Sink().WaitFor("OnCallConnected"));
    EXPECT_EQ(Sink().Count("OnCallConnecting"), 2u);
    EXPECT_EQ(harness.Run([&] { return Sink().GetCallTxCodec(id); }), kiv::kCodecPCMA);
    EXPECT_EQ(harness.Run([&] { return Sink().GetCallRemoteAudioCodecList(id); }), "2");
    HearsItsEcho(id);
    EndWithRefresh(id, far);
}

// SIPp verifies the credentials (qop auth, nonce count 00000001) of the one
// INVITE that answers a 401 or a 407.
TEST_F(CallOutgoingInteropTest, ChallengeIsAnsweredOnceWithCredentialsSippVerifies) {
    struct Case {
        const char* scenario;
        const char* sent;
    } cases[] = {{"call-out-challenge-401.xml", "Authorization"},
                 {"call-out-challenge-407.xml", "Proxy-Authorization"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        Sink().ClearEvents();
        Sipp::Options options;
        options.scenario = c.scenario;
        options.media_port = kiv::test::FreeMediaPort();
        Sipp far;
        ASSERT_TRUE(far.Start(options, dir));
        const int32_t id = DialUri(far, "2", 30, "desk", "pw");
        ASSERT_NE(id, -1);
        ASSERT_TRUE(Sink().WaitFor("OnCallConnected")) << far.Report();
        const auto invites = kiv::test::SentOnce(Sink(), "INVITE ");
        ASSERT_EQ(invites.size(), 2u);
        // The digest, checked here as well (SIPp verifies Authorization only).
        const std::string credentials = kiv::test::HeaderOf(invites[1], c.sent);
        ASSERT_EQ(credentials.substr(0, 7), "Digest ");
        EXPECT_EQ(ParamOf(credentials, "opaque"), "cafe");
        EXPECT_EQ(ParamOf(credentials, "nc"), "00000001");
        EXPECT_EQ(ParamOf(credentials, "qop"), "auth");
        kiv::DigestHex ha1;
        kiv::DigestHex expected;
        kiv::DigestCalcHA1("desk", "sipp.test", "pw", ha1);
        kiv::DigestCalcResponse(ha1, ParamOf(credentials, "nonce").c_str(), "00000001",
                                ParamOf(credentials, "cnonce").c_str(), "auth", "INVITE",
                                ParamOf(credentials, "uri").c_str(), expected);
        EXPECT_EQ(ParamOf(credentials, "response"), expected);
        EndWithRefresh(id, far);
    }
}

// A second challenge is not answered: no ACK, no event, until the ring
// timeout raises OnCallTimeout.
TEST_F(CallOutgoingInteropTest, SecondChallengeWaitsForTheRingTimeout) {
    Sipp::Options options;
    options.scenario = "call-out-challenge-twice.xml";
    Sipp far;
    ASSERT_TRUE(far.Start(options, dir));
    const int32_t id = DialUri(far, "2", 4, "desk", "pw");
    ASSERT_NE(id, -1);
    EXPECT_EQ(far.Wait(), 0) << far.Report();
    harness.Sync();
    EXPECT_EQ(kiv::test::SentOnce(Sink(), "INVITE ").size(), 2u);
    EXPECT_EQ(kiv::test::SentOnce(Sink(), "ACK ").size(), 1u);
    harness.Tick(201);
    EXPECT_EQ(Sink().Count("OnCallTimeout"), 0u);
    harness.Tick(201);
    ASSERT_TRUE(Sink().WaitFor("OnCallTimeout"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"OnCallTimeout"}));
}

TEST_F(CallOutgoingInteropTest, RefusalAndRedirectionAreAcknowledgedAndReported) {
    struct Case {
        const char* scenario;
        const char* code;
        const char* reason;
        const char* event;
    } cases[] = {{"call-out-busy.xml", "486", "Busy Here", "OnCallFailed"},
                 {"call-out-moved.xml", "302", "Moved Temporarily", "OnCallRedirected"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Sink().ClearEvents();
        Sipp::Options options;
        options.scenario = c.scenario;
        Sipp far;
        ASSERT_TRUE(far.Start(options, dir));
        const int32_t id = DialUri(far);
        ASSERT_NE(id, -1);
        EXPECT_EQ(far.Wait(), 0) << far.Report();
        ASSERT_TRUE(Sink().WaitFor(c.event));
        const SipEvent e = Sink().EventsNamed(c.event)[0];
        EXPECT_EQ(e.args[0], std::to_string(id));
        EXPECT_EQ(e.args[1], c.code);
        EXPECT_EQ(e.args[2], c.reason);
        if (std::string(c.code) == "302") {
            EXPECT_EQ(e.args[3], "<sip:elsewhere@127.0.0.1:" + std::to_string(far.Port()) + ">");
        }
    }
}

// A re-INVITE with the same offer keeps the SDP version, one with another
// codec list raises it; the 488 it gets fails the call.
TEST_F(CallOutgoingInteropTest, RefreshKeepsOrRaisesTheVersionAndA488FailsTheCall) {
    Sipp::Options options;
    options.scenario = "call-out-refresh.xml";
    options.media_port = kiv::test::FreeMediaPort();
    Sipp far;
    ASSERT_TRUE(far.Start(options, dir));
    const int32_t id = DialUri(far, "23");
    ASSERT_NE(id, -1);
    ASSERT_TRUE(Sink().WaitFor("OnCallConnected"));
    ASSERT_TRUE(harness.Run([&] { return Sink().RefreshCallSession(id, "", "", "", 30); }));
    ASSERT_TRUE(
        kiv::test::WaitUntil([&] { return kiv::test::SentOnce(Sink(), "ACK ").size() == 2; }));
    ASSERT_TRUE(harness.Run([&] { return Sink().RefreshCallSession(id, "", "", "3", 30); }));
    ASSERT_TRUE(Sink().WaitFor("OnCallFailed"));
    EXPECT_EQ(far.Wait(), 0) << far.Report();
    harness.Sync();
    const auto invites = kiv::test::SentOnce(Sink(), "INVITE ");
    ASSERT_EQ(invites.size(), 3u);
    const std::string first = SdpVersion(invites[0]);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(SdpVersion(invites[1]), first);
    EXPECT_EQ(std::stoul(SdpVersion(invites[2])), std::stoul(first) + 1);
    const SipEvent failed = Sink().EventsNamed("OnCallFailed")[0];
    EXPECT_EQ(failed.args[1], "488");
    EXPECT_EQ(kiv::test::SentOnce(Sink(), "ACK ").size(), 3u);
}

}  // namespace
