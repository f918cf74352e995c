// Lines through the whole engine against kamailio as the outside provider: a
// host creates the engine by class identifier, adds a line whose proxy is
// kamailio on 127.0.0.2 and registers it. Kamailio answers each REGISTER
// with a 100, challenges it (with qop=auth for one user) and grants at most
// a few seconds, so the refresh comes in real time within the test.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "brennic/KivTolvane.h"
#include "kiv/message_queue.h"
#include "tests/interop/KamailioProvider.h"
#include "tests/support/EngineHost.h"
#include "tests/support/RecordingEventSink.h"
#include "tests/support/UdpPeer.h"

namespace {

using kiv::test::EngineHost;
using kiv::test::FiredEvent;
using kiv::test::KamailioProvider;
using kiv::test::RecordingEventSink;
using kiv::test::UdpPeer;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr DISPID kOnLineRegisterTrying = 13;
constexpr DISPID kOnLineRegisterFailed = 14;
constexpr DISPID kOnLineRegisterSuccess = 15;
constexpr DISPID kOnLineUnRegisterTrying = 16;
constexpr DISPID kOnLineUnRegisterSuccess = 18;
constexpr DISPID kOnOutgoingDiagnosticLog = 25;

constexpr const char* kPassword = "kam-line-pw";
constexpr int kMaxExpires = 8;

std::string Library() {
    const char* path = getenv("BRENNIC_LIBRARY");
    return path ? path : "";
}

class LineInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = kiv::test::MakeTempDir("kiv-line");
        ASSERT_FALSE(dir_.empty());
        ASSERT_TRUE(kamailio_.Start(dir_, kPassword, kMaxExpires)) << kamailio_.Output();
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(host_.Create(engine_), S_OK);
        sink_ = RecordingEventSink::Make();
        ASSERT_NE(EngineHost::Advise(engine_.Get(), sink_.Get()), 0u);
        sink_->on_event = [this](const FiredEvent& event) {
            if (event.dispid == kOnLineRegisterSuccess) successes_.push_back(Clock::now());
        };
        VARIANT_BOOL ok = 0;
        BSTR ip = kiv::Utf8ToBstr("127.0.0.1");
        engine_->Initialize(nullptr, ip, kiv::test::FreeUdpPort(), nullptr,
                            kiv::test::kEngineRtpPorts, &ok);
        SysFreeString(ip);
        ASSERT_EQ(ok, 1);
    }
    void TearDown() override {
        kiv::test::UnInitializeWithoutCallback(engine_.Get(), sink_.Get());
        engine_.Reset();
        sink_.Reset();
        CoUninitialize();
        if (HasFailure()) std::cerr << kamailio_.Output();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    bool AddLine(const char* name, const char* user) {
        VARIANT_BOOL ok = 0;
        const std::string proxy = kamailio_.Proxy();
        BSTR n = kiv::Utf8ToBstr(name), d = kiv::Utf8ToBstr(""), u = kiv::Utf8ToBstr(user),
             p = kiv::Utf8ToBstr(kPassword), r = kiv::Utf8ToBstr("provider.test"),
             x = kiv::Utf8ToBstr(proxy.c_str()), c = kiv::Utf8ToBstr("0");
        engine_->AddLine(n, d, u, u, p, r, x, d, c, &ok);
        for (BSTR s : {n, d, u, p, r, x, c}) SysFreeString(s);
        return ok == 1;
    }
    bool Register(const char* name, LONG expire) {
        VARIANT_BOOL ok = 0;
        BSTR n = kiv::Utf8ToBstr(name);
        engine_->RegisterLine(n, expire, &ok);
        SysFreeString(n);
        return ok == 1;
    }
    bool UnRegister(const char* name) {
        VARIANT_BOOL ok = 0;
        BSTR n = kiv::Utf8ToBstr(name);
        engine_->UnRegisterLine(n, &ok);
        SysFreeString(n);
        return ok == 1;
    }
    bool WaitFor(DISPID dispid, size_t count, seconds bound = seconds(10)) {
        return kiv::test::PumpFor([&] { return sink_->Of(dispid).size() >= count; },
                                  std::chrono::duration_cast<milliseconds>(bound));
    }
    // The REGISTERs kamailio took in, as its log shows them: one line each,
    // "expires=[...] auth=[...]".
    std::vector<std::string> SeenRegisters() const { return kamailio_.Logged("register-seen"); }
    // No event of the host and nothing kamailio saw carries the password.
    void ExpectNoPasswordAnywhere() const {
        for (const FiredEvent& e : sink_->events) {
            for (const std::string& arg : e.args) {
                EXPECT_EQ(arg.find(kPassword), std::string::npos) << "event " << e.dispid;
            }
        }
        EXPECT_EQ(kamailio_.Output().find(kPassword), std::string::npos);
    }

    std::string dir_;
    KamailioProvider kamailio_;
    EngineHost host_{Library()};
    ComPtr<IKivTolvane> engine_;
    ComPtr<RecordingEventSink> sink_;
    std::vector<Clock::time_point> successes_;
};

// Trying, then Success; the refresh comes 3 s before the granted expiry
// (kamailio grants 8 s; with the 2-s tick it comes 4 to 6 s later, before
// the binding runs out); the un-REGISTER carries Expires 0 and succeeds.
TEST_F(LineInteropTest, RegistersRefreshesBeforeTheGrantedExpiryAndUnRegisters) {
    ASSERT_TRUE(AddLine("Provider", "line"));
    ASSERT_TRUE(Register("Provider", 3600));
    ASSERT_TRUE(WaitFor(kOnLineRegisterSuccess, 1));
    ASSERT_EQ(sink_->Of(kOnLineRegisterTrying).size(), 1u);
    EXPECT_EQ(sink_->Of(kOnLineRegisterTrying)[0].args[0], "Provider");
    EXPECT_EQ(sink_->Of(kOnLineRegisterSuccess)[0].args[0], "Provider");
    // Trying came before Success.
    size_t trying_at = 0, success_at = 0;
    for (size_t i = 0; i < sink_->events.size(); ++i) {
        if (sink_->events[i].dispid == kOnLineRegisterTrying && !trying_at) trying_at = i + 1;
        if (sink_->events[i].dispid == kOnLineRegisterSuccess && !success_at) success_at = i + 1;
    }
    EXPECT_LT(trying_at, success_at);

    ASSERT_TRUE(WaitFor(kOnLineRegisterSuccess, 2, seconds(20)));
    ASSERT_GE(successes_.size(), 2u);
    const double gap = std::chrono::duration<double>(successes_[1] - successes_[0]).count();
    EXPECT_GE(gap, kMaxExpires - 3 - 2.0);
    EXPECT_LT(gap, kMaxExpires - 0.5);
    EXPECT_TRUE(sink_->Of(kOnLineRegisterFailed).empty());

    ASSERT_TRUE(UnRegister("Provider"));
    ASSERT_TRUE(WaitFor(kOnLineUnRegisterSuccess, 1));
    EXPECT_EQ(sink_->Of(kOnLineUnRegisterTrying).size(), 1u);
    EXPECT_EQ(sink_->Of(kOnLineUnRegisterSuccess)[0].args[0], "Provider");
    const std::vector<std::string> seen = SeenRegisters();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().rfind("expires=[0] auth=[Digest ", 0), 0u) << seen.back();
    ExpectNoPasswordAnywhere();
}

// Kamailio offers qop=auth: the answer counts the nonce as 00000002 and is
// accepted; every exchange answers its challenge once.
TEST_F(LineInteropTest, QopChallengeIsAnsweredWithNonceCountTwoAndAccepted) {
    ASSERT_TRUE(AddLine("Qop", "qline"));
    ASSERT_TRUE(Register("Qop", 60));
    ASSERT_TRUE(WaitFor(kOnLineRegisterSuccess, 1));
    EXPECT_EQ(sink_->Of(kOnLineRegisterSuccess)[0].args[0], "Qop");
    EXPECT_TRUE(sink_->Of(kOnLineRegisterFailed).empty());
    const std::vector<std::string> seen = SeenRegisters();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].rfind("expires=[60] auth=[", 0), 0u) << seen[0];
    EXPECT_EQ(seen[0].find("Digest"), std::string::npos) << seen[0];
    const std::string credentials = seen[1];
    EXPECT_NE(credentials.find("qop=auth"), std::string::npos) << credentials;
    EXPECT_NE(credentials.find("nc=00000002"), std::string::npos) << credentials;
    EXPECT_NE(credentials.find("username=\"qline\""), std::string::npos) << credentials;
    ExpectNoPasswordAnywhere();
}

}  // namespace
