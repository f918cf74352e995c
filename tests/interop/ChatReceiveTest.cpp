// Received MESSAGEs: recognised, reported by the sender's kind, answered as
// the host decides, retransmissions answered again, direct peers challenged.
#include <atomic>
#include <memory>

#include "ChatWire.h"
#include "engine/sip/ChatMsgSIP.h"
#include "engine/sip/SIPLayerTick.h"
#include "engine/sip/SIPServices.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

using std::chrono::milliseconds;

// The layer logs each datagram it takes, so a test can wait until a copy
// has been taken before it acts on what the copy must not change.
SipLayerHarness::Options LogsWhatItTakes() {
    SipLayerHarness::Options options;
    options.inbound_log = true;
    return options;
}

class ChatReceiveTest : public ChatWire {
  protected:
    ChatReceiveTest() : ChatWire(LogsWhatItTakes()) {}

    // The MESSAGEs the layer has taken so far; after Sync each one has been
    // handled, not only logged.
    size_t MessagesTaken() {
        harness.Sync();
        return harness.Sink().ReceivedRequests("MESSAGE").size();
    }
};

TEST_F(ChatReceiveTest, TextIsReportedByTheKindOfSender) {
    UdpPeer phone;  // registered as bob
    ASSERT_TRUE(RegisterPhone(phone, "bob", "bobpass"));
    UdpPeer provider;  // the provider of line 7
    UdpPeer stranger;
    harness.Run([&] {
        kiv::SipLineConfig line;
        line.line_id = 7;
        line.user_name = "trunk";
        line.auth_user = "trunk";
        line.auth_password = "pw";
        line.realm = "127.0.0.1";
        line.proxy = "sip:127.0.0.1";
        harness.Layer().AddLine(line);
        harness.Layer().Services().lines->SetProviderAddress(7, 0x0100007fu, provider.Port());
    });
    struct Case {
        const char* name;
        UdpPeer* peer;
        std::string from_user;
        std::string to_user;
        std::string event;
        std::string identity;  // the line id or the user name; empty for a direct peer
    };
    const std::vector<Case> cases = {
        {"registered user", &phone, "bob", "carol", "OnChatMessageTextUser", "bob"},
        {"line", &provider, "someone", "trunk", "OnChatMessageTextLine", "7"},
        {"direct peer", &stranger, "dave", "carol", "OnChatMessageTextDirect", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawRequest r;
        r.from_user = c.from_user;
        r.to_user = c.to_user;
        r.call_id = "text-" + std::to_string(++n) + "@127.0.0.1";
        r.body = "hi " + std::string(c.name);
        Send(*c.peer, r);
        ASSERT_TRUE(harness.Sink().WaitFor(c.event));
        const SipEvent e = harness.Sink().EventsNamed(c.event).back();
        std::vector<std::string> expected;
        expected.push_back(e.args[0]);  // the id the layer gave
        if (!c.identity.empty()) expected.push_back(c.identity);
        const std::string port = std::to_string(c.peer->Port());
        for (const std::string& v :
             {c.from_user, c.to_user, "<sip:" + c.from_user + "@127.0.0.1>;tag=f" + port,
              "<sip:" + c.to_user + "@127.0.0.1>", r.body, std::string("127.0.0.1"), port}) {
            expected.push_back(v);
        }
        EXPECT_EQ(e.args, expected);
        // Nothing is answered until the host decides.
        EXPECT_FALSE(c.peer->Receive(milliseconds(200)));
        const int32_t id = std::stoi(e.args[0]);
        EXPECT_TRUE(harness.Run([&] { return harness.Layer().AcceptChatMessage(id); }));
        auto answer = ReceiveStarting(*c.peer, "SIP/2.0");
        ASSERT_TRUE(answer);
        EXPECT_EQ(FirstLine(*answer), "SIP/2.0 202 Accepted");
        EXPECT_EQ(HeaderOf(*answer, "Call-ID"), r.call_id);
        EXPECT_NE(HeaderOf(*answer, "To").find(";tag="), std::string::npos);
    }
}

TEST_F(ChatReceiveTest, ARetransmissionRaisesNothingAndGetsTheSameAnswer) {
    UdpPeer peer;
    RawRequest r;
    Send(peer, r);
    ASSERT_TRUE(harness.Sink().WaitFor("OnChatMessageTextDirect"));
    // Same CSeq and Call-ID, the From user in other letters.
    RawRequest again = r;
    again.from_user = "BOB";
    Send(peer, again);
    // The copy is taken before the host decides: on a busy machine the layer
    // may take it later than the test would wait for an answer, and a copy
    // taken after the decision is answered with it.
    ASSERT_TRUE(WaitUntil([&] { return MessagesTaken() == 2; }, std::chrono::seconds(30)));
    EXPECT_FALSE(peer.Receive(milliseconds(300)));
    EXPECT_EQ(harness.Sink().Count("OnChatMessageTextDirect"), 1u);
    const int32_t id = std::stoi(harness.Sink().EventsNamed("OnChatMessageTextDirect")[0].args[0]);
    EXPECT_TRUE(
        harness.Run([&] { return harness.Layer().RejectChatMessage(id, 486, "Busy Here"); }));
    auto first = ReceiveStarting(peer, "SIP/2.0");
    ASSERT_TRUE(first);
    EXPECT_EQ(FirstLine(*first), "SIP/2.0 486 Busy Here");
    Send(peer, again);
    auto repeated = ReceiveStarting(peer, "SIP/2.0");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(FirstLine(*repeated), "SIP/2.0 486 Busy Here");
    EXPECT_EQ(HeaderOf(*repeated, "To"), HeaderOf(*first, "To"));
    EXPECT_EQ(harness.Sink().Count("OnChatMessageTextDirect"), 1u);
    // A 6xx reaches the sender too; a code outside 400 to 699 is refused.
    EXPECT_TRUE(harness.Run([&] { return harness.Layer().RejectChatMessage(id, 603, "Decline"); }));
    auto declined = ReceiveStarting(peer, "SIP/2.0");
    ASSERT_TRUE(declined);
    EXPECT_EQ(FirstLine(*declined), "SIP/2.0 603 Decline");
    EXPECT_FALSE(harness.Run([&] { return harness.Layer().RejectChatMessage(id, 302, "Moved"); }));
    EXPECT_EQ(LastError(), 228);
    EXPECT_FALSE(harness.Run([&] { return harness.Layer().AcceptChatMessage(id + 1000); }));
    EXPECT_EQ(LastError(), 248);
}

TEST_F(ChatReceiveTest, TypingStatesAreRecognised) {
    struct Case {
        const char* name;
        std::string content_type;
        std::string body;
        int expected_flag;        // -1: no event
        std::string answer = "";  // the answer when there is no event
        std::string accept = "";  // its Accept header
    };
    const std::string head =
        "<?xml version='1.0' encoding='UTF-8'?>\n"
        "<isComposing xmlns='urn:ietf:params:xml:ns:im-iscomposing'>\n";
    const std::vector<Case> cases = {
        {"active", "application/im-iscomposing+xml", head + "<state>active</state>\n</isComposing>",
         1},
        {"idle", "application/im-iscomposing+xml", head + "<state>idle</state>\n</isComposing>", 0},
        {"capitals", "Application/IM-ISCOMPOSING+XML",
         head + "<STATE>ACTIVE</STATE>\n</isComposing>", 1},
        {"both states", "application/im-iscomposing+xml",
         head + "<state>idle</state><state>active</state>\n</isComposing>", 1},
        {"no state", "application/im-iscomposing+xml", head + "</isComposing>", -1,
         "SIP/2.0 400 Bad Request (no typing state)"},
        {"other content", "application/json", "{\"a\":1}", -1, "SIP/2.0 415 Unsupported Media Type",
         "text/plain, text/html, application/im-iscomposing+xml"},
        {"image", "image/png", "\x89PNG", -1, "SIP/2.0 415 Unsupported Media Type",
         "text/plain, text/html, application/im-iscomposing+xml"},
    };
    UdpPeer peer;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = harness.Sink().Count("OnChatMessageTypingDirect");
        RawRequest r;
        r.call_id = "typing-" + std::to_string(++n) + "@127.0.0.1";
        r.content_type = c.content_type;
        r.body = c.body;
        Send(peer, r);
        if (c.expected_flag == -1) {
            // No event: answered here, once, and its retransmission the same.
            const auto answer = ReceiveStarting(peer, "SIP/2.0");
            ASSERT_TRUE(answer);
            EXPECT_EQ(FirstLine(*answer), c.answer);
            EXPECT_EQ(HeaderOf(*answer, "Accept"), c.accept);
            Send(peer, r);
            const auto again = ReceiveStarting(peer, "SIP/2.0");
            ASSERT_TRUE(again);
            EXPECT_EQ(*again, *answer);
            EXPECT_FALSE(peer.Receive(milliseconds(300)));
            EXPECT_EQ(harness.Sink().Count("OnChatMessageTypingDirect"), before);
            EXPECT_EQ(harness.Sink().Count("OnChatMessageTextDirect"), 0u);
            continue;
        }
        ASSERT_TRUE(harness.Sink().WaitFor("OnChatMessageTypingDirect", before + 1));
        const SipEvent e = harness.Sink().EventsNamed("OnChatMessageTypingDirect").back();
        EXPECT_EQ(e.args[1], std::to_string(c.expected_flag));
        EXPECT_EQ(e.args[2], "bob");
        EXPECT_EQ(e.args[3], "carol");
    }
}

TEST_F(ChatReceiveTest, AuthorizationWithAForeignNonceIsIgnoredAndAnUnreadableOneForbidden) {
    UdpPeer peer;
    RawRequest forged;
    forged.headers = {
        "Authorization: Digest username=\"bob\", realm=\"127.0.0.1\", "
        "nonce=\"made-up\", uri=\"sip:carol@127.0.0.1\", response=\"" +
        std::string(32, 'a') + "\""};
    Send(peer, forged);
    EXPECT_FALSE(peer.Receive(milliseconds(300)));
    RawRequest unreadable;
    unreadable.cseq = 2;
    unreadable.headers = {"Authorization: Digest username=\"bob\", realm=\"127.0.0.1\""};
    Send(peer, unreadable);
    auto answer = ReceiveStarting(peer, "SIP/2.0");
    ASSERT_TRUE(answer);
    EXPECT_EQ(FirstLine(*answer), "SIP/2.0 403 Forbidden");
    EXPECT_EQ(harness.Sink().Count("OnChatMessageTextDirect"), 0u);
}

TEST_F(ChatReceiveTest, ADirectPeerIsChallengedAndItsProofChecked) {
    struct Case {
        const char* name;
        std::string password;
        std::string status_line;
        std::string event;
    };
    const std::vector<Case> cases = {
        {"right proof", "letmein", "SIP/2.0 202 Accepted", "OnChatMessageAuthSuccess"},
        {"wrong proof", "guess", "SIP/2.0 403 Forbidden (Bad auth)", "OnChatMessageAuthFailed"},
    };
    UdpPeer peer;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = harness.Sink().Count("OnChatMessageTextDirect");
        RawRequest r;
        r.call_id = "challenged-" + std::to_string(++n) + "@127.0.0.1";
        Send(peer, r);
        ASSERT_TRUE(harness.Sink().WaitFor("OnChatMessageTextDirect", before + 1));
        const int32_t id =
            std::stoi(harness.Sink().EventsNamed("OnChatMessageTextDirect").back().args[0]);
        ASSERT_TRUE(harness.Run(
            [&] { return harness.Layer().ChallengeChatMessage(id, "bob", "letmein"); }));
        auto challenge = ReceiveStarting(peer, "SIP/2.0");
        ASSERT_TRUE(challenge);
        EXPECT_EQ(FirstLine(*challenge), "SIP/2.0 401 Unauthorized");
        const std::string www = HeaderOf(*challenge, "WWW-Authenticate");
        const std::string nonce = ParamOf(www, "nonce");
        ASSERT_FALSE(nonce.empty());
        EXPECT_EQ(ParamOf(www, "realm"), "127.0.0.1");
        RawRequest proof = r;
        proof.cseq = 2;
        const std::string uri = LayerUri("carol");
        proof.headers = {"Authorization: " +
                         DigestCredentials("MESSAGE", "bob", c.password, "127.0.0.1", nonce, uri)};
        Send(peer, proof);
        auto answer = ReceiveStarting(peer, "SIP/2.0");
        ASSERT_TRUE(answer);
        EXPECT_EQ(FirstLine(*answer), c.status_line);
        ASSERT_TRUE(harness.Sink().WaitFor(c.event));
        const SipEvent e = harness.Sink().EventsNamed(c.event).back();
        EXPECT_EQ(e.args[0], std::to_string(id));
        EXPECT_EQ(e.args[2], "bob");
        if (c.event == "OnChatMessageAuthSuccess") {
            EXPECT_EQ(e.args[1], "100");
            EXPECT_EQ(e.args[3], "carol");
            EXPECT_EQ(e.args[4], "hello");
        } else {
            EXPECT_EQ(e.args[1], "101");
        }
    }
}

// The proof of a challenged MESSAGE shares the layer's one back-off on
// failed credentials: a few wrong proofs from a source refuse it, the host
// hears of it once, and the right proof is then answered as a wrong one,
// unchecked, until the refusal is over.
TEST_F(ChatReceiveTest, AChallengedMessageFeedsAndObeysTheCredentialBackOff) {
    // Shared with the clock, which the layer may read until the harness goes.
    const auto now = std::make_shared<std::atomic<int64_t>>(1000000);
    harness.Run([&] { harness.Layer().Credentials().SetClock([now] { return now->load(); }); });
    const int32_t limit =
        harness.Run([&] { return harness.Layer().Credentials().Throttle().GetPolicy(); })
            .source_failures;
    UdpPeer peer;
    int n = 0;
    // The answer to a proof with the password over a fresh challenge.
    const auto prove = [&](const std::string& password) {
        const size_t before = harness.Sink().Count("OnChatMessageTextDirect");
        RawRequest r;
        r.call_id = "backoff-" + std::to_string(++n) + "@127.0.0.1";
        Send(peer, r);
        if (!harness.Sink().WaitFor("OnChatMessageTextDirect", before + 1)) return std::string();
        const int32_t id =
            std::stoi(harness.Sink().EventsNamed("OnChatMessageTextDirect").back().args[0]);
        harness.Run([&] { harness.Layer().ChallengeChatMessage(id, "bob", "letmein"); });
        auto challenge = ReceiveStarting(peer, "SIP/2.0");
        if (!challenge) return std::string();
        RawRequest proof = r;
        proof.cseq = 2;
        proof.headers = {
            "Authorization: " +
            DigestCredentials("MESSAGE", "bob", password, "127.0.0.1",
                              ParamOf(HeaderOf(*challenge, "WWW-Authenticate"), "nonce"),
                              LayerUri("carol"))};
        Send(peer, proof);
        auto answer = ReceiveStarting(peer, "SIP/2.0");
        return answer ? FirstLine(*answer) : std::string();
    };
    for (int i = 0; i < limit; ++i) EXPECT_EQ(prove("guess"), "SIP/2.0 403 Forbidden (Bad auth)");
    ASSERT_TRUE(harness.Sink().WaitFor("OnCredentialsRefused"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnCredentialsRefused")[0].args,
              (std::vector<std::string>{"127.0.0.1", "", "30"}));
    EXPECT_EQ(prove("letmein"), "SIP/2.0 403 Forbidden (Bad auth)");
    EXPECT_EQ(harness.Run([&] { return harness.Layer().Credentials().FailedProofs(); }),
              static_cast<uint64_t>(limit));
    *now += 30000;
    EXPECT_EQ(prove("letmein"), "SIP/2.0 202 Accepted");
    EXPECT_EQ(harness.Sink().Count("OnCredentialsRefused"), 1u);
}

TEST_F(ChatReceiveTest, ARegisteredUserIsNotChallenged) {
    UdpPeer phone;
    ASSERT_TRUE(RegisterPhone(phone, "bob", "bobpass"));
    Send(phone, RawRequest{});
    ASSERT_TRUE(harness.Sink().WaitFor("OnChatMessageTextUser"));
    const int32_t id = std::stoi(harness.Sink().EventsNamed("OnChatMessageTextUser")[0].args[0]);
    EXPECT_FALSE(harness.Run([&] { return harness.Layer().ChallengeChatMessage(id, "bob", "x"); }));
    EXPECT_EQ(LastError(), 246);
}

// A message the host never answers is kept for the wait time; an answered
// one only while its sender may retransmit (Timer J), its answer repeated
// meanwhile; then each is forgotten, on the 2-s tick.
TEST_F(ChatReceiveTest, MessagesAreKeptForTheirWaitOrForTimerJ) {
    std::atomic<int64_t> now{1000000};
    harness.Run([&] { harness.Layer().ChatMessages()->SetClock([&] { return now.load(); }); });
    auto count = [&] {
        return harness.Run([&] { return harness.Layer().ChatMessages()->ReceivedCount(); });
    };
    UdpPeer peer;
    RawRequest waiting;
    waiting.call_id = "kept-waiting";
    Send(peer, waiting);
    ASSERT_TRUE(harness.Sink().WaitFor("OnChatMessageTextDirect"));
    const int32_t waiting_id =
        std::stoi(harness.Sink().EventsNamed("OnChatMessageTextDirect")[0].args[0]);
    RawRequest answered;
    answered.call_id = "kept-answered";
    Send(peer, answered);
    ASSERT_TRUE(harness.Sink().WaitFor("OnChatMessageTextDirect", 2));
    const int32_t answered_id =
        std::stoi(harness.Sink().EventsNamed("OnChatMessageTextDirect")[1].args[0]);
    EXPECT_TRUE(harness.Run([&] { return harness.Layer().AcceptChatMessage(answered_id); }));
    const auto accepted = ReceiveStarting(peer, "SIP/2.0");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(count(), 2u);

    now += CChatMsgSIP::kTimerJMs - 1;
    harness.Tick(kiv::kTimer2s);
    Send(peer, answered);
    const auto repeated = ReceiveStarting(peer, "SIP/2.0");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(*repeated, *accepted);
    now += 1;
    harness.Tick(kiv::kTimer2s);
    EXPECT_EQ(count(), 1u);
    EXPECT_FALSE(harness.Run([&] { return harness.Layer().AcceptChatMessage(answered_id); }));
    EXPECT_EQ(LastError(), 248);

    now += CChatMsgSIP::kWaitMs - CChatMsgSIP::kTimerJMs;
    harness.Tick(kiv::kTimer2s);
    EXPECT_EQ(count(), 0u);
    EXPECT_FALSE(harness.Run([&] { return harness.Layer().AcceptChatMessage(waiting_id); }));
    EXPECT_EQ(LastError(), 248);
    // The same request again is a new message.
    Send(peer, waiting);
    EXPECT_TRUE(harness.Sink().WaitFor("OnChatMessageTextDirect", 3));
    EXPECT_EQ(harness.Run([&] { return harness.Layer().ChatMessages()->ReceivedBytes() > 0; }),
              true);
}

// Where the host names its direct proxies, a MESSAGE from anyone else (no
// registered user, no line) is refused at once and leaves nothing behind.
TEST_F(ChatReceiveTest, StrangersAreRefusedAtOnceAndKeepNothing) {
    UdpPeer phone, proxy, stranger;
    ASSERT_TRUE(RegisterPhone(phone, "bob", "bobpass"));
    harness.Run([&] {
        harness.Sink().AddDirectProxy("127.0.0.1", proxy.Port());
        harness.Sink().TrustOnlyDirectProxies();
    });
    struct Case {
        const char* what;
        UdpPeer* peer;
        bool with_credentials;
        const char* event;  // null: refused
    };
    const Case cases[] = {
        {"stranger", &stranger, false, nullptr},
        {"stranger with credentials", &stranger, true, nullptr},
        {"registered user", &phone, false, "OnChatMessageTextUser"},
        {"direct proxy", &proxy, false, "OnChatMessageTextDirect"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawRequest r;
        r.call_id = "stranger-" + std::to_string(++n);
        if (c.with_credentials) {
            r.headers = {"Authorization: " + DigestCredentials("MESSAGE", "bob", "x", "127.0.0.1",
                                                               "abc", LayerUri("carol"))};
        }
        const size_t before = harness.Sink().Count(c.event ? c.event : "OnChatMessageTextDirect");
        Send(*c.peer, r);
        if (c.event) {
            EXPECT_TRUE(harness.Sink().WaitFor(c.event, before + 1));
            continue;
        }
        const auto answer = ReceiveStarting(*c.peer, "SIP/2.0");
        ASSERT_TRUE(answer);
        EXPECT_EQ(FirstLine(*answer), "SIP/2.0 403 Forbidden");
        EXPECT_EQ(harness.Run([&] { return harness.Layer().ChatMessages()->ReceivedCount(); }), 0u);
    }
    EXPECT_EQ(harness.Sink().Count("OnChatMessageTextDirect"), 1u);
}

// One source cannot hold more than its share of the table: beyond it, 503
// at once, while another source is still served.
TEST_F(ChatReceiveTest, OneSourceHoldsAtMostItsShare) {
    UdpPeer flood, other("127.0.0.2");
    const size_t cap = CChatMsgSIP::kMaxPerSource;
    for (size_t i = 0; i < cap; ++i) {
        RawRequest r;
        r.call_id = "share-" + std::to_string(i);
        Send(flood, r);
        // Paced by the layer: a batch at a time.
        if (i % 64 == 63) {
            ASSERT_TRUE(WaitUntil(
                [&] {
                    return harness.Run([&] {
                        return harness.Layer().ChatMessages()->ReceivedCount();
                    }) == i + 1;
                },
                std::chrono::seconds(60)));
        }
    }
    RawRequest beyond;
    beyond.call_id = "share-beyond";
    Send(flood, beyond);
    const auto refused = ReceiveStarting(flood, "SIP/2.0");
    ASSERT_TRUE(refused);
    EXPECT_EQ(FirstLine(*refused), "SIP/2.0 503 Service Unavailable");
    const size_t before = harness.Sink().Count("OnChatMessageTextDirect");
    Send(other, RawRequest{});
    EXPECT_TRUE(
        harness.Sink().WaitFor("OnChatMessageTextDirect", before + 1, std::chrono::seconds(60)));
}

// SIPp as the sender; the host accepts every message at once.
TEST_F(ChatReceiveTest, SippMessagesAreReportedAndAccepted) {
    const std::string sipp = FindProgram("sipp");
    ASSERT_FALSE(sipp.empty()) << "sipp comes with tools/install-deps";
    harness.Run([&] {
        auto accept = [](ScriptedSipSink& sink, const SipEvent& e) {
            sink.AcceptChatMessage(std::stoi(e.args[0]));
        };
        harness.Sink().On("OnChatMessageTextDirect", accept);
        harness.Sink().On("OnChatMessageTypingDirect", accept);
    });
    const std::string dir = MakeTempDir("kiv-chat-uac");
    ASSERT_FALSE(dir.empty());
    ChildProcess process;
    ASSERT_TRUE(process.Start({sipp,
                               "-sf",
                               std::string(KIV_INTEROP_DIR) + "/sipp/chat-uac.xml",
                               "-i",
                               "127.0.0.1",
                               "-mi",
                               "127.0.0.1",
                               "-mp",
                               std::to_string(kiv::test::FreeMediaPort()),
                               "-p",
                               std::to_string(FreeUdpPort()),
                               "-m",
                               "1",
                               "-timeout",
                               "30s",
                               "-timeout_error",
                               "-recv_timeout",
                               "5s",
                               "-nostdin",
                               "-trace_err",
                               "127.0.0.1:" + std::to_string(harness.Port())},
                              dir + "/sipp.out", dir));
    EXPECT_EQ(process.Wait(std::chrono::seconds(40)), 0) << process.Output();
    ASSERT_EQ(harness.Sink().Count("OnChatMessageTextDirect"), 1u);
    const SipEvent text = harness.Sink().EventsNamed("OnChatMessageTextDirect")[0];
    EXPECT_EQ(text.args[1], "dave");
    EXPECT_EQ(text.args[2], "carol");
    EXPECT_EQ(text.args[5], "Hello from SIPp\r\n");
    ASSERT_EQ(harness.Sink().Count("OnChatMessageTypingDirect"), 1u);
    EXPECT_EQ(harness.Sink().EventsNamed("OnChatMessageTypingDirect")[0].args[1], "1");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kiv::test
