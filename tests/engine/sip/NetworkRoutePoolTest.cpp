#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/sip/KivSIPLayerLib.h"
#include "engine/sip/NetworkRoutePool.h"
#include "engine/sip/Registrar.h"
#include "engine/sip/SIPLayerLibImpl.h"
#include "engine/sip/SIPLayerObject.h"
#include "tests/support/NetnsChild.h"

namespace {

uint32_t Ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// Route and address tables supplied by the test: longest prefix wins; a /0
// route is the default route.
class TableNetworkInfo : public kiv::NetworkInfo {
  public:
    struct Route {
        const char* prefix;
        int length;
        int32_t if_index;
    };
    TableNetworkInfo(std::vector<Route> routes,
                     std::map<int32_t, std::vector<std::string>> addresses)
        : routes_(std::move(routes)), addresses_(std::move(addresses)) {}

    bool BestRoute(uint32_t ip, int32_t& if_index, bool& via_default) override {
        int best = -1;
        for (const Route& r : routes_) {
            const uint32_t mask = r.length == 0 ? 0 : htonl(~uint32_t{0} << (32 - r.length));
            if ((ip & mask) == (Ip(r.prefix) & mask) && r.length > best) {
                best = r.length;
                if_index = r.if_index;
            }
        }
        via_default = best == 0;
        return best >= 0;
    }
    bool InterfaceAddresses(int32_t if_index, std::vector<std::string>& out) override {
        auto it = addresses_.find(if_index);
        if (it != addresses_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
        return true;
    }

  private:
    std::vector<Route> routes_;
    std::map<int32_t, std::vector<std::string>> addresses_;
};

// A host on 10.0.0.0/24 (eth, index 2, two addresses) and 192.168.5.0/24
// (index 3), with the default route through eth.
TableNetworkInfo Office() {
    return TableNetworkInfo({{"10.0.0.0", 24, 2}, {"192.168.5.0", 24, 3}, {"0.0.0.0", 0, 2}},
                            {{2, {"10.0.0.5", "10.0.0.6"}}, {3, {"192.168.5.1"}}});
}

TEST(NetworkRoutePoolTest, AdvertisedAddressFromSuppliedTables) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> routes;
        const char* destination;
        const char* expected;
    };
    const Case cases[] = {
        {"one route, local peer", {{"10.0.0.5", "203.0.113.7"}}, "10.0.0.77", "10.0.0.5"},
        {"one route, peer beyond the gateway",
         {{"10.0.0.5", "203.0.113.7"}},
         "198.51.100.4",
         "203.0.113.7"},
        {"one route, peer on another interface",
         {{"10.0.0.5", "203.0.113.7"}},
         "192.168.5.20",
         "10.0.0.5"},
        {"one route without router address", {{"10.0.0.5", ""}}, "198.51.100.4", "10.0.0.5"},
        {"two routes, local peer",
         {{"10.0.0.5", "203.0.113.7"}, {"192.168.5.1", ""}},
         "192.168.5.20",
         "192.168.5.1"},
        {"two routes, peer beyond the gateway",
         {{"10.0.0.5", "203.0.113.7"}, {"192.168.5.1", ""}},
         "198.51.100.4",
         "203.0.113.7"},
        {"two routes, both on the interface: the last address wins",
         {{"10.0.0.5", "203.0.113.7"}, {"10.0.0.6", "203.0.113.8"}},
         "10.0.0.99",
         "10.0.0.6"},
        {"two routes, neither on the outgoing interface",
         {{"172.16.0.1", ""}, {"172.16.0.2", ""}},
         "10.0.0.99",
         "127.0.0.1"},
        {"no route at all: loopback", {}, "10.0.0.99", "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableNetworkInfo net = Office();
        CNetworkRoutePool pool(net);
        for (const auto& [assigned, router] : c.routes)
            EXPECT_TRUE(pool.AddRouteSIP(assigned, router));
        EXPECT_EQ(pool.AdvertisedSip(c.destination), c.expected);
    }
}

TEST(NetworkRoutePoolTest, DestinationWithoutRouteGetsEmptyAddress) {
    TableNetworkInfo net({{"10.0.0.0", 24, 2}}, {{2, {"10.0.0.5"}}});
    CNetworkRoutePool pool(net);
    EXPECT_EQ(pool.AdvertisedSip("198.51.100.4"), "");
    pool.AddRouteSIP("10.0.0.5", "");
    pool.AddRouteSIP("10.0.0.6", "");
    EXPECT_EQ(pool.AdvertisedSip("198.51.100.4"), "");
    // With exactly one route the route is advertised even without a route to the peer.
    CNetworkRoutePool single(net);
    single.AddRouteSIP("10.0.0.5", "203.0.113.7");
    EXPECT_EQ(single.AdvertisedSip("198.51.100.4"), "10.0.0.5");
}

TEST(NetworkRoutePoolTest, RoutesAreRefusedReplacedAndKeptApart) {
    TableNetworkInfo net = Office();
    CNetworkRoutePool pool(net);
    EXPECT_FALSE(pool.AddRouteSIP("", "203.0.113.7"));
    EXPECT_FALSE(pool.AddRouteSIP("0.0.0.0", "203.0.113.7"));
    EXPECT_FALSE(pool.AddRouteSIP("10.0.0.5", "0.0.0.0"));
    EXPECT_EQ(pool.GetRouteCountSIP(), 0);

    EXPECT_TRUE(pool.AddRouteSIP("10.0.0.5", "203.0.113.7"));
    EXPECT_TRUE(pool.AddRouteSIP("10.0.0.5", "203.0.113.9"));  // replaces
    EXPECT_EQ(pool.GetRouteCountSIP(), 1);
    EXPECT_EQ(pool.AdvertisedSip("198.51.100.4"), "203.0.113.9");

    // The RTP table is separate.
    EXPECT_EQ(pool.GetRouteCountRTP(), 0);
    EXPECT_EQ(pool.AdvertisedRtp("198.51.100.4"), "127.0.0.1");
    EXPECT_TRUE(pool.AddRouteRTP("10.0.0.6", "203.0.113.1"));
    EXPECT_EQ(pool.AdvertisedRtp("198.51.100.4"), "203.0.113.1");
    EXPECT_EQ(pool.RtpAddressForIp(Ip("10.0.0.8")), "10.0.0.6");

    pool.SetSipPort(5088);
    EXPECT_EQ(pool.SipAddressForIp(Ip("198.51.100.4")), "203.0.113.9");
    EXPECT_EQ(pool.GetSipPort(), 5088);
    pool.Reset();
    EXPECT_EQ(pool.GetRouteCountSIP(), 0);
    EXPECT_EQ(pool.GetRouteCountRTP(), 0);
    EXPECT_EQ(pool.GetSipPort(), 5060);
}

// Through the machine's own rtnetlink and getifaddrs.
TEST(NetworkRouteSystemTest, LoopbackGoesThroughTheLoopbackInterface) {
    kiv::NetworkInfo& net = kiv::SystemNetworkInfo();
    bool via_default = true;
    const int32_t index = kiv::BestRouteInterface(net, Ip("127.0.0.1"), via_default);
    EXPECT_EQ(index, static_cast<int32_t>(if_nametoindex("lo")));
    EXPECT_FALSE(via_default);
    std::vector<std::string> addresses;
    ASSERT_TRUE(kiv::LocalAddressesToward(net, "127.0.0.1", via_default, addresses));
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());

    CNetworkRoutePool pool;
    pool.AddRouteSIP("127.0.0.1", "");
    pool.AddRouteSIP("192.0.2.200", "");
    EXPECT_EQ(pool.AdvertisedSip("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(pool.AdvertisedSip("localhost"), "127.0.0.1");
}

// A network namespace of the test's own, with a LAN interface, a second
// interface and a default route: checked from a child process that joins it.
class NetnsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to create a network namespace";
        // A name of this run alone, even beside a namespace left by a killed run.
        name_ =
            "kivroute" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}());
        if (!Sh("ip netns add " + name_)) GTEST_SKIP() << "ip netns is not available here";
        created_ = true;
        ASSERT_TRUE(Sh("ip -n " + name_ + " link set lo up"));
        ASSERT_TRUE(Sh("ip -n " + name_ + " link add lan0 type veth peer name lan1"));
        ASSERT_TRUE(Sh("ip -n " + name_ + " addr add 10.77.0.1/24 dev lan0"));
        ASSERT_TRUE(Sh("ip -n " + name_ + " link set lan0 up"));
        ASSERT_TRUE(Sh("ip -n " + name_ + " link set lan1 up"));
        ASSERT_TRUE(Sh("ip -n " + name_ + " link add side0 type veth peer name side1"));
        ASSERT_TRUE(Sh("ip -n " + name_ + " addr add 10.88.0.1/24 dev side0"));
        ASSERT_TRUE(Sh("ip -n " + name_ + " link set side0 up"));
        ASSERT_TRUE(Sh("ip -n " + name_ + " link set side1 up"));
        ASSERT_TRUE(Sh("ip -n " + name_ + " route add default via 10.77.0.254 dev lan0"));
    }
    void TearDown() override {
        if (created_) Sh("ip netns delete " + name_);
    }
    static bool Sh(const std::string& command) { return kiv::test::RunQuietly(command); }

    // Runs the checks in a child that has joined the namespace, within a
    // bound; what failed there, as text.
    std::string InNamespace(void (*checks)(std::string& failures)) {
        const kiv::test::NamespaceChildReport report = kiv::test::RunInNetworkNamespace(
            name_,
            [checks] {
                std::string failures;
                checks(failures);
                return failures;
            },
            kChildBound);
        if (!report.finished) {
            return "the child in the namespace ran past " + std::to_string(kChildBound.count()) +
                   " s and was killed\n" + report.failures;
        }
        return report.failures;
    }

    // Generous for a machine many times oversubscribed: the checks take
    // milliseconds.
    static constexpr std::chrono::seconds kChildBound{120};
    std::string name_;
    bool created_ = false;
};

void Expect(std::string& failures, const std::string& what, const std::string& got,
            const std::string& want) {
    if (got != want) failures += what + ": got '" + got + "', want '" + want + "'\n";
}

TEST_F(NetnsTest, AdvertisedAddressFollowsTheKernelRoutes) {
    const std::string failures = InNamespace([](std::string& f) {
        auto net = kiv::MakeSystemNetworkInfo();
        CNetworkRoutePool one(*net);
        one.AddRouteSIP("10.77.0.1", "203.0.113.7");
        Expect(f, "one route, LAN peer", one.AdvertisedSip("10.77.0.20"), "10.77.0.1");
        Expect(f, "one route, peer beyond the gateway", one.AdvertisedSip("198.51.100.4"),
               "203.0.113.7");

        CNetworkRoutePool two(*net);
        two.AddRouteSIP("10.77.0.1", "203.0.113.7");
        two.AddRouteSIP("10.88.0.1", "");
        Expect(f, "two routes, peer on the second interface", two.AdvertisedSip("10.88.0.9"),
               "10.88.0.1");
        Expect(f, "two routes, LAN peer", two.AdvertisedSip("10.77.0.20"), "10.77.0.1");
        Expect(f, "two routes, peer beyond the gateway", two.AdvertisedSip("198.51.100.4"),
               "203.0.113.7");

        CNetworkRoutePool foreign(*net);
        foreign.AddRouteSIP("172.16.0.1", "");
        foreign.AddRouteSIP("172.16.0.2", "");
        Expect(f, "routes not on the outgoing interface", foreign.AdvertisedSip("198.51.100.4"),
               "127.0.0.1");
    });
    EXPECT_EQ(failures, "");

    ASSERT_TRUE(Sh("ip -n " + name_ + " route del default"));
    const std::string unrouted = InNamespace([](std::string& f) {
        auto net = kiv::MakeSystemNetworkInfo();
        CNetworkRoutePool two(*net);
        two.AddRouteSIP("10.77.0.1", "203.0.113.7");
        two.AddRouteSIP("10.88.0.1", "");
        Expect(f, "no route to the peer", two.AdvertisedSip("198.51.100.4"), "");
    });
    EXPECT_EQ(unrouted, "");
}

// The forms that choose the address toward a user, a line or an address text,
// through the layer's registrar and lines, over supplied tables.
class FakeLines : public kiv::SipLineService {
  public:
    void OnResponseREGISTER(const kiv::SipInbound&) override {}
    CLineObject* FindLine(const char*, uint32_t, uint16_t) override { return nullptr; }
    bool SetProviderAddress(int32_t, uint32_t, uint16_t) override { return false; }
    void RemoveRegistration(int32_t) override {}
    bool LineProxy(int32_t line_id, std::string& proxy) override {
        if (line_id == 7) proxy = "sip:provider@198.51.100.4:5080";
        if (line_id == 8) proxy = "sip:provider@198.51.100.4:port";
        return line_id == 7 || line_id == 8;
    }
};

class RouteFormsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        layer->SetSink(&impl);
        // Listening on all interfaces: the host's routes decide.
        layer->StoreListenSettings("example.org", "", 5099, "");
        layer->Routes().SetNetworkInfo(net);
        layer->Routes().AddRouteSIP("10.0.0.5", "203.0.113.7");
        layer->Routes().AddRouteSIP("192.168.5.1", "");
        layer->Routes().AddRouteRTP("10.0.0.6", "203.0.113.8");
        layer->Services().lines = std::make_unique<FakeLines>();
        layer->AddUser("alice", "pw");
        layer->AddUser("carol", "pw");
        kiv::SipBinding binding;
        binding.user = "alice";
        binding.contact_host = "192.168.5.20";
        binding.source_ip = Ip("192.168.5.20");
        binding.source_port = 5062;
        binding.call_id = "c";
        binding.expires = 60;
        static_cast<kiv::Registrar&>(*layer->Services().registrar).Users().StoreBinding(binding);
    }

    TableNetworkInfo net = Office();
    CKivSIPLayerLib events;
    CSIPLayerLibImpl impl{&events};
    CSIPLayerObject* layer = impl.Layer();
};

TEST_F(RouteFormsTest, SipAndRtpFormsChooseTowardTheirDestination) {
    struct Case {
        const char* name;
        std::function<bool(CNetworkRoutePool&, kiv::SipLocalAddress&)> sip;
        std::function<bool(CNetworkRoutePool&, std::string&)> rtp;
        const char* sip_host;  // null: the form fails
        const char* rtp_host;
        int32_t error;
    };
    const Case cases[] = {
        {"registered user on the LAN",
         [](auto& p, auto& o) { return p.SipAddressForUser("ALICE", o); },
         // One RTP route: advertised toward everyone on the local networks.
         [](auto& p, auto& o) { return p.RtpAddressForUser("alice", o); }, "192.168.5.1",
         "10.0.0.6", 0},
        {"unknown user", [](auto& p, auto& o) { return p.SipAddressForUser("nobody", o); },
         [](auto& p, auto& o) { return p.RtpAddressForUser("nobody", o); }, nullptr, nullptr, 224},
        {"user not registered", [](auto& p, auto& o) { return p.SipAddressForUser("carol", o); },
         [](auto& p, auto& o) { return p.RtpAddressForUser("carol", o); }, nullptr, nullptr, 233},
        {"line whose proxy is beyond the gateway",
         [](auto& p, auto& o) { return p.SipAddressForLine(7, o); },
         [](auto& p, auto& o) { return p.RtpAddressForLine(7, o); }, "203.0.113.7", "203.0.113.8",
         0},
        {"no such line", [](auto& p, auto& o) { return p.SipAddressForLine(9, o); },
         [](auto& p, auto& o) { return p.RtpAddressForLine(9, o); }, nullptr, nullptr, 226},
        {"line whose proxy does not parse",
         [](auto& p, auto& o) { return p.SipAddressForLine(8, o); },
         [](auto& p, auto& o) { return p.RtpAddressForLine(8, o); }, nullptr, nullptr, 243},
        {"address on the LAN",
         [](auto& p, auto& o) { return p.SipAddressForUri("Bob <sip:bob@10.0.0.44:5070>", o); },
         [](auto& p, auto& o) { return p.RtpAddressForUri("sip:bob@10.0.0.44", o); }, "10.0.0.5",
         "10.0.0.6", 0},
        // Being looked up, or not resolving: no route toward 0.0.0.0 in its place.
        {"address whose name is not known now",
         [](auto& p, auto& o) { return p.SipAddressForUri("sip:bob@unknown.invalid", o); },
         [](auto& p, auto& o) { return p.RtpAddressForUri("sip:bob@unknown.invalid", o); }, nullptr,
         nullptr, 243},
        {"address that does not parse",
         [](auto& p, auto& o) { return p.SipAddressForUri("sip:bob@10.0.0.44:99999", o); },
         [](auto& p, auto& o) { return p.RtpAddressForUri("sip:bob@10.0.0.44:99999", o); }, nullptr,
         nullptr, 243},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNetworkRoutePool& pool = layer->Routes();
        pool.last_error = 0;
        kiv::SipLocalAddress sip;
        EXPECT_EQ(c.sip(pool, sip), c.sip_host != nullptr);
        if (c.sip_host) {
            EXPECT_STREQ(sip.host, c.sip_host);
            EXPECT_EQ(sip.port, 5099);
        }
        EXPECT_EQ(pool.last_error, c.error);
        pool.last_error = 0;
        std::string rtp;
        EXPECT_EQ(c.rtp(pool, rtp), c.rtp_host != nullptr);
        if (c.rtp_host) {
            EXPECT_EQ(rtp, c.rtp_host);
        }
        EXPECT_EQ(pool.last_error, c.error);
    }
}

TEST_F(RouteFormsTest, DestinationWithoutRouteFails) {
    TableNetworkInfo island({{"10.0.0.0", 24, 2}}, {{2, {"10.0.0.5"}}});
    layer->Routes().SetNetworkInfo(island);
    kiv::SipLocalAddress sip;
    EXPECT_FALSE(layer->Routes().SipAddressForUri("sip:x@198.51.100.9", sip));
    EXPECT_EQ(layer->Routes().last_error, CNetworkRoutePool::kNoLocalAddress);
    // The dispatch drops what it cannot answer from an address of its own.
    EXPECT_FALSE(layer->ChooseLocalAddress(Ip("198.51.100.9"), sip));
    EXPECT_TRUE(layer->ChooseLocalAddress(Ip("10.0.0.9"), sip));
    EXPECT_STREQ(sip.host, "10.0.0.5");
    layer->Routes().SetNetworkInfo(net);
}

// The listen addresses become the routes; a host route is refused once a
// listen address is set, and accepted (even when the table refuses the
// pair) while the layer listens on all interfaces.
TEST(LayerRouteTest, ListenAddressesAreTheRoutesUnlessNoneWasGiven) {
    CKivSIPLayerLib events;
    CSIPLayerLibImpl impl(&events);
    CSIPLayerObject* layer = impl.Layer();
    layer->StoreListenSettings("", "192.0.2.10", 5070, "");
    EXPECT_EQ(layer->GetDomainRealm(), "192.0.2.10");
    EXPECT_EQ(layer->GetRtpListenIP(), "192.0.2.10");
    EXPECT_EQ(layer->Routes().GetRouteCountSIP(), 1);
    EXPECT_EQ(layer->Routes().GetRouteCountRTP(), 1);
    EXPECT_EQ(layer->GetSipPort(), 5070);
    EXPECT_FALSE(layer->AddNetworkRouteSIP("10.0.0.1", ""));
    EXPECT_EQ(layer->GetErrorCode(), 257);
    kiv::SipLocalAddress local;
    ASSERT_TRUE(layer->ChooseLocalAddress(Ip("127.0.0.1"), local));
    EXPECT_STREQ(local.host, "192.0.2.10");
    EXPECT_EQ(local.port, 5070);

    layer->StoreListenSettings("realm", "", 5071, "");
    EXPECT_EQ(layer->Routes().GetRouteCountSIP(), 0);
    layer->SetErrorCode(0);
    EXPECT_TRUE(layer->AddNetworkRouteSIP("10.0.0.1", "0.0.0.0"));  // refused by the table
    EXPECT_EQ(layer->Routes().GetRouteCountSIP(), 0);
    EXPECT_TRUE(layer->AddNetworkRouteRTP("10.0.0.2", ""));
    EXPECT_EQ(layer->Routes().GetRouteCountRTP(), 1);
    EXPECT_FALSE(layer->AddNetworkRouteRTP("", ""));
    EXPECT_EQ(layer->GetErrorCode(), 257);
}

}  // namespace
