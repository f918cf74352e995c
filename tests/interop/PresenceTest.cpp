// Presence relayed between a watcher and a target (both UDP peers), and the
// host's own presence subscriptions.
#include <arpa/inet.h>

#include "ChatWire.h"
#include "engine/frame/KivClock.h"
#include "engine/sip/ChatSubScrbSIP.h"
#include "engine/sip/HostCache.h"
#include "engine/sip/SIPLayerTick.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

using std::chrono::milliseconds;

constexpr const char* kPidf =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:carol@127.0.0.1\">\r\n"
    "<tuple id=\"t1\"><status><basic>open</basic></status></tuple>\r\n"
    "</presence>\r\n";

class PresenceTest : public ChatWire {
  protected:
    RawRequest Subscribe(const std::string& expires = "600", int cseq = 1) {
        RawRequest r;
        r.method = "SUBSCRIBE";
        r.from_user = "bob";
        r.to_user = "carol";
        r.call_id = "presence-1@127.0.0.1";
        r.cseq = cseq;
        r.content_type.clear();
        r.body.clear();
        r.headers = {"Event: presence"};
        if (!expires.empty()) r.headers.push_back("Expires: " + expires);
        return r;
    }

    int32_t Held(const RawRequest& r) {
        const size_t before = harness.Sink().Count("OnChatStatusSubscribeDirect");
        Send(watcher, r);
        if (!harness.Sink().WaitFor("OnChatStatusSubscribeDirect", before + 1)) return -1;
        return std::stoi(harness.Sink().EventsNamed("OnChatStatusSubscribeDirect").back().args[0]);
    }

    bool AcceptTowardTarget(int32_t id) {
        const std::string to = "<sip:carol@127.0.0.1:" + std::to_string(target.Port()) + ">";
        const std::string destination = "127.0.0.1:" + std::to_string(target.Port());
        return harness.Run([&] {
            return harness.Layer().AcceptChatStatusSubscribeURI(
                id, "<sip:bob@127.0.0.1>", to.c_str(), destination.c_str(), "", "");
        });
    }

    // A response to a received request, sent by the peer.
    static std::string ResponseTo(const std::string& request, int status, const std::string& reason,
                                  const std::string& extra = "") {
        std::string text = "SIP/2.0 " + std::to_string(status) + " " + reason + "\r\n";
        text += "Via: " + HeaderOf(request, "Via") + "\r\n";
        text += "From: " + HeaderOf(request, "From") + "\r\n";
        std::string to = HeaderOf(request, "To");
        if (to.find(";tag=") == std::string::npos && status != 100) to += ";tag=t9";
        text += "To: " + to + "\r\n";
        text += "Call-ID: " + HeaderOf(request, "Call-ID") + "\r\n";
        text += "CSeq: " + HeaderOf(request, "CSeq") + "\r\n" + extra;
        text += "Content-Length: 0\r\n\r\n";
        return text;
    }

    // The target's first NOTIFY in the dialog of the relayed SUBSCRIBE: open.
    RawRequest TargetNotify(const std::string& relayed) const {
        RawRequest notify;
        notify.method = "NOTIFY";
        notify.request_uri = "sip:bob@127.0.0.1:" + std::to_string(harness.Port());
        notify.from_user = "carol";
        notify.to_user = "bob";
        notify.call_id = HeaderOf(relayed, "Call-ID");
        notify.cseq = 1;
        notify.content_type = "application/pidf+xml";
        notify.body = kPidf;
        notify.headers = {"Event: presence", "Subscription-State: active;expires=599"};
        return notify;
    }

    UdpPeer watcher;
    UdpPeer target;
};

TEST_F(PresenceTest, AWatcherIsRelayedToItsTargetBothWays) {
    const int32_t id = Held(Subscribe());
    ASSERT_NE(id, -1);
    const std::string port = std::to_string(watcher.Port());
    EXPECT_EQ(harness.Sink().EventsNamed("OnChatStatusSubscribeDirect")[0].args,
              (std::vector<std::string>{std::to_string(id), "bob", "carol",
                                        "<sip:bob@127.0.0.1>;tag=f" + port, "<sip:carol@127.0.0.1>",
                                        "127.0.0.1", port}));
    ASSERT_TRUE(AcceptTowardTarget(id));
    auto relayed = ReceiveStarting(target, "SUBSCRIBE");
    ASSERT_TRUE(relayed);
    EXPECT_NE(HeaderOf(*relayed, "Call-ID"), "presence-1@127.0.0.1");
    const int cseq = std::stoi(HeaderOf(*relayed, "CSeq"));
    EXPECT_GE(cseq, 1713);
    EXPECT_EQ(HeaderOf(*relayed, "CSeq"), std::to_string(cseq) + " SUBSCRIBE");
    EXPECT_EQ(HeaderOf(*relayed, "Event"), "presence");
    EXPECT_EQ(HeaderOf(*relayed, "Expires"), "600");
    EXPECT_EQ(HeaderOf(*relayed, "Accept"),
              "multipart/related, application/rlmi+xml, application/pidf+xml");

    // The target's answers reach the watcher.
    ASSERT_TRUE(target.SendTo(harness.Port(), ResponseTo(*relayed, 100, "Trying")));
    auto trying = ReceiveStarting(watcher, "SIP/2.0");
    ASSERT_TRUE(trying);
    EXPECT_EQ(FirstLine(*trying), "SIP/2.0 100 Trying");
    ASSERT_TRUE(target.SendTo(harness.Port(), ResponseTo(*relayed, 200, "OK", "Expires: 600\r\n")));
    auto ok = ReceiveStarting(watcher, "SIP/2.0");
    ASSERT_TRUE(ok);
    EXPECT_EQ(FirstLine(*ok), "SIP/2.0 200 OK");
    EXPECT_EQ(HeaderOf(*ok, "Call-ID"), "presence-1@127.0.0.1");

    // The target's NOTIFY reaches the watcher with body and state unchanged.
    const RawRequest notify = TargetNotify(*relayed);
    Send(target, notify);
    auto passed = ReceiveStarting(watcher, "NOTIFY");
    ASSERT_TRUE(passed);
    EXPECT_EQ(FirstLine(*passed), "NOTIFY sip:bob@127.0.0.1 SIP/2.0");
    EXPECT_EQ(HeaderOf(*passed, "Call-ID"), "presence-1@127.0.0.1");
    EXPECT_EQ(HeaderOf(*passed, "Event"), "presence");
    EXPECT_EQ(HeaderOf(*passed, "Subscription-State"), "active;expires=599");
    EXPECT_EQ(HeaderOf(*passed, "Content-Type"), "application/pidf+xml");
    EXPECT_EQ(passed->substr(passed->find("\r\n\r\n") + 4), kPidf);
    EXPECT_EQ(HeaderOf(*passed, "To"), HeaderOf(*ok, "From"));
    EXPECT_EQ(HeaderOf(*passed, "From"), HeaderOf(*ok, "To"));
    // The watcher's answer goes back to the target.
    ASSERT_TRUE(watcher.SendTo(harness.Port(), ResponseTo(*passed, 200, "OK")));
    auto back = ReceiveStarting(target, "SIP/2.0");
    ASSERT_TRUE(back);
    EXPECT_EQ(FirstLine(*back), "SIP/2.0 200 OK");
    EXPECT_EQ(HeaderOf(*back, "Call-ID"), notify.call_id);
    EXPECT_EQ(HeaderOf(*back, "CSeq"), "1 NOTIFY");

    // A refresh raises the event again under the same id.
    EXPECT_EQ(Held(Subscribe("600", 2)), id);
}

// The watcher's answer to a target's NOTIFY goes back to where that NOTIFY
// came from, naming that source: no host name is looked up for it, so an
// answer relayed while the target's name is unknown (looked up afresh)
// still names the target's real address, never 0.0.0.0.
TEST_F(PresenceTest, TheAnswerToATargetsNotifyGoesWhereItCameFromWithoutALookup) {
    harness.Run([&] {
        harness.Layer().Hosts().SetResolver([](const char* host) -> uint32_t {
            return std::string(host) == "target.example" ? inet_addr("127.0.0.1") : 0;
        });
    });
    const auto known = [&] {
        return harness.Run([&] {
            return harness.Layer().Hosts().Find("target.example", kiv::TickCount()).state ==
                   kiv::HostCache::State::kResolved;
        });
    };
    ASSERT_TRUE(WaitUntil(known));
    const int32_t id = Held(Subscribe());
    ASSERT_NE(id, -1);
    const std::string to = "<sip:carol@target.example:" + std::to_string(target.Port()) + ">";
    const std::string destination = "target.example:" + std::to_string(target.Port());
    ASSERT_TRUE(harness.Run([&] {
        return harness.Layer().AcceptChatStatusSubscribeURI(id, "<sip:bob@127.0.0.1>", to.c_str(),
                                                            destination.c_str(), "", "");
    }));
    auto relayed = ReceiveStarting(target, "SUBSCRIBE");
    ASSERT_TRUE(relayed);
    ASSERT_TRUE(target.SendTo(harness.Port(), ResponseTo(*relayed, 200, "OK", "Expires: 600\r\n")));
    ASSERT_TRUE(ReceiveStarting(watcher, "SIP/2.0"));

    const RawRequest notify = TargetNotify(*relayed);
    Send(target, notify);
    auto passed = ReceiveStarting(watcher, "NOTIFY");
    ASSERT_TRUE(passed);
    // The name is forgotten: a lookup would start afresh.
    harness.Run([&] { harness.Layer().Hosts().Clear(); });
    ASSERT_TRUE(watcher.SendTo(harness.Port(), ResponseTo(*passed, 200, "OK")));
    auto back = ReceiveStarting(target, "SIP/2.0");
    ASSERT_TRUE(back);
    EXPECT_EQ(FirstLine(*back), "SIP/2.0 200 OK");
    EXPECT_EQ(HeaderOf(*back, "CSeq"), "1 NOTIFY");
    EXPECT_EQ(back->find("0.0.0.0"), std::string::npos) << *back;
}

TEST_F(PresenceTest, WhatTheRelayedSubscribeCarriesFollowsTheWatchersExpires) {
    struct Case {
        const char* name;
        std::string expires;
        std::string relayed_expires;
        bool accept;
    };
    const std::vector<Case> cases = {
        {"Expires 0", "0", "0", false},
        {"no Expires", "", "", true},
        {"above a day", "999999", "86400", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawRequest r = Subscribe(c.expires);
        r.call_id = "presence-exp-" + std::to_string(++n) + "@127.0.0.1";
        const int32_t id = Held(r);
        ASSERT_NE(id, -1);
        ASSERT_TRUE(AcceptTowardTarget(id));
        auto relayed = ReceiveStarting(target, "SUBSCRIBE");
        ASSERT_TRUE(relayed);
        EXPECT_EQ(HeaderOf(*relayed, "Expires"), c.relayed_expires);
        EXPECT_EQ(HeaderOf(*relayed, "Accept").empty(), !c.accept);
    }
}

TEST_F(PresenceTest, RejectionsAndTheirCodes) {
    const int32_t id = Held(Subscribe());
    EXPECT_TRUE(harness.Run(
        [&] { return harness.Layer().RejectChatStatusSubscribe(id, 404, "Not Found"); }));
    auto answer = ReceiveStarting(watcher, "SIP/2.0");
    ASSERT_TRUE(answer);
    EXPECT_EQ(FirstLine(*answer), "SIP/2.0 404 Not Found");
    EXPECT_FALSE(harness.Run(
        [&] { return harness.Layer().RejectChatStatusSubscribe(id, 600, "Busy Everywhere"); }));
    EXPECT_EQ(LastError(), 228);
    EXPECT_FALSE(watcher.Receive(milliseconds(200)));
    EXPECT_FALSE(harness.Run(
        [&] { return harness.Layer().RejectChatStatusSubscribe(id + 500, 404, "Not Found"); }));
    EXPECT_EQ(LastError(), 249);
}

TEST_F(PresenceTest, TheSweepEndsAnExpiredSubscription) {
    const int32_t id = Held(Subscribe("30"));  // lives 30 + 30 s
    ASSERT_TRUE(AcceptTowardTarget(id));
    harness.Tick(kiv::kTimer30s, 2);
    EXPECT_EQ(harness.Run([&] {
        return static_cast<CChatSubScrbSIP&>(*harness.Layer().Services().chat_subscriptions)
            .Count();
    }),
              1u);
    harness.Tick(kiv::kTimer30s);
    EXPECT_FALSE(harness.Run(
        [&] { return harness.Layer().RejectChatStatusSubscribe(id, 404, "Not Found"); }));
    EXPECT_EQ(LastError(), 249);
}

size_t Subscriptions(SipLayerHarness& harness) {
    return harness.Run([&] {
        return static_cast<CChatSubScrbSIP&>(*harness.Layer().Services().chat_subscriptions)
            .Count();
    });
}

// A subscription the host never decides on goes at the second sweep after
// its SUBSCRIBE; one it decided on lives by its Expires.
TEST_F(PresenceTest, AnUndecidedSubscriptionGoesAtTheSecondSweep) {
    RawRequest decided = Subscribe("600");
    decided.call_id = "presence-decided";
    const int32_t kept = Held(decided);
    ASSERT_TRUE(
        harness.Run([&] { return harness.Layer().RejectChatStatusSubscribe(kept, 480, "Later"); }));
    const int32_t id = Held(Subscribe("600"));
    ASSERT_NE(id, -1);
    harness.Tick(kiv::kTimer30s);
    EXPECT_EQ(Subscriptions(harness), 2u);
    harness.Tick(kiv::kTimer30s);
    EXPECT_EQ(Subscriptions(harness), 1u);
    EXPECT_FALSE(harness.Run(
        [&] { return harness.Layer().RejectChatStatusSubscribe(id, 404, "Not Found"); }));
    EXPECT_EQ(LastError(), 249);
}

// The latest SUBSCRIBE again raises nothing while the host decides, and
// gets the final answer once there is one; a new CSeq is a refresh.
TEST_F(PresenceTest, ARetransmissionRaisesNothingAndGetsTheSameAnswer) {
    const RawRequest first = Subscribe();
    const int32_t id = Held(first);
    Send(watcher, first);
    EXPECT_FALSE(watcher.Receive(milliseconds(300)));
    EXPECT_EQ(harness.Sink().Count("OnChatStatusSubscribeDirect"), 1u);
    ASSERT_TRUE(harness.Run([&] {
        return harness.Layer().RejectChatStatusSubscribe(id, 480, "Temporarily Unavailable");
    }));
    const auto answer = ReceiveStarting(watcher, "SIP/2.0");
    ASSERT_TRUE(answer);
    EXPECT_EQ(FirstLine(*answer), "SIP/2.0 480 Temporarily Unavailable");
    for (int i = 0; i < 3; ++i) {
        Send(watcher, first);
        const auto again = ReceiveStarting(watcher, "SIP/2.0");
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *answer);
    }
    EXPECT_EQ(harness.Sink().Count("OnChatStatusSubscribeDirect"), 1u);
    EXPECT_EQ(Held(Subscribe("600", 2)), id);
}

// Where the host names its direct proxies, a SUBSCRIBE from anyone else is
// refused at once and leaves nothing behind; an event package nobody serves
// is refused too.
TEST_F(PresenceTest, StrangersAndUnknownPackagesAreRefusedAtOnce) {
    UdpPeer proxy;
    harness.Run([&] {
        harness.Sink().AddDirectProxy("127.0.0.1", proxy.Port());
        harness.Sink().TrustOnlyDirectProxies();
    });
    struct Case {
        const char* what;
        UdpPeer* peer;
        std::string event;
        const char* answer;  // null: held for the host
    };
    const Case cases[] = {
        {"stranger", &watcher, "presence", "SIP/2.0 403 Forbidden"},
        {"unknown package", &watcher, "conference", "SIP/2.0 489 Bad Event"},
        {"no package", &watcher, "", "SIP/2.0 489 Bad Event"},
        {"direct proxy", &proxy, "presence", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawRequest r = Subscribe();
        r.call_id = "presence-stranger-" + std::to_string(++n);
        r.headers.clear();
        if (!c.event.empty()) r.headers.push_back("Event: " + c.event);
        Send(*c.peer, r);
        if (!c.answer) {
            EXPECT_TRUE(harness.Sink().WaitFor("OnChatStatusSubscribeDirect"));
            continue;
        }
        const auto answer = ReceiveStarting(*c.peer, "SIP/2.0");
        ASSERT_TRUE(answer);
        EXPECT_EQ(FirstLine(*answer), c.answer);
        EXPECT_EQ(Subscriptions(harness), 0u);
    }
    EXPECT_EQ(harness.Sink().Count("OnChatStatusSubscribeDirect"), 1u);
}

TEST_F(PresenceTest, CredentialsAreChallengedAndNeverPassWithoutExpectedOnes) {
    const int32_t id = Held(Subscribe());
    watcher.Drain();
    RawRequest invented = Subscribe("600", 2);
    invented.headers.push_back(
        "Authorization: Digest username=\"bob\", realm=\"127.0.0.1\", nonce=\"invented\", "
        "uri=\"sip:carol@127.0.0.1\", response=\"" +
        std::string(32, '0') + "\"");
    Send(watcher, invented);
    auto challenge = ReceiveStarting(watcher, "SIP/2.0");
    ASSERT_TRUE(challenge);
    EXPECT_EQ(FirstLine(*challenge), "SIP/2.0 401 Unauthorized");
    const std::string nonce = ParamOf(HeaderOf(*challenge, "WWW-Authenticate"), "nonce");
    ASSERT_FALSE(nonce.empty());
    EXPECT_NE(nonce, "invented");
    EXPECT_EQ(harness.Sink().Count("OnChatStatusSubscribeDirect"), 1u);
    // Even the right digest over empty credentials is refused.
    RawRequest proof = Subscribe("600", 3);
    proof.headers.push_back("Authorization: " + DigestCredentials("SUBSCRIBE", "", "", "127.0.0.1",
                                                                  nonce, LayerUri("carol")));
    Send(watcher, proof);
    auto refused = ReceiveStarting(watcher, "SIP/2.0");
    ASSERT_TRUE(refused);
    EXPECT_EQ(FirstLine(*refused), "SIP/2.0 403 Forbidden");
    ASSERT_TRUE(harness.Sink().WaitFor("OnChatStatusSubscribeAuthFailed"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnChatStatusSubscribeAuthFailed")[0].args[0],
              std::to_string(id));
    EXPECT_EQ(harness.Sink().Count("OnChatStatusSubscribeAuthSuccess"), 0u);
}

TEST_F(PresenceTest, AHostStartedSubscribeLeavesOnTheNextTickAndTimesOutOnTheSixth) {
    const std::string to = "<sip:carol@127.0.0.1:" + std::to_string(target.Port()) + ">";
    const std::string destination = "127.0.0.1:" + std::to_string(target.Port());
    auto send = [&] {
        return harness.Run([&] {
            return harness.Layer().SendChatStatusSubscribeToURI("<sip:desk@127.0.0.1>", to.c_str(),
                                                                destination.c_str(), "", "");
        });
    };
    const int32_t id = send();
    ASSERT_NE(id, -1);
    EXPECT_FALSE(target.Receive(milliseconds(200)));
    int sends = 0;
    for (int tick = 1; tick <= 5; ++tick) {
        harness.Tick(kiv::kTimer2s);
        auto got = target.Receive(std::chrono::seconds(2));
        if (got) {
            ++sends;
            EXPECT_EQ(HeaderOf(*got, "Expires"), "3600");
        }
    }
    EXPECT_EQ(sends, 5);
    EXPECT_EQ(harness.Sink().Count("OnChatStatusSendSubscribeFailed"), 0u);
    harness.Tick(kiv::kTimer2s);
    ASSERT_TRUE(harness.Sink().WaitFor("OnChatStatusSendSubscribeFailed"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnChatStatusSendSubscribeFailed")[0].args,
              (std::vector<std::string>{std::to_string(id), "408", "Request Timeout"}));

    // Answered 200: success.
    const int32_t second = send();
    harness.Tick(kiv::kTimer2s);
    auto request = ReceiveStarting(target, "SUBSCRIBE");
    ASSERT_TRUE(request);
    ASSERT_TRUE(target.SendTo(harness.Port(), ResponseTo(*request, 200, "OK")));
    ASSERT_TRUE(harness.Sink().WaitFor("OnChatStatusSendSubscribeSuccess"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnChatStatusSendSubscribeSuccess")[0].args[0],
              std::to_string(second));
}

}  // namespace
}  // namespace kiv::test
