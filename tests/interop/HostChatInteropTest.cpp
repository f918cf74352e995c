// Chat, presence, message waiting, ticks, the diagnostic log, notify and the
// busy lamp through the whole engine: a host creates the engine by class
// identifier, adds users and accepts their registrations; the phones are UDP
// peers on 127.0.0.1 that send raw requests and answer the engine's. The host
// reacts inside its event handler, as a real host does.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "brennic/KivTolvane.h"
#include "engine/sip/Digest.h"
#include "kiv/message_queue.h"
#include "tests/interop/CallInterop.h"
#include "tests/interop/KamailioProvider.h"
#include "tests/support/BaresipPhone.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EngineHost.h"
#include "tests/support/LinphonecPhone.h"
#include "tests/support/RecordingEventSink.h"
#include "tests/support/TwinklePhone.h"
#include "tests/support/UdpPeer.h"

namespace {

using kiv::test::EngineHost;
using kiv::test::FiredEvent;
using kiv::test::RecordingEventSink;
using kiv::test::UdpPeer;
using kiv::test::UdpPortBound;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr DISPID kOnRegisterUser = 1;
constexpr DISPID kOnRegisterUserSuccess = 2;
constexpr DISPID kOnChatMessageText = 19;
constexpr DISPID kOnChatMessageTyping = 20;
constexpr DISPID kOnChatMessageSuccess = 22;
constexpr DISPID kOnChatMessageFailed = 23;
constexpr DISPID kOnChatMessageTimeout = 24;
constexpr DISPID kOnOutgoingDiagnosticLog = 25;
constexpr DISPID kOnIncomingDiagnosticLog = 26;
constexpr DISPID kOnNerlowTick = 28;
constexpr DISPID kOnSendTimeoutVM = 29;
constexpr DISPID kOnSendSuccessVM = 30;
constexpr DISPID kOnBusyLampSubscribe = 46;
constexpr DISPID kOnBusyLampSubscribeSuccess = 48;
constexpr DISPID kOnBusyLampSendStatus = 62;
constexpr DISPID kOnSendNotifyMsgSuccess = 77;
constexpr DISPID kOnSendNotifyMsgFailed = 78;

std::string Library() {
    const char* path = getenv("BRENNIC_LIBRARY");
    return path ? path : "";
}

// A BSTR freed at the end of the statement's scope.
class Bstr {
  public:
    explicit Bstr(const std::string& s) : value_(kiv::Utf8ToBstr(s.c_str())) {}
    ~Bstr() { SysFreeString(value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return value_; }

  private:
    BSTR value_;
};

// A header's value; names compare without regard to letter case.
std::string HeaderOf(const std::string& message, const std::string& name) {
    std::string lower = message, key = "\r\n" + name + ":";
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const size_t at = lower.find(key);
    if (at == std::string::npos) return "";
    size_t start = at + key.size();
    while (start < message.size() && message[start] == ' ') ++start;
    return message.substr(start, message.find("\r\n", start) - start);
}

std::string ParamOf(const std::string& header, const std::string& name) {
    const std::string key = name + "=\"";
    const size_t at = header.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return header.substr(start, header.find('"', start) - start);
}

std::string FirstLine(const std::string& message) {
    return message.substr(0, message.find("\r\n"));
}

std::string BodyOf(const std::string& message) {
    const size_t at = message.find("\r\n\r\n");
    return at == std::string::npos ? "" : message.substr(at + 4);
}

// The answer of a phone to a request of the engine.
std::string Answer(const std::string& request, const std::string& status,
                   const std::string& extra = "") {
    std::string to = HeaderOf(request, "To");
    if (to.find(";tag=") == std::string::npos) to += ";tag=ph1";
    return "SIP/2.0 " + status + "\r\nVia: " + HeaderOf(request, "Via") +
           "\r\nFrom: " + HeaderOf(request, "From") + "\r\nTo: " + to +
           "\r\nCall-ID: " + HeaderOf(request, "Call-ID") +
           "\r\nCSeq: " + HeaderOf(request, "CSeq") + "\r\n" + extra + "Content-Length: 0\r\n\r\n";
}

class HostChatInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(host_.Create(engine_), S_OK);
        sink_ = RecordingEventSink::Make();
        ASSERT_NE(EngineHost::Advise(engine_.Get(), sink_.Get()), 0u);
        sink_->on_event = [this](const FiredEvent& event) {
            VARIANT_BOOL ok = 0;
            if (event.dispid == kOnRegisterUser) {
                engine_->AcceptRegister(std::stol(event.args[5]), &ok);
            }
            if (policy_) policy_(event);
        };
        port_ = kiv::test::FreeUdpPort();
        VARIANT_BOOL ok = 0;
        Bstr ip("127.0.0.1");
        engine_->Initialize(nullptr, ip, port_, nullptr, kiv::test::kEngineRtpPorts, &ok);
        ASSERT_EQ(ok, 1);
        for (const char* user : {"alice", "bob", "carol", "dave"}) ASSERT_TRUE(AddUser(user));
    }
    void TearDown() override {
        // The policy may hold a finished test's locals.
        policy_ = nullptr;
        kiv::test::UnInitializeWithoutCallback(engine_.Get(), sink_.Get());
        engine_.Reset();
        sink_.Reset();
        CoUninitialize();
    }

    bool AddUser(const char* name) {
        VARIANT_BOOL ok = 0;
        Bstr n(name), p("pw"), c("2");
        engine_->AddUser(n, p, c, &ok);
        return ok == 1;
    }
    LONG LastError() {
        LONG code = 0;
        engine_->GetKivErrorCode(&code);
        return code;
    }

    // The phone registers as the user with digest credentials; the host
    // accepts its registration; true once the host saw the success.
    bool Register(UdpPeer& phone, const std::string& user) {
        const std::string port = std::to_string(phone.Port());
        std::string t = "REGISTER sip:127.0.0.1:" + std::to_string(port_) + " SIP/2.0\r\n";
        t += "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-reg" + port + ";rport\r\n";
        t += "Max-Forwards: 70\r\nFrom: <sip:" + user + "@127.0.0.1>;tag=r" + port + "\r\n";
        t += "To: <sip:" + user + "@127.0.0.1>\r\nCall-ID: reg-" + port + "@127.0.0.1\r\n";
        t += "CSeq: 1 REGISTER\r\nContact: <sip:" + user + "@127.0.0.1:" + port + ">\r\n";
        t += "Expires: 3600\r\nContent-Length: 0\r\n\r\n";
        if (!phone.SendTo(port_, t)) return false;
        const auto challenge = Receive(phone, "SIP/2.0 401");
        if (!challenge) return false;
        const std::string www = HeaderOf(*challenge, "WWW-Authenticate");
        const std::string uri = "sip:127.0.0.1:" + std::to_string(port_);
        const std::string realm = ParamOf(www, "realm"), nonce = ParamOf(www, "nonce");
        kiv::DigestHex response;
        kiv::DigestResponse(user.c_str(), "pw", "REGISTER", uri.c_str(), realm.c_str(),
                            nonce.c_str(), response);
        std::string again = t;
        again.replace(again.find("CSeq: 1"), 7, "CSeq: 2");
        again.replace(again.find("branch=z9hG4bK-reg"), 18, "branch=z9hG4bK-re2");
        again.insert(again.find("Content-Length"),
                     "Authorization: Digest username=\"" + user + "\", realm=\"" + realm +
                         "\", nonce=\"" + nonce + "\", uri=\"" + uri + "\", response=\"" +
                         response + "\", algorithm=MD5\r\n");
        if (!phone.SendTo(port_, again)) return false;
        if (!kiv::test::PumpFor([&] { return Saw(kOnRegisterUserSuccess, 0, user); })) return false;
        return Receive(phone, "SIP/2.0 200").has_value();
    }
    bool Saw(DISPID dispid, size_t arg, const std::string& value) const {
        for (const FiredEvent& e : sink_->Of(dispid)) {
            if (e.args.size() > arg && e.args[arg] == value) return true;
        }
        return false;
    }
    size_t Count(DISPID dispid) const { return sink_->Of(dispid).size(); }
    bool PumpUntilCount(DISPID dispid, size_t n, seconds bound = seconds(10)) {
        return kiv::test::PumpFor([&] { return Count(dispid) >= n; }, bound);
    }
    // The next datagram whose first line starts with the prefix, events
    // pumped meanwhile. A request the host sends again because the phone's
    // answer had not reached it yet (on a busy machine the test may answer
    // late) is passed over: the test has had it already.
    std::optional<std::string> Receive(UdpPeer& phone, const std::string& prefix,
                                       milliseconds bound = milliseconds(5000)) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < until) {
            kiv::test::PumpAll();
            auto got = phone.Receive(milliseconds(50));
            if (!got || got->rfind(prefix, 0) != 0) continue;
            const bool request = got->rfind("SIP/2.0 ", 0) != 0;
            if (request && !received_requests_
                                .insert(std::to_string(phone.Port()) + " " + HeaderOf(*got, "Via") +
                                        " " + HeaderOf(*got, "CSeq"))
                                .second) {
                continue;
            }
            return got;
        }
        return std::nullopt;
    }
    std::set<std::string> received_requests_;

    std::string Message(const UdpPeer& from, const std::string& from_user,
                        const std::string& to_user, const std::string& call_id,
                        const std::string& content_type, const std::string& body) const {
        const std::string port = std::to_string(from.Port());
        std::string t =
            "MESSAGE sip:" + to_user + "@127.0.0.1:" + std::to_string(port_) + " SIP/2.0\r\n";
        t += "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-" + call_id + ";rport\r\n";
        t += "Max-Forwards: 70\r\nFrom: <sip:" + from_user + "@127.0.0.1>;tag=m" + port + "\r\n";
        t += "To: <sip:" + to_user + "@127.0.0.1>\r\nCall-ID: " + call_id + "\r\n";
        t += "CSeq: 1 MESSAGE\r\nContent-Type: " + content_type + "\r\n";
        t += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return t;
    }

    EngineHost host_{Library()};
    ComPtr<IKivTolvane> engine_;
    ComPtr<RecordingEventSink> sink_;
    std::function<void(const FiredEvent&)> policy_;
    uint16_t port_ = 0;
};

}  // namespace

// alice's text reaches the host with every argument; the host answers it
// locally, relays it to bob (whose final answer, or silence, comes back to
// alice) or rejects it.
TEST_F(HostChatInteropTest, ReceivedTextIsAnsweredLocallyRelayedOrRejected) {
    UdpPeer alice, bob;
    ASSERT_TRUE(Register(alice, "alice"));
    ASSERT_TRUE(Register(bob, "bob"));
    struct Case {
        const char* name;
        LONG to_peer_type;       // -1 local; 0 reject; else relay to bob
        const char* bob_answer;  // empty: bob stays silent
        const char* at_origin;   // the final answer alice gets
        DISPID outcome;          // 0: no outcome event
    };
    const Case cases[] = {
        {"local", -1, "", "SIP/2.0 202 Accepted", 0},
        {"relay 200", 3001, "200 OK", "SIP/2.0 202 Accepted", kOnChatMessageSuccess},
        {"relay 486", 3001, "486 Busy Right Now", "SIP/2.0 486 Busy Right Now",
         kOnChatMessageFailed},
        {"relay 603", 3001, "603 Decline", "SIP/2.0 603 Decline", kOnChatMessageFailed},
        {"relay silence", 3001, "", "SIP/2.0 408 Request Timeout", kOnChatMessageTimeout},
        {"reject", 0, "", "SIP/2.0 480 Temporarily Unavailable", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_->events.clear();
        LONG seen_id = -1;
        policy_ = [&](const FiredEvent& e) {
            if (e.dispid != kOnChatMessageText) return;
            seen_id = std::stol(e.args[0]);
            VARIANT_BOOL ok = 0;
            Bstr to(c.to_peer_type == -1 ? "" : "bob"), reason("Go away");
            if (c.to_peer_type == 0) {
                engine_->RejectChatMessage(seen_id, 486, reason);
            } else {
                engine_->AcceptChatMessage(seen_id, c.to_peer_type, to, &ok);
                EXPECT_EQ(ok, 1);
            }
        };
        const std::string call_id = "host-chat-" + std::to_string(++n);
        ASSERT_TRUE(alice.SendTo(
            port_, Message(alice, "alice", "bob", call_id, "text/plain", "hello bob")));
        ASSERT_TRUE(PumpUntilCount(kOnChatMessageText, 1));
        const FiredEvent text = sink_->Of(kOnChatMessageText)[0];
        ASSERT_EQ(text.args.size(), 8u);
        EXPECT_EQ(text.args[1], "alice");
        EXPECT_EQ(text.args[2], "bob");
        EXPECT_EQ(text.args[3], "hello bob");
        EXPECT_EQ(text.args[4], "3001");
        EXPECT_EQ(text.args[5], "alice");
        EXPECT_EQ(text.args[6], "127.0.0.1");
        EXPECT_EQ(text.args[7], std::to_string(alice.Port()));
        if (c.to_peer_type == 3001) {
            const auto relayed = Receive(bob, "MESSAGE ");
            ASSERT_TRUE(relayed);
            EXPECT_EQ(BodyOf(*relayed), "hello bob");
            if (*c.bob_answer) {
                ASSERT_TRUE(bob.SendTo(port_, Answer(*relayed, c.bob_answer)));
            }
        }
        const auto answer =
            Receive(alice, "SIP/2.0",
                    c.outcome == kOnChatMessageTimeout ? milliseconds(20000) : milliseconds(5000));
        ASSERT_TRUE(answer);
        EXPECT_EQ(FirstLine(*answer), c.at_origin);
        if (c.outcome != 0) {
            ASSERT_TRUE(PumpUntilCount(c.outcome, 1));
            EXPECT_EQ(sink_->Of(c.outcome)[0].args[0], std::to_string(seen_id));
            if (c.outcome == kOnChatMessageFailed) {
                const std::string status(c.bob_answer);
                EXPECT_EQ(sink_->Of(c.outcome)[0].args[1], status.substr(0, 3));
                EXPECT_EQ(sink_->Of(c.outcome)[0].args[2], status.substr(4));
            }
        }
        kiv::test::PumpAll();
        for (DISPID d : {kOnChatMessageSuccess, kOnChatMessageFailed, kOnChatMessageTimeout}) {
            EXPECT_EQ(Count(d), d == c.outcome ? 1u : 0u) << d;
        }
        // The entry is gone: the host cannot answer it again.
        VARIANT_BOOL again = 1;
        Bstr none("");
        engine_->AcceptChatMessage(seen_id, -1, none, &again);
        EXPECT_EQ(again, 0);
        EXPECT_EQ(LastError(), 248);
    }
}

// A repeated MESSAGE gives one event; one from a user the host does not know
// gives none; a typing notice relayed to a user keeps its state.
TEST_F(HostChatInteropTest, RepeatsStrangersAndTypingNotices) {
    UdpPeer alice, bob, stranger;
    ASSERT_TRUE(Register(alice, "alice"));
    ASSERT_TRUE(Register(bob, "bob"));
    const std::string once = Message(alice, "alice", "bob", "rep-1", "text/plain", "hi");
    ASSERT_TRUE(alice.SendTo(port_, once));
    ASSERT_TRUE(PumpUntilCount(kOnChatMessageText, 1));
    ASSERT_TRUE(alice.SendTo(port_, once));
    ASSERT_TRUE(stranger.SendTo(
        port_, Message(stranger, "mallory", "bob", "rep-2", "text/plain", "who am i")));
    // A later message proves the two before it were handled.
    ASSERT_TRUE(alice.SendTo(port_, Message(alice, "alice", "bob", "rep-3", "text/plain", "x")));
    ASSERT_TRUE(PumpUntilCount(kOnChatMessageText, 2));
    kiv::test::PumpAll();
    ASSERT_EQ(Count(kOnChatMessageText), 2u);
    EXPECT_EQ(sink_->Of(kOnChatMessageText)[1].args[3], "x");

    for (const char* state : {"active", "idle"}) {
        SCOPED_TRACE(state);
        const size_t before = Count(kOnChatMessageTyping);
        policy_ = [&](const FiredEvent& e) {
            if (e.dispid != kOnChatMessageTyping) return;
            VARIANT_BOOL ok = 0;
            Bstr to("bob");
            engine_->AcceptChatMessage(std::stol(e.args[0]), 3001, to, &ok);
            EXPECT_EQ(ok, 1);
        };
        const std::string body = std::string(
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<isComposing xmlns=\"urn:ietf:params:xml:ns:im-iscomposing\">"
                                     "<state>") +
                                 state +
                                 "</state><contenttype>text/plain</contenttype></isComposing>";
        ASSERT_TRUE(
            alice.SendTo(port_, Message(alice, "alice", "bob", std::string("typing-") + state,
                                        "application/im-iscomposing+xml", body)));
        ASSERT_TRUE(PumpUntilCount(kOnChatMessageTyping, before + 1));
        EXPECT_EQ(sink_->Of(kOnChatMessageTyping)[before].args[3],
                  std::string(state) == "active" ? "1" : "0");
        const auto relayed = Receive(bob, "MESSAGE ");
        ASSERT_TRUE(relayed);
        EXPECT_EQ(HeaderOf(*relayed, "Content-Type"), "application/im-iscomposing+xml");
        EXPECT_NE(BodyOf(*relayed).find(std::string("<state>") + state + "</state>"),
                  std::string::npos)
            << *relayed;
        ASSERT_TRUE(bob.SendTo(port_, Answer(*relayed, "200 OK")));
        ASSERT_TRUE(Receive(alice, "SIP/2.0 202"));
    }
}

// The host's own texts: the id it gets back is the one its outcome carries;
// wrong peer types, unknown names and text that would break a header fail.
TEST_F(HostChatInteropTest, HostSendsTextsToUsers) {
    UdpPeer bob;
    ASSERT_TRUE(Register(bob, "bob"));
    LONG id = -1;
    {
        Bstr from("operator"), to("bob"), text("meeting at ten"), peer("bob");
        engine_->SendChatMessageText(from, to, text, 3001, peer, &id);
    }
    ASSERT_NE(id, -1);
    const auto sent = Receive(bob, "MESSAGE ");
    ASSERT_TRUE(sent);
    EXPECT_EQ(BodyOf(*sent), "meeting at ten");
    EXPECT_NE(HeaderOf(*sent, "From").find("operator"), std::string::npos);
    ASSERT_TRUE(bob.SendTo(port_, Answer(*sent, "200 OK")));
    ASSERT_TRUE(PumpUntilCount(kOnChatMessageSuccess, 1));
    EXPECT_EQ(sink_->Of(kOnChatMessageSuccess)[0].args[0], std::to_string(id));

    struct Case {
        const char* name;
        const char* from;
        LONG peer_type;
        const char* peer_name;
        LONG error;
    };
    const Case cases[] = {
        {"peer type 3004", "operator", 3004, "bob", 247},
        {"unknown user", "operator", 3001, "nobody", 253},
        {"unknown line", "operator", 3002, "nowhere", 253},
        {"unknown direct proxy", "operator", 3003, "nothere", 253},
        {"configured, not registered", "operator", 3001, "dave", 233},
        {"header injection", "a\r\nX-Injected: 1", 3001, "bob", 247},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LONG result = 0;
        Bstr from(c.from), to("bob"), text("t"), peer(c.peer_name);
        engine_->SendChatMessageText(from, to, text, c.peer_type, peer, &result);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(LastError(), c.error);
    }
    // Nothing of the refused sends reached bob.
    EXPECT_FALSE(Receive(bob, "MESSAGE ", milliseconds(500)));
    // An id no entry has.
    VARIANT_BOOL ok = 1;
    Bstr none("");
    engine_->AcceptChatMessage(987654, -1, none, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(LastError(), 248);
}

// The message-summary NOTIFY: its headers and body, success on a 2xx under the
// returned id, and the codes of users it cannot reach.
TEST_F(HostChatInteropTest, MessageWaitingToARegisteredUser) {
    UdpPeer alice;
    ASSERT_TRUE(Register(alice, "alice"));
    for (const bool waiting : {true, false}) {
        SCOPED_TRACE(waiting ? "waiting" : "none waiting");
        sink_->events.clear();
        LONG id = -1;
        Bstr user("alice");
        engine_->SendInfoVM(user, 2, 5, waiting ? -1 : 0, &id);
        ASSERT_NE(id, -1);
        const auto notify = Receive(alice, "NOTIFY ");
        ASSERT_TRUE(notify);
        EXPECT_EQ(HeaderOf(*notify, "Event"), "message-summary");
        EXPECT_EQ(HeaderOf(*notify, "Content-Type"), "application/simple-message-summary");
        EXPECT_EQ(HeaderOf(*notify, "Subscription-State"), "terminated");
        EXPECT_EQ(BodyOf(*notify), std::string("Messages-Waiting: ") + (waiting ? "yes" : "no") +
                                       "\r\nvoice-message: 2/5\r\n");
        ASSERT_TRUE(alice.SendTo(port_, Answer(*notify, "200 OK")));
        ASSERT_TRUE(PumpUntilCount(kOnSendSuccessVM, 1));
        EXPECT_EQ(sink_->Of(kOnSendSuccessVM)[0].args[0], std::to_string(id));
    }
    struct Case {
        const char* user;
        LONG error;
    };
    for (const Case& c : {Case{"dave", 233}, Case{"nobody", 224}}) {
        SCOPED_TRACE(c.user);
        LONG id = 0;
        Bstr user(c.user);
        engine_->SendInfoVM(user, 1, 0, -1, &id);
        EXPECT_EQ(id, -1);
        EXPECT_EQ(LastError(), c.error);
    }
}

// Unanswered, the NOTIFY goes four times and times out 8 to 10 s after the first.
TEST_F(HostChatInteropTest, UnansweredMessageWaitingTimesOut) {
    UdpPeer alice;
    ASSERT_TRUE(Register(alice, "alice"));
    LONG id = -1;
    Bstr user("alice");
    const auto start = std::chrono::steady_clock::now();
    engine_->SendInfoVM(user, 1, 0, -1, &id);
    ASSERT_NE(id, -1);
    int sends = 0;
    while (Count(kOnSendTimeoutVM) == 0 && std::chrono::steady_clock::now() - start < seconds(15)) {
        // Every copy counts here, so the peer is read as it is.
        kiv::test::PumpAll();
        const auto got = alice.Receive(milliseconds(50));
        if (got && got->rfind("NOTIFY ", 0) == 0) ++sends;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(Count(kOnSendTimeoutVM), 1u);
    EXPECT_EQ(sink_->Of(kOnSendTimeoutVM)[0].args[0], std::to_string(id));
    EXPECT_EQ(sends, 4);
    EXPECT_GE(took, milliseconds(7500));
    EXPECT_LE(took, milliseconds(11000));
    EXPECT_EQ(Count(kOnSendSuccessVM), 0u);
}

// One timer per id, about once a second until stopped.
TEST_F(HostChatInteropTest, TickStartedTwiceRunsOnceUntilStopped) {
    VARIANT_BOOL ok = 0;
    engine_->StartNerlowTick(5, 1000, &ok);
    ASSERT_EQ(ok, 1);
    engine_->StartNerlowTick(5, 1000, &ok);
    ASSERT_EQ(ok, 1);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntilCount(kOnNerlowTick, 3, seconds(10)));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, milliseconds(2500));
    EXPECT_LE(took, milliseconds(6000));
    for (const FiredEvent& e : sink_->Of(kOnNerlowTick)) EXPECT_EQ(e.args[0], "5");
    engine_->StopNerlowTick(5, &ok);
    ASSERT_EQ(ok, 1);
    kiv::test::PumpAll();
    const size_t stopped_at = Count(kOnNerlowTick);
    kiv::test::PumpFor([] { return false; }, milliseconds(2500));
    EXPECT_EQ(Count(kOnNerlowTick), stopped_at);
}

// Inbound logging alone reports received SIP text and no sent one;
// Initialize switches logging off again.
TEST_F(HostChatInteropTest, DiagnosticLogInboundOnly) {
    VARIANT_BOOL ok = 0;
    engine_->DiagnosticLogSIP(-1, 0, &ok);
    ASSERT_EQ(ok, 1);
    UdpPeer alice;
    ASSERT_TRUE(Register(alice, "alice"));
    ASSERT_TRUE(PumpUntilCount(kOnIncomingDiagnosticLog, 1));
    const FiredEvent in = sink_->Of(kOnIncomingDiagnosticLog)[0];
    EXPECT_EQ(in.args[0].rfind("REGISTER ", 0), 0u);
    EXPECT_EQ(in.args[1], "127.0.0.1");
    EXPECT_EQ(in.args[2], std::to_string(alice.Port()));
    EXPECT_EQ(Count(kOnOutgoingDiagnosticLog), 0u);

    engine_->UnInitialize();
    sink_->events.clear();
    port_ = kiv::test::FreeUdpPort();
    Bstr ip("127.0.0.1");
    engine_->Initialize(nullptr, ip, port_, nullptr, kiv::test::kEngineRtpPorts, &ok);
    ASSERT_EQ(ok, 1);
    ASSERT_TRUE(AddUser("alice"));
    UdpPeer again;
    ASSERT_TRUE(Register(again, "alice"));
    kiv::test::PumpAll();
    EXPECT_EQ(Count(kOnIncomingDiagnosticLog), 0u);
    EXPECT_EQ(Count(kOnOutgoingDiagnosticLog), 0u);
}

// The host's NOTIFY carries its kind-6 headers; its answers give the outcome.
TEST_F(HostChatInteropTest, NotifyToAUserWithCustomHeaders) {
    UdpPeer bob;
    ASSERT_TRUE(Register(bob, "bob"));
    VARIANT_BOOL ok = 0;
    {
        Bstr name("X-Board"), value("lamp-7");
        engine_->AddCustomHeader(6, name, value, &ok);
        ASSERT_EQ(ok, 1);
    }
    struct Case {
        const char* answer;  // empty: silence
        DISPID outcome;
        const char* status;
    };
    const Case cases[] = {
        {"200 OK", kOnSendNotifyMsgSuccess, ""},
        {"481 Call/Transaction Does Not Exist", kOnSendNotifyMsgFailed, "481"},
        {"", kOnSendNotifyMsgFailed, "408"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.answer ? c.answer : "silence");
        sink_->events.clear();
        LONG id = -1;
        Bstr from("board"), to("bob"), peer("bob");
        engine_->SendNotifyMsgSIP(from, to, 3001, peer, &id);
        ASSERT_NE(id, -1);
        const auto notify = Receive(bob, "NOTIFY ");
        ASSERT_TRUE(notify);
        EXPECT_EQ(HeaderOf(*notify, "X-Board"), "lamp-7");
        if (*c.answer) {
            ASSERT_TRUE(bob.SendTo(port_, Answer(*notify, c.answer)));
        }
        ASSERT_TRUE(PumpUntilCount(c.outcome, 1, seconds(20)));
        const FiredEvent e = sink_->Of(c.outcome)[0];
        EXPECT_EQ(e.args[0], std::to_string(id));
        if (*c.status) {
            EXPECT_EQ(e.args[1], c.status);
        }
    }
    // The resends of the unanswered NOTIFY are over once its outcome came.
    while (bob.Receive(milliseconds(200))) {
    }
    struct Refusal {
        const char* name;
        const char* from;
        LONG peer_type;
        const char* peer;
        LONG error;
    };
    const Refusal refusals[] = {
        {"configured, not registered", "board", 3001, "dave", 233},
        {"unknown user", "board", 3001, "nobody", 253},
        {"unknown line", "board", 3002, "nowhere", 253},
        {"peer type 7", "board", 7, "bob", 247},
        {"header injection", "a\r\nX-Injected: 1", 3001, "bob", 247},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        LONG id = 0;
        Bstr from(r.from), to("bob"), peer(r.peer);
        engine_->SendNotifyMsgSIP(from, to, r.peer_type, peer, &id);
        EXPECT_EQ(id, -1);
        EXPECT_EQ(LastError(), r.error);
    }
    EXPECT_FALSE(Receive(bob, "NOTIFY ", milliseconds(500)));
}

// carol watches bob: the host accepts her SUBSCRIBE, sees bob's state due
// before the success and sends it; unknown ids and users without watchers fail.
TEST_F(HostChatInteropTest, BusyLampWatcherAcceptedAndNotified) {
    UdpPeer carol, bob;
    ASSERT_TRUE(Register(carol, "carol"));
    ASSERT_TRUE(Register(bob, "bob"));
    policy_ = [&](const FiredEvent& e) {
        VARIANT_BOOL ok = 0;
        if (e.dispid == kOnBusyLampSubscribe) {
            engine_->BusyLampSubscribeAccept(std::stol(e.args[0]), 0, 600, &ok);
            EXPECT_EQ(ok, 1);
        } else if (e.dispid == kOnBusyLampSendStatus) {
            Bstr from(e.args[0]), to(e.args[1]);
            engine_->BusyLampSendStatus(from, to, std::stol(e.args[2]), &ok);
            EXPECT_EQ(ok, 1);
        }
    };
    const std::string port = std::to_string(carol.Port());
    std::string t = "SUBSCRIBE sip:bob@127.0.0.1:" + std::to_string(port_) + " SIP/2.0\r\n";
    t += "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-blf" + port + ";rport\r\n";
    t += "From: <sip:carol@127.0.0.1>;tag=c" + port + "\r\nTo: <sip:bob@127.0.0.1>\r\n";
    t += "Call-ID: blf-" + port + "@127.0.0.1\r\nCSeq: 1 SUBSCRIBE\r\n";
    t += "Contact: <sip:carol@127.0.0.1:" + port + ">\r\nEvent: dialog\r\n";
    t += "Accept: application/dialog-info+xml\r\nExpires: 600\r\nMax-Forwards: 70\r\n";
    t += "Content-Length: 0\r\n\r\n";
    ASSERT_TRUE(carol.SendTo(port_, t));
    ASSERT_TRUE(PumpUntilCount(kOnBusyLampSubscribe, 1));
    const FiredEvent subscribe = sink_->Of(kOnBusyLampSubscribe)[0];
    EXPECT_EQ(subscribe.args[1], "carol");
    EXPECT_EQ(subscribe.args[2], "bob");
    ASSERT_TRUE(Receive(carol, "SIP/2.0 200"));
    const auto notify = Receive(carol, "NOTIFY ");
    ASSERT_TRUE(notify);
    EXPECT_EQ(HeaderOf(*notify, "Event"), "dialog");
    EXPECT_NE(BodyOf(*notify).find("<state>terminated</state>"), std::string::npos) << *notify;
    ASSERT_TRUE(carol.SendTo(port_, Answer(*notify, "200 OK")));
    ASSERT_TRUE(PumpUntilCount(kOnBusyLampSubscribeSuccess, 1));
    // The state was due before the success.
    const std::vector<DISPID> order = sink_->Dispids();
    size_t status_at = order.size(), success_at = order.size();
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == kOnBusyLampSendStatus && status_at == order.size()) status_at = i;
        if (order[i] == kOnBusyLampSubscribeSuccess && success_at == order.size()) success_at = i;
    }
    EXPECT_LT(status_at, success_at);
    const FiredEvent status = sink_->Of(kOnBusyLampSendStatus)[0];
    EXPECT_EQ(status.args[0], "bob");
    EXPECT_EQ(status.args[1], "carol");
    EXPECT_EQ(status.args[2], "0");

    // The host's own state to every watcher (empty watcher name).
    VARIANT_BOOL ok = 0;
    {
        Bstr from("bob"), to("");
        engine_->BusyLampSendStatus(from, to, 2, &ok);
    }
    EXPECT_EQ(ok, 1);
    const auto confirmed = Receive(carol, "NOTIFY ");
    ASSERT_TRUE(confirmed);
    EXPECT_NE(BodyOf(*confirmed).find("<state>confirmed</state>"), std::string::npos);

    struct Refusal {
        const char* name;
        std::function<VARIANT_BOOL()> call;
        LONG error;
    };
    const Refusal refusals[] = {
        {"accept an unknown id",
         [&] {
             VARIANT_BOOL r = 1;
             engine_->BusyLampSubscribeAccept(424242, 0, 600, &r);
             return r;
         },
         251},
        {"reject an unknown id",
         [&] {
             VARIANT_BOOL r = 1;
             Bstr reason("Forbidden");
             engine_->BusyLampSubscribeReject(424242, 403, reason, &r);
             return r;
         },
         251},
        {"status of a user without watchers",
         [&] {
             VARIANT_BOOL r = 1;
             Bstr from("dave"), to("");
             engine_->BusyLampSendStatus(from, to, 1, &r);
             return r;
         },
         253},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.call(), 0);
        EXPECT_EQ(LastError(), r.error);
    }
}

// alice watches bob's presence: the host carries her SUBSCRIBE on to bob,
// whose answer and pidf NOTIFY reach her; refusals answer 404 or fail.
TEST_F(HostChatInteropTest, PresenceSubscriptionCarriedOnOrRefused) {
    UdpPeer alice, bob;
    ASSERT_TRUE(Register(alice, "alice"));
    ASSERT_TRUE(Register(bob, "bob"));
    constexpr DISPID kOnChatStatusSubscribe = 21;
    const auto subscribe = [&](const std::string& call_id) {
        const std::string port = std::to_string(alice.Port());
        std::string t = "SUBSCRIBE sip:bob@127.0.0.1:" + std::to_string(port_) + " SIP/2.0\r\n";
        t += "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-" + call_id + ";rport\r\n";
        t += "From: <sip:alice@127.0.0.1>;tag=w" + port + "\r\nTo: <sip:bob@127.0.0.1>\r\n";
        t += "Call-ID: " + call_id + "\r\nCSeq: 1 SUBSCRIBE\r\n";
        t += "Contact: <sip:alice@127.0.0.1:" + port + ">\r\nEvent: presence\r\n";
        t += "Expires: 600\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
        return t;
    };
    // Accepts that cannot go: a destination nobody has answers the watcher
    // 404 at once; the host's own mistake leaves the SUBSCRIBE held.
    struct Refusal {
        const char* name;
        LONG peer_type;
        const char* peer;
        LONG error;
        const char* answer;  // null: none
    };
    int tried = 0;
    for (const Refusal& r : {Refusal{"unknown line", 3002, "nowhere", 253, "SIP/2.0 404 Not Found"},
                             Refusal{"unknown user", 3001, "nobody", 253, "SIP/2.0 404 Not Found"},
                             Refusal{"peer type 9", 9, "bob", 247, nullptr}}) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(alice.SendTo(port_, subscribe("pres-refused-" + std::to_string(++tried))));
        ASSERT_TRUE(PumpUntilCount(kOnChatStatusSubscribe, static_cast<size_t>(tried)));
        VARIANT_BOOL ok = 1;
        Bstr from("alice"), to("bob"), peer(r.peer);
        engine_->AcceptChatStatusSubscribe(
            std::stol(sink_->Of(kOnChatStatusSubscribe).back().args[0]), from, to, r.peer_type,
            peer, &ok);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(LastError(), r.error);
        const auto answer = Receive(alice, "SIP/2.0 ", milliseconds(r.answer ? 5000 : 300));
        EXPECT_EQ(answer ? FirstLine(*answer) : "", r.answer ? r.answer : "");
    }
    sink_->events.clear();
    ASSERT_TRUE(alice.SendTo(port_, subscribe("pres-1")));
    ASSERT_TRUE(PumpUntilCount(kOnChatStatusSubscribe, 1));
    const FiredEvent held = sink_->Of(kOnChatStatusSubscribe)[0];
    ASSERT_EQ(held.args.size(), 7u);
    EXPECT_EQ(held.args[3], "3001");
    EXPECT_EQ(held.args[4], "alice");
    const LONG id = std::stol(held.args[0]);
    VARIANT_BOOL ok = 0;
    {
        Bstr from("alice"), to("bob"), peer("bob");
        engine_->AcceptChatStatusSubscribe(id, from, to, 3001, peer, &ok);
    }
    ASSERT_EQ(ok, 1);
    const auto relayed = Receive(bob, "SUBSCRIBE ");
    ASSERT_TRUE(relayed);
    EXPECT_EQ(HeaderOf(*relayed, "Event"), "presence");
    ASSERT_TRUE(bob.SendTo(port_, Answer(*relayed, "200 OK", "Expires: 600\r\n")));
    const auto answered = Receive(alice, "SIP/2.0 ");
    ASSERT_TRUE(answered);
    EXPECT_EQ(FirstLine(*answered), "SIP/2.0 200 OK");
    const std::string pidf =
        "<?xml version=\"1.0\"?>\r\n<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
        "entity=\"sip:bob@127.0.0.1\"><tuple id=\"t1\"><status><basic>open</basic></status>"
        "</tuple></presence>\r\n";
    std::string to_tag = HeaderOf(*relayed, "From");
    const std::string bport = std::to_string(bob.Port());
    std::string n = "NOTIFY " + HeaderOf(*relayed, "Contact").substr(1);
    n = n.substr(0, n.find('>')) + " SIP/2.0\r\n";
    n += "Via: SIP/2.0/UDP 127.0.0.1:" + bport + ";branch=z9hG4bK-pn" + bport + ";rport\r\n";
    n += "From: " + HeaderOf(*relayed, "To") + ";tag=ph1\r\nTo: " + to_tag + "\r\n";
    n += "Call-ID: " + HeaderOf(*relayed, "Call-ID") + "\r\nCSeq: 1 NOTIFY\r\n";
    n += "Contact: <sip:bob@127.0.0.1:" + bport + ">\r\nEvent: presence\r\n";
    n += "Subscription-State: active;expires=599\r\nContent-Type: application/pidf+xml\r\n";
    n += "Content-Length: " + std::to_string(pidf.size()) + "\r\n\r\n" + pidf;
    ASSERT_TRUE(bob.SendTo(port_, n));
    const auto passed = Receive(alice, "NOTIFY ");
    ASSERT_TRUE(passed) << *relayed;
    EXPECT_EQ(HeaderOf(*passed, "Content-Type"), "application/pidf+xml");
    EXPECT_EQ(BodyOf(*passed), pidf);

    // A second watcher refused: 404 "Not Found".
    ASSERT_TRUE(alice.SendTo(port_, subscribe("pres-2")));
    ASSERT_TRUE(PumpUntilCount(kOnChatStatusSubscribe, 2));
    {
        Bstr from("alice"), to("bob");
        engine_->RejectChatStatusSubscribe(std::stol(sink_->Of(kOnChatStatusSubscribe)[1].args[0]),
                                           from, to);
    }
    const auto refused = Receive(alice, "SIP/2.0 4");
    ASSERT_TRUE(refused);
    EXPECT_EQ(FirstLine(*refused), "SIP/2.0 404 Not Found");
}

// Toward a direct proxy the NOTIFY's From and To sit on the proxy's realm.
TEST_F(HostChatInteropTest, NotifyToADirectProxyUsesItsRealm) {
    UdpPeer proxy;
    VARIANT_BOOL ok = 0;
    {
        Bstr name("px"), login("pxuser"), pwd("pxpw"), realm("example.test"), ip("127.0.0.1"),
            codecs("2");
        engine_->AddDirectProxySIP(name, login, pwd, realm, ip, proxy.Port(), codecs, &ok);
    }
    ASSERT_EQ(ok, 1);
    struct Case {
        const char* from;
        const char* to;
        const char* from_uri;
        const char* to_uri;
    };
    const Case cases[] = {
        {"board", "bob", "<sip:board@example.test>", "<sip:bob@example.test>"},
        {"board", "", "<sip:board@example.test>", "<sip:example.test>"},
        {"a b", "bob", "<sip:a%20b@example.test>", "<sip:bob@example.test>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        LONG id = -1;
        Bstr from(c.from), to(c.to), peer("px");
        engine_->SendNotifyMsgSIP(from, to, 3003, peer, &id);
        ASSERT_NE(id, -1);
        const auto notify = Receive(proxy, "NOTIFY ");
        ASSERT_TRUE(notify);
        const std::string from_header = HeaderOf(*notify, "From");
        EXPECT_EQ(from_header.substr(0, from_header.find(';')), c.from_uri);
        const std::string to_header = HeaderOf(*notify, "To");
        EXPECT_EQ(to_header.substr(0, to_header.find(';')), c.to_uri);
        ASSERT_TRUE(proxy.SendTo(port_, Answer(*notify, "200 OK")));
        ASSERT_TRUE(kiv::test::PumpFor(
            [&] { return Saw(kOnSendNotifyMsgSuccess, 0, std::to_string(id)); }));
    }
}

namespace {

#ifndef KIV_INTEROP_DIR
#error "KIV_INTEROP_DIR names the folder of the scenarios"
#endif

constexpr DISPID kOnIncomingCall = 5;
constexpr DISPID kOnCallSessionClosed = 8;

// One command to baresip's control port (a netstring of JSON); true once sent.
bool ControlCommand(uint16_t port, const std::string& command, const std::string& params) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The phone answers each command with a netstring of its own; the command
    // counts as done only once that answer says it succeeded.
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        const std::string json =
            "{\"command\":\"" + command + "\",\"params\":\"" + params + "\",\"token\":\"t1\"}";
        const std::string netstring = std::to_string(json.size()) + ":" + json + ",";
        if (send(fd, netstring.data(), netstring.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(netstring.size())) {
            pollfd wait{fd, POLLIN, 0};
            char buffer[512];
            while (reply.find("\"token\"") == std::string::npos && poll(&wait, 1, 3000) == 1) {
                const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                reply.append(buffer, static_cast<size_t>(got));
            }
        }
    }
    close(fd);
    return reply.find("\"ok\":true") != std::string::npos;
}

std::string LampState(const std::string& notify) {
    const std::string body = BodyOf(notify);
    const size_t at = body.find("<state>");
    if (at == std::string::npos) return "";
    return body.substr(at + 7, body.find("</state>", at) - at - 7);
}

}  // namespace

// carol watches bob while alice (SIPp) calls bob (SIPp) through the host and
// hangs up. A host that answers every due state with BusyLampSendStatus gives
// carol terminated, early, confirmed, terminated; one that never does leaves
// her lamp unchanged.
TEST_F(HostChatInteropTest, BusyLampFollowsARealCall) {
    const std::string sipp = kiv::test::FindProgram("sipp");
    ASSERT_FALSE(sipp.empty());
    const std::string dir = kiv::test::MakeTempDir("kiv-lamp");
    ASSERT_FALSE(dir.empty());
    for (const bool host_sends : {true, false}) {
        SCOPED_TRACE(host_sends ? "host sends" : "host stays silent");
        // Fresh engine per case: the users and their passwords of the scenarios.
        engine_->UnInitialize();
        sink_->events.clear();
        port_ = kiv::test::FreeUdpPort();
        VARIANT_BOOL ok = 0;
        {
            Bstr ip("127.0.0.1");
            engine_->Initialize(nullptr, ip, port_, nullptr, kiv::test::kEngineRtpPorts, &ok);
        }
        ASSERT_EQ(ok, 1);
        for (const char* user : {"alice", "bob", "carol"}) {
            VARIANT_BOOL added = 0;
            Bstr n(user), p(std::string("secret-") + user[0]), c("2");
            engine_->AddUser(n, p, c, &added);
            ASSERT_EQ(added, 1);
        }
        policy_ = [&](const FiredEvent& e) {
            VARIANT_BOOL r = 0;
            if (e.dispid == kOnBusyLampSubscribe) {
                engine_->BusyLampSubscribeAccept(std::stol(e.args[0]), 0, 600, &r);
            } else if (e.dispid == kOnBusyLampSendStatus && host_sends) {
                Bstr from(e.args[0]), to(e.args[1]);
                engine_->BusyLampSendStatus(from, to, std::stol(e.args[2]), &r);
            } else if (e.dispid == kOnIncomingCall) {
                Bstr empty(""), dial(e.args[3]);
                engine_->AcceptCallSession(std::stol(e.args[0]), empty, empty, dial, 3001, dial, 30,
                                           &r);
            }
        };
        const auto run = [&](kiv::test::ChildProcess& process, const std::string& scenario,
                             const std::string& user, uint16_t port,
                             const std::vector<std::string>& extra) {
            const uint16_t media = kiv::test::FreeMediaPort();
            std::vector<std::string> argv = {sipp,
                                             "-sf",
                                             std::string(KIV_INTEROP_DIR) + "/sipp/" + scenario,
                                             "-i",
                                             "127.0.0.1",
                                             "-mi",
                                             "127.0.0.1",
                                             "-p",
                                             std::to_string(port),
                                             "-mp",
                                             std::to_string(media),
                                             "-s",
                                             user,
                                             "-au",
                                             user,
                                             "-ap",
                                             std::string("secret-") + user[0],
                                             "-m",
                                             "1",
                                             "-timeout",
                                             "40s",
                                             "-timeout_error",
                                             "-recv_timeout",
                                             "30s",
                                             "-nostdin",
                                             "-trace_err"};
            argv.insert(argv.end(), extra.begin(), extra.end());
            argv.push_back("127.0.0.1:" + std::to_string(port_));
            return process.Start(argv, dir + "/" + user + ".out", dir) &&
                   kiv::test::PumpFor([&] { return UdpPortBound(port) || !process.Running(); },
                                      seconds(60));
        };
        // carol's phone: a UDP peer that registers with her password and watches bob.
        UdpPeer carol;
        {
            const std::string port = std::to_string(carol.Port());
            std::string t = "REGISTER sip:127.0.0.1:" + std::to_string(port_) + " SIP/2.0\r\n";
            t += "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-creg" + port +
                 ";rport\r\nMax-Forwards: 70\r\nFrom: <sip:carol@127.0.0.1>;tag=r" + port +
                 "\r\nTo: <sip:carol@127.0.0.1>\r\nCall-ID: creg-" + port +
                 "@127.0.0.1\r\nCSeq: 1 REGISTER\r\nContact: <sip:carol@127.0.0.1:" + port +
                 ">\r\nExpires: 3600\r\nContent-Length: 0\r\n\r\n";
            ASSERT_TRUE(carol.SendTo(port_, t));
            const auto challenge = Receive(carol, "SIP/2.0 401");
            ASSERT_TRUE(challenge);
            const std::string www = HeaderOf(*challenge, "WWW-Authenticate");
            const std::string uri = "sip:127.0.0.1:" + std::to_string(port_);
            kiv::DigestHex response;
            kiv::DigestResponse("carol", "secret-c", "REGISTER", uri.c_str(),
                                ParamOf(www, "realm").c_str(), ParamOf(www, "nonce").c_str(),
                                response);
            t.replace(t.find("CSeq: 1"), 7, "CSeq: 2");
            t.replace(t.find("z9hG4bK-creg"), 12, "z9hG4bK-cre2");
            t.insert(t.find("Content-Length"),
                     "Authorization: Digest username=\"carol\", realm=\"" + ParamOf(www, "realm") +
                         "\", nonce=\"" + ParamOf(www, "nonce") + "\", uri=\"" + uri +
                         "\", response=\"" + response + "\", algorithm=MD5\r\n");
            ASSERT_TRUE(carol.SendTo(port_, t));
            ASSERT_TRUE(Receive(carol, "SIP/2.0 200"));
        }
        // bob registers, then answers from the same port.
        const uint16_t bob_port = kiv::test::FreeUdpPort();
        {
            kiv::test::ChildProcess registration;
            ASSERT_TRUE(run(registration, "bridge-register.xml", "bob", bob_port, {}));
            kiv::test::PumpFor([&] { return !registration.Running(); }, seconds(20));
            ASSERT_EQ(registration.Wait(seconds(5)), 0) << registration.Output();
        }
        const std::string port = std::to_string(carol.Port());
        std::string t = "SUBSCRIBE sip:bob@127.0.0.1:" + std::to_string(port_) + " SIP/2.0\r\n";
        t += "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-lamp" + port + ";rport\r\n";
        t += "From: <sip:carol@127.0.0.1>;tag=c" + port + "\r\nTo: <sip:bob@127.0.0.1>\r\n";
        t += "Call-ID: lamp-" + port + "@127.0.0.1\r\nCSeq: 1 SUBSCRIBE\r\n";
        t += "Contact: <sip:carol@127.0.0.1:" + port + ">\r\nEvent: dialog\r\n";
        t += "Accept: application/dialog-info+xml\r\nExpires: 600\r\nMax-Forwards: 70\r\n";
        t += "Content-Length: 0\r\n\r\n";
        ASSERT_TRUE(carol.SendTo(port_, t));
        ASSERT_TRUE(Receive(carol, "SIP/2.0 200"));
        ASSERT_TRUE(PumpUntilCount(kOnBusyLampSubscribeSuccess, 1));

        kiv::test::ChildProcess callee, caller;
        ASSERT_TRUE(run(callee, "bridge-callee.xml", "bob", bob_port, {"-rtp_echo"}));
        ASSERT_TRUE(run(caller, "bridge-caller.xml", "alice", kiv::test::FreeUdpPort(),
                        {"-key", "callee", "bob", "-key", "display", "Alice A"}));
        std::vector<std::string> states;
        const auto until = std::chrono::steady_clock::now() + seconds(60);
        while (std::chrono::steady_clock::now() < until &&
               (caller.Running() || callee.Running() || Count(kOnCallSessionClosed) == 0)) {
            kiv::test::PumpAll();
            if (auto got = carol.Receive(milliseconds(50))) {
                if (got->rfind("NOTIFY ", 0) == 0) {
                    const std::string state = LampState(*got);
                    if (states.empty() || states.back() != state) states.push_back(state);
                    ASSERT_TRUE(carol.SendTo(port_, Answer(*got, "200 OK")));
                }
            }
        }
        EXPECT_EQ(caller.Wait(seconds(5)), 0) << caller.Output();
        EXPECT_EQ(callee.Wait(seconds(5)), 0) << callee.Output();
        // The last NOTIFY of the hang-up may follow the close.
        while (auto got = Receive(carol, "NOTIFY ", milliseconds(1000))) {
            const std::string state = LampState(*got);
            if (states.empty() || states.back() != state) states.push_back(state);
            ASSERT_TRUE(carol.SendTo(port_, Answer(*got, "200 OK")));
        }
        if (host_sends) {
            EXPECT_EQ(states,
                      (std::vector<std::string>{"terminated", "early", "confirmed", "terminated"}));
        } else {
            EXPECT_TRUE(states.empty());
            EXPECT_GE(Count(kOnBusyLampSendStatus), 3u);
        }
    }
    std::filesystem::remove_all(dir);
}

// Accepted with Authenticate, carol's SUBSCRIBE is challenged with her
// account: the right proof brings the success, a wrong one the failure. A
// SUBSCRIBE for a user the host never configured gets 404 and no event.
TEST_F(HostChatInteropTest, BusyLampChallengeAndUnknownUser) {
    constexpr DISPID kOnBusyLampSubscribeFailed = 49;
    UdpPeer carol;
    ASSERT_TRUE(Register(carol, "carol"));
    policy_ = [&](const FiredEvent& e) {
        VARIANT_BOOL ok = 0;
        if (e.dispid == kOnBusyLampSubscribe) {
            engine_->BusyLampSubscribeAccept(std::stol(e.args[0]), -1, 600, &ok);
            EXPECT_EQ(ok, 1);
        } else if (e.dispid == kOnBusyLampSendStatus) {
            Bstr from(e.args[0]), to(e.args[1]);
            engine_->BusyLampSendStatus(from, to, std::stol(e.args[2]), &ok);
        }
    };
    const std::string port = std::to_string(carol.Port());
    const auto subscribe = [&](const std::string& watched, const std::string& call_id, int cseq,
                               const std::string& auth) {
        std::string t =
            "SUBSCRIBE sip:" + watched + "@127.0.0.1:" + std::to_string(port_) + " SIP/2.0\r\n";
        t += "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-" + call_id +
             std::to_string(cseq) + ";rport\r\n";
        t += "From: <sip:carol@127.0.0.1>;tag=c" + port + "\r\nTo: <sip:" + watched +
             "@127.0.0.1>\r\n";
        t += "Call-ID: " + call_id + "\r\nCSeq: " + std::to_string(cseq) + " SUBSCRIBE\r\n";
        t += "Contact: <sip:carol@127.0.0.1:" + port + ">\r\nEvent: dialog\r\n";
        t += "Accept: application/dialog-info+xml\r\nExpires: 600\r\nMax-Forwards: 70\r\n";
        if (!auth.empty()) t += "Authorization: " + auth + "\r\n";
        t += "Content-Length: 0\r\n\r\n";
        return t;
    };
    struct Case {
        const char* password;
        DISPID outcome;
    };
    int n = 0;
    for (const Case& c :
         {Case{"pw", kOnBusyLampSubscribeSuccess}, Case{"wrong", kOnBusyLampSubscribeFailed}}) {
        SCOPED_TRACE(c.password);
        sink_->events.clear();
        const std::string call_id = "lampauth-" + std::to_string(++n);
        ASSERT_TRUE(carol.SendTo(port_, subscribe("bob", call_id, 1, "")));
        const auto challenge = Receive(carol, "SIP/2.0 40");
        ASSERT_TRUE(challenge);
        std::string header = HeaderOf(*challenge, "WWW-Authenticate");
        if (header.empty()) header = HeaderOf(*challenge, "Proxy-Authenticate");
        ASSERT_FALSE(header.empty()) << *challenge;
        const std::string uri = "sip:bob@127.0.0.1:" + std::to_string(port_);
        kiv::DigestHex response;
        kiv::DigestResponse("carol", c.password, "SUBSCRIBE", uri.c_str(),
                            ParamOf(header, "realm").c_str(), ParamOf(header, "nonce").c_str(),
                            response);
        const std::string auth = "Digest username=\"carol\", realm=\"" + ParamOf(header, "realm") +
                                 "\", nonce=\"" + ParamOf(header, "nonce") + "\", uri=\"" + uri +
                                 "\", response=\"" + response + "\", algorithm=MD5";
        ASSERT_TRUE(carol.SendTo(port_, subscribe("bob", call_id, 2, auth)));
        ASSERT_TRUE(PumpUntilCount(c.outcome, 1));
        EXPECT_EQ(sink_->Of(c.outcome)[0].args[1], "carol");
        while (auto got = carol.Receive(milliseconds(200))) {
            if (got->rfind("NOTIFY ", 0) == 0) carol.SendTo(port_, Answer(*got, "200 OK"));
        }
    }
    sink_->events.clear();
    ASSERT_TRUE(carol.SendTo(port_, subscribe("zed", "lampzed", 1, "")));
    const auto refused = Receive(carol, "SIP/2.0 ");
    ASSERT_TRUE(refused);
    EXPECT_EQ(FirstLine(*refused), "SIP/2.0 404 Not Found");
    kiv::test::PumpAll();
    EXPECT_EQ(Count(kOnBusyLampSubscribe), 0u);
}

// One baresip sends a text to another through the server, the host relaying
// it to the receiver: the receiver takes it, its 200 comes back to the sender
// as 202 and the host sees the success.
TEST_F(HostChatInteropTest, BaresipTextRelayedToAnotherBaresip) {
    const std::string program = kiv::test::FindProgram("baresip");
    ASSERT_FALSE(program.empty());
    const std::string dir = kiv::test::MakeTempDir("kiv-host-chat");
    ASSERT_FALSE(dir.empty());
    for (const char* user : {"erin", "frank"}) {
        VARIANT_BOOL added = 0;
        Bstr n(user), p("pw"), c("2");
        engine_->AddUser(n, p, c, &added);
        ASSERT_EQ(added, 1);
    }
    policy_ = [&](const FiredEvent& e) {
        if (e.dispid != kOnChatMessageText) return;
        VARIANT_BOOL ok = 0;
        Bstr to("frank");
        engine_->AcceptChatMessage(std::stol(e.args[0]), 3001, to, &ok);
        EXPECT_EQ(ok, 1);
    };
    VARIANT_BOOL ok = 0;
    engine_->DiagnosticLogSIP(-1, -1, &ok);
    const auto phone = [&](const std::string& user, uint16_t port, const std::string& contacts,
                           uint16_t control = 0) {
        const std::string home = dir + "/" + user;
        std::filesystem::create_directories(home);
        std::ofstream(home + "/config") << "sip_listen 127.0.0.1:" << port << "\n"
                                        << "sip_trans_def udp\n"
                                        << "module_path /usr/lib/baresip/modules\n"
                                        << "module contact.so\n"
                                        << "module menu.so\n"
                                        << (control ? "module ctrl_tcp.so\nctrl_tcp_listen "
                                                      "127.0.0.1:" +
                                                          std::to_string(control) + "\n"
                                                    : std::string())
                                        << "module_tmp account.so\n";
        std::ofstream(home + "/accounts") << "<sip:" << user << "@127.0.0.1:" << port_
                                          << ";transport=udp>;auth_pass=pw;regint=60\n";
        std::ofstream(home + "/contacts") << contacts;
        return home;
    };
    const uint16_t frank_port = kiv::test::FreeSipPort();
    kiv::test::ChildProcess frank;
    ASSERT_TRUE(frank.Start({program, "-f", phone("frank", frank_port, ""), "-t", "30"},
                            dir + "/frank.out"));
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return Saw(kOnRegisterUserSuccess, 0, "frank"); }, seconds(15)))
        << frank.Output();
    const uint16_t erin_port = kiv::test::FreeSipPort();
    const std::string contacts = "\"Frank\" <sip:frank@127.0.0.1:" + std::to_string(port_) + ">\n";
    kiv::test::ChildProcess erin;
    const uint16_t control_port = kiv::test::FreeSipPort();
    ASSERT_TRUE(
        erin.Start({program, "-f", phone("erin", erin_port, contacts, control_port), "-t", "30"},
                   dir + "/erin.out"));
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return Saw(kOnRegisterUserSuccess, 0, "erin"); }, seconds(15)))
        << erin.Output();
    // erin sends once registered, through her control port.
    ASSERT_TRUE(kiv::test::PumpFor(
        [&] { return ControlCommand(control_port, "message", "hello frank"); }, seconds(10)))
        << erin.Output();
    // frank takes the text (it keeps the text/plain erin gave) and answers
    // 200: erin gets 202 and the host sees the success under the text's id.
    ASSERT_TRUE(kiv::test::PumpFor(
        [&] { return Count(kOnChatMessageSuccess) + Count(kOnChatMessageFailed) > 0; },
        seconds(20)))
        << erin.Output() << frank.Output();
    const FiredEvent text = sink_->Of(kOnChatMessageText)[0];
    EXPECT_EQ(text.args[3], "hello frank");
    EXPECT_EQ(text.args[4], "3001");
    EXPECT_EQ(text.args[5], "erin");
    const std::string status = "202";
    ASSERT_EQ(Count(kOnChatMessageSuccess), 1u) << frank.Output();
    EXPECT_EQ(sink_->Of(kOnChatMessageSuccess)[0].args[0], text.args[0]);
    EXPECT_EQ(Count(kOnChatMessageFailed), 0u);
    const auto log_has = [&](DISPID dispid, const std::string& start, uint16_t port) {
        for (const FiredEvent& e : sink_->Of(dispid)) {
            if (e.args[0].rfind(start, 0) == 0 && e.args[2] == std::to_string(port)) return true;
        }
        return false;
    };
    EXPECT_TRUE(log_has(kOnOutgoingDiagnosticLog, "MESSAGE ", frank_port));
    EXPECT_TRUE(log_has(kOnIncomingDiagnosticLog, "SIP/2.0 " + (status == "202" ? "200" : status),
                        frank_port));
    EXPECT_TRUE(kiv::test::PumpFor(
        [&] { return log_has(kOnOutgoingDiagnosticLog, "SIP/2.0 " + status, erin_port); }));
    erin.Kill();
    frank.Kill();
    std::filesystem::remove_all(dir);
}

// Two phones of each kind text each other through the server, every pair of
// kinds both ways and each kind with its own: baresip (dave, erin), linphonec
// (carol, alice) and twinkle (bob, frank). The host delivers every text to
// its MsgTo; each phone takes the other's text (relayed with its sender's
// content type, which every phone accepts) and shows it, and the sender gets
// 202.
TEST_F(HostChatInteropTest, EveryPairOfPhoneKindsTextsBothWays) {
    ASSERT_FALSE(kiv::test::FindProgram("baresip").empty());
    ASSERT_FALSE(kiv::test::FindProgram("linphonec").empty())
        << "linphone-cli is installed by tools/install-deps";
    ASSERT_FALSE(kiv::test::FindProgram("twinkle-console").empty())
        << "twinkle-console is installed by tools/install-deps";
    const std::string dir = kiv::test::MakeTempDir("kiv-phone-texts");
    ASSERT_FALSE(dir.empty());
    for (const char* user : {"erin", "frank"}) ASSERT_TRUE(AddUser(user));
    policy_ = [&](const FiredEvent& e) {
        if (e.dispid != kOnChatMessageText) return;
        VARIANT_BOOL ok = 0;
        Bstr to(e.args[2]);
        engine_->AcceptChatMessage(std::stol(e.args[0]), 3001, to, &ok);
        EXPECT_EQ(ok, 1);
    };
    const std::string server = "127.0.0.1:" + std::to_string(port_);
    const auto uri = [&](const std::string& user) { return "sip:" + user + "@" + server; };
    // baresip sends to the current entry of its contacts: dave's are erin,
    // carol and bob, in that order, erin's dave. It does not print a text it
    // takes, so it writes the SIP messages it sends and receives: a body
    // only the other phone sends shows it took the text.
    kiv::test::BaresipPhone dave, erin;
    dave.extra_config = erin.extra_config = "module contact.so\n";
    dave.sip_trace = erin.sip_trace = true;
    for (const char* user : {"erin", "carol", "bob"}) {
        dave.contacts += std::string("\"") + user + "\" <" + uri(user) + ">\n";
    }
    erin.contacts = "\"dave\" <" + uri("dave") + ">\n";
    kiv::test::LinphonecPhone carol, alice;
    kiv::test::TwinklePhone bob, frank;
    for (kiv::test::ConsolePhone* phone :
         std::initializer_list<kiv::test::ConsolePhone*>{&carol, &alice, &bob, &frank}) {
        phone->wait = kiv::test::PumpFor;
    }
    const std::string silence = dir + "/silence.wav";
    ASSERT_TRUE(dave.Start(dir + "/dave", "dave", "pw", port_, silence, false));
    ASSERT_TRUE(erin.Start(dir + "/erin", "erin", "pw", port_, silence, false));
    ASSERT_TRUE(carol.Start(dir + "/carol", "carol", "pw", port_)) << carol.Output();
    ASSERT_TRUE(alice.Start(dir + "/alice", "alice", "pw", port_)) << alice.Output();
    ASSERT_TRUE(bob.Start(dir + "/bob", "bob", "pw", port_)) << bob.Output();
    ASSERT_TRUE(frank.Start(dir + "/frank", "frank", "pw", port_)) << frank.Output();
    const std::vector<std::string> users = {"dave", "erin", "carol", "alice", "bob", "frank"};
    ASSERT_TRUE(kiv::test::PumpFor(
        [&] {
            for (const std::string& user : users) {
                if (!Saw(kOnRegisterUserSuccess, 0, user)) return false;
            }
            return true;
        },
        seconds(60)))
        << dave.process.Output() << carol.Output() << bob.Output() << bob.Log();

    size_t dave_contact = 0;  // the entry dave's baresip sends to
    const auto from_dave = [&](size_t contact, const std::string& text) {
        for (; dave_contact < contact; ++dave_contact) {
            if (!dave.Command("/contact_next")) return false;
        }
        return dave.Command("/message " + text);
    };
    const auto output_of = [&](const std::string& user) {
        if (user == "dave") return dave.process.Output();
        if (user == "erin") return erin.process.Output();
        if (user == "carol") return carol.Output();
        if (user == "alice") return alice.Output();
        if (user == "bob") return bob.Output();
        return frank.Output();
    };
    struct Text {
        const char* from;
        const char* to;
        std::function<bool(const std::string&)> send;
    };
    const auto linphonec = [&](kiv::test::LinphonecPhone& phone, const char* to) {
        return [&phone, to, &uri](const std::string& text) {
            return phone.Command("chat " + uri(to) + " " + text);
        };
    };
    const auto twinkle = [&](kiv::test::TwinklePhone& phone, const char* to) {
        return [&phone, to, &uri](const std::string& text) {
            return phone.Command("message " + uri(to) + " " + text);
        };
    };
    const Text texts[] = {
        {"dave", "erin", [&](const std::string& text) { return from_dave(0, text); }},
        {"erin", "dave", [&](const std::string& text) { return erin.Command("/message " + text); }},
        {"dave", "carol", [&](const std::string& text) { return from_dave(1, text); }},
        {"carol", "dave", linphonec(carol, "dave")},
        {"dave", "bob", [&](const std::string& text) { return from_dave(2, text); }},
        {"bob", "dave", twinkle(bob, "dave")},
        {"carol", "alice", linphonec(carol, "alice")},
        {"alice", "carol", linphonec(alice, "carol")},
        {"carol", "bob", linphonec(carol, "bob")},
        {"bob", "carol", twinkle(bob, "carol")},
        {"bob", "frank", twinkle(bob, "frank")},
        {"frank", "bob", twinkle(frank, "bob")},
    };
    size_t n = 0;
    for (const Text& t : texts) {
        SCOPED_TRACE(std::string(t.from) + " to " + t.to);
        ++n;
        const std::string body = std::string("hello-") + t.to + "-from-" + t.from;
        ASSERT_TRUE(t.send(body));
        ASSERT_TRUE(PumpUntilCount(kOnChatMessageSuccess, n, seconds(30)))
            << output_of(t.from) << output_of(t.to);
        const FiredEvent text = sink_->Of(kOnChatMessageText).back();
        EXPECT_EQ(text.args[1], t.from);
        EXPECT_EQ(text.args[2], t.to);
        EXPECT_EQ(text.args[3], body);
        // The receiving phone shows it.
        EXPECT_TRUE(kiv::test::PumpFor(
            [&] { return output_of(t.to).find(body) != std::string::npos; }, seconds(20)))
            << output_of(t.to);
    }
    EXPECT_EQ(Count(kOnChatMessageText), std::size(texts));
    EXPECT_EQ(Count(kOnChatMessageFailed), 0u);
    for (kiv::test::ConsolePhone* phone :
         std::initializer_list<kiv::test::ConsolePhone*>{&carol, &alice, &bob, &frank}) {
        phone->Stop();
    }
    dave.process.Kill();
    erin.process.Kill();
    std::filesystem::remove_all(dir);
}

// The host's text to a direct proxy: From and To on the proxy's realm, the id
// returned is the one the outcome carries.
TEST_F(HostChatInteropTest, HostSendsATextToADirectProxy) {
    UdpPeer proxy;
    VARIANT_BOOL ok = 0;
    {
        Bstr name("px"), login("pxuser"), pwd("pxpw"), realm("example.test"), ip("127.0.0.1"),
            codecs("2");
        engine_->AddDirectProxySIP(name, login, pwd, realm, ip, proxy.Port(), codecs, &ok);
    }
    ASSERT_EQ(ok, 1);
    LONG id = -1;
    {
        Bstr from("operator"), to("ann"), text("hi ann"), peer("px");
        engine_->SendChatMessageText(from, to, text, 3003, peer, &id);
    }
    ASSERT_NE(id, -1);
    const auto sent = Receive(proxy, "MESSAGE ");
    ASSERT_TRUE(sent);
    const std::string from = HeaderOf(*sent, "From"), to = HeaderOf(*sent, "To");
    EXPECT_EQ(from.substr(0, from.find(';')), "<sip:operator@example.test>");
    EXPECT_EQ(to.substr(0, to.find(';')), "<sip:ann@example.test>");
    EXPECT_EQ(BodyOf(*sent), "hi ann");
    ASSERT_TRUE(proxy.SendTo(port_, Answer(*sent, "486 Busy Here")));
    ASSERT_TRUE(PumpUntilCount(kOnChatMessageFailed, 1));
    const FiredEvent failed = sink_->Of(kOnChatMessageFailed)[0];
    EXPECT_EQ(failed.args[0], std::to_string(id));
    EXPECT_EQ(failed.args[1], "486");
    EXPECT_EQ(failed.args[2], "Busy Here");
}

// Every MESSAGE and SUBSCRIBE gets one final answer, and its retransmission
// the same one, where the host's decision cannot be carried out: a body
// nobody reads (415 with Accept), a login that is not registered (480), a
// name no account has (404).
TEST_F(HostChatInteropTest, EveryRequestGetsOneFinalAnswerWhenTheDecisionFails) {
    constexpr DISPID kOnChatStatusSubscribe = 21;
    UdpPeer alice;
    ASSERT_TRUE(Register(alice, "alice"));
    // The host delivers every text and subscription to its MsgTo, as the
    // programs do.
    policy_ = [&](const FiredEvent& e) {
        VARIANT_BOOL ok = 0;
        if (e.dispid == kOnChatMessageText) {
            Bstr to(e.args[2]);
            engine_->AcceptChatMessage(std::stol(e.args[0]), 3001, to, &ok);
        } else if (e.dispid == kOnChatStatusSubscribe) {
            Bstr from(e.args[1]), to(e.args[2]);
            engine_->AcceptChatStatusSubscribe(std::stol(e.args[0]), from, to, 3001, to, &ok);
        }
    };
    struct Case {
        const char* what;
        const char* method;
        const char* to;
        const char* content_type;
        const char* answer;
        const char* accept;
    };
    const Case cases[] = {
        {"image", "MESSAGE", "bob", "image/png", "SIP/2.0 415 Unsupported Media Type",
         "text/plain, text/html, application/im-iscomposing+xml"},
        {"text to a login not registered", "MESSAGE", "carol", "text/plain",
         "SIP/2.0 480 Temporarily Unavailable", ""},
        {"text to a name nobody has", "MESSAGE", "zed", "text/plain", "SIP/2.0 404 Not Found", ""},
        {"presence of a login not registered", "SUBSCRIBE", "carol", "",
         "SIP/2.0 480 Temporarily Unavailable", ""},
        {"presence of a name nobody has", "SUBSCRIBE", "zed", "", "SIP/2.0 404 Not Found", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string call_id = "final-" + std::to_string(++n);
        std::string request;
        if (std::string(c.method) == "MESSAGE") {
            request = Message(alice, "alice", c.to, call_id, c.content_type, "hello");
        } else {
            const std::string port = std::to_string(alice.Port());
            request = "SUBSCRIBE sip:" + std::string(c.to) + "@127.0.0.1:" + std::to_string(port_) +
                      " SIP/2.0\r\n";
            request += "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-" + call_id +
                       ";rport\r\nFrom: <sip:alice@127.0.0.1>;tag=w" + port + "\r\n";
            request += "To: <sip:" + std::string(c.to) + "@127.0.0.1>\r\nCall-ID: " + call_id +
                       "\r\nCSeq: 1 SUBSCRIBE\r\nContact: <sip:alice@127.0.0.1:" + port +
                       ">\r\nEvent: presence\r\nExpires: 600\r\nMax-Forwards: 70\r\n"
                       "Content-Length: 0\r\n\r\n";
        }
        ASSERT_TRUE(alice.SendTo(port_, request));
        const auto answer = Receive(alice, "SIP/2.0 ");
        ASSERT_TRUE(answer);
        EXPECT_EQ(FirstLine(*answer), c.answer);
        EXPECT_EQ(HeaderOf(*answer, "Accept"), c.accept);
        for (int again = 0; again < 2; ++again) {
            ASSERT_TRUE(alice.SendTo(port_, request));
            const auto repeated = Receive(alice, "SIP/2.0 ");
            ASSERT_TRUE(repeated);
            EXPECT_EQ(*repeated, *answer);
        }
        // Exactly one answer per request.
        EXPECT_FALSE(Receive(alice, "SIP/2.0 ", milliseconds(300)));
    }
    // Each request reached the host once, however often it was sent.
    EXPECT_EQ(Count(kOnChatMessageText), 2u);
    EXPECT_EQ(Count(kOnChatStatusSubscribe), 2u);
}

// The same cases with SIPp as alice's phone: it registers, sends the
// request (resending it until answered) and gets the final status. One
// scenario per row, made from the row. (That the very request sent again
// gets the same bytes is shown above: SIPp takes such an answer for a
// retransmission of the first and does not pass it to the scenario.)
TEST_F(HostChatInteropTest, SippTableOfFinalAnswers) {
    constexpr DISPID kOnChatStatusSubscribe = 21;
    const std::string sipp = kiv::test::FindProgram("sipp");
    ASSERT_FALSE(sipp.empty());
    const std::string dir = kiv::test::MakeTempDir("kiv-final-answers");
    ASSERT_FALSE(dir.empty());
    policy_ = [&](const FiredEvent& e) {
        VARIANT_BOOL ok = 0;
        if (e.dispid == kOnChatMessageText) {
            Bstr to(e.args[2]);
            engine_->AcceptChatMessage(std::stol(e.args[0]), 3001, to, &ok);
        } else if (e.dispid == kOnChatStatusSubscribe) {
            Bstr from(e.args[1]), to(e.args[2]);
            engine_->AcceptChatStatusSubscribe(std::stol(e.args[0]), from, to, 3001, to, &ok);
        }
    };
    struct Row {
        const char* what;
        const char* method;
        const char* to;
        const char* headers;  // Event and the like
        const char* content_type;
        int status;
    };
    const Row rows[] = {
        {"image", "MESSAGE", "bob", "", "image/png", 415},
        {"text to a login not registered", "MESSAGE", "carol", "", "text/plain", 480},
        {"text to a name nobody has", "MESSAGE", "zed", "", "text/plain", 404},
        {"presence of a login not registered", "SUBSCRIBE", "carol",
         "Event: presence\nExpires: 600\n", "", 480},
        {"presence of a name nobody has", "SUBSCRIBE", "zed", "Event: presence\nExpires: 600\n", "",
         404},
        {"unknown event package", "SUBSCRIBE", "bob", "Event: conference\n", "", 489},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string body = *r.content_type ? "hello" : "";
        std::string request = std::string(r.method) + " sip:" + r.to +
                              "@[remote_ip]:[remote_port] SIP/2.0\n"
                              "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-" +
                              r.method +
                              "-[call_number];rport\n"
                              "From: <sip:alice@[local_ip]>;tag=[call_number]\n"
                              "To: <sip:" +
                              r.to + "@[remote_ip]>\nCall-ID: [call_id]\nCSeq: 1 " + r.method +
                              "\nContact: <sip:alice@[local_ip]:[local_port]>\n"
                              "Max-Forwards: 70\n" +
                              r.headers;
        if (*r.content_type) request += std::string("Content-Type: ") + r.content_type + "\n";
        request += "Content-Length: [len]\n\n" + body;
        const std::string status = std::to_string(r.status);
        // The registration is not sent again: the challenge of a copy would come
        // while the phone waits for its 200 and fail the scenario.
        const std::string scenario =
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"final answer\">\n"
            "<send><![CDATA[\n"
            "REGISTER sip:[remote_ip]:[remote_port] SIP/2.0\n"
            "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
            "From: <sip:alice@[local_ip]>;tag=r[call_number]\nTo: <sip:alice@[local_ip]>\n"
            "Call-ID: [call_id]\nCSeq: 1 REGISTER\n"
            "Contact: <sip:alice@[local_ip]:[local_port]>\nExpires: 600\nMax-Forwards: 70\n"
            "Content-Length: 0\n\n]]></send>\n"
            "<recv response=\"401\" auth=\"true\"/>\n"
            "<send><![CDATA[\n"
            "REGISTER sip:[remote_ip]:[remote_port] SIP/2.0\n"
            "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
            "From: <sip:alice@[local_ip]>;tag=r[call_number]\nTo: <sip:alice@[local_ip]>\n"
            "Call-ID: [call_id]\nCSeq: 2 REGISTER\n"
            "Contact: <sip:alice@[local_ip]:[local_port]>\nExpires: 600\nMax-Forwards: 70\n"
            "[authentication username=alice password=pw]\nContent-Length: 0\n\n]]></send>\n"
            "<recv response=\"200\"/>\n"
            "<send retrans=\"500\"><![CDATA[\n" +
            request + "\n]]></send>\n<recv response=\"" + status + "\"/>\n</scenario>\n";
        const std::string file = dir + "/final-" + std::to_string(++n) + ".xml";
        std::ofstream(file) << scenario;
        kiv::test::ChildProcess process;
        ASSERT_TRUE(process.Start(
            {sipp, "-sf", file, "-i", "127.0.0.1", "-p", std::to_string(kiv::test::FreeUdpPort()),
             "-m", "1", "-timeout", "30s", "-timeout_error", "-recv_timeout", "10s", "-nostdin",
             "-trace_err", "127.0.0.1:" + std::to_string(port_)},
            dir + "/sipp-" + std::to_string(n) + ".out", dir));
        ASSERT_TRUE(kiv::test::PumpFor([&] { return !process.Running(); }, seconds(60)));
        EXPECT_EQ(process.Wait(seconds(5)), 0) << process.Output();
    }
    std::filesystem::remove_all(dir);
}

// A relayed text keeps the content type its sender gave; a text the host
// writes goes as text/plain, or text/html when it is marked up.
TEST_F(HostChatInteropTest, TextsCarryTheirContentType) {
    UdpPeer alice, bob;
    ASSERT_TRUE(Register(alice, "alice"));
    ASSERT_TRUE(Register(bob, "bob"));
    policy_ = [&](const FiredEvent& e) {
        if (e.dispid != kOnChatMessageText) return;
        VARIANT_BOOL ok = 0;
        Bstr to("bob");
        engine_->AcceptChatMessage(std::stol(e.args[0]), 3001, to, &ok);
    };
    // The message library writes a parameter after "; ".
    struct Relayed {
        const char* sent;
        const char* relayed;
    };
    for (const Relayed& r : {Relayed{"text/plain", "text/plain"},
                             Relayed{"text/plain;charset=UTF-8", "text/plain; charset=UTF-8"},
                             Relayed{"text/html", "text/html"}}) {
        SCOPED_TRACE(r.sent);
        ASSERT_TRUE(alice.SendTo(
            port_, Message(alice, "alice", "bob", std::string("ct-") + r.sent, r.sent, "hi bob")));
        const auto relayed = Receive(bob, "MESSAGE ");
        ASSERT_TRUE(relayed);
        EXPECT_EQ(HeaderOf(*relayed, "Content-Type"), r.relayed);
        ASSERT_TRUE(bob.SendTo(port_, Answer(*relayed, "200 OK")));
        ASSERT_TRUE(Receive(alice, "SIP/2.0 202"));
    }
    struct Composed {
        const char* text;
        const char* type;
    };
    for (const Composed& c : {Composed{"meeting at ten", "text/plain; charset=UTF-8"},
                              Composed{"  <b>at ten</b>\r\n", "text/html; charset=UTF-8"},
                              Composed{"<3 you", "text/plain; charset=UTF-8"}}) {
        SCOPED_TRACE(c.text);
        LONG id = -1;
        Bstr from("operator"), to("bob"), text(c.text), peer("bob");
        engine_->SendChatMessageText(from, to, text, 3001, peer, &id);
        ASSERT_NE(id, -1);
        const auto sent = Receive(bob, "MESSAGE ");
        ASSERT_TRUE(sent);
        EXPECT_EQ(HeaderOf(*sent, "Content-Type"), c.type);
        ASSERT_TRUE(bob.SendTo(port_, Answer(*sent, "200 OK")));
    }
}

// A text from a direct proxy in a local user's name reaches the user with
// the proxy's address as its From host, never as the user's own From; the
// host still sees it as the proxy's.
TEST_F(HostChatInteropTest, ATrunksTextInALocalUsersNameArrivesMarked) {
    UdpPeer alice, bob, proxy;
    ASSERT_TRUE(Register(alice, "alice"));
    ASSERT_TRUE(Register(bob, "bob"));
    VARIANT_BOOL ok = 0;
    {
        Bstr name("px"), login("pxuser"), pwd("pxpw"), realm("127.0.0.1"), ip("127.0.0.1"),
            codecs("2");
        engine_->AddDirectProxySIP(name, login, pwd, realm, ip, proxy.Port(), codecs, &ok);
    }
    ASSERT_EQ(ok, 1);
    policy_ = [&](const FiredEvent& e) {
        if (e.dispid != kOnChatMessageText) return;
        VARIANT_BOOL accepted = 0;
        Bstr to("bob");
        engine_->AcceptChatMessage(std::stol(e.args[0]), 3001, to, &accepted);
    };
    struct Case {
        const char* what;
        UdpPeer* sender;
        std::string from;  // the From bob sees, without its tag
        LONG peer_type;
    };
    const Case cases[] = {
        {"alice herself", &alice, "<sip:alice@127.0.0.1>", 3001},
        {"the trunk as alice", &proxy, "<sip:alice@127.0.0.1:" + std::to_string(proxy.Port()) + ">",
         3003},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = Count(kOnChatMessageText);
        ASSERT_TRUE(c.sender->SendTo(
            port_, Message(*c.sender, "alice", "bob", "mark-" + std::to_string(++n), "text/plain",
                           "it is me")));
        ASSERT_TRUE(PumpUntilCount(kOnChatMessageText, before + 1));
        EXPECT_EQ(sink_->Of(kOnChatMessageText)[before].args[4], std::to_string(c.peer_type));
        const auto relayed = Receive(bob, "MESSAGE ");
        ASSERT_TRUE(relayed);
        const std::string from = HeaderOf(*relayed, "From");
        EXPECT_EQ(from.substr(0, from.find(';')), c.from);
        ASSERT_TRUE(bob.SendTo(port_, Answer(*relayed, "200 OK")));
    }
}

// A call from a direct proxy in a local user's name rings the user with the
// proxy's address as the From host, never as the user's own From.
TEST_F(HostChatInteropTest, ATrunksCallInALocalUsersNameArrivesMarked) {
    constexpr DISPID kOnIncomingCall = 5;
    UdpPeer bob, proxy, media;
    ASSERT_TRUE(Register(bob, "bob"));
    VARIANT_BOOL ok = 0;
    {
        Bstr name("px"), login(""), pwd(""), realm("127.0.0.1"), ip("127.0.0.1"), codecs("2");
        engine_->AddDirectProxySIP(name, login, pwd, realm, ip, proxy.Port(), codecs, &ok);
    }
    ASSERT_EQ(ok, 1);
    policy_ = [&](const FiredEvent& e) {
        if (e.dispid != kOnIncomingCall) return;
        VARIANT_BOOL accepted = 0;
        Bstr empty(""), to("bob");
        engine_->AcceptCallSession(std::stol(e.args[0]), empty, empty, to, 3001, to, 30, &accepted);
        EXPECT_EQ(accepted, 1) << LastError();
    };
    const std::string port = std::to_string(proxy.Port());
    const std::string sdp =
        "v=0\r\no=far 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\n"
        "t=0 0\r\nm=audio " +
        std::to_string(media.Port()) + " RTP/AVP 8\r\n";
    const std::string invite =
        "INVITE sip:bob@127.0.0.1:" + std::to_string(port_) +
        " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + port +
        ";branch=z9hG4bK-trunk1\r\nFrom: \"alice\" <sip:alice@127.0.0.1>;tag=t1\r\n"
        "To: <sip:bob@127.0.0.1>\r\nCall-ID: trunk-call-1\r\nCSeq: 1 INVITE\r\n"
        "Contact: <sip:alice@127.0.0.1:" +
        port + ">\r\nMax-Forwards: 70\r\nContent-Type: application/sdp\r\nContent-Length: " +
        std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    ASSERT_TRUE(proxy.SendTo(port_, invite));
    ASSERT_TRUE(PumpUntilCount(kOnIncomingCall, 1));
    EXPECT_EQ(sink_->Of(kOnIncomingCall)[0].args[4], "3003");
    const auto ringing = Receive(bob, "INVITE ", milliseconds(10000));
    ASSERT_TRUE(ringing);
    const std::string from = HeaderOf(*ringing, "From");
    const size_t open = from.find('<');
    ASSERT_NE(open, std::string::npos) << from;
    EXPECT_EQ(from.substr(open + 1, from.find('>') - open - 1), "sip:alice@127.0.0.1:" + port);
    ASSERT_TRUE(bob.SendTo(port_, Answer(*ringing, "486 Busy Here")));
}

// Adding the catch-all direct proxy is reported to the host once; an
// ordinary proxy is not.
TEST_F(HostChatInteropTest, TheCatchAllDirectProxyIsReportedWhenAdded) {
    constexpr DISPID kOnKivErrorLog = 52;
    struct Case {
        const char* name;
        const char* ip;
        LONG port;
        size_t reports;
    };
    const Case cases[] = {{"gateway", "127.0.0.9", 5060, 0}, {"anyone", "255.255.255.255", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_->events.clear();
        VARIANT_BOOL ok = 0;
        Bstr name(c.name), login(""), pwd(""), realm("example.test"), ip(c.ip), codecs("2");
        engine_->AddDirectProxySIP(name, login, pwd, realm, ip, c.port, codecs, &ok);
        ASSERT_EQ(ok, 1);
        kiv::test::PumpFor([&] { return Count(kOnKivErrorLog) >= c.reports; });
        kiv::test::PumpAll();
        ASSERT_EQ(Count(kOnKivErrorLog), c.reports);
        if (c.reports == 0) continue;
        const FiredEvent report = sink_->Of(kOnKivErrorLog)[0];
        EXPECT_EQ(report.args[0], "AddDirectProxySIP");
        EXPECT_NE(report.args[2].find("anyone"), std::string::npos) << report.args[2];
        EXPECT_NE(report.args[2].find("255.255.255.255"), std::string::npos);
    }
}

// Names tried one after another from one source: the refusal that follows
// is reported to the host's error log once.
TEST_F(HostChatInteropTest, RepeatedFailedCredentialsAreReportedOnce) {
    constexpr DISPID kOnKivErrorLog = 52;
    UdpPeer guesser;
    for (int i = 0; i < 12; ++i) {
        // Names no account has: each proof fails.
        const std::string user = "guess" + std::to_string(i);
        const std::string port = std::to_string(guesser.Port());
        std::string t = "REGISTER sip:127.0.0.1:" + std::to_string(port_) + " SIP/2.0\r\n";
        t += "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-g" + user + ";rport\r\n";
        t += "Max-Forwards: 70\r\nFrom: <sip:" + user + "@127.0.0.1>;tag=g" + port + "\r\n";
        t += "To: <sip:" + user + "@127.0.0.1>\r\nCall-ID: guess-" + user + "\r\n";
        t += "CSeq: 1 REGISTER\r\nContact: <sip:" + user + "@127.0.0.1:" + port + ">\r\n";
        t += "Expires: 3600\r\nContent-Length: 0\r\n\r\n";
        ASSERT_TRUE(guesser.SendTo(port_, t));
        const auto challenge = Receive(guesser, "SIP/2.0 401");
        ASSERT_TRUE(challenge);
        const std::string www = HeaderOf(*challenge, "WWW-Authenticate");
        const std::string uri = "sip:127.0.0.1:" + std::to_string(port_);
        kiv::DigestHex response;
        kiv::DigestResponse(user.c_str(), "1234", "REGISTER", uri.c_str(),
                            ParamOf(www, "realm").c_str(), ParamOf(www, "nonce").c_str(), response);
        t.replace(t.find("CSeq: 1"), 7, "CSeq: 2");
        t.insert(t.find("Content-Length"),
                 "Authorization: Digest username=\"" + user + "\", realm=\"" +
                     ParamOf(www, "realm") + "\", nonce=\"" + ParamOf(www, "nonce") + "\", uri=\"" +
                     uri + "\", response=\"" + response + "\"\r\n");
        ASSERT_TRUE(guesser.SendTo(port_, t));
        const auto refused = Receive(guesser, "SIP/2.0 403");
        ASSERT_TRUE(refused);
        EXPECT_EQ(FirstLine(*refused), "SIP/2.0 403 Forbidden (Bad auth)");
    }
    ASSERT_TRUE(PumpUntilCount(kOnKivErrorLog, 1));
    kiv::test::PumpAll();
    ASSERT_EQ(Count(kOnKivErrorLog), 1u);
    const FiredEvent report = sink_->Of(kOnKivErrorLog)[0];
    EXPECT_EQ(report.args[0], "RegisterUser");
    EXPECT_EQ(report.args[2],
              "Credentials from 127.0.0.1 refused for 30 s after repeated failures");
    EXPECT_EQ(Count(kOnRegisterUser), 0u);
}

// Before Initialize every request of these modules fails with 212.
TEST_F(HostChatInteropTest, RequestsBeforeInitializeFailWith212) {
    engine_->UnInitialize();
    struct Case {
        const char* name;
        std::function<LONG()> call;  // the result
        LONG failed;
    };
    const Case cases[] = {
        {"SendInfoVM",
         [&] {
             LONG r = 0;
             Bstr user("alice");
             engine_->SendInfoVM(user, 1, 0, -1, &r);
             return r;
         },
         -1},
        {"StartNerlowTick",
         [&] {
             VARIANT_BOOL r = 1;
             engine_->StartNerlowTick(5, 1000, &r);
             return static_cast<LONG>(r);
         },
         0},
        {"StopNerlowTick",
         [&] {
             VARIANT_BOOL r = 1;
             engine_->StopNerlowTick(5, &r);
             return static_cast<LONG>(r);
         },
         0},
        {"DiagnosticLogSIP",
         [&] {
             VARIANT_BOOL r = 1;
             engine_->DiagnosticLogSIP(-1, -1, &r);
             return static_cast<LONG>(r);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.failed);
        EXPECT_EQ(LastError(), 212);
    }
}

// A baresip watcher: bob's phone watches alice's; the host carries the
// subscription on to alice's phone, whose pidf NOTIFY reaches bob.
TEST_F(HostChatInteropTest, BaresipWatcherThroughTheHost) {
    constexpr DISPID kOnChatStatusSubscribe = 21;
    const std::string program = kiv::test::FindProgram("baresip");
    ASSERT_FALSE(program.empty());
    const std::string dir = kiv::test::MakeTempDir("kiv-host-presence");
    ASSERT_FALSE(dir.empty());
    std::vector<VARIANT_BOOL> accepts;
    policy_ = [&](const FiredEvent& e) {
        if (e.dispid != kOnChatStatusSubscribe) return;
        VARIANT_BOOL ok = 0;
        Bstr from(e.args[1]), to(e.args[2]), peer("alice");
        engine_->AcceptChatStatusSubscribe(std::stol(e.args[0]), from, to, 3001, peer, &ok);
        accepts.push_back(ok);
    };
    VARIANT_BOOL ok = 0;
    engine_->DiagnosticLogSIP(-1, -1, &ok);
    const auto phone = [&](const std::string& user, uint16_t port, const std::string& contacts) {
        const std::string home = dir + "/" + user;
        std::filesystem::create_directories(home);
        std::ofstream(home + "/config") << "sip_listen 127.0.0.1:" << port << "\n"
                                        << "sip_trans_def udp\n"
                                        << "module_path /usr/lib/baresip/modules\n"
                                        << "module contact.so\n"
                                        << "module presence.so\n"
                                        << "module_tmp account.so\n";
        std::ofstream(home + "/accounts") << "<sip:" << user << "@127.0.0.1:" << port_
                                          << ";transport=udp>;auth_pass=pw;regint=60\n";
        std::ofstream(home + "/contacts") << contacts;
        return home;
    };
    const uint16_t alice_port = kiv::test::FreeSipPort();
    kiv::test::ChildProcess alice;
    ASSERT_TRUE(alice.Start(
        {program, "-f", phone("alice", alice_port, ""), "-e", "/presence_online", "-t", "40"},
        dir + "/alice.out"));
    ASSERT_TRUE(
        kiv::test::PumpFor([&] { return Saw(kOnRegisterUserSuccess, 0, "alice"); }, seconds(15)))
        << alice.Output();
    const uint16_t bob_port = kiv::test::FreeSipPort();
    const std::string contacts =
        "\"Alice\" <sip:alice@127.0.0.1:" + std::to_string(port_) + ">;presence=p2p\n";
    kiv::test::ChildProcess bob;
    ASSERT_TRUE(
        bob.Start({program, "-f", phone("bob", bob_port, contacts), "-t", "40"}, dir + "/bob.out"));
    ASSERT_TRUE(PumpUntilCount(kOnChatStatusSubscribe, 1, seconds(20))) << bob.Output();
    const FiredEvent held = sink_->Of(kOnChatStatusSubscribe)[0];
    EXPECT_EQ(held.args[2], "alice");
    EXPECT_EQ(held.args[3], "3001");
    EXPECT_EQ(held.args[4], "bob");
    EXPECT_EQ(accepts.at(0), 1);
    const auto notify_to_bob = [&] {
        for (const FiredEvent& e : sink_->Of(kOnOutgoingDiagnosticLog)) {
            if (e.args[0].rfind("NOTIFY ", 0) == 0 && e.args[2] == std::to_string(bob_port) &&
                e.args[0].find("application/pidf+xml") != std::string::npos &&
                e.args[0].find("<basic>open</basic>") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(kiv::test::PumpFor(notify_to_bob, seconds(20))) << alice.Output() << bob.Output();
    bob.Kill();
    alice.Kill();
    std::filesystem::remove_all(dir);
}

namespace {

using kiv::test::KamailioProvider;

constexpr DISPID kOnLineRegisterSuccess = 15;

// Every Via of a request, in order, as header lines.
std::string ViasOf(const std::string& message) {
    std::string out;
    std::istringstream in(message.substr(0, message.find("\r\n\r\n")));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("Via:", 0) == 0 || line.rfind("v:", 0) == 0) out += line + "\r\n";
    }
    return out;
}

// The answer of a phone behind kamailio: every Via goes back.
std::string AnswerThroughProxy(const std::string& request, const std::string& status) {
    std::string to = HeaderOf(request, "To");
    if (to.find(";tag=") == std::string::npos) to += ";tag=far1";
    return "SIP/2.0 " + status + "\r\n" + ViasOf(request) + "From: " + HeaderOf(request, "From") +
           "\r\nTo: " + to + "\r\nCall-ID: " + HeaderOf(request, "Call-ID") +
           "\r\nCSeq: " + HeaderOf(request, "CSeq") + "\r\nContent-Length: 0\r\n\r\n";
}

// The engine with a line at kamailio; the far phone registers at kamailio
// itself and sends and answers through it.
class HostChatLineTest : public HostChatInteropTest {
  protected:
    void SetUp() override {
        HostChatInteropTest::SetUp();
        if (HasFatalFailure()) return;
        dir_ = kiv::test::MakeTempDir("kiv-host-chat-line");
        ASSERT_FALSE(dir_.empty());
        ASSERT_TRUE(kamailio_.Start(dir_, "line-pw", 300)) << kamailio_.Output();
        VARIANT_BOOL ok = 0;
        const std::string proxy = kamailio_.Proxy();
        Bstr n("Provider"), d(""), u("line"), p("line-pw"), r("provider.test"), x(proxy), c("2");
        engine_->AddLine(n, d, u, u, p, r, x, d, c, &ok);
        ASSERT_EQ(ok, 1);
    }
    void TearDown() override {
        HostChatInteropTest::TearDown();
        if (HasFailure()) std::cerr << kamailio_.Output();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // The far phone registers at kamailio as the user.
    bool RegisterAtProvider(UdpPeer& phone, const std::string& user) {
        const std::string port = std::to_string(phone.Port());
        std::string t = "REGISTER sip:provider.test SIP/2.0\r\n";
        t += "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-preg" + port + ";rport\r\n";
        t += "Max-Forwards: 70\r\nFrom: <sip:" + user + "@provider.test>;tag=r" + port + "\r\n";
        t += "To: <sip:" + user + "@provider.test>\r\nCall-ID: preg-" + port + "@127.0.0.1\r\n";
        t += "CSeq: 1 REGISTER\r\nContact: <sip:" + user + "@127.0.0.1:" + port + ">\r\n";
        t += "Expires: 300\r\nContent-Length: 0\r\n\r\n";
        if (!phone.SendTo(kamailio_.Port(), t, KamailioProvider::kIp)) return false;
        return Receive(phone, "SIP/2.0 200").has_value();
    }

    std::string dir_;
    KamailioProvider kamailio_;
};

}  // namespace

// The host's text and NOTIFY through the line reach the phone registered at
// kamailio, and the phone's 200 comes back as the outcome under the returned id.
TEST_F(HostChatLineTest, TextAndNotifyThroughTheLine) {
    UdpPeer far;
    ASSERT_TRUE(RegisterAtProvider(far, "2001"));
    struct Case {
        const char* name;
        const char* method;
        DISPID outcome;
        const char* from;  // a text goes as the line's account, a NOTIFY as MsgFrom at the realm
    };
    const Case cases[] = {
        {"text", "MESSAGE ", kOnChatMessageSuccess, "<sip:line@provider.test>"},
        {"notify", "NOTIFY ", kOnSendNotifyMsgSuccess, "<sip:desk@provider.test>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_->events.clear();
        LONG id = -1;
        Bstr from("desk"), to("2001"), text("through the line"), peer("Provider");
        if (std::string(c.method) == "MESSAGE ") {
            engine_->SendChatMessageText(from, to, text, 3002, peer, &id);
        } else {
            engine_->SendNotifyMsgSIP(from, to, 3002, peer, &id);
        }
        ASSERT_NE(id, -1) << LastError();
        const auto got = Receive(far, c.method);
        ASSERT_TRUE(got);
        EXPECT_NE(HeaderOf(*got, "To").find("sip:2001@provider.test"), std::string::npos) << *got;
        EXPECT_NE(HeaderOf(*got, "From").find(c.from), std::string::npos) << *got;
        if (c.outcome == kOnChatMessageSuccess) {
            EXPECT_EQ(BodyOf(*got), "through the line");
        }
        ASSERT_TRUE(far.SendTo(kamailio_.Port(), AnswerThroughProxy(*got, "200 OK"),
                               KamailioProvider::kIp));
        ASSERT_TRUE(PumpUntilCount(c.outcome, 1));
        EXPECT_EQ(sink_->Of(c.outcome)[0].args[0], std::to_string(id));
    }
}

// A typing notice sent to the line's address of record comes from the line
// (3002, its name) and keeps its active or idle state when the host relays it
// to bob; bob's 200 brings 202 back through kamailio.
TEST_F(HostChatLineTest, TypingNoticeFromTheLineRelayedToAUser) {
    UdpPeer far, bob;
    ASSERT_TRUE(Register(bob, "bob"));
    ASSERT_TRUE(RegisterAtProvider(far, "2001"));
    {
        VARIANT_BOOL ok = 0;
        Bstr n("Provider");
        engine_->RegisterLine(n, 300, &ok);
        ASSERT_EQ(ok, 1);
    }
    ASSERT_TRUE(PumpUntilCount(kOnLineRegisterSuccess, 1, seconds(15))) << kamailio_.Output();
    policy_ = [&](const FiredEvent& e) {
        if (e.dispid != kOnChatMessageTyping) return;
        VARIANT_BOOL ok = 0;
        Bstr to("bob");
        engine_->AcceptChatMessage(std::stol(e.args[0]), 3001, to, &ok);
        EXPECT_EQ(ok, 1);
    };
    int n = 0;
    for (const char* state : {"active", "idle"}) {
        SCOPED_TRACE(state);
        const size_t before = Count(kOnChatMessageTyping);
        const std::string body = std::string(
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<isComposing xmlns=\"urn:ietf:params:xml:ns:im-iscomposing\">"
                                     "<state>") +
                                 state +
                                 "</state><contenttype>text/plain</contenttype></isComposing>";
        const std::string port = std::to_string(far.Port());
        const std::string call_id = "line-typing-" + std::to_string(++n);
        std::string t = "MESSAGE sip:line@provider.test SIP/2.0\r\n";
        t += "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-" + call_id + ";rport\r\n";
        t += "Max-Forwards: 70\r\nFrom: <sip:2001@provider.test>;tag=t" + port + "\r\n";
        t += "To: <sip:line@provider.test>\r\nCall-ID: " + call_id + "\r\n";
        t += "CSeq: 1 MESSAGE\r\nContent-Type: application/im-iscomposing+xml\r\n";
        t += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        ASSERT_TRUE(far.SendTo(kamailio_.Port(), t, KamailioProvider::kIp));
        ASSERT_TRUE(PumpUntilCount(kOnChatMessageTyping, before + 1)) << kamailio_.Output();
        const FiredEvent typing = sink_->Of(kOnChatMessageTyping)[before];
        ASSERT_GE(typing.args.size(), 6u);
        EXPECT_EQ(typing.args[3], std::string(state) == "active" ? "1" : "0");
        EXPECT_EQ(typing.args[4], "3002");
        EXPECT_EQ(typing.args[5], "Provider");
        const auto relayed = Receive(bob, "MESSAGE ");
        ASSERT_TRUE(relayed);
        EXPECT_EQ(HeaderOf(*relayed, "Content-Type"), "application/im-iscomposing+xml");
        EXPECT_NE(BodyOf(*relayed).find(std::string("<state>") + state + "</state>"),
                  std::string::npos)
            << *relayed;
        ASSERT_TRUE(bob.SendTo(port_, Answer(*relayed, "200 OK")));
        ASSERT_TRUE(Receive(far, "SIP/2.0 202"));
    }
}
