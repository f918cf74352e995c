// Calls through a line whose provider is kamailio on 127.0.0.2, with the SIP
// layer on 127.0.0.1 and SIPp phones registered at kamailio. Outbound: the
// INVITE goes to the provider with the dialled number, the provider's 407 is
// answered once, the call reaches the phone, and the ACK follows the
// provider's Record-Route. Inbound: a phone calls the line's address of
// record and the provider relays it from its own address: the layer takes it
// as the line's call.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "engine/sip/SIPLayerObject.h"
#include "tests/interop/CallInterop.h"
#include "tests/interop/KamailioProvider.h"
#include "tests/support/SipLayerHarness.h"

namespace {

using kiv::test::KamailioProvider;
using kiv::test::SipLayerHarness;
using kiv::test::Sipp;
using std::chrono::seconds;

constexpr const char* kPassword = "kam-call-pw";
constexpr int32_t kLine = 1;

SipLayerHarness::Options Logged() {
    SipLayerHarness::Options options;
    options.outbound_log = true;
    options.manual_tick = true;
    return options;
}

// The first line of a message.
std::string FirstLine(const std::string& message) {
    return message.substr(0, message.find("\r\n"));
}

class LineCallInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(kiv::test::FindProgram("sipp").empty());
        dir = kiv::test::MakeTempDir("kiv-line-calls");
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(kamailio.Start(dir, kPassword, 300)) << kamailio.Output();
        ASSERT_TRUE(harness.Start());
        const std::string proxy = kamailio.Proxy();
        ASSERT_TRUE(harness.Run([&] {
            return harness.Sink().AddLine(kLine, "line", "line", kPassword, "", "provider.test",
                                          proxy.c_str(), "");
        }));
    }
    void TearDown() override {
        harness.Stop();
        if (HasFailure()) std::cerr << kamailio.Output();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    kiv::test::ScriptedSipSink& Sink() { return harness.Sink(); }

    std::string dir;
    KamailioProvider kamailio;
    SipLayerHarness harness{Logged()};
};

TEST_F(LineCallInteropTest, DialThroughTheLineIsChallengedOnceAndFollowsTheRecordRoute) {
    Sipp::Options registering;
    registering.scenario = "line-phone-register.xml";
    registering.service = "2001";
    registering.target = kamailio.Address();
    Sipp registration;
    ASSERT_TRUE(registration.Start(registering, dir));
    ASSERT_EQ(registration.Wait(seconds(30)), 0) << registration.Report();
    Sipp::Options answering;
    answering.scenario = "line-phone-answer.xml";
    answering.port = registration.Port();
    answering.media_port = kiv::test::FreeMediaPort();
    Sipp phone;
    ASSERT_TRUE(phone.Start(answering, dir));
    const int32_t id =
        harness.Run([&] { return Sink().DialCallToLine(kLine, "Desk", "", "2001", "2", "", 30); });
    ASSERT_NE(id, -1);
    ASSERT_TRUE(Sink().WaitFor("OnCallConnected", 1, seconds(15))) << phone.Report();
    EXPECT_EQ(Sink().Count("OnCallFailed"), 0u);
    ASSERT_EQ(phone.Wait(seconds(30)), 0) << phone.Report();
    ASSERT_TRUE(harness.Run([&] { return Sink().CloseCall(id); }));

    // What reached the provider: the INVITE without credentials, then once
    // with them; the ACK on the recorded route.
    std::vector<std::string> invites, in_dialog;
    for (const std::string& r : kamailio.Logged("request-seen")) {
        if (r.rfind("INVITE ", 0) == 0) invites.push_back(r);
        if (r.rfind("ACK ", 0) == 0) in_dialog.push_back(r);
    }
    ASSERT_EQ(invites.size(), 2u);
    EXPECT_EQ(invites[0].rfind("INVITE sip:2001@provider.test ", 0), 0u) << invites[0];
    EXPECT_NE(invites[0].find("pauth=[<null>]"), std::string::npos) << invites[0];
    EXPECT_NE(invites[1].find("pauth=[Digest username=\"line\""), std::string::npos) << invites[1];
    ASSERT_EQ(in_dialog.size(), 1u);
    for (const std::string& r : in_dialog) {
        SCOPED_TRACE(r);
        EXPECT_NE(r.find("route=[<sip:" + kamailio.Address()), std::string::npos);
    }
    // The layer's own view: one answer to the challenge.
    const auto sent_invites = kiv::test::SentOnce(Sink(), "INVITE ");
    ASSERT_EQ(sent_invites.size(), 2u);
    EXPECT_EQ(FirstLine(sent_invites[0]), "INVITE sip:2001@provider.test SIP/2.0");
    // The 407 is acknowledged to the provider as it came; the 2xx's ACK
    // goes to the phone's contact on the route.
    std::vector<std::string> acks_to_phone;
    for (const std::string& ack : kiv::test::SentOnce(Sink(), "ACK ")) {
        if (FirstLine(ack).rfind("ACK sip:2001@127.0.0.1:", 0) == 0) acks_to_phone.push_back(ack);
    }
    ASSERT_EQ(acks_to_phone.size(), 1u);
    EXPECT_NE(kiv::test::HeaderOf(acks_to_phone[0], "Route").find(kamailio.Address()),
              std::string::npos);
}

TEST_F(LineCallInteropTest, CallToTheLinesAddressOfRecordArrivesAsTheLinesCall) {
    ASSERT_TRUE(harness.Run([&] { return Sink().RegisterLine(kLine, 300); }));
    ASSERT_TRUE(Sink().WaitFor("OnLineRegisterSuccess", 1, seconds(10)));
    Sipp::Options calling;
    calling.scenario = "line-phone-call.xml";
    calling.service = "3003";
    calling.target = kamailio.Address();
    calling.media_port = kiv::test::FreeMediaPort();
    Sipp phone;
    ASSERT_TRUE(phone.Start(calling, dir));
    ASSERT_TRUE(Sink().WaitFor("OnIncomingCallLine", 1, seconds(15)));
    EXPECT_EQ(Sink().Count("OnIncomingCallDirect"), 0u);
    const auto incoming = Sink().EventsNamed("OnIncomingCallLine");
    ASSERT_EQ(incoming.size(), 1u);
    EXPECT_EQ(incoming[0].args[1], std::to_string(kLine));
    EXPECT_EQ(incoming[0].args[3], "3003");  // the phone's user
    // Relayed from the provider's own address.
    EXPECT_EQ(incoming[0].args[8], KamailioProvider::kIp);
    EXPECT_EQ(incoming[0].args[9], std::to_string(kamailio.Port()));
    const int32_t id = std::stoi(incoming[0].args[0]);
    ASSERT_TRUE(harness.Run([&] {
        return Sink().SendCallStatusResponse(id, 486, "Busy Here", nullptr, nullptr, nullptr);
    }));
    ASSERT_EQ(phone.Wait(seconds(30)), 0) << phone.Report();
}

}  // namespace
