// The registrar against baresip (Debian's baresip-core) on 127.0.0.1: it
// registers with digest and stays registered across its own refresh. It runs
// with a configuration folder of its own, its own free port, no audio or UI
// modules, and quits by itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/sip/SIPLayerObject.h"
#include "tests/support/BaresipPhone.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::ChildProcess;
using kiv::test::ScriptedSipSink;
using kiv::test::SipEvent;
using kiv::test::SipLayerHarness;
using std::chrono::seconds;

// The expiry the layer grants and the interval baresip registers at. baresip
// refreshes by the expiry the 200 lists for its binding, a little before it
// runs out.
constexpr int kExpiry = 20;

class BaresipInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(kiv::test::FindProgram("baresip").empty())
            << "baresip-core comes with tools/install-deps";
        SipLayerHarness::Options options;
        options.inbound_log = true;
        harness = std::make_unique<SipLayerHarness>(options);
        ASSERT_TRUE(harness->Start());
        dir = kiv::test::MakeTempDir("kiv-baresip");
        ASSERT_FALSE(dir.empty());
        harness->Run([&] {
            harness->Sink().SetRegisterExpiry(kExpiry);
            harness->Sink().AddUser("alice", "s3cret");
            harness->Sink().On("OnRegisterUser", [](ScriptedSipSink& sink, const SipEvent& e) {
                sink.AuthRegister(std::stoi(e.args[5]));
            });
        });
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    void WriteConfig(uint16_t port) {
        std::ofstream(dir + "/config") << "sip_listen 127.0.0.1:" << port << "\n"
                                       << kiv::test::BaresipRtpPortsLine() << "sip_trans_def udp\n"
                                       << "module_path /usr/lib/baresip/modules\n"
                                       << "module_tmp account.so\n";
        std::ofstream(dir + "/accounts")
            << "<sip:alice@127.0.0.1:" << harness->Port()
            << ";transport=udp>;auth_pass=s3cret;regint=" << kExpiry << "\n";
        std::ofstream(dir + "/contacts");
    }

    // Incoming REGISTERs that carry digest credentials.
    size_t WithCredentials() {
        size_t n = 0;
        for (const std::string& text : harness->Sink().ReceivedRequests("REGISTER")) {
            if (text.find("\nAuthorization: Digest ") != std::string::npos) ++n;
        }
        return n;
    }

    size_t IncomingRegisters() { return harness->Sink().ReceivedRequests("REGISTER").size(); }

    bool IsBound(uint16_t port) {
        return harness->Run([&] {
            return harness->Layer().Services().registrar->FindBinding("alice", 0x0100007fu, port) !=
                   nullptr;
        });
    }

    std::unique_ptr<SipLayerHarness> harness;
    std::string dir;
};

TEST_F(BaresipInteropTest, RegistersWithDigestAndStaysRegisteredAcrossARefresh) {
    const uint16_t port = kiv::test::FreeSipPort();
    ASSERT_NE(port, 0);
    WriteConfig(port);
    ChildProcess baresip;
    ASSERT_TRUE(baresip.Start({kiv::test::FindProgram("baresip"), "-f", dir, "-t", "300"},
                              dir + "/baresip.out"));
    ASSERT_TRUE(harness->Sink().WaitFor("OnRegisterUserSuccess", 1, seconds(15)))
        << baresip.Output();
    const size_t after_registration = IncomingRegisters();
    EXPECT_GE(WithCredentials(), 1u);
    EXPECT_TRUE(IsBound(port));
    // The refresh comes before the grant runs out, and is answered at once.
    EXPECT_TRUE(kiv::test::WaitUntil([&] { return IncomingRegisters() > after_registration; },
                                     std::chrono::milliseconds(kExpiry * 3000)))
        << baresip.Output();
    // And the one after it: the refreshes keep the binding.
    EXPECT_TRUE(kiv::test::WaitUntil([&] { return IncomingRegisters() > after_registration + 1; },
                                     std::chrono::milliseconds(kExpiry * 3000)))
        << baresip.Output();
    EXPECT_TRUE(IsBound(port));
    EXPECT_EQ(harness->Sink().Count("OnRegisterUser"), 1u);
    EXPECT_EQ(harness->Sink().Count("OnRegisterUserSuccess"), 1u);
    EXPECT_EQ(harness->Sink().Count("OnUnRegisterUser"), 0u);
    EXPECT_EQ(baresip.Output().find("failed"), std::string::npos) << baresip.Output();
    baresip.Kill();
}

}  // namespace
