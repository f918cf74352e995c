// The event router: bookkeeping, names for the SIP layer's identifiers, the
// listener each event goes to, and the router's lifetime with its listeners.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/NerlowServerRoot.h"

namespace {

// A listener that records the events it receives as text.
class RecordingListener : public CNerlowServerRoot {
  public:
    RecordingListener(std::vector<std::string>& log, int32_t index, const char* tag)
        : log_(log), tag_(tag) {
        RegisterListener(index);
    }
    using CNerlowServerRoot::Router;

    void OnRegisterUserSuccess(const char* user, const char*, int32_t, int32_t reg_id) override {
        Note("RegisterSuccess " + std::string(user) + " " + std::to_string(reg_id));
    }
    void OnRegisterUserFailed(const char* user, const char*, int32_t, int32_t) override {
        Note("RegisterFailed " + std::string(user));
    }
    void OnUnRegisterUser(const char* user) override { Note("UnRegister " + std::string(user)); }
    void OnLineRegisterSuccess(const char* line) override {
        Note("LineRegisterSuccess " + std::string(line));
    }
    void OnIncomingCallUser(int32_t call_id, const char* user, const char*, const char*,
                            const char* dial_no, const char*, const char*, const char*,
                            const char* from_ip, int32_t from_port) override {
        Note("IncomingUser " + std::to_string(call_id) + " " + user + " " + dial_no + " " +
             from_ip + ":" + std::to_string(from_port));
    }
    void OnIncomingCallLine(int32_t call_id, const char* line, const char*, const char*,
                            const char* dial_no, const char*, const char*, const char*, const char*,
                            int32_t) override {
        Note("IncomingLine " + std::to_string(call_id) + " " + line + " " + dial_no);
    }
    void OnIncomingCallDirect(int32_t call_id, const char* proxy, const char*, const char*,
                              const char*, const char*, const char*, const char*, const char*,
                              int32_t) override {
        Note("IncomingDirect " + std::to_string(call_id) + " " + proxy);
    }
    void OnCallCancelled(int32_t call_id) override { Note("Cancelled " + std::to_string(call_id)); }
    void OnCallConfirmed(int32_t call_id) override { Note("Confirmed " + std::to_string(call_id)); }
    void OnCallInviteTimeout(int32_t call_id) override {
        Note("InviteTimeout " + std::to_string(call_id));
    }
    void OnCallAckTimeout(int32_t call_id) override {
        Note("AckTimeout " + std::to_string(call_id));
    }
    void OnDetectedDigitDTMF(int32_t call_id, int32_t digit) override {
        Note("Digit " + std::to_string(call_id) + " " + std::to_string(digit));
    }
    void OnDialToneStart(int32_t call_id, int32_t wave_id) override {
        Note("DialToneStart " + std::to_string(call_id) + " " + std::to_string(wave_id));
    }
    void OnDialToneStop(int32_t call_id, int32_t wave_id) override {
        Note("DialToneStop " + std::to_string(call_id) + " " + std::to_string(wave_id));
    }
    void OnChatMessageTextUser(int32_t msg_id, const char* user, const char* from, const char* to,
                               const char* text, const char*, int32_t) override {
        Note("TextUser " + std::to_string(msg_id) + " " + user + " " + from + " " + to + " " +
             text);
    }
    void OnChatMessageTextDirect(int32_t msg_id, const char* proxy, const char*, const char*,
                                 const char*, const char*, int32_t) override {
        Note("TextDirect " + std::to_string(msg_id) + " " + proxy);
    }
    void OnChatMessageSuccess(int32_t msg_id) override {
        Note("ChatSuccess " + std::to_string(msg_id));
    }
    void OnNerlowTick(int32_t tick_id) override { Note("Tick " + std::to_string(tick_id)); }

  private:
    void Note(const std::string& text) { log_.push_back(std::string(tag_) + ":" + text); }
    std::vector<std::string>& log_;
    const char* tag_;
};

class EventRoutingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        registration_ = std::make_unique<RecordingListener>(log_, kListenerRegistration, "reg");
        hub_ = std::make_unique<RecordingListener>(log_, kListenerCallSessions, "hub");
        chat_ = std::make_unique<RecordingListener>(log_, kListenerChat, "chat");
        lines_ = std::make_unique<RecordingListener>(log_, kListenerLines, "line");
        router_ = &registration_->Router();
    }
    void TearDown() override {
        registration_.reset();
        hub_.reset();
        chat_.reset();
        lines_.reset();
        EXPECT_EQ(CNerlowServerRoot::CurrentRouter(), nullptr);
    }

    std::vector<std::string> log_;
    std::unique_ptr<RecordingListener> registration_, hub_, chat_, lines_;
    CKivSIPLayerLibEx* router_ = nullptr;
};

TEST_F(EventRoutingTest, RegistrationEventsMarkTheUserAndReachListenerFour) {
    ASSERT_TRUE(router_->Users().AddUserDetails("Bob", "pw", ""));
    router_->OnRegisterUserFailed("bob", "127.0.0.1", 5000, 7);
    EXPECT_EQ(router_->IsUserRegistered("bob"), 0);
    router_->OnRegisterUserSuccess("bob", "127.0.0.1", 5000, 8);
    EXPECT_EQ(router_->IsUserRegistered("BOB"), 1);
    EXPECT_GT(router_->GetUserRegisterTime("bob"), 0);
    router_->OnUnRegisterUser("bob");
    EXPECT_EQ(router_->IsUserRegistered("bob"), 0);
    EXPECT_EQ(log_, (std::vector<std::string>{"reg:RegisterFailed bob", "reg:RegisterSuccess bob 8",
                                              "reg:UnRegister bob"}));
}

TEST_F(EventRoutingTest, IncomingCallFromAUserGetsARecordCodecsAndACount) {
    router_->Users().AddUserDetails("Alice", "pw", "");
    router_->Users().AddUserDetails("Carol", "pw", "04");
    router_->OnIncomingCallUser(5, "nobody", "N", "100", "200", "", "", "ua", "127.0.0.1", 5062);
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(router_->Calls().Find(5), nullptr);
    router_->OnIncomingCallUser(5, "alice", "A", "101", "200", "", "", "ua", "127.0.0.1", 5062);
    router_->OnIncomingCallUser(6, "Carol", "C", "102", "300", "", "", "ua", "127.0.0.1", 5064);
    ASSERT_NE(router_->Calls().Find(5), nullptr);
    EXPECT_EQ(router_->Calls().GetCallCodecs(5), "32401");  // nothing configured, nothing offered
    EXPECT_EQ(router_->Calls().GetCallCodecs(6), "04");
    EXPECT_EQ(router_->Calls().IsCallIncoming(5), 1);
    EXPECT_EQ(router_->GetUserCallCount("alice"), 1);
    EXPECT_EQ(log_, (std::vector<std::string>{"hub:IncomingUser 5 alice 200 127.0.0.1:5062",
                                              "hub:IncomingUser 6 Carol 300 127.0.0.1:5064"}));
}

TEST_F(EventRoutingTest, CatchAllDirectProxyTakesCallsButNotChat) {
    router_->OnIncomingCallDirect(1, "N", "1", "2", "", "", "ua", "10.1.1.1", 5060);
    EXPECT_TRUE(log_.empty());
    ASSERT_EQ(router_->AddDirectProxy("Exact", "", "", "r", "10.1.1.1", 5060, ""), 1);
    ASSERT_EQ(router_->AddDirectProxy("Any", "", "", "r", "255.255.255.255", 0, ""), 1);
    router_->OnIncomingCallDirect(1, "N", "1", "2", "", "", "ua", "10.1.1.1", 5060);
    router_->OnIncomingCallDirect(2, "N", "1", "2", "", "", "ua", "10.9.9.9", 5060);
    router_->OnChatMessageTextDirect(3, "a", "b", "", "", "hi", "10.9.9.9", 5060);
    router_->OnChatMessageTextDirect(4, "a", "b", "", "", "hi", "10.1.1.1", 5060);
    EXPECT_EQ(log_,
              (std::vector<std::string>{"hub:IncomingDirect 1 Exact", "hub:IncomingDirect 2 Any",
                                        "chat:TextDirect 4 Exact"}));
}

// Two proxies on one address are told apart by the source port; each call
// takes its proxy's name, peer type and codec list. A proxy removed under
// another spelling takes no new calls, while its call in progress keeps its
// record.
TEST_F(EventRoutingTest, DirectProxiesOnOneAddressAreToldApartByTheSourcePort) {
    ASSERT_EQ(router_->AddDirectProxy("Left", "", "", "r", "10.2.2.2", 5060, "8"), 1);
    ASSERT_EQ(router_->AddDirectProxy("Right", "", "", "r", "10.2.2.2", 5070, "0"), 1);
    router_->OnIncomingCallDirect(1, "N", "1", "2", "", "", "ua", "10.2.2.2", 5070);
    router_->OnIncomingCallDirect(2, "N", "1", "2", "", "", "ua", "10.2.2.2", 5060);
    EXPECT_EQ(router_->Calls().GetCallCodecs(1), "0");
    EXPECT_EQ(router_->Calls().GetCallCodecs(2), "8");
    router_->RemoveDirectProxy("rIGHT");
    router_->OnIncomingCallDirect(3, "N", "1", "2", "", "", "ua", "10.2.2.2", 5070);
    EXPECT_NE(router_->Calls().Find(1), nullptr);
    EXPECT_EQ(router_->Calls().Find(3), nullptr);
    EXPECT_EQ(router_->GetDirectProxyCount(), 1);
    EXPECT_EQ(log_, (std::vector<std::string>{"hub:IncomingDirect 1 Right",
                                              "hub:IncomingDirect 2 Left"}));
}

TEST_F(EventRoutingTest, DirectProxyAddressesAreKnownToTheSipLayer) {
    EXPECT_FALSE(router_->IsDirectProxyAddress("10.1.1.1", 5060));
    ASSERT_EQ(router_->AddDirectProxy("Exact", "", "", "r", "10.1.1.1", 5060, ""), 1);
    EXPECT_TRUE(router_->IsDirectProxyAddress("10.1.1.1", 5060));
    EXPECT_FALSE(router_->IsDirectProxyAddress("10.1.1.1", 5062));
    EXPECT_FALSE(router_->IsDirectProxyAddress("10.9.9.9", 5060));
    // A proxy that takes every address knows them all.
    ASSERT_EQ(router_->AddDirectProxy("Any", "", "", "r", "255.255.255.255", 0, ""), 1);
    EXPECT_TRUE(router_->IsDirectProxyAddress("10.9.9.9", 5060));
}

// Chat and presence name only the proxies at their exact address as direct
// peers: the catch-all proxy makes no stranger one.
TEST_F(EventRoutingTest, ChatPeersAreTheProxiesAtTheirExactAddress) {
    ASSERT_EQ(router_->AddDirectProxy("Exact", "", "", "r", "10.1.1.1", 5060, ""), 1);
    ASSERT_EQ(router_->AddDirectProxy("Any", "", "", "r", "255.255.255.255", 0, ""), 1);
    EXPECT_TRUE(router_->IsDirectProxyPeer("10.1.1.1", 5060));
    EXPECT_FALSE(router_->IsDirectProxyPeer("10.1.1.1", 5062));
    EXPECT_FALSE(router_->IsDirectProxyPeer("10.9.9.9", 5060));
}

// Toward a direct proxy chat, typing and presence write the address at the
// proxy's realm as a bare URI, notify requests as a name-address.
TEST(DirectProxyAddressTest, ChatWritesABareUriAtTheRealm) {
    struct Case {
        const char* user;
        bool bare;
        const char* written;
    };
    const Case cases[] = {
        {"ann", true, "sip:ann@example.test"},
        {"", true, "sip:example.test"},
        {"ann", false, "<sip:ann@example.test>"},
        {"a b", true, "sip:a%20b@example.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(kiv::RealmAddress("example.test", c.user, c.bare), c.written);
    }
}

TEST_F(EventRoutingTest, ChatFromAUserCarriesTheSpellingOfTheUserTable) {
    router_->Users().AddUserDetails("DaVe", "pw", "");
    router_->OnChatMessageTextUser(9, "dave", "sip:dave@x", "sip:eve@x", "F", "T", "hello",
                                   "127.0.0.1", 5060);
    router_->OnChatMessageTextUser(10, "eve", "f", "t", "F", "T", "x", "127.0.0.1", 5060);
    router_->OnChatMessageSuccess(11, 1234);
    EXPECT_EQ(log_, (std::vector<std::string>{"chat:TextUser 9 DaVe sip:dave@x sip:eve@x hello",
                                              "chat:ChatSuccess 11"}));
}

TEST_F(EventRoutingTest, LineEventsNameTheLineAndDropUnknownIds) {
    const int32_t id = router_->Lines().AddLineDetails("Trunk", "", "", "", "", "", "", "", "");
    router_->OnLineRegisterSuccess(id);
    router_->OnLineRegisterSuccess(id + 1);
    router_->Lines().RemoveLineDetails("trunk");
    router_->OnLineRegisterSuccess(id);
    EXPECT_EQ(log_, (std::vector<std::string>{"line:LineRegisterSuccess Trunk"}));
}

// A call through a line reaches the call hub under the line's name with the
// line's codec list; a call naming a line that is gone is not reported.
TEST_F(EventRoutingTest, IncomingCallThroughALineCarriesTheLinesNameAndCodecs) {
    const int32_t id =
        router_->Lines().AddLineDetails("Provider", "", "u", "a", "p", "r", "px", "", "8");
    router_->OnIncomingCallLine(7, id, "N", "1", "200", "", "", "ua", "127.0.0.2", 5060);
    router_->OnIncomingCallLine(8, id + 1, "N", "1", "200", "", "", "ua", "127.0.0.2", 5060);
    ASSERT_NE(router_->Calls().Find(7), nullptr);
    EXPECT_EQ(router_->Calls().GetCallCodecs(7), "8");
    EXPECT_EQ(router_->Calls().Find(8), nullptr);
    EXPECT_EQ(log_, (std::vector<std::string>{"hub:IncomingLine 7 Provider 200"}));
}

TEST_F(EventRoutingTest, CallEventsKeepTheirMeaningUnderTheFeatureLayersNames) {
    router_->Calls().PutCallDetails(4, "", "", "", "", "", 1);
    router_->OnCallCancelled(3);  // unknown call: dropped
    router_->OnCallCancelled(4);
    router_->OnIncomingCallConnected(4);
    EXPECT_EQ(router_->IsCallConnected(4), 1);
    router_->OnCallTimeout(4);
    router_->OnIncomingCallTimeout(4);
    router_->OnDetectedDigitDTMF(77, 4, 11);
    router_->OnDetectedDigitDTMF(77, 3, 11);
    router_->OnCallHangup(4);
    EXPECT_EQ(router_->IsCallConnected(4), 0);
    router_->OnCallRemoved(4);
    router_->OnCallRemoved(4);  // no record: nothing
    EXPECT_EQ(router_->Calls().Find(4), nullptr);
    router_->OnCallCancelled(4);
    EXPECT_EQ(log_,
              (std::vector<std::string>{"hub:Cancelled 4", "hub:Confirmed 4", "hub:InviteTimeout 4",
                                        "hub:AckTimeout 4", "hub:Digit 4 11"}));
}

TEST_F(EventRoutingTest, DialToneStartsOnceAndStopsWhenTheCallIsConfirmed) {
    router_->Calls().PutCallDetails(8, "", "", "", "", "", 1);
    router_->StartDialTone(8);  // not wanted: nothing
    EXPECT_EQ(router_->SetDialToneWanted(8, 12), 1);
    EXPECT_EQ(router_->SetDialToneWanted(9, 12), 0);
    EXPECT_EQ(router_->GetLastError(), 253);
    router_->StartDialTone(8);
    router_->StartDialTone(8);
    router_->OnIncomingCallConnected(8);
    EXPECT_EQ(log_, (std::vector<std::string>{"hub:DialToneStart 8 12", "hub:DialToneStop 8 12",
                                              "hub:Confirmed 8"}));
}

TEST_F(EventRoutingTest, EventsWithoutAListenerAreDropped) {
    router_->OnNerlowTick(3);  // no tick module registered
    router_->OnQualityReportPUBLISH("m", "s", "127.0.0.1", 1);
    EXPECT_TRUE(log_.empty());
}

TEST(ListenerLifetimeTest, LastListenerToLeaveDestroysTheRouter) {
    std::vector<std::string> log;
    EXPECT_EQ(CNerlowServerRoot::CurrentRouter(), nullptr);
    auto first = std::make_unique<RecordingListener>(log, kListenerTicks, "a");
    CKivSIPLayerLibEx* router = CNerlowServerRoot::CurrentRouter();
    ASSERT_NE(router, nullptr);
    auto second = std::make_unique<RecordingListener>(log, kListenerRegistration, "b");
    EXPECT_EQ(CNerlowServerRoot::CurrentRouter(), router);
    first.reset();
    EXPECT_EQ(CNerlowServerRoot::CurrentRouter(), router);
    EXPECT_EQ(router->GetListener(kListenerTicks), nullptr);
    second.reset();
    EXPECT_EQ(CNerlowServerRoot::CurrentRouter(), nullptr);
}

TEST(ListenerLifetimeTest, ANewcomerAtAnIndexInUseReplacesTheEarlierListener) {
    std::vector<std::string> log;
    auto keeper = std::make_unique<RecordingListener>(log, kListenerMainSIP, "k");
    auto earlier = std::make_unique<RecordingListener>(log, kListenerTicks, "old");
    auto newcomer = std::make_unique<RecordingListener>(log, kListenerTicks, "new");
    CKivSIPLayerLibEx* router = CNerlowServerRoot::CurrentRouter();
    router->OnNerlowTick(1);
    earlier.reset();  // finds no entry of its own and clears nothing
    router->OnNerlowTick(2);
    EXPECT_EQ(log, (std::vector<std::string>{"new:Tick 1", "new:Tick 2"}));
    newcomer.reset();
    keeper.reset();
    EXPECT_EQ(CNerlowServerRoot::CurrentRouter(), nullptr);
}

}  // namespace
