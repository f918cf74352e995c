// The registrar against SIPp on 127.0.0.1: SIPp computes its own digest
// answers to the layer's challenges. The host is a scripted sink that checks
// the credentials (AuthRegister) as soon as a REGISTER waits for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/sip/SIPLayerObject.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SipLayerHarness.h"
#include "tests/support/UdpPeer.h"

#ifndef KIV_INTEROP_DIR
#error "KIV_INTEROP_DIR names the folder of the scenarios"
#endif

namespace {

using kiv::test::ChildProcess;
using kiv::test::ScriptedSipSink;
using kiv::test::SipEvent;
using kiv::test::SipLayerHarness;
using std::chrono::seconds;

class RegistrarInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(kiv::test::FindProgram("sipp").empty())
            << "sipp comes with tools/install-deps";
        ASSERT_TRUE(harness.Start());
        dir = kiv::test::MakeTempDir("kiv-register");
        ASSERT_FALSE(dir.empty());
        harness.Run([&] {
            harness.Sink().AddUser("alice", "secret");
            harness.Sink().On("OnRegisterUser", [](ScriptedSipSink& sink, const SipEvent& e) {
                sink.AuthRegister(std::stoi(e.args[5]));
            });
        });
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // Runs one call of a scenario from the given local port. SIPp answers
    // challenges as user with password; a Call-ID given is the call's.
    // SIPp's exit code (0: the call passed).
    int RunSipp(const std::string& scenario, const std::string& user, const std::string& password,
                uint16_t port, const std::string& call_id = "") {
        ChildProcess process;
        std::vector<std::string> argv = {kiv::test::FindProgram("sipp"),
                                         "-sf",
                                         std::string(KIV_INTEROP_DIR) + "/sipp/" + scenario,
                                         "-s",
                                         user,
                                         "-au",
                                         user,
                                         "-ap",
                                         password,
                                         "-i",
                                         "127.0.0.1",
                                         "-mi",
                                         "127.0.0.1",
                                         "-mp",
                                         std::to_string(kiv::test::FreeMediaPort()),
                                         "-p",
                                         std::to_string(port),
                                         "-m",
                                         "1",
                                         "-timeout",
                                         "30s",
                                         "-timeout_error",
                                         "-recv_timeout",
                                         "5s",
                                         "-nostdin",
                                         "-trace_err",
                                         "127.0.0.1:" + std::to_string(harness.Port())};
        if (!call_id.empty()) argv.insert(argv.end() - 1, {"-cid_str", call_id});
        if (!process.Start(argv, dir + "/sipp.out", dir)) return -3;
        const int code = process.Wait(seconds(60));
        if (code != 0) ADD_FAILURE() << scenario << ": " << process.Output();
        return code;
    }

    bool IsBound(uint16_t port) {
        return harness.Run([&] {
            return harness.Layer().Services().registrar->FindBinding("alice", 0x0100007fu, port) !=
                   nullptr;
        });
    }

    SipLayerHarness harness;
    std::string dir;
};

TEST_F(RegistrarInteropTest, SippRegistersWithDigestRefreshesAndRemoves) {
    EXPECT_EQ(RunSipp("register-refresh-remove.xml", "alice", "secret", kiv::test::FreeUdpPort()),
              0);
    ASSERT_TRUE(harness.Sink().WaitFor("OnUnRegisterUser"));
    // The refresh raised nothing: one registration, one success, one removal.
    EXPECT_EQ(harness.Sink().Count("OnRegisterUser"), 1u);
    EXPECT_EQ(harness.Sink().Count("OnRegisterUserSuccess"), 1u);
    EXPECT_EQ(harness.Sink().Count("OnUnRegisterUser"), 1u);
}

// Copies of a refresh and of a removal (same CSeq and Via branch, as a phone
// sends when the 200 is lost) get the first answer again; SIPp compares the
// answers. Nothing reaches the host twice, and the removal holds.
TEST_F(RegistrarInteropTest, SippCopiesOfARefreshAndARemovalGetTheSameAnswer) {
    const uint16_t phone = kiv::test::FreeUdpPort();
    EXPECT_EQ(RunSipp("register-refresh-copies.xml", "alice", "secret", phone), 0);
    ASSERT_TRUE(harness.Sink().WaitFor("OnUnRegisterUser"));
    harness.Sync();
    EXPECT_EQ(harness.Sink().Count("OnRegisterUser"), 1u);
    EXPECT_EQ(harness.Sink().Count("OnRegisterUserSuccess"), 1u);
    EXPECT_EQ(harness.Sink().Count("OnUnRegisterUser"), 1u);
    EXPECT_FALSE(IsBound(phone));
}

TEST_F(RegistrarInteropTest, SippWithTheWrongPasswordGets403BadAuth) {
    EXPECT_EQ(RunSipp("register-wrong-password.xml", "alice", "guess", kiv::test::FreeUdpPort()),
              0);
    EXPECT_TRUE(harness.Sink().WaitFor("OnRegisterUserFailed"));
    EXPECT_EQ(harness.Sink().Count("OnRegisterUserSuccess"), 0u);
}

// The bound Call-ID from another address, and a forged nonce, are challenged
// afresh; the binding stays where it was.
TEST_F(RegistrarInteropTest, SippFromAnotherAddressOrWithAForgedNonceIsChallenged) {
    const uint16_t phone = kiv::test::FreeUdpPort();
    ASSERT_EQ(RunSipp("register-only.xml", "alice", "secret", phone, "bound-1@127.0.0.1"), 0);
    ASSERT_TRUE(harness.Sink().WaitFor("OnRegisterUserSuccess"));
    uint16_t other = kiv::test::FreeUdpPort();
    while (other == phone) other = kiv::test::FreeUdpPort();
    EXPECT_EQ(RunSipp("register-challenged.xml", "alice", "secret", other, "bound-1@127.0.0.1"), 0);
    EXPECT_EQ(harness.Sink().Count("OnRegisterUser"), 1u);
    EXPECT_TRUE(IsBound(phone));
    EXPECT_FALSE(IsBound(other));
}

// Granted 30 s and never refreshed: the sixth 10-s sweep ends the binding.
TEST_F(RegistrarInteropTest, SippBindingAgesOutOnTheSweep) {
    const uint16_t phone = kiv::test::FreeUdpPort();
    ASSERT_EQ(RunSipp("register-only.xml", "alice", "secret", phone, "ageing-1@127.0.0.1"), 0);
    ASSERT_TRUE(harness.Sink().WaitFor("OnRegisterUserSuccess"));
    harness.Tick(203, 5);
    EXPECT_TRUE(IsBound(phone));
    EXPECT_EQ(harness.Sink().Count("OnUnRegisterUser"), 0u);
    harness.Tick(203);
    EXPECT_FALSE(IsBound(phone));
    EXPECT_EQ(harness.Sink().Count("OnUnRegisterUser"), 1u);
}

}  // namespace
