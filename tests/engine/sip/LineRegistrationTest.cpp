// Lines registered at a provider the test scripts: a UDP peer on 127.0.0.1
// plays the provider's registrar and answers each REGISTER as the case
// wants, while the layer's timers are driven by hand, so that the schedules
// of seconds and hours are counted in ticks (one 201 tick is 2 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "engine/sip/Digest.h"
#include "engine/sip/LineRegPool.h"
#include "engine/sip/SIPLayerObject.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"

namespace {

using kiv::test::HeaderOf;
using kiv::test::SipEvent;
using kiv::test::SipLayerHarness;
using kiv::test::StatusOf;
using kiv::test::UdpPeer;
using std::chrono::milliseconds;

constexpr int32_t kLine = 1;

// A parameter of a credentials header, without quotes.
std::string ParamOf(const std::string& header, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(header, m, std::regex("[ ,]" + name + "=\"?([^\",]*)\"?"))) return "";
    return m[1];
}

int CSeqOf(const std::string& message) {
    return std::atoi(HeaderOf(message, "CSeq").c_str());
}

// The provider's answer to a request: its Via, From, To (with the
// provider's tag on a final answer), Call-ID and CSeq, then extra lines.
std::string Answer(const std::string& request, int status, const std::string& reason,
                   const std::string& extra = "") {
    return "SIP/2.0 " + std::to_string(status) + " " + reason +
           "\r\nVia: " + HeaderOf(request, "Via") + "\r\nFrom: " + HeaderOf(request, "From") +
           "\r\nTo: " + HeaderOf(request, "To") + (status >= 200 ? ";tag=prov1" : "") +
           "\r\nCall-ID: " + HeaderOf(request, "Call-ID") +
           "\r\nCSeq: " + HeaderOf(request, "CSeq") + "\r\n" + extra + "Content-Length: 0\r\n\r\n";
}

struct Line {
    int32_t id = kLine;
    std::string user = "alice";
    std::string auth_user = "alice-auth";
    std::string password = "secret";
    std::string display;
    std::string realm = "example.org";
    std::string proxy;  // empty: the provider's address
    std::string outbound_proxy;
};

class LineRegistrationTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(harness.Start()); }

    std::string ProviderAt(const UdpPeer& peer) const {
        return "127.0.0.1:" + std::to_string(peer.Port());
    }
    bool AddLine(const Line& line, const UdpPeer* at = nullptr) {
        const std::string proxy = line.proxy.empty() ? ProviderAt(at ? *at : provider) : line.proxy;
        return harness.Run([&] {
            return harness.Sink().AddLine(line.id, line.user.c_str(), line.auth_user.c_str(),
                                          line.password.c_str(), line.display.c_str(),
                                          line.realm.c_str(), proxy.c_str(),
                                          line.outbound_proxy.c_str());
        });
    }
    bool Register(int32_t id = kLine, int32_t expiry = 3600) {
        return harness.Run([&] { return harness.Sink().RegisterLine(id, expiry); });
    }
    bool UnRegister(int32_t id = kLine) {
        return harness.Run([&] { return harness.Sink().UnRegisterLine(id); });
    }
    int32_t Error() {
        return harness.Run([&] { return harness.Sink().GetErrorCode(); });
    }
    // The next REGISTER at a provider.
    std::optional<std::string> NextRegister(UdpPeer& at, milliseconds wait = milliseconds(3000)) {
        for (int i = 0; i < 4; ++i) {
            auto message = at.Receive(wait);
            if (!message) return std::nullopt;
            if (message->rfind("REGISTER ", 0) == 0) return message;
        }
        return std::nullopt;
    }
    // Datagrams that arrive at a provider within a short wait.
    std::vector<std::string> Arrivals(UdpPeer& at, milliseconds wait = milliseconds(200)) {
        std::vector<std::string> got;
        while (auto message = at.Receive(wait)) got.push_back(*message);
        return got;
    }
    // Everything the provider sent before has been handled by the layer:
    // the layer takes a socket's datagrams in order, so the answer to an
    // OPTIONS sent now comes after them.
    void Settle(UdpPeer& at) {
        const std::string call_id = "settle-" + std::to_string(++settles_) + "@127.0.0.1";
        at.SendTo(harness.Port(),
                  "OPTIONS sip:127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                      std::to_string(at.Port()) + ";branch=z9hG4bK-s" + std::to_string(settles_) +
                      "\r\nFrom: <sip:p@127.0.0.1>;tag=s\r\nTo: <sip:127.0.0.1>\r\nCall-ID: " +
                      call_id + "\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n");
        for (int i = 0; i < 16; ++i) {
            const auto message = at.Receive(milliseconds(3000));
            ASSERT_TRUE(message) << "the layer did not answer the OPTIONS";
            if (HeaderOf(*message, "Call-ID") == call_id) return;
        }
        FAIL() << "no answer to the OPTIONS";
    }
    std::vector<SipEvent> Events(const std::string& name) {
        return harness.Sink().EventsNamed(name);
    }

    SipLayerHarness harness;
    UdpPeer provider;
    int settles_ = 0;
};

TEST_F(LineRegistrationTest, RegisterCarriesTheLinesAddressOfRecordAndExpiry) {
    struct Case {
        const char* name;
        Line line;
        const char* from_to;  // From and To without the tag
        const char* contact_user;
    };
    Line named;
    named.display = "Alice A";
    Line no_user;
    no_user.user = "";
    const Case cases[] = {
        {"no display name: the user name stands for it", Line{},
         "\"alice\" <sip:alice@example.org>", "alice"},
        {"a display name", named, "\"Alice A\" <sip:alice@example.org>", "alice"},
        {"no user name: the auth user stands for it", no_user,
         "\"alice-auth\" <sip:alice-auth@example.org>", "alice-auth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.Run([&] { harness.Sink().RemoveLine(kLine); });
        ASSERT_TRUE(AddLine(c.line));
        ASSERT_TRUE(Register(kLine, 1800));
        const auto reg = NextRegister(provider);
        ASSERT_TRUE(reg);
        EXPECT_EQ(reg->substr(0, reg->find("\r\n")), "REGISTER sip:example.org SIP/2.0");
        const std::string from = HeaderOf(*reg, "From");
        EXPECT_EQ(from.substr(0, from.find(";tag=")), c.from_to);
        EXPECT_NE(from.find(";tag="), std::string::npos);
        EXPECT_EQ(HeaderOf(*reg, "To"), c.from_to);
        EXPECT_EQ(HeaderOf(*reg, "Contact"), "<sip:" + std::string(c.contact_user) + "@127.0.0.1:" +
                                                 std::to_string(harness.Port()) + ">");
        EXPECT_EQ(HeaderOf(*reg, "Expires"), "1800");
        EXPECT_EQ(HeaderOf(*reg, "Max-Forwards"), "70");
        EXPECT_NE(HeaderOf(*reg, "CSeq").find(" REGISTER"), std::string::npos);
        EXPECT_FALSE(HeaderOf(*reg, "Call-ID").empty());
        EXPECT_TRUE(HeaderOf(*reg, "Authorization").empty());
    }
}

// Sent again at the second to the eighth tick, every 2 s; the ninth tick,
// 16 to 18 s after the REGISTER, ends the exchange with 408.
TEST_F(LineRegistrationTest, UnansweredRegisterIsSentEveryTwoSecondsThenFailsWith408) {
    ASSERT_TRUE(AddLine(Line{}));
    ASSERT_TRUE(Register());
    const auto first = NextRegister(provider);
    ASSERT_TRUE(first);
    for (int tick = 1; tick <= 8; ++tick) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        harness.Tick(201);
        const auto sent = Arrivals(provider);
        ASSERT_EQ(sent.size(), tick == 1 ? 0u : 1u);
        if (tick > 1) {
            EXPECT_EQ(sent[0], *first);  // the same text, resent
        }
        EXPECT_EQ(harness.Sink().Count("OnLineRegisterFailed"), 0u);
    }
    harness.Tick(201);
    ASSERT_EQ(Events("OnLineRegisterFailed").size(), 1u);
    EXPECT_EQ(Events("OnLineRegisterFailed")[0].args,
              (std::vector<std::string>{"1", "408", "Fail to register (time out)"}));
    harness.Tick(201, 4);
    EXPECT_TRUE(Arrivals(provider).empty());
    // The registration is gone with its failure.
    EXPECT_FALSE(UnRegister());
    EXPECT_EQ(Error(), 242);
}

TEST_F(LineRegistrationTest, TryingStopsTheResendsAndASecondTryingDoesNotExtendTheWait) {
    ASSERT_TRUE(AddLine(Line{}));
    ASSERT_TRUE(Register());
    const auto reg = NextRegister(provider);
    ASSERT_TRUE(reg);
    provider.SendTo(harness.Port(), Answer(*reg, 100, "Trying"));
    ASSERT_TRUE(harness.Sink().WaitFor("OnLineRegisterTrying"));
    harness.Tick(201, 5);
    provider.SendTo(harness.Port(), Answer(*reg, 100, "Trying"));
    Settle(provider);
    // 20 s from the first 100: the eleventh tick.
    harness.Tick(201, 5);
    EXPECT_TRUE(Arrivals(provider).empty());
    EXPECT_EQ(harness.Sink().Count("OnLineRegisterFailed"), 0u);
    harness.Tick(201);
    EXPECT_EQ(harness.Sink().Count("OnLineRegisterFailed"), 1u);
    EXPECT_EQ(harness.Sink().Count("OnLineRegisterTrying"), 1u);
}

// Refreshed 3 s before what the 200 grants: its Expires, else the first
// Contact's expires, else 20 s. Tick n comes 2n s after the 200, and the
// refresh comes at the first tick at or past its point: 3,598 s for 3,597 s,
// never the tick of the expiry itself.
TEST_F(LineRegistrationTest, RefreshComesThreeSecondsBeforeTheGrantedExpiry) {
    struct Case {
        const char* name;
        std::string extra;
        int ticks;  // the tick that refreshes
    } cases[] = {
        {"Expires 3600: 3,597 s", "Expires: 3600\r\n", 1799},
        {"no expiry at all: 17 s", "", 9},
        {"the Contact's expires 60: 57 s", "Contact: <sip:alice@127.0.0.1>;expires=60\r\n", 29},
        {"Expires 2: at least one second", "Expires: 2\r\n", 1},
    };
    ASSERT_TRUE(AddLine(Line{}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.Sink().ClearEvents();
        ASSERT_TRUE(Register());
        const auto reg = NextRegister(provider);
        ASSERT_TRUE(reg);
        provider.SendTo(harness.Port(), Answer(*reg, 200, "OK", c.extra));
        ASSERT_TRUE(harness.Sink().WaitFor("OnLineRegisterSuccess"));
        EXPECT_EQ(Events("OnLineRegisterSuccess")[0].args, std::vector<std::string>{"1"});
        harness.Tick(201, c.ticks - 1);
        EXPECT_TRUE(Arrivals(provider).empty());
        harness.Tick(201);
        const auto refresh = NextRegister(provider, milliseconds(1000));
        ASSERT_TRUE(refresh);
        EXPECT_EQ(HeaderOf(*refresh, "Call-ID"), HeaderOf(*reg, "Call-ID"));
        EXPECT_EQ(HeaderOf(*refresh, "From"), HeaderOf(*reg, "From"));
        EXPECT_GT(CSeqOf(*refresh), CSeqOf(*reg));
        EXPECT_EQ(HeaderOf(*refresh, "Expires"), "3600");
    }
}

TEST_F(LineRegistrationTest, KeepAliveIsCrLfCrLfEveryTenSecondsToRegisteredLinesOnly) {
    UdpPeer silent;
    Line second;
    second.id = 2;
    ASSERT_TRUE(AddLine(Line{}));
    ASSERT_TRUE(AddLine(second, &silent));
    ASSERT_TRUE(Register(kLine));
    ASSERT_TRUE(Register(2));
    const auto reg = NextRegister(provider);
    ASSERT_TRUE(reg);
    ASSERT_TRUE(NextRegister(silent));
    harness.Tick(203);
    EXPECT_TRUE(Arrivals(provider).empty());  // not registered yet
    provider.SendTo(harness.Port(), Answer(*reg, 200, "OK", "Expires: 3600\r\n"));
    ASSERT_TRUE(harness.Sink().WaitFor("OnLineRegisterSuccess"));
    for (int round = 0; round < 2; ++round) {
        harness.Tick(203);
        const auto sent = Arrivals(provider);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], "\r\n\r\n");
        EXPECT_TRUE(Arrivals(silent).empty());
    }
}

// A challenge with qop is answered with the nonce count 00000002 (the count
// starts at 1 and is raised before use), once: the same REGISTER challenged
// again after carrying credentials ends with that status.
TEST_F(LineRegistrationTest, ChallengeIsAnsweredOnceAndARepeatedChallengeFails) {
    ASSERT_TRUE(AddLine(Line{}));
    ASSERT_TRUE(Register());
    const auto reg = NextRegister(provider);
    ASSERT_TRUE(reg);
    provider.SendTo(harness.Port(),
                    Answer(*reg, 401, "Unauthorized",
                           "WWW-Authenticate: Digest realm=\"provider.test\", nonce=\"n0nce\", "
                           "qop=\"auth\", opaque=\"0paque\"\r\n"));
    const auto answered = NextRegister(provider);
    ASSERT_TRUE(answered);
    EXPECT_EQ(HeaderOf(*answered, "Call-ID"), HeaderOf(*reg, "Call-ID"));
    EXPECT_EQ(CSeqOf(*answered), CSeqOf(*reg) + 1);
    const std::string credentials = HeaderOf(*answered, "Authorization");
    EXPECT_EQ(ParamOf(credentials, "username"), "alice-auth");
    EXPECT_EQ(ParamOf(credentials, "realm"), "provider.test");
    EXPECT_EQ(ParamOf(credentials, "uri"), "sip:example.org");
    EXPECT_EQ(ParamOf(credentials, "nc"), "00000002");
    EXPECT_EQ(ParamOf(credentials, "qop"), "auth");
    EXPECT_EQ(ParamOf(credentials, "opaque"), "0paque");
    const std::string cnonce = ParamOf(credentials, "cnonce");
    ASSERT_FALSE(cnonce.empty());
    kiv::DigestHex ha1, expected;
    kiv::DigestCalcHA1("alice-auth", "provider.test", "secret", ha1);
    kiv::DigestCalcResponse(ha1, "n0nce", "00000002", cnonce.c_str(), "auth", "REGISTER",
                            "sip:example.org", expected);
    EXPECT_EQ(ParamOf(credentials, "response"), expected);

    provider.SendTo(
        harness.Port(),
        Answer(*answered, 401, "Unauthorized",
               "WWW-Authenticate: Digest realm=\"provider.test\", nonce=\"other\"\r\n"));
    ASSERT_TRUE(harness.Sink().WaitFor("OnLineRegisterFailed"));
    EXPECT_EQ(Events("OnLineRegisterFailed")[0].args,
              (std::vector<std::string>{"1", "401", "Unauthorized"}));
    harness.Tick(201, 10);
    EXPECT_TRUE(Arrivals(provider).empty());
}

TEST_F(LineRegistrationTest, ProxyChallengeIsAnsweredWithProxyAuthorization) {
    ASSERT_TRUE(AddLine(Line{}));
    ASSERT_TRUE(Register());
    const auto reg = NextRegister(provider);
    ASSERT_TRUE(reg);
    provider.SendTo(harness.Port(),
                    Answer(*reg, 407, "Proxy Authentication Required",
                           "Proxy-Authenticate: Digest realm=\"provider.test\", nonce=\"pn\"\r\n"));
    const auto answered = NextRegister(provider);
    ASSERT_TRUE(answered);
    const std::string credentials = HeaderOf(*answered, "Proxy-Authorization");
    EXPECT_TRUE(HeaderOf(*answered, "Authorization").empty());
    EXPECT_EQ(ParamOf(credentials, "nc"), "");  // no qop offered: none used
    kiv::DigestHex expected;
    kiv::DigestResponse("alice-auth", "secret", "REGISTER", "sip:example.org", "provider.test",
                        "pn", expected);
    EXPECT_EQ(ParamOf(credentials, "response"), expected);
    // A late answer to the first REGISTER changes nothing; the answer to the
    // one with credentials registers.
    provider.SendTo(harness.Port(), Answer(*reg, 403, "Forbidden"));
    provider.SendTo(harness.Port(), Answer(*answered, 200, "OK"));
    ASSERT_TRUE(harness.Sink().WaitFor("OnLineRegisterSuccess"));
    EXPECT_EQ(harness.Sink().Count("OnLineRegisterFailed"), 0u);
}

TEST_F(LineRegistrationTest, UnRegisterSendsExpiresZeroAndReportsTheOutcome) {
    struct Case {
        const char* name;
        int status;
        const char* reason;
        const char* event;
        std::vector<std::string> args;
    } cases[] = {
        {"200", 200, "OK", "OnLineUnRegisterSuccess", {"1"}},
        {"403", 403, "Forbidden", "OnLineUnRegisterFailed", {"1", "403", "Forbidden"}},
    };
    ASSERT_TRUE(AddLine(Line{}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.Sink().ClearEvents();
        ASSERT_TRUE(Register());
        const auto reg = NextRegister(provider);
        ASSERT_TRUE(reg);
        provider.SendTo(harness.Port(), Answer(*reg, 200, "OK", "Expires: 60\r\n"));
        ASSERT_TRUE(harness.Sink().WaitFor("OnLineRegisterSuccess"));
        ASSERT_TRUE(UnRegister());
        const auto unreg = NextRegister(provider);
        ASSERT_TRUE(unreg);
        EXPECT_EQ(HeaderOf(*unreg, "Expires"), "0");
        EXPECT_EQ(HeaderOf(*unreg, "Call-ID"), HeaderOf(*reg, "Call-ID"));
        provider.SendTo(harness.Port(), Answer(*unreg, 100, "Trying"));
        ASSERT_TRUE(harness.Sink().WaitFor("OnLineUnRegisterTrying"));
        provider.SendTo(harness.Port(), Answer(*unreg, c.status, c.reason));
        ASSERT_TRUE(harness.Sink().WaitFor(c.event));
        EXPECT_EQ(Events(c.event)[0].args, c.args);
        // Either way the registration is over: no keep-alive, nothing to unregister.
        harness.Tick(203);
        EXPECT_TRUE(Arrivals(provider).empty());
        EXPECT_FALSE(UnRegister());
        EXPECT_EQ(Error(), 242);
    }
}

TEST_F(LineRegistrationTest, RegisteringAgainStartsAFreshExchangeWithANewCallId) {
    ASSERT_TRUE(AddLine(Line{}));
    ASSERT_TRUE(Register());
    const auto first = NextRegister(provider);
    ASSERT_TRUE(first);
    ASSERT_TRUE(Register());
    const auto second = NextRegister(provider);
    ASSERT_TRUE(second);
    EXPECT_NE(HeaderOf(*second, "Call-ID"), HeaderOf(*first, "Call-ID"));
    // The first exchange is gone: its answers reach nobody.
    provider.SendTo(harness.Port(), Answer(*first, 100, "Trying"));
    provider.SendTo(harness.Port(), Answer(*first, 200, "OK"));
    Settle(provider);
    EXPECT_TRUE(harness.Sink().Events().empty());
    provider.SendTo(harness.Port(), Answer(*second, 100, "Trying"));
    ASSERT_TRUE(harness.Sink().WaitFor("OnLineRegisterTrying"));
}

TEST_F(LineRegistrationTest, RemovedLineSendsAndReportsNothingMore) {
    ASSERT_TRUE(AddLine(Line{}));
    ASSERT_TRUE(Register());
    const auto reg = NextRegister(provider);
    ASSERT_TRUE(reg);
    harness.Run([&] { harness.Sink().RemoveLine(kLine); });
    provider.SendTo(harness.Port(), Answer(*reg, 100, "Trying"));
    provider.SendTo(harness.Port(), Answer(*reg, 200, "OK"));
    Settle(provider);
    harness.Tick(201, 10);
    harness.Tick(203);
    EXPECT_TRUE(Arrivals(provider).empty());
    EXPECT_TRUE(harness.Sink().Events().empty());
    EXPECT_FALSE(Register());
    EXPECT_EQ(Error(), 226);
}

TEST_F(LineRegistrationTest, LineOperationsRefuseWithTheirCodes) {
    Line taken;
    Line bad_proxy;
    bad_proxy.id = 2;
    bad_proxy.proxy = "sip:provider@198.51.100.4:port";
    Line unresolvable;
    unresolvable.id = 3;
    unresolvable.proxy = "sip:nobody.invalid:5060";
    ASSERT_TRUE(AddLine(taken));
    ASSERT_TRUE(AddLine(bad_proxy));
    ASSERT_TRUE(AddLine(unresolvable));
    ASSERT_TRUE(harness.Run(
        [&] { return harness.Sink().AddLine(4, "u", "u", "p", "", "example.org", "", ""); }));
    // A name is looked up off the engine thread, from the moment the line is
    // added: a registration asked before the answer waits for it and fails
    // with the line's event; once the failure is known (a loaded machine may
    // get there first), and while it is remembered, the operations refuse at
    // once.
    if (Register(3)) {
        ASSERT_TRUE(harness.Sink().WaitFor("OnLineRegisterFailed"));
        EXPECT_EQ(harness.Sink().EventsNamed("OnLineRegisterFailed")[0].args,
                  (std::vector<std::string>{"3", "503", "Host name lookup failed"}));
    } else {
        EXPECT_EQ(Error(), 243);
    }
    struct Case {
        const char* name;
        std::function<bool()> call;
        int32_t code;
    } cases[] = {
        {"an id in use", [&] { return AddLine(taken); }, 230},
        {"unknown line", [&] { return Register(9); }, 226},
        {"unknown line, un-register", [&] { return UnRegister(9); }, 226},
        {"a proxy that does not parse", [&] { return Register(2); }, 241},
        {"no proxy at all", [&] { return Register(4); }, 241},
        {"a proxy that does not resolve", [&] { return Register(3); }, 243},
        {"never registered", [&] { return UnRegister(kLine); }, 242},
        {"dial through an unknown line",
         [&] {
             return harness.Run(
                 [&] { return harness.Sink().DialCallToLine(9, "", "", "1", "", "", 30) != -1; });
         },
         226},
        {"dial through a proxy that does not resolve",
         [&] {
             return harness.Run(
                 [&] { return harness.Sink().DialCallToLine(3, "", "", "1", "", "", 30) != -1; });
         },
         243},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(Error(), c.code);
    }
    // Nothing went anywhere.
    EXPECT_TRUE(Arrivals(provider).empty());
    EXPECT_EQ(harness.Run([&] { return harness.Sink().GetCallCount(); }), 0);
}

// A request is the line's only when it comes from the line's provider: the
// proxy's address, or where a successful registration was answered from.
// Anybody else is a direct peer, whatever user it names.
TEST_F(LineRegistrationTest, RequestsCountAsTheLinesOnlyFromItsProvider) {
    UdpPeer registrar_host;  // answers the REGISTER from an address of its own
    UdpPeer stranger;
    ASSERT_TRUE(AddLine(Line{}));
    ASSERT_TRUE(Register());
    const auto reg = NextRegister(provider);
    ASSERT_TRUE(reg);
    registrar_host.SendTo(harness.Port(), Answer(*reg, 200, "OK"));
    ASSERT_TRUE(harness.Sink().WaitFor("OnLineRegisterSuccess"));

    auto invite = [&](UdpPeer& from, const std::string& user, const std::string& call_id) {
        const std::string sdp =
            "v=0\r\no=p 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
        const std::string port = std::to_string(from.Port());
        const std::string at = user.empty() ? "" : user + "@";
        from.SendTo(harness.Port(),
                    "INVITE sip:" + at + "127.0.0.1:" + std::to_string(harness.Port()) +
                        " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-" +
                        call_id + "\r\nFrom: <sip:caller@127.0.0.1:" + port +
                        ">;tag=c1\r\nTo: <sip:" + at + "example.org>\r\nCall-ID: " + call_id +
                        "\r\nCSeq: 1 INVITE\r\nContact: <sip:caller@127.0.0.1:" + port +
                        ">\r\nMax-Forwards: 70\r\nContent-Type: application/sdp\r\n"
                        "Content-Length: " +
                        std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
    };
    struct Case {
        const char* name;
        UdpPeer* from;
        std::string user;
        const char* event;
    } cases[] = {
        {"the proxy's address", &provider, "alice", "OnIncomingCallLine"},
        {"the registration's answerer", &registrar_host, "alice", "OnIncomingCallLine"},
        {"another user from the provider", &provider, "someone", "OnIncomingCallLine"},
        {"a stranger naming the line's user", &stranger, "alice", "OnIncomingCallDirect"},
        {"a stranger naming nobody", &stranger, "", "OnIncomingCallDirect"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.Sink().ClearEvents();
        invite(*c.from, c.user, "line-in-" + std::to_string(++n) + "@127.0.0.1");
        ASSERT_TRUE(harness.Sink().WaitFor(c.event));
        EXPECT_EQ(harness.Sink().Count("OnIncomingCallLine") +
                      harness.Sink().Count("OnIncomingCallDirect"),
                  1u);
        if (std::string(c.event) == "OnIncomingCallLine") {
            EXPECT_EQ(Events(c.event)[0].args[1], "1");
        }
    }
}

TEST_F(LineRegistrationTest, DialThroughTheLineGoesToItsProxyWithItsCredentials) {
    ASSERT_TRUE(AddLine(Line{}));
    struct Case {
        const char* name;
        const char* caller_name;
        const char* caller_id;
        std::string from;  // without the tag
    } cases[] = {
        {"the caller's own id", "Bob", "2001", "\"Bob\" <sip:2001@example.org>"},
        {"no caller id: the line's own identity", "Bob", "", "\"alice\" <sip:alice@example.org>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = harness.Run([&] {
            return harness.Sink().DialCallToLine(kLine, c.caller_name, c.caller_id, "5551234", "",
                                                 "", 30);
        });
        ASSERT_NE(id, -1);
        std::optional<std::string> invite;
        for (int i = 0; i < 4 && !invite; ++i) {
            auto m = provider.Receive(milliseconds(3000));
            ASSERT_TRUE(m);
            if (m->rfind("INVITE ", 0) == 0) invite = m;
        }
        ASSERT_TRUE(invite);
        EXPECT_EQ(invite->substr(0, invite->find("\r\n")),
                  "INVITE sip:5551234@example.org SIP/2.0");
        const std::string from = HeaderOf(*invite, "From");
        EXPECT_EQ(from.substr(0, from.find(";tag=")), c.from);
        EXPECT_EQ(HeaderOf(*invite, "To"), "\"5551234\" <sip:5551234@example.org>");
        // The provider challenges; the answer carries the line's credentials, once.
        provider.SendTo(harness.Port(), Answer(*invite, 407, "Proxy Authentication Required",
                                               "Proxy-Authenticate: Digest "
                                               "realm=\"provider.test\", nonce=\"in1\"\r\n"));
        std::optional<std::string> again;
        for (int i = 0; i < 4 && !again; ++i) {
            auto m = provider.Receive(milliseconds(3000));
            ASSERT_TRUE(m);
            if (m->rfind("INVITE ", 0) == 0) again = m;
        }
        ASSERT_TRUE(again);
        const std::string credentials = HeaderOf(*again, "Proxy-Authorization");
        EXPECT_EQ(ParamOf(credentials, "username"), "alice-auth");
        kiv::DigestHex expected;
        kiv::DigestResponse("alice-auth", "secret", "INVITE", "sip:5551234@example.org",
                            "provider.test", "in1", expected);
        EXPECT_EQ(ParamOf(credentials, "response"), expected);
        provider.SendTo(harness.Port(), Answer(*again, 407, "Proxy Authentication Required",
                                               "Proxy-Authenticate: Digest "
                                               "realm=\"provider.test\", nonce=\"in2\"\r\n"));
        for (const std::string& m : Arrivals(provider))
            EXPECT_NE(m.rfind("INVITE ", 0), 0u) << "a second answer to a challenge";
        harness.Run([&] { harness.Sink().CloseCall(id); });
        Arrivals(provider);
    }
}

}  // namespace

namespace {

// A context that sends nowhere, and line events that go nowhere: enough for
// the registrations' counters.
class QuietContext final : public kiv::SipServiceContext, public kiv::SipLineEvents {
  public:
    void SendToAddress(const char*, uint32_t, uint16_t) override {}
    void SendToHost(const char*, const char*, int32_t) override {}
    const std::string& GetDomainRealm() const override { return realm_; }
    uint32_t ResolveHost(const char*) override { return 0; }
    bool ChooseLocalAddress(uint32_t, kiv::SipLocalAddress&) override { return false; }
    const CUserObject* FindUser(const char*) override { return nullptr; }
    bool LineProxy(int32_t, std::string&) override { return false; }
    void RaiseLineRegisterTrying(int32_t) override {}
    void RaiseLineRegisterFailed(int32_t, int32_t, const char*) override {}
    void RaiseLineRegisterSuccess(int32_t, uint32_t, uint16_t) override {}
    void RaiseLineUnRegisterTrying(int32_t) override {}
    void RaiseLineUnRegisterFailed(int32_t, int32_t, const char*) override {}
    void RaiseLineUnRegisterSuccess(int32_t) override {}

  private:
    std::string realm_ = "example.org";
};

// Pools made in the same instant start their REGISTER CSeq at different
// numbers, as a generator seeded with the time would not; the start leaves
// room below 2^31 for counting, and each pool counts up by one.
TEST(LineRegPoolTest, CSeqStartsAtAnUnpredictableNumberAndCountsUp) {
    QuietContext context;
    std::vector<int32_t> starts;
    for (int i = 0; i < 4; ++i) {
        CLineRegPool pool(context, context);
        const int32_t first = pool.NextCSeq();
        EXPECT_GE(first, 1);
        EXPECT_LE(first, 0x40000000);
        EXPECT_EQ(pool.NextCSeq(), first + 1);
        starts.push_back(first);
    }
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(std::unique(starts.begin(), starts.end()), starts.end());
}

}  // namespace
