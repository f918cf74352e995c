// The engine core on an engine thread of its own: building and rebuilding the
// modules with the router, the error chain, and the requests of features this
// build does not have.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/NerlowServerRoot.h"
#include "engine/features/SIPLayerExObject.h"
#include "engine/frame/KivThreadUI.h"
#include "engine/sip/MediaLayer.h"
#include "engine/sip/SIPLayerObject.h"
#include "tests/support/UdpPeer.h"

namespace {

// The first of `count` UDP ports of 127.0.0.1, even and all free at the
// moment of asking, 0 when none is found: on a shared machine another program
// may hold a long run of ports right after a single free one.
int32_t FreePortRange(int32_t count) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int32_t base = kiv::test::FreeUdpPort() & ~1;
        bool free = base != 0;
        for (int32_t port = base; free && port < base + count; ++port)
            free = kiv::test::UdpPortFree(static_cast<uint16_t>(port));
        if (free) return base;
    }
    return 0;
}

// Runs functions on a thread with the engine thread's reactor and stack.
class EngineThread : public CKivThreadUI {
  public:
    ~EngineThread() override { Stop(); }
    void OnThreadMessage(int32_t, void* first, void*) override {
        (*static_cast<std::function<void()>*>(first))();
    }
    void Run(std::function<void()> fn) { SendMsg(0, &fn, nullptr, true); }
};

class SIPLayerExObjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(thread_.Start(32000000));
        thread_.Run([&] { core_ = std::make_unique<CSIPLayerExObject>(); });
    }
    void TearDown() override {
        thread_.Run([&] {
            core_.reset();
            router_left_ = CNerlowServerRoot::CurrentRouter();
        });
        EXPECT_EQ(router_left_, nullptr);
    }
    int32_t Start() {
        int32_t ok = 0;
        const int32_t port = kiv::test::FreeUdpPort();
        thread_.Run([&] {
            ok = core_->Initialize("", "127.0.0.1", port, "", kiv::test::kEngineRtpPorts, nullptr);
        });
        return ok;
    }

    EngineThread thread_;
    std::unique_ptr<CSIPLayerExObject> core_;
    CKivSIPLayerLibEx* router_left_ = nullptr;
};

TEST_F(SIPLayerExObjectTest, LastErrorIsZeroUntilAFailureIsCopied) {
    thread_.Run([&] {
        EXPECT_EQ(core_->GetKivErrorCode(), 0);
        EXPECT_EQ(core_->AddCustomHeader(0, "X-A", "1"), 0);  // before Initialize
        EXPECT_EQ(core_->GetKivErrorCode(), 212);
        EXPECT_EQ(core_->GetUserAgentName(), "");
        EXPECT_EQ(core_->GetKivErrorCode(), 212);
    });
}

TEST_F(SIPLayerExObjectTest, UnInitializeRebuildsTheRouterWithEmptyTables) {
    thread_.Run([&] {
        CKivSIPLayerLibEx* before = core_->Router();
        ASSERT_NE(before, nullptr);
        EXPECT_NE(before->GetListener(kListenerMainSIP), nullptr);
        EXPECT_NE(before->GetListener(kListenerRegistration), nullptr);
        before->Users().AddUserDetails("bob", "pw", "");
        EXPECT_EQ(core_->GetUserCount(), 1);
        core_->UnInitialize();
        core_->UnInitialize();
        EXPECT_TRUE(core_->IsBuilt());
        EXPECT_EQ(core_->GetUserCount(), 0);
        CKivSIPLayerLibEx* after = core_->Router();
        ASSERT_NE(after, nullptr);
        EXPECT_NE(after->GetListener(kListenerMainSIP), nullptr);
        EXPECT_NE(after->GetListener(kListenerRegistration), nullptr);
        kiv::NameList names;
        EXPECT_EQ(core_->TrvsUserStart(names), 1);
        EXPECT_TRUE(names.IsEmpty());
    });
}

TEST_F(SIPLayerExObjectTest, InitializeThenUserAgentAndCustomHeaderKinds) {
    ASSERT_EQ(Start(), 1);
    thread_.Run([&] {
        EXPECT_EQ(core_->GetUserAgentName(), "KivServerSDK/5.6");
        EXPECT_EQ(core_->GetSessionNameSDP(), "Zentrav");
        for (int32_t kind : {7, -1}) {
            EXPECT_EQ(core_->AddCustomHeader(kind, "X-A", "1"), 0);
            EXPECT_EQ(core_->GetKivErrorCode(), 247);
        }
        EXPECT_EQ(core_->AddCustomHeader(0, "X-A", "1"), 1);
        EXPECT_EQ(core_->RemoveCustomHeader(0, "x-a"), 1);
        // A named SIP listen address refuses routes.
        EXPECT_EQ(core_->AddNetworkRouteSIP("10.0.0.1", "1.2.3.4"), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 257);
        EXPECT_EQ(core_->VideoCOMM(1), 1);
        EXPECT_EQ(core_->GetCallCount(), 0);
        core_->UnInitialize();
        EXPECT_EQ(core_->GetUserAgentName(), "");
        EXPECT_EQ(core_->GetKivErrorCode(), 212);
    });
}

// The main SIP module's RTP port range and voice check reach the media bridge:
// the ports a call opens come from the host's range; both need the layer
// started.
TEST_F(SIPLayerExObjectTest, RtpPortRangeAndVoiceCheckReachTheMediaBridge) {
    thread_.Run([&] {
        EXPECT_EQ(core_->SetListenPortRangeRTP(20000, 30000), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 212);
        EXPECT_EQ(core_->VoiceSessionLost(1, 20), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 212);
    });
    ASSERT_EQ(Start(), 1);
    thread_.Run([&] {
        const int32_t base = FreePortRange(41);
        ASSERT_NE(base, 0);
        ASSERT_EQ(core_->SetListenPortRangeRTP(base, base + 40), 1);
        EXPECT_EQ(core_->VoiceSessionLost(1, 20), 1);
        EXPECT_EQ(core_->VoiceSessionLost(0, 0), 1);
        auto* media =
            dynamic_cast<CMediaLayer*>(core_->Router()->GetLayerObject()->Services().media.get());
        ASSERT_NE(media, nullptr);
        ASSERT_TRUE(media->CreateCallMedia(7));
        int32_t audio = -1;
        int32_t video = -1;
        ASSERT_TRUE(media->OpenCallPorts(7, false, &audio, &video));
        EXPECT_GE(audio, base);
        EXPECT_LE(audio, base + 40);
        media->ReleaseCallMedia(7);
    });
}

// A failure that sets no code of its own reports a real code, not the code of
// an earlier failure.
TEST_F(SIPLayerExObjectTest, FailureWithoutCodeOfItsOwnIsNotReportedWithAStaleCode) {
    ASSERT_EQ(Start(), 1);
    thread_.Run([&] {
        CKivSIPLayerLibEx& router = *core_->Router();
        EXPECT_EQ(router.AddCustomHeader(9, "X", "y"), 0);
        EXPECT_EQ(router.GetLastError(), 247);
        EXPECT_EQ(router.SetUserData("nobody", 1), 0);
        EXPECT_EQ(router.GetLastError(), 253);
        // No watcher of "a": the layer's own 253, not the code before it.
        EXPECT_EQ(router.BusyLampSendStatus("a", "b", 1), 0);
        EXPECT_EQ(router.GetLastError(), 253);
        // Requests that once left the last error alone now report their own.
        EXPECT_EQ(core_->AddCustomHeader(8, "X", "y"), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 247);
        EXPECT_EQ(core_->RejectCallSession(12345, 404, "Not Found"), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 251);
    });
}

TEST_F(SIPLayerExObjectTest, RouterKeepsUserNamesOnceWhateverTheCase) {
    thread_.Run([&] {
        CKivSIPLayerLibEx& router = *core_->Router();
        router.Users().AddUserDetails("bob", "pw", "");
        EXPECT_EQ(router.AddUser("Bob", "other", ""), 0);
        EXPECT_EQ(router.GetLastError(), 252);
        EXPECT_EQ(router.Users().GetUserPassword("bob"), "pw");
        int64_t value = 9;
        EXPECT_EQ(router.GetUserData("BOB", value), 1);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(core_->SetUserData("BoB", 42), 1);
        EXPECT_EQ(core_->GetUserData("bOb", value), 1);
        EXPECT_EQ(value, 42);
        EXPECT_EQ(core_->GetUserData("carol", value), 0);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 253);
    });
}

TEST_F(SIPLayerExObjectTest, LongUserNamesAreRefusedBeforeAnythingElse) {
    thread_.Run([&] {
        EXPECT_EQ(core_->AddUser(std::string(1025, 'u').c_str(), "pw", ""), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 225);
        core_->RemoveUser(std::string(5000, 'u').c_str());  // ignored
    });
}

TEST_F(SIPLayerExObjectTest, DirectProxyTablesAnswerThroughTheRouter) {
    thread_.Run([&] {
        CKivSIPLayerLibEx& router = *core_->Router();
        EXPECT_EQ(router.AddDirectProxy("P", "l", "p", "r", "10.0.0.1", 5060, ""), 1);
        EXPECT_EQ(router.AddDirectProxy("Q", "l", "p", "r", "10.0.0.1", 5060, ""), 0);
        EXPECT_EQ(router.GetLastError(), 252);
        EXPECT_EQ(core_->GetDirectProxyCount(), 1);
        EXPECT_EQ(core_->SetDirectProxyData("p", 5), 1);
        int64_t value = 0;
        EXPECT_EQ(core_->GetDirectProxyData("P", value), 1);
        EXPECT_EQ(value, 5);
        kiv::NameList names;
        core_->TrvsDirectProxyStart(names);
        ASSERT_EQ(names.GetCount(), 1);
        EXPECT_EQ(names.RemoveHead(), "P");
        router.RemoveDirectProxy("P");
        EXPECT_EQ(core_->GetDirectProxyData("P", value), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 253);
    });
}

}  // namespace
