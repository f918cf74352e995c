// The layer's choice of its own address, end to end, in network namespaces
// made for the test: the server's namespace has a LAN interface, a second
// interface and a default route through a gateway on the LAN; the peers'
// namespace sits on that LAN and also holds the gateway's address and an
// address beyond it. The layer listens on all interfaces with a route for
// each of its addresses (the LAN one with a public router address), and
// answers OPTIONS from a LAN peer and from a peer beyond the gateway: the
// Contact of each answer carries the address that peer can reach.
//
// Needs root (ip netns); skips cleanly elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>

#include "engine/sip/RouteLookup.h"
#include "engine/sip/SIPLayerObject.h"
#include "tests/support/NetnsChild.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"

namespace {

using kiv::test::OpenNetworkNamespace;
using kiv::test::RunQuietly;

// Sends an OPTIONS from the peer to the server and gives the answer ("" when none).
std::string Options(kiv::test::UdpPeer& peer, const char* from_ip, const char* server_ip,
                    uint16_t server_port) {
    const std::string via = std::string(from_ip) + ":" + std::to_string(peer.Port());
    const std::string text =
        "OPTIONS sip:service@" + std::string(server_ip) + " SIP/2.0\r\nVia: SIP/2.0/UDP " + via +
        ";branch=z9hG4bK-ns;rport\r\nFrom: <sip:peer@" + from_ip + ">;tag=1\r\nTo: <sip:service@" +
        server_ip + ">\r\nCall-ID: ns-" + via + "\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    if (!peer.SendTo(server_port, text, server_ip)) return "";
    return peer.Receive(std::chrono::seconds(3)).value_or("");
}

class NetnsLayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces";
        // Names of this run alone, even beside a namespace left by a killed run.
        const std::string run =
            std::to_string(getpid()) + "-" + std::to_string(std::random_device{}());
        server_ = "kivsrv" + run;
        peers_ = "kivpeer" + run;
        if (!RunQuietly("ip netns add " + server_))
            GTEST_SKIP() << "ip netns is not available here";
        made_server_ = true;
        ASSERT_TRUE(RunQuietly("ip netns add " + peers_));
        made_peers_ = true;
        const std::string s = "ip -n " + server_ + " ", p = "ip -n " + peers_ + " ";
        ASSERT_TRUE(RunQuietly(s + "link set lo up"));
        ASSERT_TRUE(RunQuietly(p + "link set lo up"));
        ASSERT_TRUE(RunQuietly(s + "link add lan0 type veth peer name lan1 netns " + peers_));
        ASSERT_TRUE(RunQuietly(s + "addr add 10.77.0.1/24 dev lan0"));
        ASSERT_TRUE(RunQuietly(s + "link set lan0 up"));
        ASSERT_TRUE(RunQuietly(s + "link add side0 type veth peer name side1"));
        ASSERT_TRUE(RunQuietly(s + "addr add 10.88.0.1/24 dev side0"));
        ASSERT_TRUE(RunQuietly(s + "link set side0 up"));
        ASSERT_TRUE(RunQuietly(s + "link set side1 up"));
        ASSERT_TRUE(RunQuietly(s + "route add default via 10.77.0.254 dev lan0"));
        // The peers: one on the LAN, the gateway, and one beyond the gateway.
        ASSERT_TRUE(RunQuietly(p + "addr add 10.77.0.20/24 dev lan1"));
        ASSERT_TRUE(RunQuietly(p + "addr add 10.77.0.254/24 dev lan1"));
        ASSERT_TRUE(RunQuietly(p + "addr add 198.51.100.4/32 dev lan1"));
        ASSERT_TRUE(RunQuietly(p + "link set lan1 up"));
    }
    void TearDown() override {
        if (made_server_) RunQuietly("ip netns delete " + server_);
        if (made_peers_) RunQuietly("ip netns delete " + peers_);
    }

    std::string server_;
    std::string peers_;
    bool made_server_ = false;
    bool made_peers_ = false;
};

// Runs in the child, inside the server's namespace: the failures, empty
// when none.
std::string AskFromEachPeer(const std::string& peers) {
    const int peer_ns = OpenNetworkNamespace(peers);
    const int server_ns = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (peer_ns < 0 || server_ns < 0) return "cannot open the namespaces";
    // The layer's threads start here, inside the server's namespace.
    kiv::test::SipLayerHarness::Options options;
    options.listen_ip = "";
    options.realm = "example.org";
    kiv::test::SipLayerHarness harness(options);
    auto net = kiv::MakeSystemNetworkInfo();
    if (!harness.Start()) return "the layer did not start";
    harness.Run([&] {
        harness.Layer().Routes().SetNetworkInfo(*net);
        harness.Sink().AddNetworkRouteSIP("10.77.0.1", "203.0.113.7");
        harness.Sink().AddNetworkRouteSIP("10.88.0.1", "");
    });
    // The peers' sockets belong to the peers' namespace.
    std::optional<kiv::test::UdpPeer> lan, far;
    if (setns(peer_ns, CLONE_NEWNET) == 0) {
        lan.emplace("10.77.0.20");
        far.emplace("198.51.100.4");
        setns(server_ns, CLONE_NEWNET);
    }
    const std::string port = std::to_string(harness.Port());
    struct Case {
        std::optional<kiv::test::UdpPeer>& peer;
        const char* from;
        std::string contact;
    } cases[] = {
        {lan, "10.77.0.20", "<sip:service@10.77.0.1:" + port + ">"},
        {far, "198.51.100.4", "<sip:service@203.0.113.7:" + port + ">"},
    };
    std::string failures;
    for (const Case& c : cases) {
        const std::string answer = !c.peer || c.peer->Port() == 0
                                       ? ""
                                       : Options(*c.peer, c.from, "10.77.0.1", harness.Port());
        if (kiv::test::StatusOf(answer) != 200) {
            failures += std::string(c.from) + ": no 200\n" + answer;
        } else if (kiv::test::HeaderOf(answer, "Contact") != c.contact) {
            failures += std::string(c.from) + ": Contact " +
                        kiv::test::HeaderOf(answer, "Contact") + ", want " + c.contact + "\n";
        }
    }
    harness.Stop();
    return failures;
}

TEST_F(NetnsLayerTest, ContactCarriesTheAddressEachPeerCanReach) {
    // The child reports and exits within the bound, or is killed.
    const kiv::test::NamespaceChildReport report = kiv::test::RunInNetworkNamespace(
        server_, [&] { return AskFromEachPeer(peers_); }, std::chrono::seconds(60));
    EXPECT_TRUE(report.finished) << "the child did not finish in time";
    EXPECT_TRUE(report.exited);
    EXPECT_EQ(report.failures, "");
}

}  // namespace
