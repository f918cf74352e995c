// The busy lamp on the wire: registered phones subscribe to the dialog state
// of a user, the host grants, challenges or refuses, and dialog-info NOTIFYs
// follow the watched user's registrations and calls.
#include <map>

#include "ChatWire.h"
#include "engine/sip/BusyLampSIP.h"
#include "engine/sip/SIPLayerTick.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

using std::chrono::milliseconds;

class BusyLampTest : public ChatWire {
  protected:
    void SetUp() override {
        ChatWire::SetUp();
        ASSERT_TRUE(RegisterPhone(watcher, "bob", "bobpass"));
        watcher.Drain();
    }

    RawRequest Subscribe(const std::string& expires = "600", int cseq = 1) {
        RawRequest r;
        r.method = "SUBSCRIBE";
        r.from_user = "bob";
        r.to_user = "alice";
        r.call_id = "blf-1@127.0.0.1";
        r.cseq = cseq;
        r.content_type.clear();
        r.body.clear();
        r.headers = {"Event: dialog", "Accept: application/dialog-info+xml"};
        if (!expires.empty()) r.headers.push_back("Expires: " + expires);
        return r;
    }

    // Subscribes and waits for the held SUBSCRIBE; its id.
    int32_t Held(const RawRequest& r) {
        const size_t before = harness.Sink().Count("OnBusyLampSubscribe");
        Send(watcher, r);
        if (!harness.Sink().WaitFor("OnBusyLampSubscribe", before + 1)) return -1;
        return std::stoi(harness.Sink().EventsNamed("OnBusyLampSubscribe").back().args[0]);
    }

    bool Accept(int32_t id, bool authenticate, int32_t expires) {
        return harness.Run([&] {
            return harness.Sink().BusyLampSubscribeAccept(id, authenticate ? 1 : 0, expires);
        });
    }

    CBusyLampSIP& Lamp() {
        return static_cast<CBusyLampSIP&>(*harness.Layer().Services().busy_lamp);
    }

    // The next NOTIFY to the watcher, answered 200.
    std::string NextNotify() {
        auto got = ReceiveStarting(watcher, "NOTIFY");
        if (!got) return "";
        std::string ok = "SIP/2.0 200 OK\r\n";
        ok += "Via: " + HeaderOf(*got, "Via") + "\r\n";
        ok += "From: " + HeaderOf(*got, "From") + "\r\n";
        ok += "To: " + HeaderOf(*got, "To") + "\r\n";
        ok += "Call-ID: " + HeaderOf(*got, "Call-ID") + "\r\n";
        ok += "CSeq: " + HeaderOf(*got, "CSeq") + "\r\nContent-Length: 0\r\n\r\n";
        watcher.SendTo(harness.Port(), ok);
        return *got;
    }

    static std::string Body(const std::string& message) {
        const size_t at = message.find("\r\n\r\n");
        return at == std::string::npos ? "" : message.substr(at + 4);
    }

    static std::string DialogInfo(int version, const std::string& entity,
                                  const std::string& state) {
        return "<?xml version=\"1.0\"?>\r\n"
               "<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"" +
               std::to_string(version) + "\" state=\"full\" entity=\"" + entity +
               "\">\r\n"
               "<dialog id=\"alice\">\r\n"
               "<state>" +
               state +
               "</state>\r\n"
               "</dialog>\r\n"
               "</dialog-info>";
    }

    UdpPeer watcher;
};

TEST_F(BusyLampTest, AnAcceptedSubscriptionGetsTheStateAsDialogInfo) {
    const int32_t id = Held(Subscribe());
    ASSERT_NE(id, -1);
    EXPECT_EQ(harness.Sink().EventsNamed("OnBusyLampSubscribe")[0].args,
              (std::vector<std::string>{std::to_string(id), "bob", "alice", "127.0.0.1",
                                        std::to_string(watcher.Port())}));
    EXPECT_FALSE(watcher.Receive(milliseconds(200)));  // held for the host
    ASSERT_TRUE(Accept(id, false, 600));
    auto ok = ReceiveStarting(watcher, "SIP/2.0");
    ASSERT_TRUE(ok);
    EXPECT_EQ(FirstLine(*ok), "SIP/2.0 200 OK");
    EXPECT_EQ(HeaderOf(*ok, "Expires"), "600");
    EXPECT_NE(HeaderOf(*ok, "Contact").find(";expires=600"), std::string::npos);
    const std::string notify = NextNotify();
    ASSERT_FALSE(notify.empty());
    EXPECT_EQ(HeaderOf(notify, "Event"), "dialog");
    EXPECT_NE(notify.find("\r\nSubscription-state: active\r\n"), std::string::npos);
    EXPECT_EQ(HeaderOf(notify, "Content-Type"), "application/dialog-info+xml");
    EXPECT_EQ(HeaderOf(notify, "Call-ID"), "blf-1@127.0.0.1");
    const std::string entity = LayerUri("alice");
    // alice is not registered: unknown.
    EXPECT_EQ(Body(notify), DialogInfo(0, entity, "unknown"));
    ASSERT_TRUE(harness.Sink().WaitFor("OnBusyLampSubscribeSuccess"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnBusyLampSendStatus")[0].args,
              (std::vector<std::string>{"alice", "bob", "3"}));
    EXPECT_EQ(harness.Sink().EventsNamed("OnBusyLampSubscribeSuccess")[0].args,
              (std::vector<std::string>{std::to_string(id), "bob"}));
    // Answered: not sent again.
    ASSERT_TRUE(
        WaitUntil([&] { return harness.Run([&] { return Lamp().NotifiesInFlight(); }) == 0u; }));
    harness.Tick(kiv::kTimer2s, 2);
    EXPECT_FALSE(ReceiveStarting(watcher, "NOTIFY", milliseconds(300)));

    // The watched user's states follow registration and calls; the version counts.
    UdpPeer alice;
    ASSERT_TRUE(RegisterPhone(alice, "alice", "secret"));
    struct Step {
        const char* name;
        std::function<void(CBusyLampSIP&)> act;
        std::string state;
    };
    const std::vector<Step> steps = {
        {"registered", [](CBusyLampSIP&) {}, "terminated"},
        {"ringing", [](CBusyLampSIP& l) { l.CallStarted(900, "alice"); }, "early"},
        {"connected", [](CBusyLampSIP& l) { l.CallConnected(900, "Alice"); }, "confirmed"},
        {"ringing plus connected", [](CBusyLampSIP& l) { l.CallStarted(901, "alice"); }, "early"},
        {"second ends", [](CBusyLampSIP& l) { l.CallEnded(901); }, "confirmed"},
        {"unregistered mid-call", [](CBusyLampSIP& l) { l.UserOffline("alice"); }, "unknown"},
        {"call ends", [](CBusyLampSIP& l) { l.CallEnded(900); }, "unknown"},
        {"registered again", [](CBusyLampSIP& l) { l.UserOnline("alice"); }, "terminated"},
        // A connect of a call never counted, then its end twice: never below zero.
        {"untracked connect", [](CBusyLampSIP& l) { l.CallConnected(950, "alice"); }, "confirmed"},
        {"its end", [](CBusyLampSIP& l) { l.CallEnded(950); }, "terminated"},
    };
    int version = 1;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        harness.Run([&] { s.act(Lamp()); });
        const std::string n = NextNotify();
        ASSERT_FALSE(n.empty());
        EXPECT_EQ(Body(n), DialogInfo(version++, entity, s.state));
    }
    harness.Run([&] { Lamp().CallEnded(950); });
    EXPECT_FALSE(ReceiveStarting(watcher, "NOTIFY", milliseconds(300)));
    EXPECT_EQ(harness.Run([&] { return Lamp().StateOf("alice"); }), 0);
}

TEST_F(BusyLampTest, StatesOutsideTheFourAreRefused) {
    const int32_t id = Held(Subscribe());
    ASSERT_TRUE(Accept(id, false, 600));
    ASSERT_FALSE(NextNotify().empty());
    EXPECT_FALSE(harness.Run([&] { return harness.Layer().BusyLampSendStatus("alice", "", 7); }));
    EXPECT_EQ(LastError(), 247);
    EXPECT_FALSE(ReceiveStarting(watcher, "NOTIFY", milliseconds(300)));
    // Nobody watches carol.
    EXPECT_FALSE(harness.Run([&] { return harness.Layer().BusyLampSendStatus("carol", "", 0); }));
    // The watcher by name, in other letters.
    EXPECT_TRUE(harness.Run([&] { return harness.Layer().BusyLampSendStatus("alice", "BOB", 2); }));
    EXPECT_NE(Body(NextNotify()).find("<state>confirmed</state>"), std::string::npos);
}

TEST_F(BusyLampTest, ACredentialChallengeIsResentThenProvenOrRefused) {
    struct Case {
        const char* name;
        std::string password;
        std::string status_line;
        std::string event;
    };
    const std::vector<Case> cases = {
        {"right proof", "bobpass", "SIP/2.0 200 OK", "OnBusyLampSubscribeSuccess"},
        {"wrong proof", "guess", "SIP/2.0 403 Forbidden (Bad auth)", "OnBusyLampSubscribeFailed"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawRequest r = Subscribe();
        r.call_id = "blf-auth-" + std::to_string(++n) + "@127.0.0.1";
        const int32_t id = Held(r);
        ASSERT_NE(id, -1);
        ASSERT_TRUE(Accept(id, true, 300));
        auto challenge = ReceiveStarting(watcher, "SIP/2.0");
        ASSERT_TRUE(challenge);
        EXPECT_EQ(FirstLine(*challenge), "SIP/2.0 401 Unauthorized");
        if (n == 1) {
            // Resent on the next five ticks, then no more: six sends at most.
            int resends = 0;
            for (int tick = 0; tick < 8; ++tick) {
                harness.Tick(kiv::kTimer2s);
                if (watcher.Receive(milliseconds(tick < 5 ? 2000 : 200))) ++resends;
            }
            EXPECT_EQ(resends, 5);
        }
        const std::string www = HeaderOf(*challenge, "WWW-Authenticate");
        RawRequest proof = r;
        proof.cseq = 2;
        const std::string uri = LayerUri("alice");
        proof.headers.push_back("Authorization: " + DigestCredentials("SUBSCRIBE", "bob",
                                                                      c.password,
                                                                      ParamOf(www, "realm"),
                                                                      ParamOf(www, "nonce"), uri));
        Send(watcher, proof);
        auto answer = ReceiveStarting(watcher, "SIP/2.0");
        ASSERT_TRUE(answer);
        EXPECT_EQ(FirstLine(*answer), c.status_line);
        ASSERT_TRUE(harness.Sink().WaitFor(c.event));
        EXPECT_EQ(harness.Sink().EventsNamed(c.event).back().args[0], std::to_string(id));
        if (c.event == "OnBusyLampSubscribeSuccess") {
            EXPECT_EQ(HeaderOf(*answer, "Expires"), "300");
            EXPECT_FALSE(NextNotify().empty());
        }
        watcher.Drain();
    }
}

// The proof of a challenged dialog SUBSCRIBE shares the layer's one
// back-off on failed credentials: a wrong proof is counted there, and while
// the source is refused (after failures of any method) the right proof is
// answered as a wrong one, unchecked.
TEST_F(BusyLampTest, AChallengedSubscribeFeedsAndObeysTheCredentialBackOff) {
    const auto failed = [&] {
        return harness.Run([&] { return harness.Layer().Credentials().FailedProofs(); });
    };
    int n = 0;
    const auto prove = [&](const std::string& password) {
        RawRequest r = Subscribe();
        r.call_id = "blf-backoff-" + std::to_string(++n) + "@127.0.0.1";
        const int32_t id = Held(r);
        if (id == -1 || !Accept(id, true, 300)) return std::string();
        auto challenge = ReceiveStarting(watcher, "SIP/2.0");
        if (!challenge) return std::string();
        const std::string www = HeaderOf(*challenge, "WWW-Authenticate");
        RawRequest proof = r;
        proof.cseq = 2;
        proof.headers.push_back("Authorization: " + DigestCredentials("SUBSCRIBE", "bob", password,
                                                                      ParamOf(www, "realm"),
                                                                      ParamOf(www, "nonce"),
                                                                      LayerUri("alice")));
        Send(watcher, proof);
        auto answer = ReceiveStarting(watcher, "SIP/2.0");
        watcher.Drain();
        return answer ? FirstLine(*answer) : std::string();
    };
    EXPECT_EQ(prove("guess"), "SIP/2.0 403 Forbidden (Bad auth)");
    EXPECT_EQ(failed(), 1u);
    // Failures through other methods from the same source fill the count.
    harness.Run([&] {
        kiv::CredentialGuard& guard = harness.Layer().Credentials();
        while (guard.FailedProofs() <
               static_cast<uint64_t>(guard.Throttle().GetPolicy().source_failures)) {
            guard.Failed(0x0100007fu, "someone");
        }
    });
    ASSERT_TRUE(harness.Sink().WaitFor("OnCredentialsRefused"));
    const uint64_t before = failed();
    EXPECT_EQ(prove("bobpass"), "SIP/2.0 403 Forbidden (Bad auth)");
    EXPECT_EQ(failed(), before);  // refused unchecked
    EXPECT_EQ(harness.Sink().Count("OnBusyLampSubscribeSuccess"), 0u);
}

TEST_F(BusyLampTest, ASubscriptionEndsByExpiresZeroOrByItsLifetime) {
    const int32_t id = Held(Subscribe());
    ASSERT_TRUE(Accept(id, false, 600));
    ASSERT_FALSE(NextNotify().empty());
    watcher.Drain();
    Send(watcher, Subscribe("0", 2));
    auto ok = ReceiveStarting(watcher, "SIP/2.0");
    ASSERT_TRUE(ok);
    EXPECT_EQ(FirstLine(*ok), "SIP/2.0 200 OK");
    EXPECT_EQ(HeaderOf(*ok, "Expires"), "0");
    ASSERT_TRUE(harness.Sink().WaitFor("OnBusyLampUnSubscribe"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnBusyLampUnSubscribe")[0].args,
              (std::vector<std::string>{std::to_string(id), "bob", "alice", "127.0.0.1",
                                        std::to_string(watcher.Port())}));
    harness.Tick(kiv::kTimer2s);
    EXPECT_EQ(harness.Run([&] { return Lamp().SubscriptionCount(); }), 0u);

    // Granted for 10 s: the lifetime (10 s and 10 more) runs out on the tenth tick.
    RawRequest r = Subscribe("10");
    r.call_id = "blf-2@127.0.0.1";
    const int32_t second = Held(r);
    ASSERT_TRUE(Accept(second, false, -1));
    auto granted = ReceiveStarting(watcher, "SIP/2.0");
    ASSERT_TRUE(granted);
    EXPECT_EQ(HeaderOf(*granted, "Expires"), "10");
    harness.Tick(kiv::kTimer2s, 9);
    EXPECT_EQ(harness.Sink().Count("OnBusyLampUnSubscribe"), 1u);
    harness.Tick(kiv::kTimer2s);
    ASSERT_TRUE(harness.Sink().WaitFor("OnBusyLampUnSubscribe", 2));
    EXPECT_EQ(harness.Sink().EventsNamed("OnBusyLampUnSubscribe")[1].args[0],
              std::to_string(second));
    EXPECT_EQ(harness.Run([&] { return Lamp().SubscriptionCount(); }), 0u);

    // Accepted with Expires 0: 200 with Expires 0 and no success.
    RawRequest third = Subscribe();
    third.call_id = "blf-3@127.0.0.1";
    const int32_t zero = Held(third);
    watcher.Drain();
    const size_t successes = harness.Sink().Count("OnBusyLampSubscribeSuccess");
    ASSERT_TRUE(Accept(zero, false, 0));
    auto answered = ReceiveStarting(watcher, "SIP/2.0");
    ASSERT_TRUE(answered);
    EXPECT_EQ(HeaderOf(*answered, "Expires"), "0");
    EXPECT_EQ(harness.Sink().Count("OnBusyLampSubscribeSuccess"), successes);
    // Never granted: freed 64 s after its SUBSCRIBE.
    harness.Tick(kiv::kTimer2s, 32);
    EXPECT_EQ(harness.Run([&] { return Lamp().SubscriptionCount(); }), 0u);
    EXPECT_FALSE(Accept(zero, false, 60));
    EXPECT_EQ(LastError(), 251);
}

TEST_F(BusyLampTest, StrangersAndUnknownUsersGet404AndNoEvent) {
    struct Case {
        const char* name;
        bool registered_sender;
        std::string watched;
    };
    const std::vector<Case> cases = {
        {"unregistered sender", false, "alice"},
        {"watched user not in the directory", true, "nobody"},
    };
    UdpPeer stranger;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawRequest r = Subscribe();
        r.to_user = c.watched;
        UdpPeer& from = c.registered_sender ? watcher : stranger;
        Send(from, r);
        auto answer = ReceiveStarting(from, "SIP/2.0");
        ASSERT_TRUE(answer);
        EXPECT_EQ(FirstLine(*answer), "SIP/2.0 404 Not Found");
    }
    EXPECT_EQ(harness.Sink().Count("OnBusyLampSubscribe"), 0u);
}

TEST_F(BusyLampTest, TextsAreEscapedExpiresIsClampedAndAFailedProofChangesNothing) {
    RawRequest r = Subscribe();
    r.request_uri = LayerUri("alice") + ";x=a&b";
    const int32_t id = Held(r);
    ASSERT_NE(id, -1);
    ASSERT_TRUE(Accept(id, false, 999999));
    auto ok = ReceiveStarting(watcher, "SIP/2.0");
    ASSERT_TRUE(ok);
    EXPECT_EQ(HeaderOf(*ok, "Expires"), "86400");
    const std::string body = Body(NextNotify());
    EXPECT_NE(body.find("entity=\"" + LayerUri("alice") + ";x=a&amp;b\""), std::string::npos)
        << body;

    // A proof with a made-up nonce: no answer, a failure event, nothing of
    // the dialog changed; the same from a stranger's address: 404.
    RawRequest forged = r;
    forged.cseq = 2;
    forged.headers.push_back("Authorization: " + DigestCredentials("SUBSCRIBE", "bob", "x",
                                                                   "127.0.0.1", "made-up",
                                                                   LayerUri("alice")));
    Send(watcher, forged);
    ASSERT_TRUE(harness.Sink().WaitFor("OnBusyLampSubscribeFailed"));
    EXPECT_FALSE(ReceiveStarting(watcher, "SIP/2.0", milliseconds(200)));
    UdpPeer intruder;
    Send(intruder, forged);
    auto refused = ReceiveStarting(intruder, "SIP/2.0");
    ASSERT_TRUE(refused);
    EXPECT_EQ(FirstLine(*refused), "SIP/2.0 404 Not Found");
    EXPECT_TRUE(harness.Run([&] { return harness.Layer().BusyLampSendStatus("alice", "", 0); }));
    const std::string notify = NextNotify();
    ASSERT_FALSE(notify.empty());
    EXPECT_NE(Body(notify).find("version=\"1\""), std::string::npos);
}

// SIPp as the registered watcher: it registers with digest, subscribes,
// checks the 200 and the dialog-info NOTIFY, answers it and unsubscribes.
TEST_F(BusyLampTest, ASippWatcherSubscribesIsNotifiedAndLeaves) {
    const std::string sipp = FindProgram("sipp");
    ASSERT_FALSE(sipp.empty()) << "sipp comes with tools/install-deps";
    harness.Run([&] {
        harness.Sink().AddUser("desk", "deskpass");
        harness.Sink().On("OnBusyLampSubscribe", [](ScriptedSipSink& sink, const SipEvent& e) {
            sink.BusyLampSubscribeAccept(std::stoi(e.args[0]), 0, 600);
        });
    });
    const std::string dir = MakeTempDir("kiv-blf");
    ASSERT_FALSE(dir.empty());
    ChildProcess process;
    ASSERT_TRUE(process.Start({sipp,
                               "-sf",
                               std::string(KIV_INTEROP_DIR) + "/sipp/blf-watcher.xml",
                               "-s",
                               "desk",
                               "-au",
                               "desk",
                               "-ap",
                               "deskpass",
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
    ASSERT_TRUE(harness.Sink().WaitFor("OnBusyLampUnSubscribe"));
    EXPECT_EQ(harness.Sink().Count("OnBusyLampSubscribeSuccess"), 1u);
    // The state was pushed once, to the one watcher.
    const auto pushed = harness.Sink().EventsNamed("OnBusyLampSendStatus");
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].args, (std::vector<std::string>{"alice", "desk", "3"}));
    std::filesystem::remove_all(dir);
}

// A real call of the watched user: its INVITE rings (early), the host answers
// and the phone's ACK confirms it (confirmed), its BYE ends it (terminated).
TEST_F(BusyLampTest, ARealCallOfTheWatchedUserLightsTheLamp) {
    UdpPeer alice;
    ASSERT_TRUE(RegisterPhone(alice, "alice", "secret"));
    const int32_t id = Held(Subscribe());
    ASSERT_TRUE(Accept(id, false, 600));
    const std::string entity = LayerUri("alice");
    EXPECT_EQ(Body(NextNotify()), DialogInfo(0, entity, "terminated"));

    const std::string port = std::to_string(alice.Port());
    const std::string sdp =
        "v=0\r\no=alice 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 40000 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";
    RawRequest invite;
    invite.method = "INVITE";
    invite.from_user = "alice";
    invite.to_user = "carol";
    invite.call_id = "lamp-call@127.0.0.1";
    invite.content_type = "application/sdp";
    invite.body = sdp;
    Send(alice, invite);
    // Calls of registered users prove their credentials.
    auto challenge = ReceiveStarting(alice, "SIP/2.0 401");
    ASSERT_TRUE(challenge);
    RawRequest ack401 = invite;
    ack401.method = "ACK";
    ack401.content_type.clear();
    ack401.body.clear();
    ASSERT_TRUE(
        alice.SendTo(harness.Port(), Replace(Text(ack401, alice), "To: <sip:carol@127.0.0.1>\r\n",
                                             "To: " + HeaderOf(*challenge, "To") + "\r\n")));
    const std::string www = HeaderOf(*challenge, "WWW-Authenticate");
    invite.cseq = 2;
    invite.headers = {"Authorization: " +
                      DigestCredentials("INVITE", "alice", "secret", ParamOf(www, "realm"),
                                        ParamOf(www, "nonce"), LayerUri("carol"))};
    Send(alice, invite);
    ASSERT_TRUE(harness.Sink().WaitFor("OnIncomingCallUser"));
    EXPECT_EQ(Body(NextNotify()), DialogInfo(1, entity, "early"));

    const int32_t call = std::stoi(harness.Sink().EventsNamed("OnIncomingCallUser")[0].args[0]);
    ASSERT_TRUE(harness.Run([&] { return harness.Sink().AcceptCall(call, "", "", "", "", 30); }));
    auto ok = ReceiveStarting(alice, "SIP/2.0 200");
    ASSERT_TRUE(ok);
    RawRequest ack = invite;
    ack.method = "ACK";
    ack.branch = "z9hG4bK-ack-" + port;
    ack.content_type.clear();
    ack.body.clear();
    ack.headers.clear();
    std::string ack_text = Text(ack, alice);
    ack_text =
        Replace(ack_text, "To: <sip:carol@127.0.0.1>\r\n", "To: " + HeaderOf(*ok, "To") + "\r\n");
    ASSERT_TRUE(alice.SendTo(harness.Port(), ack_text));
    EXPECT_EQ(Body(NextNotify()), DialogInfo(2, entity, "confirmed"));

    RawRequest bye = invite;
    bye.method = "BYE";
    bye.cseq = 3;
    bye.headers.clear();
    bye.content_type.clear();
    bye.body.clear();
    std::string bye_text = Text(bye, alice);
    bye_text =
        Replace(bye_text, "To: <sip:carol@127.0.0.1>\r\n", "To: " + HeaderOf(*ok, "To") + "\r\n");
    ASSERT_TRUE(alice.SendTo(harness.Port(), bye_text));
    EXPECT_EQ(Body(NextNotify()), DialogInfo(3, entity, "terminated"));
}

// bob's phone subscribed to alice, then subscribed again on a new dialog (a
// restart, a second key): the state reaches both dialogs, whether the layer
// sends a due state itself or the host names bob.
TEST_F(BusyLampTest, EverySubscriptionOfAWatcherIsNotified) {
    UdpPeer alice;
    ASSERT_TRUE(RegisterPhone(alice, "alice", "secret"));
    const int32_t first = Held(Subscribe());
    ASSERT_TRUE(Accept(first, false, 600));
    ASSERT_FALSE(NextNotify().empty());
    RawRequest again = Subscribe();
    again.call_id = "blf-2@127.0.0.1";
    const int32_t second = Held(again);
    ASSERT_NE(second, -1);
    ASSERT_NE(second, first);
    ASSERT_TRUE(Accept(second, false, 600));
    // The latest state of each dialog, from the NOTIFYs until none comes for 500 ms.
    const auto states = [&] {
        std::map<std::string, std::string> latest;
        while (auto got = ReceiveStarting(watcher, "NOTIFY", milliseconds(500))) {
            std::string ok =
                "SIP/2.0 200 OK\r\nVia: " + HeaderOf(*got, "Via") +
                "\r\nFrom: " + HeaderOf(*got, "From") + "\r\nTo: " + HeaderOf(*got, "To") +
                "\r\nCall-ID: " + HeaderOf(*got, "Call-ID") +
                "\r\nCSeq: " + HeaderOf(*got, "CSeq") + "\r\nContent-Length: 0\r\n\r\n";
            watcher.SendTo(harness.Port(), ok);
            const std::string body = Body(*got);
            const size_t open = body.find("<state>"), close = body.find("</state>");
            if (open != std::string::npos && close != std::string::npos) {
                latest[HeaderOf(*got, "Call-ID")] = body.substr(open + 7, close - open - 7);
            }
        }
        return latest;
    };
    states();
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* state;
    };
    const std::vector<Case> cases = {
        {"due state sent by the layer",
         [&] { harness.Run([&] { Lamp().CallStarted(900, "alice"); }); }, "early"},
        {"host names the watcher",
         [&] {
             harness.Run([&] { return harness.Layer().BusyLampSendStatus("alice", "BOB", 2); });
         },
         "confirmed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        const std::map<std::string, std::string> got = states();
        EXPECT_EQ(got, (std::map<std::string, std::string>{{"blf-1@127.0.0.1", c.state},
                                                           {"blf-2@127.0.0.1", c.state}}));
    }
}

// A resent SUBSCRIBE (same CSeq and branch) is one transaction with the
// first: while the host holds it nothing happens, once answered the answer
// is sent again, and neither reaches the host. A refresh (a new CSeq) does;
// so does an unsubscribe, once, its resend answered again.
TEST_F(BusyLampTest, AResentSubscribeReachesTheHostOnce) {
    const RawRequest r = Subscribe();
    const int32_t id = Held(r);
    ASSERT_NE(id, -1);
    Send(watcher, r);
    EXPECT_FALSE(watcher.Receive(milliseconds(300)));  // still with the host
    ASSERT_TRUE(Accept(id, false, 600));
    auto ok = ReceiveStarting(watcher, "SIP/2.0");
    ASSERT_TRUE(ok);
    ASSERT_FALSE(NextNotify().empty());
    watcher.Drain();
    Send(watcher, r);
    auto again = ReceiveStarting(watcher, "SIP/2.0");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *ok);
    // The refresh is news; the resends before it were not.
    Send(watcher, Subscribe("600", 2));
    ASSERT_TRUE(harness.Sink().WaitFor("OnBusyLampSubscribe", 2));
    EXPECT_EQ(harness.Sink().Count("OnBusyLampSubscribe"), 2u);
    EXPECT_EQ(harness.Sink().EventsNamed("OnBusyLampSubscribe")[1].args[0], std::to_string(id));
    EXPECT_EQ(harness.Sink().Count("OnBusyLampSubscribeSuccess"), 1u);

    const RawRequest end = Subscribe("0", 3);
    for (int send = 0; send < 2; ++send) {
        SCOPED_TRACE(send == 0 ? "unsubscribe" : "its resend");
        Send(watcher, end);
        auto answer = ReceiveStarting(watcher, "SIP/2.0 200");
        ASSERT_TRUE(answer);
        EXPECT_EQ(HeaderOf(*answer, "Expires"), "0");
    }
    // Events come in order: once the next SUBSCRIBE is reported, the resend
    // would have been too.
    RawRequest next = Subscribe();
    next.call_id = "blf-9@127.0.0.1";
    ASSERT_NE(Held(next), -1);
    EXPECT_EQ(harness.Sink().Count("OnBusyLampUnSubscribe"), 1u);
}

}  // namespace
}  // namespace kiv::test
