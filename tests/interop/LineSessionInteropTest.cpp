// Call sessions through lines and direct proxies, driven by a host through
// the whole engine library. The line's provider is kamailio on 127.0.0.2
// with SIPp phones registered there; a direct proxy is a raw UDP peer on
// 127.0.0.1 that plays the far end message by message.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "brennic/KivTolvane.h"
#include "engine/sip/Digest.h"
#include "kiv/message_queue.h"
#include "tests/interop/CallInterop.h"
#include "tests/interop/KamailioProvider.h"
#include "tests/support/EngineHost.h"
#include "tests/support/RecordingEventSink.h"
#include "tests/support/UdpPeer.h"

namespace {

using kiv::test::EngineHost;
using kiv::test::FiredEvent;
using kiv::test::HeaderOf;
using kiv::test::KamailioProvider;
using kiv::test::RecordingEventSink;
using kiv::test::Sipp;
using kiv::test::UdpPeer;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr DISPID kOnIncomingCall = 5;
constexpr DISPID kOnCallSessionConnected = 7;
constexpr DISPID kOnCallSessionClosed = 8;
constexpr DISPID kOnLineRegisterSuccess = 15;

constexpr LONG kPeerLine = 3002;
constexpr LONG kPeerDirect = 3003;

constexpr const char* kPassword = "kam-session-pw";

std::string Library() {
    const char* path = getenv("BRENNIC_LIBRARY");
    return path ? path : "";
}

BSTR B(const std::string& s) {
    return kiv::Utf8ToBstr(s.c_str());
}

std::string FirstLine(const std::string& message) {
    return message.substr(0, message.find("\r\n"));
}

// The engine of a host on 127.0.0.1 and kamailio as the line's provider. The
// host's policy on an incoming call is set by each test.
class LineSessionInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(kiv::test::FindProgram("sipp").empty());
        dir_ = kiv::test::MakeTempDir("kiv-line-sessions");
        ASSERT_FALSE(dir_.empty());
        ASSERT_TRUE(kamailio_.Start(dir_, kPassword, 300)) << kamailio_.Output();
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(host_.Create(engine_), S_OK);
        sink_ = RecordingEventSink::Make();
        ASSERT_NE(EngineHost::Advise(engine_.Get(), sink_.Get()), 0u);
        sink_->on_event = [this](const FiredEvent& event) {
            VARIANT_BOOL ok = 0;
            if (event.dispid == kOnCallSessionConnected && close_on_connect_) {
                engine_->CloseCallSession(std::stol(event.args[0]), &ok);
            } else if (event.dispid == kOnIncomingCall && busy_) {
                BSTR phrase = B("Busy Here"), contact = B("");
                engine_->CallSessionSendStatusResponse(std::stol(event.args[0]), 486, phrase,
                                                       contact, &ok);
                SysFreeString(phrase);
                SysFreeString(contact);
            } else if (event.dispid == kOnIncomingCall) {
                // The host answers the caller itself: no number, no peer.
                BSTR empty = B("");
                engine_->AcceptCallSession(std::stol(event.args[0]), empty, empty, empty, 3001,
                                           empty, 30, &ok);
                SysFreeString(empty);
            }
        };
        port_ = kiv::test::FreeUdpPort();
        VARIANT_BOOL ok = 0;
        BSTR ip = B("127.0.0.1");
        engine_->Initialize(nullptr, ip, port_, nullptr, kiv::test::kEngineRtpPorts, &ok);
        SysFreeString(ip);
        ASSERT_EQ(ok, 1);
        const std::string proxy = kamailio_.Proxy();
        BSTR n = B("Provider"), d = B(""), u = B("line"), p = B(kPassword), r = B("provider.test"),
             x = B(proxy), c = B("2");
        engine_->AddLine(n, d, u, u, p, r, x, d, c, &ok);
        for (BSTR s : {n, d, u, p, r, x, c}) SysFreeString(s);
        ASSERT_EQ(ok, 1);
    }
    void TearDown() override {
        kiv::test::UnInitializeWithoutCallback(engine_.Get(), sink_.Get());
        engine_.Reset();
        sink_.Reset();
        CoUninitialize();
        if (HasFailure()) std::cerr << kamailio_.Output();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    bool AddProxy(const std::string& name, const std::string& ip, LONG port,
                  const std::string& codecs) {
        VARIANT_BOOL ok = 0;
        BSTR n = B(name), l = B("tlogin"), p = B("trunk-pw"), r = B("trunk.test"), i = B(ip),
             c = B(codecs);
        engine_->AddDirectProxySIP(n, l, p, r, i, port, c, &ok);
        for (BSTR s : {n, l, p, r, i, c}) SysFreeString(s);
        return ok == 1;
    }
    LONG Dial(const std::string& dial_no, LONG peer_type, const std::string& peer) {
        LONG session = 0;
        BSTR name = B("Desk"), id = B("4000"), no = B(dial_no), to = B(peer);
        engine_->DialCallSession(name, id, no, peer_type, to, 30, &session);
        for (BSTR s : {name, id, no, to}) SysFreeString(s);
        return session;
    }
    bool WaitFor(DISPID dispid, size_t count, seconds bound = seconds(15)) {
        return kiv::test::PumpFor([&] { return sink_->Of(dispid).size() >= count; },
                                  std::chrono::duration_cast<milliseconds>(bound));
    }
    // Pumps the engine's events until the peer receives a message whose start
    // line begins with the text (others are skipped); bounded.
    std::optional<std::string> Next(UdpPeer& peer, const std::string& start,
                                    seconds bound = seconds(10)) {
        std::optional<std::string> found;
        kiv::test::PumpFor(
            [&] {
                while (std::optional<std::string> m = peer.Receive(milliseconds(5))) {
                    if (m->rfind(start, 0) == 0) {
                        found = *m;
                        return true;
                    }
                }
                return false;
            },
            std::chrono::duration_cast<milliseconds>(bound));
        return found;
    }
    // No event of the host carries a line's or a proxy's password.
    void ExpectNoPasswordInEvents() const {
        for (const FiredEvent& e : sink_->events) {
            for (const std::string& arg : e.args) {
                EXPECT_EQ(arg.find(kPassword), std::string::npos) << "event " << e.dispid;
                EXPECT_EQ(arg.find("trunk-pw"), std::string::npos) << "event " << e.dispid;
            }
        }
    }
    // kamailio's log of the requests it took in with the method.
    std::vector<std::string> SeenAtProvider(const std::string& method) const {
        std::vector<std::string> out;
        for (const std::string& r : kamailio_.Logged("request-seen")) {
            if (r.rfind(method + " ", 0) == 0) out.push_back(r);
        }
        return out;
    }

    std::string dir_;
    KamailioProvider kamailio_;
    EngineHost host_{Library()};
    ComPtr<IKivTolvane> engine_;
    ComPtr<RecordingEventSink> sink_;
    uint16_t port_ = 0;
    bool close_on_connect_ = false;
    bool busy_ = false;
};

// A response to a request the peer received: its Via, From, Call-ID and CSeq,
// To with the tag, the extra headers and the body.
std::string Reply(const std::string& request, const std::string& status, const std::string& extra,
                  const std::string& body = "") {
    std::string to = HeaderOf(request, "To");
    if (to.find(";tag=") == std::string::npos) to += ";tag=far1";
    return "SIP/2.0 " + status + "\r\nVia: " + HeaderOf(request, "Via") +
           "\r\nFrom: " + HeaderOf(request, "From") + "\r\nTo: " + to +
           "\r\nCall-ID: " + HeaderOf(request, "Call-ID") +
           "\r\nCSeq: " + HeaderOf(request, "CSeq") + "\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Sdp(uint16_t media_port, const std::string& payloads) {
    return "v=0\r\no=far 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
           "m=audio " +
           std::to_string(media_port) + " RTP/AVP " + payloads + "\r\n";
}

// The host dials through the line: the INVITE goes to kamailio with the
// dialled number, its 407 is answered once with the line's credentials, the
// phone registered at kamailio answers, and the ACK and the host's BYE carry
// the route kamailio recorded.
TEST_F(LineSessionInteropTest, DialThroughTheLineIsChallengedOnceAndFollowsTheRecordRoute) {
    close_on_connect_ = true;
    Sipp::Options registering;
    registering.scenario = "line-phone-register.xml";
    registering.service = "2001";
    registering.target = kamailio_.Address();
    Sipp registration;
    ASSERT_TRUE(registration.Start(registering, dir_));
    ASSERT_EQ(registration.Wait(seconds(30)), 0) << registration.Report();
    Sipp::Options answering;
    answering.scenario = "line-phone-answer.xml";
    answering.port = registration.Port();
    answering.media_port = kiv::test::FreeMediaPort();
    Sipp phone;
    ASSERT_TRUE(phone.Start(answering, dir_));

    const LONG session = Dial("2001", kPeerLine, "Provider");
    ASSERT_GT(session, 0);
    ASSERT_TRUE(WaitFor(kOnCallSessionConnected, 1)) << phone.Report();
    ASSERT_TRUE(kiv::test::PumpFor([&] { return !SeenAtProvider("BYE").empty(); }, seconds(15)));
    ASSERT_EQ(phone.Wait(seconds(30)), 0) << phone.Report();

    const std::vector<std::string> invites = SeenAtProvider("INVITE");
    ASSERT_EQ(invites.size(), 2u);
    EXPECT_EQ(invites[0].rfind("INVITE sip:2001@provider.test ", 0), 0u) << invites[0];
    EXPECT_NE(invites[0].find("pauth=[<null>]"), std::string::npos) << invites[0];
    EXPECT_NE(invites[1].find("pauth=[Digest username=\"line\""), std::string::npos) << invites[1];
    // ACK and BYE reach kamailio with its recorded route; the ACK of the
    // 407 stays outside the dialog and carries none.
    std::vector<std::string> in_dialog;
    for (const std::string& r : SeenAtProvider("ACK")) {
        if (r.find("route=[<null>]") == std::string::npos) in_dialog.push_back(r);
    }
    ASSERT_EQ(in_dialog.size(), 1u);
    const std::vector<std::string> byes = SeenAtProvider("BYE");
    in_dialog.insert(in_dialog.end(), byes.begin(), byes.end());
    for (const std::string& r : in_dialog) {
        SCOPED_TRACE(r);
        EXPECT_EQ(r.find(" sip:2001@127.0.0.1:"), r.find(' '));
        EXPECT_NE(r.find("route=[<sip:" + kamailio_.Address()), std::string::npos);
    }
    ExpectNoPasswordInEvents();
}

// A phone registered at kamailio calls the line's address of record; kamailio
// relays it to the line's contact and the host sees the line's call.
TEST_F(LineSessionInteropTest, CallToTheLinesAddressOfRecordReachesTheHostAsTheLine) {
    busy_ = true;
    VARIANT_BOOL ok = 0;
    BSTR n = B("Provider");
    engine_->RegisterLine(n, 300, &ok);
    SysFreeString(n);
    ASSERT_EQ(ok, 1);
    ASSERT_TRUE(WaitFor(kOnLineRegisterSuccess, 1));
    Sipp::Options calling;
    calling.scenario = "line-phone-call.xml";
    calling.service = "3003";
    calling.target = kamailio_.Address();
    calling.media_port = kiv::test::FreeMediaPort();
    Sipp phone;
    ASSERT_TRUE(phone.Start(calling, dir_));
    ASSERT_TRUE(WaitFor(kOnIncomingCall, 1)) << phone.Report();
    ASSERT_EQ(phone.Wait(seconds(30)), 0) << phone.Report();
    const auto incoming = sink_->Of(kOnIncomingCall);
    ASSERT_EQ(incoming.size(), 1u);
    EXPECT_EQ(incoming[0].args[2], "3003");  // the phone's user
    EXPECT_EQ(incoming[0].args[4], std::to_string(kPeerLine));
    EXPECT_EQ(incoming[0].args[5], "Provider");
    EXPECT_EQ(incoming[0].args[7], KamailioProvider::kIp);
    EXPECT_EQ(incoming[0].args[8], std::to_string(kamailio_.Port()));
    ExpectNoPasswordInEvents();
}

// INVITEs from direct proxies: from the exact ip:port the call is that
// proxy's, answered with its codec list (two proxies on one IP are told apart
// by the source port); from any other address it is the wildcard's, answered
// with the wildcard's list.
TEST_F(LineSessionInteropTest, IncomingFromDirectProxiesIsNamedAndAnsweredWithTheirCodecs) {
    UdpPeer exact, beside, other, media;
    ASSERT_NE(exact.Port(), 0);
    ASSERT_NE(beside.Port(), 0);
    ASSERT_NE(other.Port(), 0);
    ASSERT_TRUE(AddProxy("Exact", "127.0.0.1", exact.Port(), "3"));
    ASSERT_TRUE(AddProxy("Beside", "127.0.0.1", beside.Port(), "2"));
    ASSERT_TRUE(AddProxy("Anywhere", "255.255.255.255", 0, "32"));
    struct Case {
        const char* name;
        UdpPeer* from;
        const char* proxy;
        std::vector<std::string> payloads;  // the answer's audio payloads, sorted
    };
    const Case cases[] = {
        {"exact source", &exact, "Exact", {"0"}},
        {"same IP, another port", &beside, "Beside", {"8"}},
        {"other source", &other, "Anywhere", {"0", "8"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const std::string port = std::to_string(c.from->Port());
        const std::string body = Sdp(media.Port(), "8 0 101");
        const std::string call_id = "direct-" + std::to_string(n) + "@127.0.0.1";
        const std::string invite =
            "INVITE sip:700@127.0.0.1:" + std::to_string(port_) +
            " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-d" +
            std::to_string(n) + "\r\nFrom: \"Far\" <sip:900@127.0.0.1:" + port + ">;tag=f" +
            std::to_string(n) + "\r\nTo: <sip:700@127.0.0.1>\r\nCall-ID: " + call_id +
            "\r\nCSeq: 1 INVITE\r\nContact: <sip:900@127.0.0.1:" + port +
            ">\r\nMax-Forwards: 70\r\nContent-Type: application/sdp\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        ASSERT_TRUE(c.from->SendTo(port_, invite));
        const std::optional<std::string> ok = Next(*c.from, "SIP/2.0 200");
        ASSERT_TRUE(ok.has_value());
        const auto incoming = sink_->Of(kOnIncomingCall);
        ASSERT_EQ(incoming.size(), static_cast<size_t>(n));
        EXPECT_EQ(incoming.back().args[4], std::to_string(kPeerDirect));
        EXPECT_EQ(incoming.back().args[5], c.proxy);
        EXPECT_EQ(incoming.back().args[8], port);
        std::string m_line;
        for (const std::string& line : kiv::test::BodyLines(*ok)) {
            if (line.rfind("m=audio ", 0) == 0) m_line = line;
        }
        // The answer's audio payloads besides telephone events: the proxy's
        // codecs alone.
        const size_t avp = m_line.find("RTP/AVP ");
        ASSERT_NE(avp, std::string::npos) << *ok;
        std::vector<std::string> payloads;
        std::istringstream list(m_line.substr(avp + 8));
        for (std::string p; list >> p;) {
            if (p != "101") payloads.push_back(p);
        }
        std::sort(payloads.begin(), payloads.end());
        EXPECT_EQ(payloads, c.payloads) << m_line;
        // The far end acknowledges and hangs up.
        const std::string to = HeaderOf(*ok, "To");
        const std::string dialog = "\r\nFrom: \"Far\" <sip:900@127.0.0.1:" + port + ">;tag=f" +
                                   std::to_string(n) + "\r\nTo: " + to + "\r\nCall-ID: " + call_id +
                                   "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
        const std::string target = "sip:700@127.0.0.1:" + std::to_string(port_);
        ASSERT_TRUE(c.from->SendTo(port_, "ACK " + target + " SIP/2.0\r\nVia: SIP/2.0/UDP " +
                                              "127.0.0.1:" + port + ";branch=z9hG4bK-a" +
                                              std::to_string(n) + "\r\nCSeq: 1 ACK" + dialog));
        ASSERT_TRUE(c.from->SendTo(port_, "BYE " + target + " SIP/2.0\r\nVia: SIP/2.0/UDP " +
                                              "127.0.0.1:" + port + ";branch=z9hG4bK-b" +
                                              std::to_string(n) + "\r\nCSeq: 2 BYE" + dialog));
        ASSERT_TRUE(Next(*c.from, "SIP/2.0 200").has_value());
        ASSERT_TRUE(WaitFor(kOnCallSessionClosed, static_cast<size_t>(n)));
    }
    ExpectNoPasswordInEvents();
}

// The host dials through a direct proxy: From and To name the caller and the
// number at the proxy's realm, the INVITE goes to the proxy's ip:port, and a
// 401 is answered with the proxy's login. Removing the proxy under another
// letter case leaves the call going: the host's hang-up still reaches it.
TEST_F(LineSessionInteropTest, DialThroughADirectProxyAnswersItsChallengeAndOutlivesRemoval) {
    UdpPeer far, media;
    ASSERT_NE(far.Port(), 0);
    ASSERT_TRUE(AddProxy("Trunk", "127.0.0.1", far.Port(), "2"));
    const LONG session = Dial("500", kPeerDirect, "Trunk");
    ASSERT_GT(session, 0);

    const std::optional<std::string> first = Next(far, "INVITE ");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(FirstLine(*first), "INVITE sip:500@trunk.test SIP/2.0");
    EXPECT_EQ(HeaderOf(*first, "From").rfind("\"Desk\" <sip:4000@trunk.test>", 0), 0u) << *first;
    EXPECT_EQ(HeaderOf(*first, "To"), "\"500\" <sip:500@trunk.test>") << *first;
    EXPECT_TRUE(HeaderOf(*first, "Authorization").empty());
    ASSERT_TRUE(far.SendTo(port_, Reply(*first, "401 Unauthorized",
                                        "WWW-Authenticate: Digest realm=\"trunk.test\", "
                                        "nonce=\"n0nce401\", algorithm=MD5\r\n")));
    std::optional<std::string> second;
    ASSERT_TRUE(kiv::test::PumpFor(
        [&] {
            std::optional<std::string> m = Next(far, "INVITE ", seconds(1));
            if (m && !HeaderOf(*m, "Authorization").empty()) second = m;
            return second.has_value();
        },
        seconds(10)));
    const std::string credentials = HeaderOf(*second, "Authorization");
    EXPECT_NE(credentials.find("username=\"tlogin\""), std::string::npos) << credentials;
    EXPECT_NE(credentials.find("realm=\"trunk.test\""), std::string::npos) << credentials;
    EXPECT_NE(credentials.find("nonce=\"n0nce401\""), std::string::npos) << credentials;
    EXPECT_NE(credentials.find("uri=\"sip:500@trunk.test\""), std::string::npos) << credentials;
    // The response proves the proxy's password.
    kiv::DigestHex expected = {};
    kiv::DigestResponse("tlogin", "trunk-pw", "INVITE", "sip:500@trunk.test", "trunk.test",
                        "n0nce401", expected);
    EXPECT_EQ(kiv::test::ParamOf(credentials, "response"), expected) << credentials;
    EXPECT_EQ(credentials.find("trunk-pw"), std::string::npos);
    EXPECT_EQ(HeaderOf(*second, "Call-ID"), HeaderOf(*first, "Call-ID"));
    ASSERT_TRUE(
        far.SendTo(port_, Reply(*second, "200 OK",
                                "Contact: <sip:500@127.0.0.1:" + std::to_string(far.Port()) +
                                    ">\r\nContent-Type: application/sdp\r\n",
                                Sdp(media.Port(), "8"))));
    ASSERT_TRUE(WaitFor(kOnCallSessionConnected, 1));
    ASSERT_TRUE(Next(far, "ACK ").has_value());

    BSTR other_case = B("tRUNK");
    engine_->RemoveDirectProxySIP(other_case);
    SysFreeString(other_case);
    // The proxy is gone: it cannot be dialled again.
    EXPECT_LE(Dial("501", kPeerDirect, "Trunk"), 0);
    // The call goes on: the host hangs it up and the far end gets the BYE.
    VARIANT_BOOL ok = 0;
    engine_->CloseCallSession(session, &ok);
    EXPECT_EQ(ok, 1);
    const std::optional<std::string> bye = Next(far, "BYE ");
    ASSERT_TRUE(bye.has_value());
    EXPECT_EQ(HeaderOf(*bye, "Call-ID"), HeaderOf(*first, "Call-ID"));
    ASSERT_TRUE(far.SendTo(port_, Reply(*bye, "200 OK", "")));
    ASSERT_TRUE(WaitFor(kOnCallSessionClosed, 1));
    ExpectNoPasswordInEvents();
}

}  // namespace
