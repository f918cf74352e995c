// What the layer answers on the wire with only its own services installed
// (the registrar and the pending requests): no call, line, chat or
// subscription service, so INVITE, MESSAGE and presence SUBSCRIBE get 405.
// Raw datagrams from a UDP peer on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>

#include "engine/sip/InboundScan.h"
#include "engine/sip/Registrar.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"

namespace {

using kiv::test::HeaderOf;
using kiv::test::Replace;
using kiv::test::SipLayerHarness;
using kiv::test::StatusOf;
using kiv::test::UdpPeer;
using std::chrono::milliseconds;

constexpr const char* kAllow =
    "ACK, INFO, BYE, CANCEL, INVITE, NOTIFY, OPTIONS, REFER, REGISTER, MESSAGE, SUBSCRIBE";

// A request from the peer; {via} is the Via's sent-by, {method} the method.
std::string Request(const std::string& method, const std::string& via,
                    const std::string& extra = "", const std::string& cseq_method = "") {
    std::string text =
        "{method} sip:service@127.0.0.1 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP {via};branch=z9hG4bK-test-1\r\n"
        "From: <sip:alice@127.0.0.1>;tag=from1\r\n"
        "To: <sip:service@127.0.0.1>\r\n"
        "Call-ID: dispatch-{method}@127.0.0.1\r\n"
        "CSeq: 7 {cseq}\r\n"
        "Max-Forwards: 70\r\n" +
        extra + "Content-Length: 0\r\n\r\n";
    text = Replace(text, "{cseq}", cseq_method.empty() ? method : cseq_method);
    text = Replace(text, "{method}", method);
    return Replace(text, "{via}", via);
}

class SIPLayerDispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(harness.Start());
        // The layer installs chat and presence services: these tests run without them.
        harness.Run([&] {
            harness.Layer().Services().chat_messages.reset();
            harness.Layer().Services().chat_subscriptions.reset();
        });
    }
    std::string Via() const { return "127.0.0.1:" + std::to_string(peer.Port()); }
    // Binds the account alice (the From of Request) at 127.0.0.1 and the port.
    // Engine thread.
    void BindAlice(uint16_t port) {
        auto& registrar = static_cast<kiv::Registrar&>(*harness.Layer().Services().registrar);
        registrar.AddUser("alice", "");
        kiv::SipBinding binding;
        binding.user = "alice";
        binding.contact_host = "127.0.0.1";
        binding.contact_port = port;
        binding.source_ip = 0x0100007fu;
        binding.source_port = port;
        binding.call_id = "bound@127.0.0.1";
        binding.expires = 3600;
        registrar.Users().StoreBinding(binding);
    }
    std::optional<std::string> Exchange(const std::string& text,
                                        milliseconds wait = milliseconds(3000)) {
        peer.SendTo(harness.Port(), text);
        return peer.Receive(wait);
    }

    // The layer's answers where no call service owns a request.
    static SipLayerHarness::Options WithoutCalls() {
        SipLayerHarness::Options options;
        options.prepare = [](CSIPLayerObject& layer) { layer.Services().calls.reset(); };
        return options;
    }
    SipLayerHarness harness{WithoutCalls()};
    UdpPeer peer;
};

TEST_F(SIPLayerDispatchTest, OptionsGets200WithTheUserAgent) {
    const auto answer = Exchange(Request("OPTIONS", Via()));
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusOf(*answer), 200);
    EXPECT_EQ(answer->substr(0, answer->find("\r\n")), "SIP/2.0 200 OK");
    EXPECT_EQ(HeaderOf(*answer, "User-Agent"), "KivServerSDK/5.6");
    EXPECT_EQ(HeaderOf(*answer, "Call-ID"), "dispatch-OPTIONS@127.0.0.1");
    EXPECT_EQ(HeaderOf(*answer, "CSeq"), "7 OPTIONS");
    EXPECT_EQ(HeaderOf(*answer, "Via"), "SIP/2.0/UDP " + Via() + ";branch=z9hG4bK-test-1;rport=" +
                                            std::to_string(peer.Port()) + ";received=127.0.0.1");
    EXPECT_EQ(HeaderOf(*answer, "Contact"),
              "<sip:service@127.0.0.1:" + std::to_string(harness.Port()) + ">");
}

TEST_F(SIPLayerDispatchTest, MethodsNobodyHandlesGet405WithAllow) {
    // Lower-case names are other methods; INVITE, MESSAGE and presence
    // SUBSCRIBE get the same answer when no call, chat or subscription
    // service is installed.
    const char* methods[] = {"FOO", "PRACK", "options", "invite", "register", "INVITE", "MESSAGE"};
    for (const char* method : methods) {
        const auto answer = Exchange(Request(method, Via()));
        ASSERT_TRUE(answer) << method;
        EXPECT_EQ(StatusOf(*answer), 405) << method;
        EXPECT_EQ(answer->substr(0, answer->find("\r\n")), "SIP/2.0 405 Method Not Allowed")
            << method;
        EXPECT_EQ(HeaderOf(*answer, "Allow"), kAllow) << method;
    }
    const auto presence = Exchange(Request("SUBSCRIBE", Via(), "Event: presence\r\n"));
    ASSERT_TRUE(presence);
    EXPECT_EQ(StatusOf(*presence), 405);
}

// Over UDP a request other than INVITE gets its final answer first: no 100
// Trying goes ahead of it (a 100 is for INVITE alone here).
TEST_F(SIPLayerDispatchTest, NoTryingAheadOfTheAnswerToANonInviteRequest) {
    struct Case {
        const char* method;
        const char* extra;
    } cases[] = {
        {"REGISTER", ""},
        {"OPTIONS", ""},
        {"MESSAGE", "Content-Type: text/plain\r\n"},
        {"SUBSCRIBE", "Event: presence\r\n"},
        {"SUBSCRIBE", "Event: dialog\r\n"},
        {"NOTIFY", "Event: refer\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.extra);
        peer.Drain();
        std::string request = Request(c.method, Via(), c.extra);
        if (std::string(c.method) == "REGISTER") {
            request = Replace(request, "To: <sip:service@127.0.0.1>", "To: <sip:alice@127.0.0.1>");
        }
        const auto answer = Exchange(request);
        ASSERT_TRUE(answer);
        EXPECT_GE(StatusOf(*answer), 200);
    }
}

// Requests of a dialog that does not exist get 481; a NOTIFY of another
// package than refer outside any dialog is taken as the layer always took it.
TEST_F(SIPLayerDispatchTest, OutOfDialogRequestsGetWhatTheLayerGivesWithoutACall) {
    struct Case {
        const char* method;
        const char* extra;
        int status;  // 0: no answer
    } cases[] = {
        {"UPDATE", "", 481},
        {"INFO", "", 481},
        {"NOTIFY", "Event: refer\r\n", 481},
        {"NOTIFY", "Event: Refer;id=5\r\n", 481},
        {"NOTIFY", "Event: message-summary\r\n", 200},
        {"NOTIFY", "Event: PRESENCE\r\n", 200},  // no chat subscription service: as no owner
        {"BYE", "", 481},
        {"CANCEL", "", 481},
        {"ACK", "", 0},
        {"REFER", "Refer-To: <sip:bob@127.0.0.1>\r\n", 481},
        {"SUBSCRIBE", "Event: message-summary\r\n", 489},  // a package nobody serves
        {"SUBSCRIBE", "Event: dialog\r\n", 404},           // not a registered user
        {"PUBLISH", "Event: presence\r\n", 405},
    };
    for (const Case& c : cases) {
        peer.Drain();
        const auto answer =
            Exchange(Request(c.method, Via(), c.extra), milliseconds(c.status ? 3000 : 300));
        if (c.status == 0) {
            EXPECT_FALSE(answer) << c.method << " " << c.extra << " got " << *answer;
        } else {
            ASSERT_TRUE(answer) << c.method << " " << c.extra;
            EXPECT_EQ(StatusOf(*answer), c.status) << c.method << " " << c.extra;
        }
    }
}

TEST_F(SIPLayerDispatchTest, CompactHeaderFormsAreAnswered) {
    const std::string text =
        "OPTIONS sip:service@127.0.0.1 SIP/2.0\r\n"
        "v: SIP/2.0/UDP " +
        Via() +
        ";branch=z9hG4bK-compact\r\n"
        "f: <sip:alice@127.0.0.1>;tag=c1\r\n"
        "t: <sip:service@127.0.0.1>\r\n"
        "i: compact-forms@127.0.0.1\r\n"
        "CSeq: 3 OPTIONS\r\n"
        "l: 0\r\n\r\n";
    const auto answer = Exchange(text);
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusOf(*answer), 200);
    EXPECT_EQ(HeaderOf(*answer, "Call-ID"), "compact-forms@127.0.0.1");
    EXPECT_EQ(HeaderOf(*answer, "From"), "<sip:alice@127.0.0.1>;tag=c1");
    EXPECT_NE(HeaderOf(*answer, "Via").find("branch=z9hG4bK-compact"), std::string::npos);
}

// The answer goes to the source address, not to a host the Via names: with no
// port in the Via and no rport, to the source at 5060; with rport, to the
// source port. A peer listening at 127.0.0.1:5060 is not guaranteed, so the
// first case is checked through the outbound log.
TEST_F(SIPLayerDispatchTest, AnswersGoToTheSourceAddressNotToTheViaHost) {
    harness.Run([&] { harness.Sink().DiagnosticLogSIP(false, true); });
    peer.SendTo(harness.Port(), Request("OPTIONS", "203.0.113.5"));
    ASSERT_TRUE(harness.Sink().WaitFor("OnOutgoingDiagnosticLog"));
    auto log = harness.Sink().EventsNamed("OnOutgoingDiagnosticLog").back();
    EXPECT_EQ(log.args[1], "127.0.0.1");
    EXPECT_EQ(log.args[2], "5060");
    EXPECT_NE(HeaderOf(log.args[0], "Via").find("received=127.0.0.1"), std::string::npos);

    std::string with_rport = Request("OPTIONS", "203.0.113.5:5099");
    with_rport = Replace(with_rport, "z9hG4bK-test-1", "z9hG4bK-test-1;rport");
    const auto answer = Exchange(with_rport);
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusOf(*answer), 200);
}

// A voice-quality report from a known peer reaches the host whole; the
// sender is a registered user at its bound address, or a direct proxy.
TEST_F(SIPLayerDispatchTest, QualityReportPublishIsRaisedAndAnswered) {
    struct Case {
        const char* what;
        bool known_as_user;
        bool known_as_proxy;
    };
    const Case cases[] = {{"registered user", true, false}, {"direct proxy", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UdpPeer sender;
        harness.Run([&] {
            if (c.known_as_user) BindAlice(sender.Port());
            if (c.known_as_proxy) harness.Sink().AddDirectProxy("127.0.0.1", sender.Port());
        });
        harness.Sink().ClearEvents();
        const std::string body = "VQSessionReport: CallTerm\r\n";
        const std::string via = "127.0.0.1:" + std::to_string(sender.Port());
        std::string text =
            Request("PUBLISH", via, "Event: vq-rtcpxr\r\nContent-Type: application/vq-rtcpxr\r\n");
        text =
            Replace(text, "Content-Length: 0", "Content-Length: " + std::to_string(body.size())) +
            body;
        ASSERT_TRUE(sender.SendTo(harness.Port(), text));
        const auto answer = sender.Receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusOf(*answer), 200);
        ASSERT_TRUE(harness.Sink().WaitFor("OnQualityReportPUBLISH"));
        const auto event = harness.Sink().EventsNamed("OnQualityReportPUBLISH").front();
        EXPECT_EQ(event.args[0], text);
        EXPECT_EQ(event.args[1], body);
        EXPECT_EQ(event.args[2], "127.0.0.1");
        EXPECT_EQ(event.args[3], std::to_string(sender.Port()));
    }
}

// A report from anyone else is refused and never reaches the host: a
// stranger could otherwise make the engine carry whole messages to it.
TEST_F(SIPLayerDispatchTest, QualityReportFromAStrangerGets403AndNoEvent) {
    UdpPeer bound_elsewhere;
    harness.Run([&] { BindAlice(bound_elsewhere.Port()); });  // alice, but not at peer's port
    const auto answer = Exchange(
        Request("PUBLISH", Via(), "Event: vq-rtcpxr\r\nContent-Type: application/vq-rtcpxr\r\n"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusOf(*answer), 403);
    harness.Run([] {});
    EXPECT_EQ(harness.Sink().Count("OnQualityReportPUBLISH"), 0u);
}

TEST_F(SIPLayerDispatchTest, ResponsesAndGarbageGetNoAnswer) {
    const char* texts[] = {
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK1\r\nFrom: <sip:a@h>;tag=1\r\n"
        "To: <sip:b@h>;tag=2\r\nCall-ID: r1\r\nCSeq: 1 OPTIONS\r\n\r\n",
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK1\r\nFrom: <sip:a@h>;tag=1\r\n"
        "To: <sip:b@h>;tag=2\r\nCall-ID: r2\r\nCSeq: 1 UPDATE\r\n\r\n",
        "hello, this is not SIP",
        "OPTIONS sip:a@h SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK1\r\n\r\n",  // no
                                                                                          // Call-ID
    };
    for (const char* text : texts) {
        EXPECT_FALSE(Exchange(text, milliseconds(300))) << text;
    }
}

// Datagrams near the size limit that would cost the parser the most: too
// many Vias or URI parameters are refused with 400 before the parser sees
// them, from a copy that keeps what the answer needs.
TEST_F(SIPLayerDispatchTest, ExtremeDatagramsAreRefusedBeforeTheParser) {
    std::string vias;
    for (int i = 0; i < 300; ++i) {
        vias += "Via: SIP/2.0/UDP 10.0.0." + std::to_string(i % 250) + ";branch=z9hG4bK" +
                std::to_string(i) + "\r\n";
    }
    std::string many_vias = Request("OPTIONS", Via());
    many_vias.insert(many_vias.find("From:"), vias);
    ASSERT_LT(many_vias.size(), 16000u);
    // Over the Via cap: refused, to the sender's own Via alone.
    const auto answer = Exchange(many_vias);
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusOf(*answer), 400);
    size_t count = 0;
    for (size_t at = answer->find("\r\nVia:"); at != std::string::npos;
         at = answer->find("\r\nVia:", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);

    std::string params;
    for (int i = 0; i < 7600; ++i) params += ";x";
    std::string many_params =
        Request("OPTIONS", Via(), "Contact: <sip:alice@127.0.0.1" + params + ">\r\n");
    ASSERT_LT(many_params.size(), 16000u);
    const auto cut = Exchange(many_params);
    ASSERT_TRUE(cut);
    EXPECT_EQ(StatusOf(*cut), 400);
    EXPECT_EQ(HeaderOf(*cut, "Call-ID"), "dispatch-OPTIONS@127.0.0.1");
    // The layer goes on answering.
    const auto after = Exchange(Request("OPTIONS", Via()));
    ASSERT_TRUE(after);
    EXPECT_EQ(StatusOf(*after), 200);
}

TEST(SIPLayerLogTest, InboundAndOutboundTextIsReportedOnlyWhenEnabled) {
    SipLayerHarness harness;
    ASSERT_TRUE(harness.Start());
    UdpPeer peer;
    const std::string options = Request("OPTIONS", "127.0.0.1:" + std::to_string(peer.Port()));

    // Off (as after Initialize): traffic, and not a single diagnostic event.
    peer.SendTo(harness.Port(), options);
    ASSERT_TRUE(peer.Receive());
    peer.SendTo(harness.Port(), "not SIP at all");
    EXPECT_FALSE(peer.Receive(milliseconds(200)));
    EXPECT_EQ(harness.Sink().Count("OnIncomingDiagnosticLog"), 0u);
    EXPECT_EQ(harness.Sink().Count("OnOutgoingDiagnosticLog"), 0u);

    // Inbound only: every datagram, also one that does not parse; nothing outbound.
    harness.Run([&] { harness.Sink().DiagnosticLogSIP(true, false); });
    peer.SendTo(harness.Port(), "not SIP at all");
    peer.SendTo(harness.Port(), options);
    ASSERT_TRUE(peer.Receive());
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingDiagnosticLog", 2));
    auto in = harness.Sink().EventsNamed("OnIncomingDiagnosticLog");
    EXPECT_EQ(in[0].args[0], "not SIP at all");
    EXPECT_EQ(in[1].args[0], options);
    EXPECT_EQ(in[1].args[1], "127.0.0.1");
    EXPECT_EQ(in[1].args[2], std::to_string(peer.Port()));
    EXPECT_EQ(harness.Sink().Count("OnOutgoingDiagnosticLog"), 0u);

    // Both: the answer's text as sent, with where it went.
    harness.Run([&] { harness.Sink().DiagnosticLogSIP(true, true); });
    peer.SendTo(harness.Port(), options);
    const auto answer = peer.Receive();
    ASSERT_TRUE(answer);
    ASSERT_TRUE(harness.Sink().WaitFor("OnOutgoingDiagnosticLog"));
    auto out = harness.Sink().EventsNamed("OnOutgoingDiagnosticLog");
    EXPECT_EQ(out[0].args[0], *answer);
    EXPECT_EQ(out[0].args[1], "127.0.0.1");
    EXPECT_EQ(out[0].args[2], std::to_string(peer.Port()));

    // Off again.
    harness.Run([&] { harness.Sink().DiagnosticLogSIP(false, false); });
    harness.Sink().ClearEvents();
    peer.SendTo(harness.Port(), options);
    ASSERT_TRUE(peer.Receive());
    EXPECT_EQ(harness.Sink().Count("OnIncomingDiagnosticLog"), 0u);
    EXPECT_EQ(harness.Sink().Count("OnOutgoingDiagnosticLog"), 0u);
}

TEST(SIPLayerSocketTest, DatagramsAboveTheSizeLimitAreDroppedAndTheLimitItselfIsDelivered) {
    SipLayerHarness harness;
    ASSERT_TRUE(harness.Start());
    UdpPeer peer;
    const std::string base = Request("OPTIONS", "127.0.0.1:" + std::to_string(peer.Port()));
    // Pads the request with a header so that the datagram is exactly size bytes.
    auto padded = [&](size_t size) {
        const std::string head = base.substr(0, base.size() - 2);  // before the blank line
        const std::string prefix = "X-Pad: ";
        const size_t pad = size - head.size() - prefix.size() - 2 - 2;
        return head + prefix + std::string(pad, 'p') + "\r\n\r\n";
    };
    const std::string at_limit = padded(16000);
    const std::string above = padded(16001);
    ASSERT_EQ(at_limit.size(), 16000u);
    ASSERT_EQ(above.size(), 16001u);

    peer.SendTo(harness.Port(), above);
    EXPECT_FALSE(peer.Receive(milliseconds(500)));
    EXPECT_EQ(harness.Run([&] { return harness.Layer().Socket().DroppedCount(); }), 1u);

    peer.SendTo(harness.Port(), at_limit);
    const auto answer = peer.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusOf(*answer), 200);
}

TEST(SIPLayerSocketTest, ADatagramIsCutAtItsFirstNul) {
    SipLayerHarness::Options options;
    options.inbound_log = true;
    SipLayerHarness harness(options);
    ASSERT_TRUE(harness.Start());
    UdpPeer peer;
    std::string text = Request("OPTIONS", "127.0.0.1:" + std::to_string(peer.Port()));
    text += std::string("\0trailing", 9);
    peer.SendTo(harness.Port(), text);
    ASSERT_TRUE(peer.Receive());
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingDiagnosticLog"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnIncomingDiagnosticLog")[0].args[0],
              text.substr(0, text.find('\0')));
}

}  // namespace
