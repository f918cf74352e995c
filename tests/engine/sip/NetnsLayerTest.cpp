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
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "engine/sip/RouteLookup.h"
#include "engine/sip/SIPLayerObject.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"

namespace {

bool Sh(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

int OpenNamespace(const std::string& name) {
    return open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
}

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
        if (!Sh("ip netns add " + server_)) GTEST_SKIP() << "ip netns is not available here";
        made_server_ = true;
        ASSERT_TRUE(Sh("ip netns add " + peers_));
        made_peers_ = true;
        const std::string s = "ip -n " + server_ + " ", p = "ip -n " + peers_ + " ";
        ASSERT_TRUE(Sh(s + "link set lo up"));
        ASSERT_TRUE(Sh(p + "link set lo up"));
        ASSERT_TRUE(Sh(s + "link add lan0 type veth peer name lan1 netns " + peers_));
        ASSERT_TRUE(Sh(s + "addr add 10.77.0.1/24 dev lan0"));
        ASSERT_TRUE(Sh(s + "link set lan0 up"));
        ASSERT_TRUE(Sh(s + "link add side0 type veth peer name side1"));
        ASSERT_TRUE(Sh(s + "addr add 10.88.0.1/24 dev side0"));
        ASSERT_TRUE(Sh(s + "link set side0 up"));
        ASSERT_TRUE(Sh(s + "link set side1 up"));
        ASSERT_TRUE(Sh(s + "route add default via 10.77.0.254 dev lan0"));
        // The peers: one on the LAN, the gateway, and one beyond the gateway.
        ASSERT_TRUE(Sh(p + "addr add 10.77.0.20/24 dev lan1"));
        ASSERT_TRUE(Sh(p + "addr add 10.77.0.254/24 dev lan1"));
        ASSERT_TRUE(Sh(p + "addr add 198.51.100.4/32 dev lan1"));
        ASSERT_TRUE(Sh(p + "link set lan1 up"));
    }
    void TearDown() override {
        if (made_server_) Sh("ip netns delete " + server_);
        if (made_peers_) Sh("ip netns delete " + peers_);
    }

    std::string server_;
    std::string peers_;
    bool made_server_ = false;
    bool made_peers_ = false;
};

TEST_F(NetnsLayerTest, ContactCarriesTheAddressEachPeerCanReach) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string failures;
        const int server_ns = OpenNamespace(server_);
        const int peer_ns = OpenNamespace(peers_);
        if (server_ns < 0 || peer_ns < 0 || setns(server_ns, CLONE_NEWNET) != 0) {
            failures = "cannot join the namespaces";
        } else {
            // The layer's threads start here, inside the server's namespace.
            kiv::test::SipLayerHarness::Options options;
            options.listen_ip = "";
            options.realm = "example.org";
            kiv::test::SipLayerHarness harness(options);
            auto net = kiv::MakeSystemNetworkInfo();
            if (!harness.Start()) {
                failures = "the layer did not start";
            } else {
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
                for (const Case& c : cases) {
                    const std::string answer =
                        !c.peer || c.peer->Port() == 0
                            ? ""
                            : Options(*c.peer, c.from, "10.77.0.1", harness.Port());
                    if (kiv::test::StatusOf(answer) != 200) {
                        failures += std::string(c.from) + ": no 200\n" + answer;
                    } else if (kiv::test::HeaderOf(answer, "Contact") != c.contact) {
                        failures += std::string(c.from) + ": Contact " +
                                    kiv::test::HeaderOf(answer, "Contact") + ", want " + c.contact +
                                    "\n";
                    }
                }
                harness.Stop();
            }
        }
        [[maybe_unused]] ssize_t w = write(fds[1], failures.data(), failures.size());
        _exit(0);
    }
    close(fds[1]);
    // The child reports and exits within the bound, or is killed.
    std::string failures;
    bool done = false;
    for (int waited = 0; !done && waited < 60;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 1000) == 0) {
            ++waited;
            continue;
        }
        char buffer[512];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            failures.append(buffer, static_cast<size_t>(n));
        } else {
            done = true;
        }
    }
    close(fds[0]);
    if (!done) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(done) << "the child did not finish in time";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(failures, "");
}

}  // namespace
