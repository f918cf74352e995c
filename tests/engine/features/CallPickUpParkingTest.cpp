// Call pick-up and call parking against a hub in miniature (FakeCallJoin):
// the group and member tables, which ringing caller a pick-up takes and what
// it does to the three legs, the slots of parked calls, and the refusals,
// each of which must leave the tables as they were. The engine core's
// requests reach the modules and copy their codes.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/features/CallParkingSIP.h"
#include "engine/features/CallPickUpSIP.h"
#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/features/SIPLayerExObject.h"
#include "tests/engine/features/FakeCallJoin.h"

namespace {

using Log = std::vector<std::string>;
using kiv::test::FakeCallJoin;

// ---- pick-up ----

class CallPickUpTest : public ::testing::Test {
  protected:
    void SetUp() override { pick_up_->SetJoinContext(&hub_); }

    void Group(const char* group, std::vector<const char*> users) {
        ASSERT_EQ(pick_up_->AddCallPickUpGroup(group), 1);
        for (const char* user : users)
            ASSERT_EQ(pick_up_->AddCallPickUpGroupMember(group, user), 1);
    }
    // The host accepts the caller of a new session toward the user: the
    // caller (incoming, unanswered) on channel 0, the leg that rings on 1,
    // reported as the hub reports them.
    void Ring(int32_t session, int32_t caller_call, int32_t rung_call, const char* user) {
        hub_.PutCall(caller_call, "caller" + std::to_string(caller_call), true);
        hub_.PutCall(rung_call, user, false);
        hub_.PutSession(session, caller_call, rung_call);
        pick_up_->OnSessionCallAdded(1, session, 1, 3001, user);
        pick_up_->OnPickUpRinging(session, 0, user);
    }
    // The picking user's call waiting alone in its session.
    void Picker(int32_t session, int32_t call, const char* name) {
        hub_.PutCall(call, name, true);
        hub_.PutSession(session, call, -1);
    }
    size_t Ringing(const char* user) const {
        const CCallPickUpMemberDetails* member = pick_up_->FindMember(user);
        return member ? member->ringing.size() : 0;
    }

    FakeCallJoin hub_;
    std::unique_ptr<CNerlowCallPickUp> pick_up_ = std::make_unique<CNerlowCallPickUp>();
};

TEST_F(CallPickUpTest, GroupAndMemberRequestsWithTheirCodes) {
    auto add_group = [](CCallPickUpData& d, const char* g, const char*) {
        return d.AddCallPickUpGroup(g);
    };
    auto add_member = [](CCallPickUpData& d, const char* g, const char* u) {
        return d.AddCallPickUpGroupMember(g, u);
    };
    struct Case {
        const char* name;
        bool member;  // a member request, else a group request
        const char* group;
        const char* user;
        int32_t result;
        int32_t error;
    };
    const Case cases[] = {
        {"an empty group name", false, "", nullptr, 0, 247},
        {"a null group name", false, nullptr, nullptr, 0, 247},
        {"a new group", false, "Sales", nullptr, 1, 0},
        {"a present group in another letter case", false, "SALES", nullptr, 0, 252},
        {"a member of a missing group", true, "Support", "bob", 0, 253},
        {"a new member", true, "Sales", "Bob", 1, 0},
        {"a present member in another letter case", true, "sales", "BOB", 0, 252},
        {"an empty user name", true, "Sales", "", 0, 247},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t result = c.member ? add_member(*pick_up_, c.group, c.user)
                                        : add_group(*pick_up_, c.group, c.user);
        EXPECT_EQ(result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(pick_up_->GetLastError(), c.error);
        }
    }
    EXPECT_EQ(pick_up_->GetGroupCount(), 1);
    EXPECT_EQ(pick_up_->GetMemberCount(), 1);
    // Removals of what is missing do nothing.
    pick_up_->RemoveCallPickUpGroup("Support");
    pick_up_->RemoveCallPickUpGroup(nullptr);
    pick_up_->RemoveCallPickUpGroupMember("Support", "bob");
    pick_up_->RemoveCallPickUpGroupMember("Sales", "carol");
    EXPECT_EQ(pick_up_->GetGroupCount(), 1);
    EXPECT_EQ(pick_up_->GetMemberCount(), 1);
    ASSERT_NE(pick_up_->FindMember("bob"), nullptr);
    EXPECT_EQ(pick_up_->FindMember("bob")->name, "Bob");
}

TEST_F(CallPickUpTest, APickUpAnswersTheCallerMovesItClosesTheRingingLegAndAnswersThePicker) {
    Group("Sales", {"Bob", "carol"});
    Ring(100, 1, 2, "bob");
    Picker(200, 3, "CAROL");
    ASSERT_EQ(Ringing("BOB"), 1u);

    EXPECT_EQ(pick_up_->PickUpCall(200, "BOB"), 1);
    EXPECT_EQ(hub_.log, (Log{"answer 100", "move 100:0 to 200", "close 100:1 2003", "answer 200"}));
    EXPECT_EQ(hub_.CallOnChannel(200, 0), 3);
    EXPECT_EQ(hub_.CallOnChannel(200, 1), 1);
    EXPECT_TRUE(hub_.calls[1].connected);
    EXPECT_TRUE(hub_.calls[3].connected);
    EXPECT_EQ(Ringing("bob"), 0u);
    // Nothing rings bob any more.
    EXPECT_EQ(pick_up_->PickUpCall(200, "bob"), 0);
    EXPECT_EQ(pick_up_->GetLastError(), 253);
}

TEST_F(CallPickUpTest, ACallerPlacedForAnotherSessionIsJoinedAndItsOwnRingingSessionClosed) {
    // A module dials bob from a session of its own on behalf of the caller
    // waiting in session 100 (a ring group does so).
    Group("Sales", {"bob", "carol"});
    hub_.PutCall(1, "alice", true);
    hub_.PutSession(100, 1, -1);
    hub_.PutCall(2, "bob", false);
    hub_.PutSession(150, -1, 2);
    pick_up_->OnSessionCallAdded(1, 150, 1, 3001, "bob");
    pick_up_->OnPickUpRinging(100, 0, "bob");
    Picker(200, 3, "carol");

    EXPECT_EQ(pick_up_->PickUpCall(200, "bob"), 1);
    EXPECT_EQ(hub_.log, (Log{"answer 100", "move 100:0 to 200", "close 150:1 2003", "answer 200"}));
}

TEST_F(CallPickUpTest, WhichCallerIsTakenAndWhenThePickUpIsRefused) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::vector<const char*>>> groups;
        const char* picker;
        const char* rung;  // rung by sessions 100 (older) and, where two_callers, 110
        bool two_callers;
        std::function<void(CallPickUpTest&, FakeCallJoin&, CNerlowCallPickUp&)> meanwhile;
        const char* asked;
        int32_t result;
        int32_t error;
        int32_t moved_from;  // the session whose caller is taken (0: none)
        size_t ringing_after;
    };
    const Case cases[] = {
        {"names in any letter case",
         {{"Sales", {"Bob", "carol"}}},
         "CAROL",
         "bob",
         false,
         nullptr,
         "BOB",
         1,
         0,
         100,
         0},
        {"two callers: the newer is taken, the older stays",
         {{"Sales", {"bob", "carol"}}},
         "carol",
         "bob",
         true,
         nullptr,
         "bob",
         1,
         0,
         110,
         1},
        {"no shared group: 260 and nothing changes",
         {{"Sales", {"bob"}}, {"Support", {"carol"}}},
         "carol",
         "bob",
         true,
         nullptr,
         "bob",
         0,
         260,
         0,
         2},
        {"nothing rings the user",
         {{"Sales", {"bob", "carol"}}},
         "carol",
         "bob",
         false,
         nullptr,
         "carol",
         0,
         253,
         0,
         1},
        {"a user in no group is never recorded",
         {{"Sales", {"carol"}}},
         "carol",
         "bob",
         false,
         nullptr,
         "bob",
         0,
         253,
         0,
         0},
        {"one group removed, another shared one still works",
         {{"Sales", {"bob", "carol"}}, {"Support", {"bob", "carol"}}},
         "carol",
         "bob",
         false,
         [](CallPickUpTest&, FakeCallJoin&, CNerlowCallPickUp& m) {
             m.RemoveCallPickUpGroup("sales");
         },
         "bob",
         1,
         0,
         100,
         0},
        {"the user left one group and stays in another",
         {{"Sales", {"bob", "carol"}}, {"Support", {"bob", "carol"}}},
         "carol",
         "bob",
         false,
         [](CallPickUpTest&, FakeCallJoin&, CNerlowCallPickUp& m) {
             m.RemoveCallPickUpGroupMember("Sales", "bob");
         },
         "bob",
         1,
         0,
         100,
         0},
        {"the user left the last group: the record goes",
         {{"Sales", {"bob", "carol"}}},
         "carol",
         "bob",
         false,
         [](CallPickUpTest&, FakeCallJoin&, CNerlowCallPickUp& m) {
             m.RemoveCallPickUpGroupMember("Sales", "bob");
         },
         "bob",
         0,
         253,
         0,
         0},
        {"the rung user answered: 253, the call goes on",
         {{"Sales", {"bob", "carol"}}},
         "carol",
         "bob",
         false,
         [](CallPickUpTest&, FakeCallJoin& hub, CNerlowCallPickUp&) {
             hub.calls[2].connected = true;
             hub.calls[1].connected = true;
         },
         "bob",
         0,
         253,
         0,
         0},
        {"the newer caller hung up (reported): the older is taken",
         {{"Sales", {"bob", "carol"}}},
         "carol",
         "bob",
         true,
         [](CallPickUpTest&, FakeCallJoin& hub, CNerlowCallPickUp& m) {
             hub.sessions.erase(110);
             m.OnSessionClosed(110, 0, 2001);
         },
         "bob",
         1,
         0,
         100,
         0},
        {"the newer caller was moved away unreported: the older is taken",
         {{"Sales", {"bob", "carol"}}},
         "carol",
         "bob",
         true,
         [](CallPickUpTest&, FakeCallJoin& hub, CNerlowCallPickUp&) {
             hub.RemoveCall(11);
             hub.PutSession(300, 11, -1);
         },
         "bob",
         1,
         0,
         100,
         0},
        {"a channel reused by another call is not the caller",
         {{"Sales", {"bob", "carol"}}},
         "carol",
         "bob",
         false,
         [](CallPickUpTest&, FakeCallJoin& hub, CNerlowCallPickUp&) {
             hub.PutCall(77, "mallory", true);
             hub.sessions[100].call[0] = 77;
         },
         "bob",
         0,
         253,
         0,
         0},
        {"the ringing leg failed",
         {{"Sales", {"bob", "carol"}}},
         "carol",
         "bob",
         false,
         [](CallPickUpTest&, FakeCallJoin& hub, CNerlowCallPickUp& m) {
             m.OnSessionCallRemoved(100, 1, 3001, "bob");
             hub.sessions[100].call[1] = -1;
         },
         "bob",
         0,
         253,
         0,
         0},
        {"the picker has no call on channel 0: 260",
         {{"Sales", {"bob", "carol"}}},
         "carol",
         "bob",
         false,
         [](CallPickUpTest&, FakeCallJoin& hub, CNerlowCallPickUp&) {
             hub.sessions[200].call[0] = -1;
             hub.sessions[200].call[1] = 3;
         },
         "bob",
         0,
         260,
         0,
         1},
        {"the picker's session is full: 259 and the entries stay",
         {{"Sales", {"bob", "carol"}}},
         "carol",
         "bob",
         true,
         [](CallPickUpTest&, FakeCallJoin& hub, CNerlowCallPickUp&) {
             hub.PutCall(4, "dave", false, true);
             hub.sessions[200].call[1] = 4;
         },
         "bob",
         0,
         259,
         0,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub_ = FakeCallJoin();
        pick_up_ = std::make_unique<CNerlowCallPickUp>();
        pick_up_->SetJoinContext(&hub_);
        for (const auto& [group, users] : c.groups) Group(group, users);
        Ring(100, 1, 2, c.rung);
        if (c.two_callers) {
            Ring(110, 11, 12, c.rung);
        } else {
            // Calls 11 and 12 exist for cases that touch them.
            hub_.PutCall(11, "x", true);
            hub_.PutCall(12, "y", false);
        }
        Picker(200, 3, c.picker);
        if (c.meanwhile) c.meanwhile(*this, hub_, *pick_up_);
        const Log before = hub_.log;
        const int32_t result = pick_up_->PickUpCall(200, c.asked);
        EXPECT_EQ(result, c.result);
        if (result == 0) {
            EXPECT_EQ(pick_up_->GetLastError(), c.error);
            EXPECT_EQ(hub_.log, before) << "a refused pick-up acts on no call";
        } else {
            const std::string from = std::to_string(c.moved_from);
            EXPECT_EQ(hub_.log, (Log{"answer " + from, "move " + from + ":0 to 200",
                                     "close " + from + ":1 2003", "answer 200"}));
        }
        EXPECT_EQ(Ringing(c.rung), c.ringing_after);
    }
}

TEST_F(CallPickUpTest, TheOlderCallerStaysForALaterPickUpAndAFreedPickerCanRetry) {
    Group("Sales", {"bob", "carol", "dave"});
    Ring(100, 1, 2, "bob");
    Ring(110, 11, 12, "bob");
    // A second ringing report of one session replaces its entry.
    Ring(110, 11, 12, "bob");
    EXPECT_EQ(Ringing("bob"), 2u);
    Picker(200, 3, "carol");
    hub_.PutCall(4, "erin", false, true);
    hub_.sessions[200].call[1] = 4;
    EXPECT_EQ(pick_up_->PickUpCall(200, "bob"), 0);
    EXPECT_EQ(pick_up_->GetLastError(), 259);
    hub_.sessions[200].call[1] = -1;
    EXPECT_EQ(pick_up_->PickUpCall(200, "bob"), 1);
    EXPECT_EQ(hub_.CallOnChannel(200, 1), 11);
    Picker(210, 5, "dave");
    EXPECT_EQ(pick_up_->PickUpCall(210, "bob"), 1);
    EXPECT_EQ(hub_.CallOnChannel(210, 1), 1);
    EXPECT_EQ(Ringing("bob"), 0u);
}

TEST_F(CallPickUpTest, AnAnsweredPickerOrCallerIsNotAnsweredAgainAndHubFailuresAreCopied) {
    Group("Sales", {"bob", "carol"});
    Ring(100, 1, 2, "bob");
    Picker(200, 3, "carol");
    hub_.calls[1].connected = true;
    hub_.calls[3].connected = true;
    EXPECT_EQ(pick_up_->PickUpCall(200, "bob"), 1);
    EXPECT_EQ(hub_.log, (Log{"move 100:0 to 200", "close 100:1 2003"}));

    Ring(110, 11, 12, "bob");
    Picker(210, 13, "carol");
    hub_.fail_answer = 211;
    EXPECT_EQ(pick_up_->PickUpCall(210, "bob"), 0);
    EXPECT_EQ(pick_up_->GetLastError(), 211);
}

TEST_F(CallPickUpTest, EntriesGoWithTheirSessionsAndLeaveNoIndexBehind) {
    Group("Sales", {"bob", "carol"});
    for (int32_t i = 0; i < 50; ++i)
        Ring(1000 + i, 10 * i + 1, 10 * i + 2, i % 2 ? "bob" : "carol");
    EXPECT_EQ(pick_up_->GetRingingCount(), 50u);
    for (int32_t i = 0; i < 50; ++i) {
        hub_.sessions.erase(1000 + i);
        pick_up_->OnSessionClosed(1000 + i, 0, 2001);
    }
    EXPECT_EQ(pick_up_->GetRingingCount(), 0u);
    EXPECT_EQ(pick_up_->GetIndexedSessionCount(), 0u);
}

// ---- parking ----

class CallParkingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        parking_->SetJoinContext(&hub_);
        hub_.PutCall(1, "alice", true, true);
        hub_.PutSession(100, 1, -1);  // alice, split off and talking
        hub_.PutCall(2, "dave", true);
        hub_.PutSession(200, 2, -1);  // dave, waiting for an answer
    }

    FakeCallJoin hub_;
    std::unique_ptr<CNerlowCallParking> parking_ = std::make_unique<CNerlowCallParking>();
};

TEST_F(CallParkingTest, AParkedCallIsConnectedOnceFromAnySlotNumber) {
    for (int32_t slot : {7, -1, 0, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(slot);
        hub_ = FakeCallJoin();
        SetUp();
        EXPECT_EQ(parking_->ParkCallSession(100, 0, slot), 1);
        EXPECT_EQ(parking_->ConnectToParkedCallSession(200, 0, slot), 1);
        EXPECT_EQ(hub_.log, (Log{"move 100:0 to 200", "answer 200"}));
        EXPECT_EQ(hub_.CallOnChannel(200, 1), 1);
        EXPECT_TRUE(hub_.calls[2].connected);
        EXPECT_EQ(parking_->ConnectToParkedCallSession(200, 0, slot), 0);
        EXPECT_EQ(parking_->GetLastError(), 253);
        EXPECT_EQ(parking_->GetSlotCount(), 0);
    }
}

TEST_F(CallParkingTest, RefusalsWithTheirCodesKeepTheParkedCall) {
    struct Case {
        const char* name;
        std::function<int32_t(CNerlowCallParking&, FakeCallJoin&)> request;
        int32_t error;
    };
    const Case cases[] = {
        {"a second park into the occupied slot",
         [](CNerlowCallParking& p, FakeCallJoin& hub) {
             hub.PutCall(3, "erin", true, true);
             hub.PutSession(300, 3, -1);
             return p.ParkCallSession(300, 0, 7);
         },
         252},
        {"a park of a channel with no call",
         [](CNerlowCallParking& p, FakeCallJoin&) { return p.ParkCallSession(200, 1, 8); }, 251},
        {"a park of an unknown session",
         [](CNerlowCallParking& p, FakeCallJoin&) { return p.ParkCallSession(999, 0, 8); }, 251},
        {"a connect into a session with both channels taken",
         [](CNerlowCallParking& p, FakeCallJoin& hub) {
             hub.PutCall(4, "carol", false, true);
             hub.sessions[200].call[1] = 4;
             return p.ConnectToParkedCallSession(200, 0, 7);
         },
         259},
        {"a connect into an unknown session",
         [](CNerlowCallParking& p, FakeCallJoin&) {
             return p.ConnectToParkedCallSession(999, 0, 7);
         },
         259},
        {"a connect into the parked call's own session",
         [](CNerlowCallParking& p, FakeCallJoin&) {
             return p.ConnectToParkedCallSession(100, 0, 7);
         },
         247},
        {"a connect from an empty slot",
         [](CNerlowCallParking& p, FakeCallJoin&) {
             return p.ConnectToParkedCallSession(200, 0, 8);
         },
         253},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub_ = FakeCallJoin();
        parking_ = std::make_unique<CNerlowCallParking>();
        SetUp();
        ASSERT_EQ(parking_->ParkCallSession(100, 0, 7), 1);
        EXPECT_EQ(c.request(*parking_, hub_), 0);
        EXPECT_EQ(parking_->GetLastError(), c.error);
        EXPECT_TRUE(hub_.log.empty());
        // alice is still parked in slot 7.
        const CCallParkingSessionDetails* parked = parking_->FindParked(7);
        ASSERT_NE(parked, nullptr);
        EXPECT_EQ(parked->session, 100);
        EXPECT_EQ(parked->call, 1);
        EXPECT_EQ(parking_->GetSlotCount(), 1);
    }
}

TEST_F(CallParkingTest, ASlotIsFreedWhenItsParkedLegGoes) {
    struct Case {
        const char* name;
        std::function<void(CNerlowCallParking&, FakeCallJoin&)> gone;
    };
    const Case cases[] = {
        {"the parked caller hangs up",
         [](CNerlowCallParking& p, FakeCallJoin& hub) {
             hub.sessions.erase(100);
             p.OnSessionClosed(100, 0, 2001);
         }},
        {"the parked leg is closed out of its session",
         [](CNerlowCallParking& p, FakeCallJoin& hub) {
             p.OnSessionCallRemoved(100, 0, 3001, "alice");
             hub.RemoveCall(1);
         }},
        {"the parked leg is moved away (no report)",
         [](CNerlowCallParking&, FakeCallJoin& hub) {
             hub.RemoveCall(1);
             hub.PutSession(400, -1, 1);
         }},
        {"the channel holds another call by now (no report)",
         [](CNerlowCallParking&, FakeCallJoin& hub) {
             hub.RemoveCall(1);
             hub.PutCall(9, "mallory", true, true);
             hub.PutSession(100, 9, -1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub_ = FakeCallJoin();
        parking_ = std::make_unique<CNerlowCallParking>();
        SetUp();
        ASSERT_EQ(parking_->ParkCallSession(100, 0, 7), 1);
        c.gone(*parking_, hub_);
        EXPECT_EQ(parking_->ConnectToParkedCallSession(200, 0, 7), 0);
        EXPECT_EQ(parking_->GetLastError(), 253);
        EXPECT_TRUE(hub_.log.empty());
        // The slot takes a new park.
        hub_.PutCall(3, "erin", true, true);
        hub_.PutSession(300, 3, -1);
        EXPECT_EQ(parking_->ParkCallSession(300, 0, 7), 1);
        EXPECT_EQ(parking_->ConnectToParkedCallSession(200, 0, 7), 1);
        EXPECT_EQ(hub_.CallOnChannel(200, 1), 3);
        EXPECT_EQ(parking_->GetSlotCount(), 0);
        EXPECT_EQ(parking_->GetIndexedSessionCount(), 0u);
    }
}

TEST_F(CallParkingTest, AnAnsweredRetrieverIsNotAnsweredAgainAndHubFailuresAreCopied) {
    hub_.calls[2].connected = true;
    ASSERT_EQ(parking_->ParkCallSession(100, 0, 7), 1);
    EXPECT_EQ(parking_->ConnectToParkedCallSession(200, 0, 7), 1);
    EXPECT_EQ(hub_.log, (Log{"move 100:0 to 200"}));

    hub_.PutCall(5, "erin", true, true);
    hub_.PutSession(500, 5, -1);
    hub_.PutCall(6, "frank", true);
    hub_.PutSession(600, 6, -1);
    ASSERT_EQ(parking_->ParkCallSession(500, 0, 8), 1);
    hub_.fail_move = 254;
    EXPECT_EQ(parking_->ConnectToParkedCallSession(600, 0, 8), 0);
    EXPECT_EQ(parking_->GetLastError(), 254);
}

// ---- through the engine core ----

TEST(CallPickUpParkingCoreTest, TheCoresRequestsReachTheModulesAndCopyTheirCodes) {
    CSIPLayerExObject core;
    struct Case {
        const char* name;
        std::function<int32_t()> request;
        int32_t result;
        int32_t error;
    };
    const Case cases[] = {
        {"empty group name", [&] { return core.AddCallPickUpGroup(""); }, 0, 247},
        {"new group", [&] { return core.AddCallPickUpGroup("Sales"); }, 1, 0},
        {"present group", [&] { return core.AddCallPickUpGroup("sales"); }, 0, 252},
        {"member of a missing group", [&] { return core.AddCallPickUpGroupMember("x", "bob"); }, 0,
         253},
        {"new member", [&] { return core.AddCallPickUpGroupMember("Sales", "bob"); }, 1, 0},
        {"present member", [&] { return core.AddCallPickUpGroupMember("Sales", "Bob"); }, 0, 252},
        {"nothing rings", [&] { return core.PickUpCall(1234, "bob"); }, 0, 253},
        {"no such user", [&] { return core.PickUpCall(1234, "zed"); }, 0, 253},
        {"park without a call", [&] { return core.ParkCallSession(1234, 0, 7); }, 0, 251},
        {"connect from an empty slot", [&] { return core.ConnectToParkedCallSession(1, 0, 7); }, 0,
         253},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.request(), c.result);
        if (c.result == 0) {
            EXPECT_EQ(core.GetKivErrorCode(), c.error);
        }
    }
    core.RemoveCallPickUpGroupMember("Sales", "bob");
    core.RemoveCallPickUpGroup("Sales");
    EXPECT_EQ(core.AddCallPickUpGroup("Sales"), 1);
}

}  // namespace

namespace {

// The real hub with plain call ids (the layer is not started, so closes
// finish at once): a slot follows its parked leg out of the session.
TEST(CallPickUpParkingCoreTest, ASlotIsFreedWhenTheHubClosesOrMovesItsParkedLeg) {
    CSIPLayerExObject core;
    CNerlowCallSessionSIP& hub = *CNerlowCallSessionRoot::CurrentHub();
    const int32_t alice = hub.AttachCall(-1, 0, 31);
    const int32_t erin = hub.AttachCall(-1, 0, 32);
    ASSERT_NE(alice, 0);
    ASSERT_NE(erin, 0);
    EXPECT_EQ(core.ParkCallSession(alice, 0, 7), 1);
    EXPECT_EQ(core.ParkCallSession(erin, 0, 7), 0);
    EXPECT_EQ(core.GetKivErrorCode(), 252);
    // alice's session ends: slot 7 takes erin.
    EXPECT_EQ(core.CloseCallSession(alice, 2001), 1);
    EXPECT_EQ(core.ParkCallSession(erin, 0, 7), 1);
    // erin is moved elsewhere by the host: slot 7 holds nothing.
    const int32_t dave = hub.AttachCall(-1, 0, 33);
    EXPECT_EQ(core.MoveCall(erin, 0, dave), 1);
    EXPECT_EQ(core.ConnectToParkedCallSession(dave, 0, 7), 0);
    EXPECT_EQ(core.GetKivErrorCode(), 253);
    EXPECT_EQ(hub.GetSessionOfCall(32), dave);
}

}  // namespace
