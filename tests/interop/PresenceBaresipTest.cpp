// Presence between two baresip phones through the layer's relay: bob
// watches alice (a contact with ";presence=p2p" at the layer), the host
// carries bob's SUBSCRIBE on to alice's binding, and alice's presence
// document (online) reaches bob, whose answer goes back to her.
#include <filesystem>
#include <fstream>

#include "ChatWire.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

using std::chrono::seconds;

class PresenceBaresipTest : public ChatWire {
  protected:
    void SetUp() override {
        ASSERT_FALSE(FindProgram("baresip").empty())
            << "baresip-core comes with tools/install-deps";
        ChatWire::SetUp();
        harness.Run([&] { harness.Sink().DiagnosticLogSIP(true, true); });
        dir = MakeTempDir("kiv-presence");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    std::string Phone(const std::string& user, const std::string& password, uint16_t port,
                      const std::string& contacts) {
        const std::string home = dir + "/" + user;
        std::filesystem::create_directories(home);
        std::ofstream(home + "/config") << "sip_listen 127.0.0.1:" << port << "\n"
                                        << "sip_trans_def udp\n"
                                        << "module_path /usr/lib/baresip/modules\n"
                                        << "module contact.so\n"
                                        << "module presence.so\n"
                                        << "module_tmp account.so\n";
        std::ofstream(home + "/accounts")
            << "<sip:" << user << "@127.0.0.1:" << harness.Port()
            << ";transport=udp>;auth_pass=" << password << ";regint=60\n";
        std::ofstream(home + "/contacts") << contacts;
        return home;
    }

    size_t Logged(const std::string& event, const std::string& start, const std::string& part) {
        size_t n = 0;
        for (const SipEvent& e : harness.Sink().EventsNamed(event)) {
            if (e.args[0].rfind(start, 0) == 0 && e.args[0].find(part) != std::string::npos) ++n;
        }
        return n;
    }

    std::string Notifies() {
        std::string all;
        for (const SipEvent& e : harness.Sink().EventsNamed("OnOutgoingDiagnosticLog")) {
            if (e.args[0].rfind("NOTIFY ", 0) == 0) all += e.args[0];
        }
        return all;
    }

    std::string dir;
};

TEST_F(PresenceBaresipTest, OneBaresipWatchesAnotherThroughTheRelay) {
    harness.Run([&] {
        harness.Sink().On("OnChatStatusSubscribeUser",
                          [](ScriptedSipSink& sink, const SipEvent& e) {
                              // Toward the watched user's binding.
                              sink.AcceptChatStatusSubscribeUser(
                                  std::stoi(e.args[0]), e.args[2].c_str(), e.args[3].c_str());
                          });
    });
    const uint16_t alice_port = FreeSipPort();
    ASSERT_NE(alice_port, 0);
    ChildProcess alice;
    ASSERT_TRUE(alice.Start({FindProgram("baresip"), "-f", Phone("alice", "secret", alice_port, ""),
                             "-e", "/presence_online", "-t", "40"},
                            dir + "/alice.out"));
    ASSERT_TRUE(harness.Sink().WaitFor("OnRegisterUserSuccess", 1, seconds(15))) << alice.Output();
    const uint16_t bob_port = FreeSipPort();
    ASSERT_NE(bob_port, 0);
    ChildProcess bob;
    const std::string contacts =
        "\"Alice\" <sip:alice@127.0.0.1:" + std::to_string(harness.Port()) + ">;presence=p2p\n";
    ASSERT_TRUE(bob.Start(
        {FindProgram("baresip"), "-f", Phone("bob", "bobpass", bob_port, contacts), "-t", "40"},
        dir + "/bob.out"));
    ASSERT_TRUE(harness.Sink().WaitFor("OnChatStatusSubscribeUser", 1, seconds(20)))
        << bob.Output();
    // alice's presence document (she set herself online) is relayed to bob,
    // and bob's answer goes back to alice.
    EXPECT_TRUE(WaitUntil(
        [&] { return Logged("OnOutgoingDiagnosticLog", "NOTIFY ", "<basic>open</basic>") > 0; },
        seconds(20)))
        << alice.Output() << bob.Output() << Notifies();
    EXPECT_GE(Logged("OnIncomingDiagnosticLog", "SIP/2.0 200", "SUBSCRIBE"), 1u);

    EXPECT_TRUE(
        WaitUntil([&] { return Logged("OnOutgoingDiagnosticLog", "SIP/2.0 200", "NOTIFY") > 0; },
                  seconds(20)))
        << bob.Output();
    bob.Kill();
    alice.Kill();
}

}  // namespace
}  // namespace kiv::test
