// Sent MESSAGEs: the request as it goes out, its schedule on the 2-s tick,
// the answers that end it and the challenge it answers.
#include <regex>

#include "ChatWire.h"
#include "engine/sip/SIPLayerTick.h"

namespace kiv::test {
namespace {

using std::chrono::milliseconds;

class ChatSendTest : public ChatWire {
  protected:
    std::string To() const { return "<sip:bob@127.0.0.1:" + std::to_string(uas.Port()) + ">"; }
    std::string Destination() const { return "127.0.0.1:" + std::to_string(uas.Port()); }

    int32_t SendText(const std::string& text, const std::string& auth_user = "",
                     const std::string& auth_password = "") {
        return harness.Run([&] {
            return harness.Layer().SendChatMessageTextToURI(
                "<sip:alice@127.0.0.1>", To().c_str(), Destination().c_str(), auth_user.c_str(),
                auth_password.c_str(), text.c_str());
        });
    }
    int32_t SendTyping(bool active) {
        return harness.Run([&] {
            return harness.Layer().SendChatTypingStatusToURI("<sip:alice@127.0.0.1>", To().c_str(),
                                                             Destination().c_str(), "", "", active);
        });
    }

    // The answer to a received request, with its Via, From, To, Call-ID and CSeq.
    void Answer(const std::string& request, int status, const std::string& reason,
                const std::string& extra = "", const std::string& via_override = "") {
        std::string text = "SIP/2.0 " + std::to_string(status) + " " + reason + "\r\n";
        text += "Via: " + (via_override.empty() ? HeaderOf(request, "Via") : via_override) + "\r\n";
        text += "From: " + HeaderOf(request, "From") + "\r\n";
        text += "To: " + HeaderOf(request, "To") + ";tag=uas1\r\n";
        text += "Call-ID: " + HeaderOf(request, "Call-ID") + "\r\n";
        text += "CSeq: " + HeaderOf(request, "CSeq") + "\r\n";
        text += extra;
        text += "Content-Length: 0\r\n\r\n";
        ASSERT_TRUE(uas.SendTo(harness.Port(), text));
    }

    std::string Received() {
        auto got = uas.Receive(std::chrono::seconds(3));
        return got ? *got : "";
    }

    UdpPeer uas;
};

// Everything but the fresh identifiers, byte for byte.
std::string Masked(std::string text) {
    text = std::regex_replace(text, std::regex("tag=[-0-9a-f]+"), "tag=T");
    text = std::regex_replace(text, std::regex("branch=z9hG4bK[-0-9a-f]+"), "branch=B");
    text = std::regex_replace(text, std::regex("Content-Length: +"), "Content-Length: ");
    text = std::regex_replace(text, std::regex("Call-ID: [^\r]+"), "Call-ID: C");
    text = std::regex_replace(text, std::regex("CSeq: [0-9]+"), "CSeq: N");
    return text;
}

TEST_F(ChatSendTest, TheRequestsAsTheyGoOut) {
    const std::string port = std::to_string(harness.Port());
    const std::string head =
        "MESSAGE sip:bob@127.0.0.1:" + std::to_string(uas.Port()) +
        " SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 127.0.0.1:" +
        port +
        ";branch=B;rport\r\n"
        "From: <sip:alice@127.0.0.1>;tag=T\r\n"
        "To: " +
        To() +
        "\r\n"
        "Call-ID: C\r\n"
        "CSeq: N MESSAGE\r\n"
        "Content-Type: {type}\r\n"
        "Allow: ACK, INFO, BYE, CANCEL, INVITE, NOTIFY, OPTIONS, REFER, REGISTER, MESSAGE, "
        "SUBSCRIBE\r\n"
        "User-Agent: KivServerSDK/5.6\r\n"
        "Max-Forwards: 70\r\n";
    const std::string active =
        "<?xml version='1.0' encoding='UTF-8'?>\n"
        "<isComposing xmlns='urn:ietf:params:xml:ns:im-iscomposing'\n"
        "  xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'>\n"
        "    <state>active</state>\n"
        "    <contenttype>text/html</contenttype>\n"
        "    <refresh>10</refresh>\r"
        "</isComposing>";
    const std::string idle =
        "<?xml version='1.0' encoding='UTF-8'?>\n"
        "<isComposing xmlns='urn:ietf:params:xml:ns:im-iscomposing'\n"
        "  xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'>\n"
        "    <state>idle</state>\n"
        "    <contenttype>text/html</contenttype>\n"
        "</isComposing>";
    struct Case {
        const char* name;
        int kind;  // 0 text, 1 typing active, 2 typing idle
        std::string type;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"text", 0, "text/plain; charset=UTF-8", "Hello <b>Bob</b>"},
        {"marked-up text", 0, "text/html; charset=UTF-8", "<p>Hello <b>Bob</b></p>"},
        {"typing active", 1, "application/im-iscomposing+xml", active},
        {"typing idle", 2, "application/im-iscomposing+xml", idle},
    };
    std::string call_id;
    int last_cseq = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = c.kind == 0 ? SendText(c.body) : SendTyping(c.kind == 1);
        ASSERT_NE(id, -1);
        const std::string request = Received();
        const std::string expected = Replace(head, "{type}", c.type) +
                                     "Content-Length: " + std::to_string(c.body.size()) +
                                     "\r\n\r\n" + c.body;
        EXPECT_EQ(Masked(request), expected);
        // One Call-ID for every message, consecutive CSeqs.
        const std::string cseq = HeaderOf(request, "CSeq");
        const int number = std::stoi(cseq);
        if (call_id.empty()) {
            call_id = HeaderOf(request, "Call-ID");
        } else {
            EXPECT_EQ(HeaderOf(request, "Call-ID"), call_id);
            EXPECT_EQ(number, last_cseq + 1);
        }
        last_cseq = number;
        EXPECT_EQ(HeaderOf(request, "Contact"), "");
    }
}

TEST_F(ChatSendTest, FinalAnswersEndTheMessage) {
    struct Case {
        const char* name;
        int status;
        std::string reason;
        std::string event;
        std::vector<std::string> args_after_id;
    };
    const std::vector<Case> cases = {
        {"200", 200, "OK", "OnChatMessageSuccess", {"0"}},
        {"486", 486, "Busy Here", "OnChatMessageFailed", {"486", "Busy Here", "0"}},
        {"603", 603, "Decline", "OnChatMessageFailed", {"603", "Decline", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = harness.Sink().Count(c.event);
        const int32_t id = SendText("hi");
        const std::string request = Received();
        ASSERT_FALSE(request.empty());
        Answer(request, c.status, c.reason);
        ASSERT_TRUE(harness.Sink().WaitFor(c.event, before + 1));
        std::vector<std::string> expected = {std::to_string(id)};
        expected.insert(expected.end(), c.args_after_id.begin(), c.args_after_id.end());
        EXPECT_EQ(harness.Sink().EventsNamed(c.event).back().args, expected);
        // Nothing more is sent for it.
        harness.Tick(kiv::kTimer2s, 6);
        EXPECT_FALSE(uas.Receive(milliseconds(200)));
    }
    EXPECT_EQ(harness.Sink().Count("OnChatMessageTimeout"), 0u);
}

TEST_F(ChatSendTest, AnUnansweredOrProvisionallyAnsweredMessageTimesOutOnTheSixthTick) {
    struct Case {
        const char* name;
        int status;  // 0: no answer
        std::string reason;
        int resends;  // on ticks 1 to 5
    };
    const std::vector<Case> cases = {
        {"no answer", 0, "", 5},
        {"180", 180, "Ringing", 5},
        {"302", 302, "Moved Temporarily", 5},
        {"100", 100, "Trying", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = harness.Sink().Count("OnChatMessageTimeout");
        const size_t provisional = harness.Sink().Count("OnChatMessageProvisional");
        const int32_t id = SendText("anyone?");
        const std::string request = Received();
        ASSERT_FALSE(request.empty());
        if (c.status != 0) Answer(request, c.status, c.reason);
        if (c.status == 180 || c.status == 100) {
            ASSERT_TRUE(harness.Sink().WaitFor("OnChatMessageProvisional", provisional + 1));
        }
        uas.Drain();
        int resends = 0;
        for (int tick = 1; tick <= 5; ++tick) {
            harness.Tick(kiv::kTimer2s);
            if (auto again = uas.Receive(milliseconds(c.resends ? 2000 : 200))) {
                ++resends;
                EXPECT_EQ(*again, request);
            }
        }
        EXPECT_EQ(resends, c.resends);
        EXPECT_EQ(harness.Sink().Count("OnChatMessageTimeout"), before);
        harness.Tick(kiv::kTimer2s);
        ASSERT_TRUE(harness.Sink().WaitFor("OnChatMessageTimeout", before + 1));
        EXPECT_EQ(harness.Sink().EventsNamed("OnChatMessageTimeout").back().args[0],
                  std::to_string(id));
    }
}

TEST_F(ChatSendTest, AnAnswerFromAnotherBranchIsIgnored) {
    const int32_t id = SendText("who are you?");
    const std::string request = Received();
    ASSERT_FALSE(request.empty());
    const std::string forged_via =
        "SIP/2.0/UDP 127.0.0.1:" + std::to_string(harness.Port()) + ";branch=z9hG4bKforged";
    Answer(request, 200, "OK", "", forged_via);
    // Not taken: the message is still resent on the next tick.
    harness.Tick(kiv::kTimer2s);
    EXPECT_TRUE(uas.Receive(std::chrono::seconds(2)));
    EXPECT_EQ(harness.Sink().Count("OnChatMessageSuccess"), 0u);
    Answer(request, 200, "OK");
    ASSERT_TRUE(harness.Sink().WaitFor("OnChatMessageSuccess"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnChatMessageSuccess")[0].args[0], std::to_string(id));
}

TEST_F(ChatSendTest, AChallengeIsAnsweredOncePerNonce) {
    const int32_t id = SendText("secret", "alice", "pw");
    const std::string first = Received();
    ASSERT_FALSE(first.empty());
    const std::string challenge =
        "WWW-Authenticate: Digest realm=\"far\", nonce=\"n-1\", qop=\"auth\"\r\n";
    Answer(first, 401, "Unauthorized", challenge);
    const std::string second = Received();
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(std::stoi(HeaderOf(second, "CSeq")), std::stoi(HeaderOf(first, "CSeq")) + 1);
    EXPECT_EQ(HeaderOf(second, "Call-ID"), HeaderOf(first, "Call-ID"));
    const std::string auth = HeaderOf(second, "Authorization");
    EXPECT_NE(auth.find("username=\"alice\""), std::string::npos);
    EXPECT_NE(auth.find("nonce=\"n-1\""), std::string::npos);
    EXPECT_NE(auth.find("qop=auth"), std::string::npos);
    // The same nonce again: the credentials were refused.
    Answer(second, 401, "Unauthorized", challenge);
    ASSERT_TRUE(harness.Sink().WaitFor("OnChatMessageFailed"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnChatMessageFailed")[0].args,
              (std::vector<std::string>{std::to_string(id), "401", "Unauthorized", "0"}));
    EXPECT_FALSE(uas.Receive(milliseconds(200)));
}

// The host may stop the layer inside a timeout event; the other messages of
// that tick are then gone with it.
TEST_F(ChatSendTest, StoppingTheLayerInsideATimeoutIsSafe) {
    harness.Run([&] {
        harness.Sink().On("OnChatMessageTimeout",
                          [](ScriptedSipSink& sink, const SipEvent&) { sink.UnInitialize(); });
    });
    ASSERT_NE(SendText("one"), -1);
    ASSERT_NE(SendText("two"), -1);
    harness.Tick(kiv::kTimer2s, 6);
    ASSERT_TRUE(harness.Sink().WaitFor("OnChatMessageTimeout"));
    EXPECT_EQ(harness.Sink().Count("OnChatMessageTimeout"), 1u);
    EXPECT_FALSE(harness.Run([&] { return harness.Sink().IsInitialized(); }));
}

// A 407 is answered with Proxy-Authorization whose digest (qop auth, nonce
// count 1) is the one the credentials give; then 200 ends the message.
TEST_F(ChatSendTest, AProxyChallengeIsAnsweredWithProxyAuthorization) {
    const int32_t id = SendText("via proxy", "alice", "pw");
    const std::string first = Received();
    ASSERT_FALSE(first.empty());
    Answer(
        first, 407, "Proxy Authentication Required",
        "Proxy-Authenticate: Digest realm=\"px\", nonce=\"p-7\", opaque=\"op\", qop=\"auth\"\r\n");
    const std::string second = Received();
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(HeaderOf(second, "Authorization"), "");
    const std::string auth = HeaderOf(second, "Proxy-Authorization");
    ASSERT_FALSE(auth.empty());
    const std::string uri = ParamOf(auth, "uri");
    EXPECT_EQ(uri, "sip:bob@127.0.0.1:" + std::to_string(uas.Port()));
    EXPECT_EQ(ParamOf(auth, "opaque"), "op");
    std::smatch nc;
    ASSERT_TRUE(std::regex_search(auth, nc, std::regex("nc=([0-9a-f]+)")));
    EXPECT_EQ(nc[1], "00000001");
    kiv::DigestHex ha1, expected;
    kiv::DigestCalcHA1("alice", "px", "pw", ha1);
    kiv::DigestCalcResponse(ha1, "p-7", "00000001", ParamOf(auth, "cnonce").c_str(), "auth",
                            "MESSAGE", uri.c_str(), expected);
    EXPECT_EQ(ParamOf(auth, "response"), std::string(expected));
    Answer(second, 200, "OK");
    ASSERT_TRUE(harness.Sink().WaitFor("OnChatMessageSuccess"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnChatMessageSuccess")[0].args[0], std::to_string(id));
}

// SIPp as the peer: it challenges with 401 and checks the credentials the
// layer answers with.
TEST_F(ChatSendTest, AChallengeIsAnsweredWithCredentialsSippAccepts) {
    const std::string sipp = FindProgram("sipp");
    ASSERT_FALSE(sipp.empty()) << "sipp comes with tools/install-deps";
    const std::string dir = MakeTempDir("kiv-chat");
    ASSERT_FALSE(dir.empty());
    const uint16_t port = FreeUdpPort();
    ChildProcess process;
    ASSERT_TRUE(
        process.Start({sipp, "-sf", std::string(KIV_INTEROP_DIR) + "/sipp/chat-uas-401.xml", "-i",
                       "127.0.0.1", "-mi", "127.0.0.1", "-mp",
                       std::to_string(kiv::test::FreeMediaPort()), "-p", std::to_string(port), "-m",
                       "1", "-timeout", "30s", "-timeout_error", "-nostdin", "-trace_err"},
                      dir + "/sipp.out", dir));
    const std::string to = "<sip:bob@127.0.0.1:" + std::to_string(port) + ">";
    const std::string destination = "127.0.0.1:" + std::to_string(port);
    // SIPp may not listen yet: the schedule resends until it does.
    const int32_t id = harness.Run([&] {
        // Through the layer's interface, as the feature layer sends.
        return harness.Sink().SendChatMessageTextToURI("<sip:alice@127.0.0.1>", to.c_str(),
                                                       destination.c_str(), "alice", "pw",
                                                       "through the proxy");
    });
    ASSERT_NE(id, -1);
    for (int tick = 0; tick < 5 && harness.Sink().Count("OnChatMessageSuccess") == 0; ++tick) {
        if (harness.Sink().WaitFor("OnChatMessageSuccess", 1, std::chrono::seconds(2))) break;
        harness.Tick(kiv::kTimer2s);
    }
    ASSERT_TRUE(harness.Sink().WaitFor("OnChatMessageSuccess"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnChatMessageSuccess")[0].args[0], std::to_string(id));
    EXPECT_EQ(process.Wait(std::chrono::seconds(30)), 0) << process.Output();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kiv::test
