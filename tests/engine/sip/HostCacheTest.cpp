// Host names looked up off the engine thread: the cache's own rules (fresh
// and stale answers, failures kept a while, timeouts, bounds), and on the
// wire that a slow lookup holds up nothing but the message waiting for it.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/frame/KivClock.h"
#include "engine/sip/HostCache.h"
#include "engine/sip/RouteLookup.h"
#include "engine/sip/SIPServices.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::HostCache;
using kiv::test::SipLayerHarness;
using kiv::test::StatusOf;
using kiv::test::UdpPeer;
using kiv::test::WaitUntil;
using State = HostCache::State;

// A resolver that holds every lookup until the test opens it (or a long
// bound passes, so that a test that fails never hangs), then answers from
// its table. Its state is shared with the lookups, which may outlive it.
class SlowResolver {
  public:
    HostCache::Resolver Get() {
        return [state = state_](const char* host) -> uint32_t {
            std::unique_lock lock(state->mu);
            ++state->started;
            state->cv.wait_for(lock, std::chrono::seconds(60), [&] { return state->open; });
            ++state->answered;
            const auto it = state->answers.find(host);
            return it == state->answers.end() ? 0 : it->second;
        };
    }
    void Answer(const std::string& host, const char* ip) {
        std::lock_guard lock(state_->mu);
        state_->answers[host] = inet_addr(ip);
    }
    void Open() {
        std::lock_guard lock(state_->mu);
        state_->open = true;
        state_->cv.notify_all();
    }
    int Started() {
        std::lock_guard lock(state_->mu);
        return state_->started;
    }
    int Answered() {
        std::lock_guard lock(state_->mu);
        return state_->answered;
    }
    ~SlowResolver() { Open(); }

  private:
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        bool open = false;
        int started = 0;
        int answered = 0;
        std::map<std::string, uint32_t> answers;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Takes the workers' answers until the cache has no lookup outstanding.
void Settle(HostCache& cache, uint32_t now) {
    ASSERT_TRUE(WaitUntil([&] {
        cache.DeliverAnswers(now);
        return cache.Outstanding() == 0;
    }));
    cache.DeliverAnswers(now);
}

struct Reports {
    std::vector<std::string> seen;
    HostCache::FailureReport Get() {
        return
            [this](const std::string& host, const char* why) { seen.push_back(host + ": " + why); };
    }
};

TEST(HostCacheTest, ANameIsLookedUpOffThisThreadAndKeptForAWhile) {
    SlowResolver resolver;
    resolver.Answer("proxy.example", "192.0.2.1");
    HostCache cache(resolver.Get());
    // Dotted quads are read at once.
    EXPECT_EQ(cache.Find("10.1.2.3", 0).ip, inet_addr("10.1.2.3"));
    EXPECT_EQ(cache.Find("10.1.2.3", 0).state, State::kResolved);

    // A name: pending, and what waits for it waits.
    EXPECT_EQ(cache.Find("proxy.example", 1000).state, State::kPending);
    uint32_t heard = 1;
    EXPECT_TRUE(cache.WhenResolved("PROXY.example", 1000, 10, [&](uint32_t ip) { heard = ip; }));
    EXPECT_EQ(cache.WaitingCount(), 1u);
    EXPECT_EQ(heard, 1u);
    resolver.Open();
    Settle(cache, 1000);
    EXPECT_EQ(heard, inet_addr("192.0.2.1"));
    EXPECT_EQ(cache.WaitingCount(), 0u);

    // Fresh for a minute: no new lookup.
    for (uint32_t t = 1000; t < 1000 + HostCache::kKeepMs; t += 5000) {
        EXPECT_EQ(cache.Find("proxy.example", t).ip, inet_addr("192.0.2.1"));
    }
    EXPECT_EQ(resolver.Started(), 1);
    // Stale: still answered at once while a new lookup runs.
    EXPECT_EQ(cache.Resolve("proxy.example", 1000 + HostCache::kKeepMs), inet_addr("192.0.2.1"));
    Settle(cache, 1000 + HostCache::kKeepMs);
    EXPECT_EQ(resolver.Started(), 2);
}

TEST(HostCacheTest, AFailedLookupIsReportedOnceAndKeptForAShorterTime) {
    SlowResolver resolver;
    resolver.Open();
    HostCache cache(resolver.Get());
    Reports reports;
    cache.SetFailureReport(reports.Get());
    uint32_t heard = 1;
    EXPECT_TRUE(cache.WhenResolved("nowhere.invalid", 0, 10, [&](uint32_t ip) { heard = ip; }));
    Settle(cache, 0);
    EXPECT_EQ(heard, 0u);  // told of the failure
    EXPECT_EQ(reports.seen, std::vector<std::string>{"nowhere.invalid: the name has no address"});
    // Kept failed: nothing waits, nothing is asked again for a while.
    EXPECT_EQ(cache.Find("nowhere.invalid", HostCache::kKeepFailedMs - 1).state, State::kFailed);
    EXPECT_FALSE(cache.WhenResolved("nowhere.invalid", 5, 10, [](uint32_t) {}));
    EXPECT_EQ(resolver.Started(), 1);
    EXPECT_EQ(cache.Find("nowhere.invalid", HostCache::kKeepFailedMs).state, State::kPending);
    Settle(cache, HostCache::kKeepFailedMs);
    EXPECT_EQ(resolver.Started(), 2);
    EXPECT_EQ(reports.seen.size(), 2u);
}

TEST(HostCacheTest, ALookupThatDoesNotAnswerInTimeFails) {
    SlowResolver resolver;
    resolver.Answer("slow.example", "192.0.2.9");
    HostCache cache(resolver.Get());
    cache.SetLookupTimeout(3000);
    Reports reports;
    cache.SetFailureReport(reports.Get());
    uint32_t heard = 1;
    ASSERT_TRUE(cache.WhenResolved("slow.example", 100, 10, [&](uint32_t ip) { heard = ip; }));
    cache.CheckTimeouts(3099);
    EXPECT_EQ(heard, 1u);
    cache.CheckTimeouts(3100);
    EXPECT_EQ(heard, 0u);
    EXPECT_EQ(reports.seen, std::vector<std::string>{"slow.example: the lookup timed out"});
    EXPECT_EQ(cache.Find("slow.example", 3100).state, State::kFailed);
    // The late answer still fills the cache.
    resolver.Open();
    Settle(cache, 3200);
    EXPECT_EQ(cache.Find("slow.example", 3200).ip, inet_addr("192.0.2.9"));
}

TEST(HostCacheTest, LookupsWaitersAndNamesAreBounded) {
    SlowResolver resolver;
    HostCache cache(resolver.Get());
    Reports reports;
    cache.SetFailureReport(reports.Get());
    for (size_t i = 0; i < HostCache::kMaxLookups; ++i) {
        EXPECT_EQ(cache.Find(("h" + std::to_string(i) + ".example").c_str(), 0).state,
                  State::kPending);
    }
    // One more lookup than the bound fails at once, and says why.
    EXPECT_EQ(cache.Find("one-more.example", 0).state, State::kFailed);
    EXPECT_EQ(reports.seen, std::vector<std::string>{"one-more.example: too many lookups at once"});
    EXPECT_EQ(cache.Outstanding(), HostCache::kMaxLookups);

    // Waiters: by bytes and by count.
    EXPECT_FALSE(
        cache.WhenResolved("h1.example", 0, HostCache::kMaxWaitingBytes + 1, [](uint32_t) {}));
    size_t kept = 0;
    while (cache.WhenResolved("h0.example", 0, 1, [](uint32_t) {})) ++kept;
    EXPECT_EQ(kept, HostCache::kMaxWaiting);

    resolver.Open();
    Settle(cache, 0);
    for (int i = 0; i < 1000; ++i) cache.Find(("n" + std::to_string(i)).c_str(), 5);
    EXPECT_LE(cache.Size(), HostCache::kMaxEntries);
    Settle(cache, 5);
}

// ---- the layer ----

std::string Options(const UdpPeer& peer) {
    return "OPTIONS sip:service@127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:" +
           std::to_string(peer.Port()) +
           ";branch=z9hG4bK-dns-1\r\n"
           "From: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:service@127.0.0.1>\r\n"
           "Call-ID: dns-1@127.0.0.1\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\n"
           "Content-Length: 0\r\n\r\n";
}

// The machine's routes, with every address a route was asked for written down.
class RecordedRoutes : public kiv::NetworkInfo {
  public:
    bool BestRoute(uint32_t ip, int32_t& if_index, bool& via_default) override {
        {
            std::lock_guard lock(mu_);
            asked_.push_back(ip);
        }
        return kiv::SystemNetworkInfo().BestRoute(ip, if_index, via_default);
    }
    bool InterfaceAddresses(int32_t if_index, std::vector<std::string>& out) override {
        return kiv::SystemNetworkInfo().InterfaceAddresses(if_index, out);
    }
    // Whether a route was ever asked toward 0.0.0.0 (an address not known).
    bool AskedTowardNothing() {
        std::lock_guard lock(mu_);
        for (const uint32_t ip : asked_) {
            if (ip == 0) return true;
        }
        return false;
    }

  private:
    std::mutex mu_;
    std::vector<uint32_t> asked_;
};

class HostLookupLayerTest : public ::testing::Test {
  protected:
    SipLayerHarness::Options WithSlowResolver() {
        SipLayerHarness::Options options;
        options.prepare = [this](CSIPLayerObject& layer) {
            layer.Hosts().SetResolver(resolver.Get());
            layer.Routes().SetNetworkInfo(routes);
        };
        return options;
    }
    void SetUp() override { ASSERT_TRUE(harness.Start()); }
    void TearDown() override {
        harness.Run([&] { harness.Layer().Routes().SetNetworkInfo(kiv::SystemNetworkInfo()); });
    }

    bool Known(const std::string& host) {
        return WaitUntil([&] {
            return harness.Run([&] {
                return harness.Layer().Hosts().Find(host.c_str(), kiv::TickCount()).state ==
                       State::kResolved;
            });
        });
    }
    // Adds a line through the host's interface (on the engine thread).
    bool AddLine(int32_t id, const std::string& proxy) {
        return harness.Sink().AddLine(id, "trunk", "trunk", "pw", "", "provider.example",
                                      proxy.c_str(), "");
    }

    RecordedRoutes routes;
    SlowResolver resolver;
    SipLayerHarness harness{WithSlowResolver()};
};

TEST_F(HostLookupLayerTest, ASlowLookupHoldsUpOnlyTheMessageThatWaitsForIt) {
    UdpPeer target, other;
    resolver.Answer("slow.example", "127.0.0.1");
    harness.Run([&] { harness.Layer().SendToHost("hello", "slow.example", target.Port()); });
    ASSERT_TRUE(WaitUntil([&] { return resolver.Started() == 1; }));
    // The lookup is still held: the engine thread answers all the same.
    other.SendTo(harness.Port(), Options(other));
    EXPECT_EQ(StatusOf(other.Receive(std::chrono::seconds(10)).value_or("")), 200);
    EXPECT_EQ(resolver.Answered(), 0);
    EXPECT_FALSE(target.Receive(std::chrono::milliseconds(100)).has_value());
    // The answer comes: the message leaves.
    resolver.Open();
    EXPECT_EQ(target.Receive(std::chrono::seconds(10)).value_or(""), "hello");
}

TEST_F(HostLookupLayerTest, AFailedLookupIsReportedToTheHostAndSendsNothing) {
    UdpPeer target;
    resolver.Open();
    harness.Run([&] { harness.Layer().SendToHost("hello", "nowhere.example", target.Port()); });
    ASSERT_TRUE(harness.Sink().WaitFor("OnKivErrorLog"));
    const auto report = harness.Sink().EventsNamed("OnKivErrorLog")[0];
    EXPECT_EQ(report.args, (std::vector<std::string>{
                               CSIPLayerObject::kFailedLookupName,
                               std::to_string(CSIPLayerObject::kFailedLookupCode),
                               "Host name lookup failed for nowhere.example: the name has no "
                               "address"}));
    EXPECT_FALSE(target.Receive(std::chrono::milliseconds(300)).has_value());
}

TEST_F(HostLookupLayerTest, ALineWhoseProxyIsBeingLookedUpRegistersOnceItResolves) {
    UdpPeer provider;
    const std::string proxy = "provider.example:" + std::to_string(provider.Port());
    kiv::SipLineConfig line;
    line.line_id = 7;
    line.user_name = "trunk";
    line.auth_password = "pw";
    line.realm = "provider.example";
    line.proxy = proxy.c_str();
    resolver.Answer("provider.example", "127.0.0.1");
    ASSERT_TRUE(harness.Run([&] { return harness.Layer().AddLine(line); }));
    // Accepted at once; the REGISTER waits for the name.
    EXPECT_TRUE(harness.Run([&] { return harness.Layer().RegisterLine(7, 60); }));
    EXPECT_FALSE(provider.Receive(std::chrono::milliseconds(200)).has_value());
    resolver.Open();
    const std::string request = provider.Receive(std::chrono::seconds(10)).value_or("");
    EXPECT_EQ(request.substr(0, 9), "REGISTER ") << request;
}

TEST_F(HostLookupLayerTest, ALineWhoseProxyDoesNotResolveReportsTheFailure) {
    kiv::SipLineConfig line;
    line.line_id = 8;
    line.user_name = "trunk";
    line.auth_password = "pw";
    line.realm = "gone.example";
    line.proxy = "gone.example:5060";
    ASSERT_TRUE(harness.Run([&] { return harness.Layer().AddLine(line); }));
    EXPECT_TRUE(harness.Run([&] { return harness.Layer().RegisterLine(8, 60); }));
    resolver.Open();
    ASSERT_TRUE(harness.Sink().WaitFor("OnLineRegisterFailed"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnLineRegisterFailed")[0].args,
              (std::vector<std::string>{"8", std::to_string(CSIPLayerObject::kLookupFailedStatus),
                                        CSIPLayerObject::kLookupFailedReason}));
}

// A dial toward a host name still being looked up (a Request-URI's host, a
// line's proxy) is taken at once and waits: the addresses it advertises are
// chosen, and its INVITE sent, only once the name is known; no route is ever
// chosen toward an address not yet known.
TEST_F(HostLookupLayerTest, ADialTowardANameBeingLookedUpWaitsForItsAddress) {
    UdpPeer callee;
    const std::string at = ":" + std::to_string(callee.Port());
    resolver.Answer("uri-callee.example", "127.0.0.1");
    resolver.Answer("line-callee.example", "127.0.0.1");
    const std::string to = "<sip:bob@uri-callee.example" + at + ">";
    const auto [by_uri, by_line] = harness.Run([&] {
        auto& host = harness.Sink();
        const int32_t uri = host.DialCallToURI("<sip:alice@127.0.0.1>", to.c_str(), to.c_str(), "",
                                               "", "3", "", 30);
        const int32_t line = AddLine(9, "line-callee.example" + at)
                                 ? host.DialCallToLine(9, "Alice", "alice", "200", "3", "", 30)
                                 : -2;
        return std::make_pair(uri, line);
    });
    EXPECT_GT(by_uri, 0);
    EXPECT_GT(by_line, 0);
    EXPECT_FALSE(callee.Receive(std::chrono::milliseconds(200)).has_value());
    EXPECT_FALSE(routes.AskedTowardNothing());
    resolver.Open();
    std::vector<std::string> targets;
    for (int i = 0; i < 2; ++i) {
        const std::string invite = callee.Receive(std::chrono::seconds(10)).value_or("");
        ASSERT_EQ(invite.substr(0, 7), "INVITE ") << invite;
        targets.push_back(invite.substr(0, invite.find(' ', 7)));
        EXPECT_NE(invite.find("Via: SIP/2.0/UDP 127.0.0.1:"), std::string::npos) << invite;
        EXPECT_NE(invite.find("c=IN IP4 127.0.0.1"), std::string::npos) << invite;
    }
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{"INVITE sip:200@provider.example",
                                                 "INVITE sip:bob@uri-callee.example" + at}));
    EXPECT_FALSE(routes.AskedTowardNothing());
    EXPECT_EQ(harness.Sink().Count("OnCallFailed"), 0u);
}

// A line's proxy names are looked up as the line is added, before anything
// is sent to them, so that the provider's first requests find them known.
TEST_F(HostLookupLayerTest, AddingALineLooksUpItsProxyNamesAtOnce) {
    resolver.Answer("proxy.example", "127.0.0.1");
    resolver.Answer("outbound.example", "127.0.0.1");
    ASSERT_TRUE(harness.Run([&] {
        return harness.Sink().AddLine(5, "trunk", "trunk", "pw", "", "provider.example",
                                      "proxy.example:5070", "outbound.example:5080");
    }));
    EXPECT_TRUE(WaitUntil([&] { return resolver.Started() == 2; }));
    resolver.Open();
    EXPECT_TRUE(Known("proxy.example"));
    EXPECT_TRUE(Known("outbound.example"));
}

// A dial whose name turns out not to resolve fails as a call its peer
// refused (nothing sent, media released); once the failure is known, a dial
// toward that name is refused at once with 243.
TEST_F(HostLookupLayerTest, ADialTowardANameThatDoesNotResolveFailsTheCall) {
    const int32_t id = harness.Run([&] {
        return harness.Sink().DialCallToURI("<sip:alice@127.0.0.1>", "<sip:bob@gone.example>",
                                            "<sip:bob@gone.example>", "", "", "3", "", 30);
    });
    ASSERT_GT(id, 0);
    resolver.Open();
    ASSERT_TRUE(harness.Sink().WaitFor("OnCallFailed"));
    EXPECT_EQ(harness.Sink().EventsNamed("OnCallFailed")[0].args,
              (std::vector<std::string>{std::to_string(id),
                                        std::to_string(CSIPLayerObject::kLookupFailedStatus),
                                        CSIPLayerObject::kLookupFailedReason}));
    EXPECT_FALSE(routes.AskedTowardNothing());
    const auto [again, error] = harness.Run([&] {
        const int32_t dialled =
            harness.Sink().DialCallToURI("<sip:alice@127.0.0.1>", "<sip:bob@gone.example>",
                                         "<sip:bob@gone.example>", "", "", "3", "", 30);
        return std::make_pair(dialled, harness.Sink().GetErrorCode());
    });
    EXPECT_EQ(again, -1);
    EXPECT_EQ(error, 243);
}

// A request that takes its id at once (a chat message toward an address, to
// a line) cannot wait for a name: while the name is being looked up it is
// refused with 243, and the host's error log says why; once the name is
// known the same request goes out, its addresses chosen toward it.
TEST_F(HostLookupLayerTest, AMessageTowardANameBeingLookedUpIsRefusedClearly) {
    UdpPeer peer;
    const std::string at = ":" + std::to_string(peer.Port());
    resolver.Answer("chat.example", "127.0.0.1");
    resolver.Answer("trunk.example", "127.0.0.1");
    ASSERT_TRUE(harness.Run([&] { return AddLine(4, "trunk.example" + at); }));
    const std::string to = "<sip:bob@chat.example" + at + ">";
    const auto send = [&](const char* kind) {
        return harness.Run([&] {
            auto& host = harness.Sink();
            const int32_t id = std::string(kind) == "line"
                                   ? host.SendChatMessageTextToLine(4, "bob", "hello")
                                   : host.SendChatMessageTextToURI("<sip:alice@127.0.0.1>",
                                                                   to.c_str(), "", "", "", "hello");
            return std::make_pair(id, host.GetErrorCode());
        });
    };
    for (const char* kind : {"uri", "line"}) {
        SCOPED_TRACE(kind);
        const auto [id, error] = send(kind);
        EXPECT_EQ(id, -1);
        EXPECT_EQ(error, 243);
    }
    const auto reports = harness.Sink().EventsNamed("OnKivErrorLog");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].args,
              (std::vector<std::string>{CSIPLayerObject::kFailedLookupName,
                                        std::to_string(CSIPLayerObject::kFailedLookupCode),
                                        "Host name lookup for chat.example has not answered yet: "
                                        "the request was not sent"}));
    EXPECT_FALSE(peer.Receive(std::chrono::milliseconds(200)).has_value());
    resolver.Open();
    ASSERT_TRUE(Known("chat.example"));
    ASSERT_TRUE(Known("trunk.example"));
    for (const char* kind : {"uri", "line"}) {
        SCOPED_TRACE(kind);
        const auto [id, error] = send(kind);
        EXPECT_GT(id, 0) << error;
        const std::string message = peer.Receive(std::chrono::seconds(10)).value_or("");
        ASSERT_EQ(message.substr(0, 8), "MESSAGE ") << message;
        EXPECT_NE(message.find("Via: SIP/2.0/UDP 127.0.0.1:"), std::string::npos) << message;
    }
    EXPECT_FALSE(routes.AskedTowardNothing());
}

}  // namespace
