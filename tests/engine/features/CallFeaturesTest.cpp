// Transfer, hold and DTMF bookkeeping on the call-session hub without a
// running SIP layer: calls are plain ids, the hub's events are driven
// directly, and the SIP layer's refusals show where a request reaches it.
// The DTMF module's timer window and detection switch are replaced by a
// test double so that collection can be driven period by period.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/features/CallMain.h"
#include "engine/features/CallSIP.h"
#include "engine/features/DialToneSIP.h"
#include "engine/features/DigitDTMFSIP.h"
#include "engine/features/HoldCallSIP.h"
#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/features/NerlowServerRoot.h"
#include "engine/features/TransferCallSIP.h"

namespace {

struct Reported {
    int32_t session;
    int32_t channel;
    std::string digits;
};

struct Switch {
    int32_t session;
    int32_t channel;
    int32_t type;
    int32_t enable;
};

class TestDigitDTMF : public CNerlowDigitDTMF {
  public:
    std::vector<Reported> reported;
    std::vector<Switch> switches;
    bool window_starts = true;
    int32_t switch_result = 1;

  protected:
    void Detected(int32_t session, int32_t channel, const char* digits) override {
        reported.push_back({session, channel, digits});
    }
    bool StartTimerWindow() override { return window_starts; }
    int32_t SwitchDetection(int32_t session, int32_t channel, int32_t type,
                            int32_t enable) override {
        switches.push_back({session, channel, type, enable});
        return enable ? switch_result : 1;
    }
};

struct Blind {
    int32_t session;
    int32_t channel;
    std::string transferer, transferee, transfer_to;
};

struct Consult {
    int32_t session;
    int32_t channel;
    int32_t target_session;
    int32_t target_channel;
};

class TestTransferCall : public CNerlowTransferCall {
  public:
    std::vector<Blind> blind;
    std::vector<Consult> consult;

  protected:
    // The peer's REFER is taken as accepted (no SIP layer answers it here).
    int32_t AcceptReferOn(int32_t session, int32_t channel) override {
        return CurrentHub()->GetChannelCall(session, channel) == -1 ? 0 : 1;
    }
    void BlindRequest(int32_t session, int32_t channel, const char* transferer,
                      const char* transferee, const char* transfer_to) override {
        blind.push_back({session, channel, transferer, transferee, transfer_to});
    }
    void ConsultRequest(int32_t session, int32_t channel, int32_t target_session,
                        int32_t target_channel, const char*, const char*, const char*) override {
        consult.push_back({session, channel, target_session, target_channel});
    }
};

class TestHoldCall : public CNerlowHoldCall {
  public:
    std::vector<std::pair<int32_t, int32_t>> on_hold;
    std::vector<std::pair<int32_t, int32_t>> off_hold;

  protected:
    void OnHold(int32_t session, int32_t channel) override {
        on_hold.push_back({session, channel});
    }
    void OffHold(int32_t session, int32_t channel) override {
        off_hold.push_back({session, channel});
    }
};

struct Closed {
    int32_t session;
    int32_t channel;
    int32_t reason;
};

class RecordingCallMain : public CNerlowCallMain {
  public:
    std::vector<Closed> closed;

  protected:
    void SessionClosed(int32_t session, int32_t channel, int32_t reason) override {
        closed.push_back({session, channel, reason});
    }
};

class CallFeaturesTest : public ::testing::Test {
  protected:
    void TearDown() override {
        digits_.reset();
        transfer_.reset();
        hold_.reset();
        call_main_.reset();
        call_sip_.reset();
        EXPECT_EQ(CNerlowCallSessionRoot::CurrentHub(), nullptr);
        EXPECT_EQ(CNerlowServerRoot::CurrentRouter(), nullptr);
    }
    CNerlowCallSessionSIP& Hub() { return *CNerlowCallSessionRoot::CurrentHub(); }
    int32_t Session(int32_t call0, int32_t call1) {
        int32_t session = -1;
        if (call0 != -1) session = Hub().AttachCall(session, 0, call0);
        if (call1 != -1) session = Hub().AttachCall(session, 1, call1);
        return session;
    }
    // One quiet period of the leg's collecting timer.
    void Tick(int32_t session, int32_t channel) {
        const uint32_t id = digits_->TimerIdOf(session, channel);
        ASSERT_NE(id, 0u);
        digits_->OnTimer(id);
    }

    std::unique_ptr<CNerlowCallSIP> call_sip_ = std::make_unique<CNerlowCallSIP>();
    std::unique_ptr<RecordingCallMain> call_main_ = std::make_unique<RecordingCallMain>();
    std::unique_ptr<TestDigitDTMF> digits_ = std::make_unique<TestDigitDTMF>();
    std::unique_ptr<TestTransferCall> transfer_ = std::make_unique<TestTransferCall>();
    std::unique_ptr<TestHoldCall> hold_ = std::make_unique<TestHoldCall>();
};

// ---- DTMF ----

TEST_F(CallFeaturesTest, DigitNumbersMapToTheirCharactersAndOthersAreDropped) {
    const int32_t session = Session(101, 102);
    struct Case {
        int32_t number;
        const char* text;  // nullptr: dropped
    };
    const Case cases[] = {{0, "0"},      {9, "9"},        {10, "*"},         {11, "#"},
                          {12, "A"},     {15, "D"},       {16, "R"},         {17, nullptr},
                          {-1, nullptr}, {1000, nullptr}, {-100000, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        digits_->reported.clear();
        Hub().OnDetectedDigitDTMF(101, c.number);
        if (!c.text) {
            EXPECT_TRUE(digits_->reported.empty());
            continue;
        }
        ASSERT_EQ(digits_->reported.size(), 1u);
        EXPECT_EQ(digits_->reported[0].session, session);
        EXPECT_EQ(digits_->reported[0].channel, 0);
        EXPECT_EQ(digits_->reported[0].digits, c.text);
    }
}

TEST_F(CallFeaturesTest, CollectedDigitsAreReportedOnceAfterAWholeQuietPeriod) {
    const int32_t session = Session(111, 112);
    ASSERT_EQ(digits_->DetectDigitDTMF(session, 1, 0, 1, 100), 1);
    Hub().OnDetectedDigitDTMF(112, 1);
    Tick(session, 1);  // the period in which 1 arrived
    Hub().OnDetectedDigitDTMF(112, 2);
    Hub().OnDetectedDigitDTMF(112, 3);
    EXPECT_TRUE(digits_->reported.empty());
    Tick(session, 1);  // one period after the 3: quiet from now
    EXPECT_TRUE(digits_->reported.empty());
    Tick(session, 1);  // the second: reported
    ASSERT_EQ(digits_->reported.size(), 1u);
    EXPECT_EQ(digits_->reported[0].digits, "123");
    EXPECT_EQ(digits_->reported[0].channel, 1);
    Tick(session, 1);
    Tick(session, 1);
    EXPECT_EQ(digits_->reported.size(), 1u);
}

TEST_F(CallFeaturesTest, ChannelMinusOneCollectsOnChannelOne) {
    const int32_t session = Session(121, 122);
    ASSERT_EQ(digits_->DetectDigitDTMF(session, -1, 1, 1, 500), 1);
    EXPECT_NE(digits_->TimerIdOf(session, 1), 0u);
    EXPECT_EQ(digits_->TimerIdOf(session, -1), 0u);
    ASSERT_FALSE(digits_->switches.empty());
    EXPECT_EQ(digits_->switches.back().channel, 1);
    Hub().OnDetectedDigitDTMF(122, 5);
    EXPECT_TRUE(digits_->reported.empty());
    EXPECT_EQ(digits_->CollectedDigits(session, 1), "5");
    // Off with -1 finds the same timer.
    ASSERT_EQ(digits_->DetectDigitDTMF(session, -1, 1, 0, 500), 1);
    EXPECT_EQ(digits_->TimerIdOf(session, 1), 0u);
}

TEST_F(CallFeaturesTest, SwitchingOffKeepsTheCollectionForTheNextCollectingRequest) {
    const int32_t session = Session(131, 132);
    ASSERT_EQ(digits_->DetectDigitDTMF(session, 0, 0, 1, 500), 1);
    Hub().OnDetectedDigitDTMF(131, 4);
    ASSERT_EQ(digits_->DetectDigitDTMF(session, 0, 0, 0, 500), 1);
    EXPECT_EQ(digits_->TimerIdOf(session, 0), 0u);
    EXPECT_TRUE(digits_->reported.empty());
    ASSERT_EQ(digits_->DetectDigitDTMF(session, 0, 0, 1, 500), 1);
    Hub().OnDetectedDigitDTMF(131, 2);
    Tick(session, 0);
    Tick(session, 0);
    ASSERT_EQ(digits_->reported.size(), 1u);
    EXPECT_EQ(digits_->reported[0].digits, "42");
}

TEST_F(CallFeaturesTest, ALegThatLeavesStopsItsTimerAndDropsItsCollection) {
    struct Case {
        const char* name;
        bool whole_session;
    };
    for (const Case& c : {Case{"the leg is closed", false}, Case{"the session closes", true}}) {
        SCOPED_TRACE(c.name);
        const int32_t session = Session(141, 142);
        ASSERT_EQ(digits_->DetectDigitDTMF(session, 1, 0, 1, 500), 1);
        Hub().OnDetectedDigitDTMF(142, 7);
        const uint32_t id = digits_->TimerIdOf(session, 1);
        ASSERT_NE(id, 0u);
        digits_->switches.clear();
        if (c.whole_session) {
            call_main_->CloseCallSession(session, 2001);
        } else {
            Hub().CloseSessionLeg(142, 2001);
        }
        EXPECT_EQ(digits_->TimerIdOf(session, 1), 0u);
        EXPECT_EQ(digits_->CollectedDigits(session, 1), "");
        // Detection of every type is switched off for the leg.
        bool all_off = false;
        for (const Switch& s : digits_->switches) {
            if (s.session == session && s.channel == 1 && s.type == -1 && !s.enable) all_off = true;
        }
        EXPECT_TRUE(all_off);
        // A late expiry of the old id reports nothing.
        digits_->OnTimer(id);
        digits_->OnTimer(id);
        EXPECT_TRUE(digits_->reported.empty());
        call_main_->CloseCallSession(session, 2001);
    }
}

TEST_F(CallFeaturesTest, DetectionRequestFailures) {
    const int32_t session = Session(151, 152);
    // The timer window does not start: 255 and detection off for the leg.
    digits_->window_starts = false;
    EXPECT_EQ(digits_->DetectDigitDTMF(session, 0, 0, 1, 500), 0);
    EXPECT_EQ(digits_->GetLastError(), 255);
    ASSERT_FALSE(digits_->switches.empty());
    EXPECT_EQ(digits_->switches.back().enable, 0);
    EXPECT_EQ(digits_->TimerIdOf(session, 0), 0u);
    // One by one needs no timer window.
    EXPECT_EQ(digits_->DetectDigitDTMF(session, 0, 0, 1, -1), 1);
    // The SIP layer refuses: the timer goes again.
    digits_->window_starts = true;
    digits_->switch_result = 0;
    EXPECT_EQ(digits_->DetectDigitDTMF(session, 0, 0, 1, 500), 0);
    EXPECT_EQ(digits_->TimerIdOf(session, 0), 0u);
}

TEST_F(CallFeaturesTest, RealDetectionAndSendingReachTheHub) {
    // With the real detection switch, an unknown session or empty channel is 253.
    CNerlowDigitDTMF* plain = nullptr;
    digits_.reset();
    auto module = std::make_unique<CNerlowDigitDTMF>();
    plain = module.get();
    const int32_t session = Session(161, -1);
    EXPECT_EQ(plain->DetectDigitDTMF(777777, 0, 0, 1, -1), 0);
    EXPECT_EQ(plain->GetLastError(), 253);
    EXPECT_EQ(plain->DetectDigitDTMF(session, 1, 0, 1, -1), 0);
    EXPECT_EQ(plain->GetLastError(), 253);
    // The timer window cannot start on a thread that is no worker thread.
    EXPECT_EQ(plain->DetectDigitDTMF(session, 0, 0, 1, 500), 0);
    EXPECT_EQ(plain->GetLastError(), 255);
    // Sending: an unknown session 253; -1 on every leg, failures ignored.
    EXPECT_EQ(plain->SendDTMFCallSession(777777, -1, 0, 1), 0);
    EXPECT_EQ(plain->GetLastError(), 253);
    EXPECT_EQ(plain->SendDTMFCallSession(session, -1, 0, 1), 1);
    EXPECT_EQ(plain->SendDTMFCallSession(session, 1, 0, 1), 0);
    EXPECT_EQ(plain->GetLastError(), 253);
    module.reset();
}

// ---- transfer ----

TEST_F(CallFeaturesTest, BlindRequestsAreRememberedPerSessionAndOneLegSessionsAreNotReported) {
    const int32_t alone = Session(201, -1);
    Hub().OnTransferBlindRequest(201, "bob", "carol", "<sip:carol@x>");
    EXPECT_TRUE(transfer_->blind.empty());
    EXPECT_EQ(transfer_->BlindRequestChannel(alone), -1);

    const int32_t session = Session(202, 203);
    Hub().OnTransferBlindRequest(203, "bob", "carol", "<sip:carol@x>");
    ASSERT_EQ(transfer_->blind.size(), 1u);
    EXPECT_EQ(transfer_->blind[0].session, session);
    EXPECT_EQ(transfer_->blind[0].channel, 1);
    EXPECT_EQ(transfer_->blind[0].transferer, "bob");
    EXPECT_EQ(transfer_->blind[0].transfer_to, "carol");
    // A second REFER before the answer: only its channel is remembered.
    Hub().OnTransferBlindRequest(202, "alice", "dave", "<sip:dave@x>");
    EXPECT_EQ(transfer_->BlindRequestChannel(session), 0);
    // Rejecting reaches the SIP layer (not running here) and keeps the entry.
    transfer_->RejectTransfer(session);
    EXPECT_EQ(transfer_->BlindRequestChannel(session), 0);
    // The session's close forgets the request.
    call_main_->CloseCallSession(session, 2001);
    EXPECT_EQ(transfer_->BlindRequestChannel(session), -1);
    EXPECT_EQ(transfer_->AcceptTransferBlind(session, "", "", "300", 3001, "carol", 30), 0);
    EXPECT_EQ(transfer_->GetLastError(), 256);
    call_main_->CloseCallSession(alone, 2001);
}

TEST_F(CallFeaturesTest, ConsultRequestNamesTheLegThatReplacesTheTransferer) {
    struct Case {
        const char* name;
        int32_t b_calls[2];       // session B; the REFER's Replaces names call 302
        int32_t expected_target;  // the channel reported as TransferToChannelId
    };
    const Case cases[] = {{"transferer's leg on channel 0", {302, 303}, 1},
                          {"transferer's leg on channel 1", {303, 302}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transfer_->consult.clear();
        const int32_t a = Session(300, 301);
        const int32_t b = Session(c.b_calls[0], c.b_calls[1]);
        Hub().OnTransferConsultRequest(301, 302);
        ASSERT_EQ(transfer_->consult.size(), 1u);
        EXPECT_EQ(transfer_->consult[0].session, a);
        EXPECT_EQ(transfer_->consult[0].channel, 1);
        EXPECT_EQ(transfer_->consult[0].target_session, b);
        EXPECT_EQ(transfer_->consult[0].target_channel, c.expected_target);
        EXPECT_EQ(transfer_->ConsultTransfererChannel(a), 1);
        EXPECT_EQ(transfer_->ConsultTargetChannel(b), c.expected_target);
        // A missing entry on either side: 256.
        EXPECT_EQ(transfer_->AcceptTransferConsult(b, a), 0);
        EXPECT_EQ(transfer_->GetLastError(), 256);
        call_main_->CloseCallSession(a, 2001);
        call_main_->CloseCallSession(b, 2001);
        EXPECT_EQ(transfer_->ConsultTransfererChannel(a), -1);
        EXPECT_EQ(transfer_->ConsultTargetChannel(b), -1);
    }
    // A REFER whose Replaces names a call in no session is not reported: 253.
    transfer_->consult.clear();
    const int32_t a = Session(310, 311);
    Hub().OnTransferConsultRequest(311, 999);
    EXPECT_TRUE(transfer_->consult.empty());
    EXPECT_EQ(Hub().GetHubError(), 253);
    call_main_->CloseCallSession(a, 2001);
}

TEST_F(CallFeaturesTest, SentReferNeedsCallsOnTheNamedChannels) {
    const int32_t session = Session(320, -1);
    EXPECT_EQ(transfer_->SendReqTransferCallBlind(session, 1, "carol"), 0);
    EXPECT_EQ(transfer_->GetLastError(), 251);
    EXPECT_EQ(transfer_->SendReqTransferCallConsult(session, 0, 888888, 0), 0);
    EXPECT_EQ(transfer_->GetLastError(), 251);
    call_main_->CloseCallSession(session, 2001);
}

TEST_F(CallFeaturesTest, BlindTransferToAnUndiallableTargetGivesTheTransfererItsCallBack) {
    for (int32_t transferer_channel : {0, 1}) {
        SCOPED_TRACE(transferer_channel);
        call_main_->closed.clear();
        const int32_t session = Session(701, 702);
        const int32_t transferer = transferer_channel == 0 ? 701 : 702;
        Hub().OnTransferBlindRequest(transferer, "bob", "nobody", "<sip:nobody@x>");
        ASSERT_EQ(transfer_->BlindRequestChannel(session), transferer_channel);
        // "nobody" is no user: the dial fails with 253.
        EXPECT_EQ(transfer_->AcceptTransferBlind(session, "", "", "300", 3001, "nobody", 30), 0);
        EXPECT_EQ(transfer_->GetLastError(), 253);
        // Both parties keep the call, each on its channel.
        EXPECT_EQ(Hub().GetChannelCall(session, 0), 701);
        EXPECT_EQ(Hub().GetChannelCall(session, 1), 702);
        EXPECT_EQ(Hub().ParkedCall(session), -1);
        EXPECT_TRUE(call_main_->closed.empty());
        call_main_->CloseCallSession(session, 2001);
    }
}

// While its blind transfer runs the transferer's leg waits aside: the
// target's answer ends it, the target's failure or silence brings it back to
// its channel.
TEST_F(CallFeaturesTest, AParkedTransfererEndsOnlyWhenTheTargetAnswers) {
    struct Case {
        const char* name;
        std::function<void(CNerlowTransferCall&, int32_t session)> outcome;
        bool back;  // the transferer is back on its channel
    };
    const Case cases[] = {
        {"answered", [](CNerlowTransferCall& t, int32_t s) { t.OnSessionAnswered(s, -1); }, false},
        {"busy",
         [](CNerlowTransferCall& t, int32_t s) { t.OnSessionFailed(s, 1, 486, "Busy Here"); },
         true},
        {"redirected",
         [](CNerlowTransferCall& t, int32_t s) {
             t.OnSessionRedirected(s, 1, 302, "Moved", "<sip:x@y>");
         },
         true},
        {"no answer", [](CNerlowTransferCall& t, int32_t s) { t.OnSessionInviteTimeout(s, 1); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t session = Session(721, 722);
        ASSERT_EQ(Hub().ParkSessionLeg(session, 1), 1);
        EXPECT_EQ(Hub().ParkedCall(session), 722);
        EXPECT_EQ(Hub().GetSessionOfCall(722), -1);
        EXPECT_EQ(Hub().ParkSessionLeg(session, 0), 0);  // one parked leg per session
        // The target rings on the freed channel.
        ASSERT_EQ(Hub().AttachCall(session, 1, 723), session);
        c.outcome(*transfer_, session);
        EXPECT_EQ(Hub().ParkedCall(session), -1);
        EXPECT_EQ(Hub().GetChannelCall(session, 0), 721);
        EXPECT_EQ(Hub().GetChannelCall(session, 1), c.back ? 722 : 723);
        EXPECT_EQ(Hub().GetSessionOfCall(c.back ? 723 : 722), -1);
        call_main_->CloseCallSession(session, 2001);
    }
}

// A parked leg whose peer hangs up or is lost, or whose session closes,
// ends at once and never comes back.
TEST_F(CallFeaturesTest, AParkedTransfererEndsWithItsPeerOrItsSession) {
    struct Case {
        const char* name;
        std::function<void(int32_t session)> event;
    };
    const Case cases[] = {
        {"hang-up", [&](int32_t) { Hub().OnCallHangup(732); }},
        {"lost", [&](int32_t) { Hub().OnCallLost(732); }},
        {"session closed", [&](int32_t s) { call_main_->CloseCallSession(s, 2001); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t session = Session(731, 732);
        ASSERT_EQ(Hub().ParkSessionLeg(session, 1), 1);
        c.event(session);
        EXPECT_EQ(Hub().ParkedCall(session), -1);
        EXPECT_EQ(Hub().FinishParkedLeg(session, 486, "Busy Here"), 0);
        EXPECT_EQ(Hub().GetSessionOfCall(732), -1);
        if (Hub().FindSession(session)) call_main_->CloseCallSession(session, 2001);
    }
    EXPECT_EQ(Hub().GetSessionCount(), 0);
}

TEST_F(CallFeaturesTest, BlindTransferWithoutATargetEndsTheTransfererAndDialsNothing) {
    const int32_t session = Session(711, 712);
    Hub().OnTransferBlindRequest(712, "bob", "carol", "<sip:carol@x>");
    EXPECT_EQ(transfer_->AcceptTransferBlind(session, "", "", "carol", -1, "carol", 30), 1);
    EXPECT_EQ(Hub().GetChannelCall(session, 0), 711);
    EXPECT_EQ(Hub().GetChannelCall(session, 1), -1);
    // The entry stays until the session closes.
    EXPECT_EQ(transfer_->BlindRequestChannel(session), 1);
    call_main_->CloseCallSession(session, 2001);
    EXPECT_EQ(transfer_->BlindRequestChannel(session), -1);
}

TEST_F(CallFeaturesTest, AttendedTransferPutsTheReplacingLegOnTheTransferersChannel) {
    // A: alice (801) and bob's leg (802); B: bob's second leg (803) and carol (804).
    const int32_t a = Session(801, 802);
    const int32_t b = Session(803, 804);
    EXPECT_EQ(Hub().ReplaceTransfererLeg(a, 1, 802, b, 804), 1);
    EXPECT_EQ(Hub().GetChannelCall(a, 0), 801);
    EXPECT_EQ(Hub().GetChannelCall(a, 1), 804);
    EXPECT_EQ(Hub().FindSession(b), nullptr);
    EXPECT_EQ(Hub().GetSessionOfCall(802), -1);
    EXPECT_EQ(Hub().GetSessionOfCall(803), -1);
    ASSERT_EQ(call_main_->closed.size(), 1u);
    EXPECT_EQ(call_main_->closed[0].session, b);
    EXPECT_EQ(call_main_->closed[0].reason, 2004);
    call_main_->CloseCallSession(a, 2001);
}

TEST_F(CallFeaturesTest, AttendedTransferWhoseAttachFailsLeavesNoCallOutsideASession) {
    // alice has left A meanwhile: bob's leg is its only call, and ending it
    // ends A, so carol's leg has nowhere to go.
    const int32_t a = Session(-1, 812);
    const int32_t b = Session(813, 814);
    EXPECT_EQ(Hub().ReplaceTransfererLeg(a, 1, 812, b, 814), 0);
    EXPECT_EQ(Hub().GetHubError(), 254);
    EXPECT_EQ(Hub().GetSessionOfCall(814), -1);
    EXPECT_EQ(Hub().FindSession(a), nullptr);
    EXPECT_EQ(Hub().FindSession(b), nullptr);
    EXPECT_EQ(Hub().GetSessionCount(), 0);
}

// ---- hold ----

TEST_F(CallFeaturesTest, HoldRequestsLiveUntilALegLeavesAndAcceptNeedsOne) {
    const int32_t session = Session(401, 402);
    EXPECT_EQ(hold_->AcceptOnHoldRequest(session), 0);
    EXPECT_EQ(hold_->GetLastError(), 253);
    EXPECT_EQ(hold_->AcceptOffHoldRequest(session), 0);
    EXPECT_EQ(hold_->GetLastError(), 253);
    Hub().OnCallOnHold(402);
    ASSERT_EQ(hold_->on_hold.size(), 1u);
    EXPECT_EQ(hold_->on_hold[0], std::make_pair(session, 1));
    // Accepted twice on one request; without music and media it still succeeds.
    EXPECT_EQ(hold_->AcceptOnHoldRequest(session), 1);
    EXPECT_EQ(hold_->AcceptOnHoldRequest(session), 1);
    Hub().OnCallOffHold(402);
    ASSERT_EQ(hold_->off_hold.size(), 1u);
    EXPECT_EQ(hold_->AcceptOffHoldRequest(session), 1);
    EXPECT_EQ(hold_->HoldRequestChannel(session), 1);
    // The held leg leaves: the request ends.
    Hub().CloseSessionLeg(402, 2001);
    EXPECT_EQ(hold_->HoldRequestChannel(session), -1);
    EXPECT_EQ(hold_->AcceptOnHoldRequest(session), 0);
    call_main_->CloseCallSession(session, 2001);
}

TEST_F(CallFeaturesTest, MusicThatDoesNotLoadLeavesNoMusic) {
    EXPECT_EQ(hold_->LoadMusicHold("/nonexistent/music.wav"), 0);
    EXPECT_NE(hold_->GetLastError(), 0);
    EXPECT_EQ(hold_->GetMusicWave(), -1);
    hold_->UnLoadMusicHold();
    EXPECT_EQ(hold_->GetMusicWave(), -1);
}

// ---- mute ----

TEST_F(CallFeaturesTest, MuteOfAnUnknownSessionIs253AndARefusalStoresNoCode) {
    EXPECT_EQ(call_main_->CallSessionMuteVoice(555555, 0, 1, 1), 0);
    EXPECT_EQ(call_main_->GetLastError(), 253);
    const int32_t session = Session(501, 502);
    EXPECT_EQ(call_main_->CallSessionMuteVoice(session, -1, 1, 0), 0);
    EXPECT_EQ(call_main_->GetLastError(), 0);
    call_main_->CloseCallSession(session, 2001);
}

// ---- dial tone ----

TEST_F(CallFeaturesTest, DialToneNeedsARingingIncomingCall) {
    CNerlowDialTone dial_tone;
    const int32_t dialled = Session(-1, 601);  // no call the engine received
    struct Case {
        const char* name;
        int32_t session;
        int32_t enable;
    };
    for (const Case& c : {Case{"dialled, start", dialled, 1}, Case{"dialled, stop", dialled, 0},
                          Case{"unknown, start", 777777, 1}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dial_tone.DialToneToCallSession(c.enable, c.session, 5), 0);
        EXPECT_EQ(dial_tone.GetLastError(), 253);
    }
    call_main_->CloseCallSession(dialled, 2001);
}

}  // namespace
