// The ring-group module against a fake hub: the requests and their codes,
// the flow of an offer from the hand-over to Success or Failure in ring all
// and in the hunting modes, the agents' statistics, and the lifetime of the
// per-call algorithm objects.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/features/SIPLayerExObject.h"
#include "tests/engine/features/RingGroupTestModule.h"

namespace {

using kiv::test::RingGroupEvent;
using kiv::test::RingGroupModuleFixture;

class RingGroupModuleTest : public RingGroupModuleFixture {};

struct RequestCase {
    const char* label;
    std::function<int32_t(CNerlowRingGroup&, kiv::test::FakeCallSessionHub&)> request;
    int32_t result;
    int32_t error;  // the module's last error when the request fails
    std::vector<RingGroupEvent> events{};
};

TEST(RingGroupRequestTest, RequestsAndTheirCodes) {
    using Hub = kiv::test::FakeCallSessionHub;
    const std::vector<RequestCase> cases = {
        {"Sales then SALES",
         [](CNerlowRingGroup& m, Hub&) {
             m.AddRingGroup("Sales");
             return m.AddRingGroup("SALES");
         },
         0, 252},
        {"an empty group name", [](CNerlowRingGroup& m, Hub&) { return m.AddRingGroup(""); }, 0,
         247},
        {"a group without a process mode",
         [](CNerlowRingGroup& m, Hub&) {
             m.AddRingGroup("g");
             m.AddRingGroupAgent("g", "a1");
             return m.AddCallSessionToRingGroup("g", "C", "1", 7);
         },
         0, 247},
        {"an unknown group",
         [](CNerlowRingGroup& m, Hub&) { return m.AddCallSessionToRingGroup("nope", "C", "1", 7); },
         0, 247},
        {"ModeId 7 keeps the mode",
         [](CNerlowRingGroup& m, Hub&) {
             m.AddRingGroup("g");
             m.SetRingGroupProcessMode("g", 3, 1);
             const int32_t r = m.SetRingGroupProcessMode("g", 7, 0);
             int32_t id = -1, type = -1;
             m.Groups().GetMode("g", id, type);
             return r == 0 && id == 3 && type == 1 ? 0 : 99;
         },
         0, 247},
        {"ModeType 2 keeps the mode",
         [](CNerlowRingGroup& m, Hub&) {
             m.AddRingGroup("g");
             m.SetRingGroupProcessMode("g", 3, 1);
             const int32_t r = m.SetRingGroupProcessMode("g", 0, 2);
             int32_t id = -1, type = -1;
             m.Groups().GetMode("g", id, type);
             return r == 0 && id == 3 && type == 1 ? 0 : 99;
         },
         0, 247},
        {"process mode for an unknown group",
         [](CNerlowRingGroup& m, Hub&) { return m.SetRingGroupProcessMode("nope", 0, 0); }, 0, 253},
        {"agent for an unknown group",
         [](CNerlowRingGroup& m, Hub&) { return m.AddRingGroupAgent("nope", "a1"); }, 0, 253},
        {"an empty agent name",
         [](CNerlowRingGroup& m, Hub&) {
             m.AddRingGroup("g");
             return m.AddRingGroupAgent("g", "");
         },
         0, 247},
        {"an agent already present",
         [](CNerlowRingGroup& m, Hub&) {
             m.AddRingGroup("g");
             m.AddRingGroupAgent("g", "bob");
             return m.AddRingGroupAgent("g", "bob");
         },
         0, 252},
        {"agents bob and Bob are two agents",
         [](CNerlowRingGroup& m, Hub&) {
             m.AddRingGroup("g");
             m.AddRingGroupAgent("g", "bob");
             const int32_t r = m.AddRingGroupAgent("g", "Bob");
             return r == 1 && m.Groups().GetAgentCount("g") == 2 ? 1 : 99;
         },
         1, 0},
        {"priority for an agent not in the group",
         [](CNerlowRingGroup& m, Hub&) {
             m.AddRingGroup("g");
             m.AddRingGroupAgent("g", "bob");
             return m.SetRingGroupAgentPriority("g", "Bob", 5);
         },
         0, 253},
        {"priority for an unknown group",
         [](CNerlowRingGroup& m, Hub&) { return m.SetRingGroupAgentPriority("nope", "bob", 5); }, 0,
         253},
        {"a session handed over twice",
         [](CNerlowRingGroup& m, Hub& h) {
             h.AddUser("a1");
             m.AddRingGroup("g");
             m.SetRingGroupProcessMode("g", 3, 1);
             m.AddRingGroupAgent("g", "a1");
             m.AddCallSessionToRingGroup("g", "C", "1", 7);
             m.AddRingGroup("h");
             m.SetRingGroupProcessMode("h", 3, 1);
             return m.AddCallSessionToRingGroup("h", "C", "1", 7);
         },
         0, 252},
        {"taken again after RemoveCallSessionFromRingGroup",
         [](CNerlowRingGroup& m, Hub& h) {
             h.AddUser("a1");
             m.AddRingGroup("g");
             m.SetRingGroupProcessMode("g", 3, 1);
             m.AddRingGroupAgent("g", "a1");
             m.AddCallSessionToRingGroup("g", "C", "1", 7);
             if (m.RemoveCallSessionFromRingGroup(7) != 1) return 99;
             return m.AddCallSessionToRingGroup("g", "C", "1", 7);
         },
         1, 0},
        {"removing a session not offered",
         [](CNerlowRingGroup& m, Hub&) { return m.RemoveCallSessionFromRingGroup(7); }, 0, 253},
        {"all agents unregistered: the failure fires during the request",
         [](CNerlowRingGroup& m, Hub& h) {
             h.AddUser("a1", false);
             h.AddUser("a2", false);
             m.AddRingGroup("g");
             m.SetRingGroupProcessMode("g", 3, 1);
             m.AddRingGroupAgent("g", "a1");
             m.AddRingGroupAgent("g", "a2");
             return m.AddCallSessionToRingGroup("g", "C", "1", 7);
         },
         1,
         0,
         {{false, "g", 7}}},
        {"all agents unregistered under round robin: false and 253",
         [](CNerlowRingGroup& m, Hub& h) {
             h.AddUser("a1", false);
             m.AddRingGroup("G");
             m.SetRingGroupProcessMode("G", 2, 0);
             m.AddRingGroupAgent("G", "a1");
             return m.AddCallSessionToRingGroup("g", "C", "1", 7);
         },
         0,
         253,
         {{false, "g", 7}}},
        {"ring all with no agent call dialled fails at once",
         [](CNerlowRingGroup& m, Hub& h) {
             h.AddUser("a1");
             h.failing_peers.insert("a1");
             m.AddRingGroup("g");
             m.SetRingGroupProcessMode("g", 0, 0);
             m.AddRingGroupAgent("g", "a1");
             return m.AddCallSessionToRingGroup("g", "C", "1", 7);
         },
         1,
         0,
         {{false, "g", 7}}},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.label);
        kiv::test::FakeCallSessionHub hub;
        kiv::test::ScriptedClock clock;
        kiv::test::ScriptedRandom random;
        RingGroupSeams seams{&hub, &clock, &random, true};
        kiv::test::RecordingRingGroup module(seams);
        EXPECT_EQ(c.request(module, hub), c.result);
        if (c.result == 0) {
            EXPECT_EQ(module.GetLastError(), c.error);
        }
        EXPECT_EQ(module.events, c.events);
    }
}

TEST(RingGroupRequestTest, NoEngineThreadRefusesTheHandOverWith238) {
    kiv::test::FakeCallSessionHub hub;
    RingGroupSeams seams;
    seams.port = &hub;
    kiv::test::RecordingRingGroup module(seams);  // no worker thread to attach to
    hub.AddUser("a1");
    module.AddRingGroup("g");
    module.SetRingGroupProcessMode("g", 0, 0);
    module.AddRingGroupAgent("g", "a1");
    EXPECT_EQ(module.AddCallSessionToRingGroup("g", "C", "1", 7), 0);
    EXPECT_EQ(module.GetLastError(), 238);
    EXPECT_TRUE(hub.requests.empty());
}

// Ring all: one 180 and one 183 reach the caller however many agents send
// them; the first to answer closes the others (2009), the caller is answered,
// the agent's leg moves into the caller's session, and the caller's ACK
// brings Success. The agent's figures follow: answered +1, and the talk time
// of the call once it is hung up.
TEST_F(RingGroupModuleTest, RingAllFirstAnswerWins) {
    MakeGroup("Sales", 0, 0, {"a1", "a2", "a3"});
    ASSERT_EQ(module_.AddCallSessionToRingGroup("sales", "Carol", "100", kCaller), 1);
    const auto dials = hub_.Of("dial");
    ASSERT_EQ(dials.size(), 3u);
    for (const auto& d : dials) module_.OnSessionConnecting(d.session, 1, 180, "Ringing");
    for (const auto& d : dials) module_.OnSessionConnecting(d.session, 1, 183, "Progress");
    std::vector<int32_t> relayed;
    for (const auto& r : hub_.Of("status")) relayed.push_back(r.value);
    EXPECT_EQ(relayed, (std::vector<int32_t>{180, 183}));

    hub_.requests.clear();
    clock_.Set(5000);
    module_.OnSessionAnswered(dials[1].session, -1);
    const auto closes = hub_.Of("close");
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0].session, dials[0].session);
    EXPECT_EQ(closes[1].session, dials[2].session);
    for (const auto& c : closes) EXPECT_EQ(c.value, 2009);
    ASSERT_EQ(hub_.Of("answer").size(), 1u);
    EXPECT_EQ(hub_.Of("answer")[0].session, kCaller);
    ASSERT_EQ(hub_.Of("move").size(), 1u);
    EXPECT_EQ(hub_.Of("move")[0].session, dials[1].session);
    EXPECT_EQ(hub_.Of("move")[0].value, kCaller);
    EXPECT_TRUE(module_.events.empty()) << "Success waits for the caller's ACK";
    EXPECT_EQ(module_.Groups().FindAgent("sales", "a2")->answered, 1u);
    // The hub's notices of the move and of the closed sessions.
    module_.OnSessionClosed(dials[1].session, 1, 2003);
    module_.OnSessionClosed(dials[0].session, 1, 2009);
    module_.OnSessionClosed(dials[2].session, 1, 2009);
    module_.OnSessionConfirmed(kCaller, 0);
    EXPECT_EQ(module_.events, (std::vector<RingGroupEvent>{{true, "sales", kCaller}}));

    clock_.Set(5042);
    module_.OnSessionHangup(kCaller, 1);
    module_.OnSessionHangup(kCaller, 0);  // counted once
    EXPECT_EQ(module_.Groups().FindAgent("sales", "a2")->talk_time, 42);
    EXPECT_EQ(module_.Groups().FindAgent("sales", "a2")->last_activity, 5042);
    module_.OnSessionClosed(kCaller, 0, 2001);
    EXPECT_EQ(module_.ReleasedAlgorithmCount(), 1);
    module_.RunPosted();
    EXPECT_EQ(module_.LiveAlgorithmCount(), 0);
}

TEST_F(RingGroupModuleTest, RingAllOneRejectsTheOtherRingsOutFails) {
    MakeGroup("g", 0, 1, {"a1", "a2"});
    ASSERT_EQ(module_.AddCallSessionToRingGroup("g", "Carol", "100", kCaller), 1);
    const auto dials = hub_.Of("dial");
    ASSERT_EQ(dials.size(), 2u);
    module_.OnSessionFailed(dials[0].session, 1, 486, "Busy Here");
    module_.OnSessionClosed(dials[0].session, 1, 2006);
    EXPECT_TRUE(module_.events.empty()) << "the offer goes on";
    module_.OnSessionInviteTimeout(dials[1].session, 1);
    EXPECT_EQ(module_.events, (std::vector<RingGroupEvent>{{false, "g", kCaller}}));
}

TEST_F(RingGroupModuleTest, RingAllCallerGivesUpClosesEveryAgentCall) {
    MakeGroup("g", 0, 1, {"a1", "a2", "a3"});
    ASSERT_EQ(module_.AddCallSessionToRingGroup("g", "Carol", "100", kCaller), 1);
    const auto dials = hub_.Of("dial");
    hub_.requests.clear();
    module_.OnSessionClosed(kCaller, 0, 2007);
    const auto closes = hub_.Of("close");
    ASSERT_EQ(closes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(closes[i].session, dials[i].session);
        EXPECT_EQ(closes[i].value, 2009);
    }
    EXPECT_TRUE(module_.events.empty());
    // The closed agent calls keep the object alive until they are removed.
    EXPECT_EQ(module_.LiveAlgorithmCount(), 1);
    for (const auto& d : dials) module_.OnSessionClosed(d.session, 1, 2009);
    EXPECT_EQ(module_.LiveAlgorithmCount(), 0);
    EXPECT_EQ(module_.ReleasedAlgorithmCount(), 1);
}

TEST_F(RingGroupModuleTest, RingAllCallerNeverAcksSplitsAndClosesTheAgentLeg) {
    MakeGroup("g", 0, 1, {"a1"});
    ASSERT_EQ(module_.AddCallSessionToRingGroup("g", "Carol", "100", kCaller), 1);
    const int32_t agent = hub_.Of("dial")[0].session;
    module_.OnSessionAnswered(agent, -1);
    module_.OnSessionClosed(agent, 1, 2003);
    hub_.requests.clear();
    module_.OnSessionAckTimeout(kCaller, 0);
    const auto splits = hub_.Of("split");
    ASSERT_EQ(splits.size(), 1u);
    EXPECT_EQ(splits[0].session, kCaller);
    EXPECT_EQ(splits[0].channel, 1);
    const auto closes = hub_.Of("close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].session, splits[0].value);
    EXPECT_EQ(closes[0].value, 2009);
    EXPECT_EQ(module_.events, (std::vector<RingGroupEvent>{{false, "g", kCaller}}));
}

TEST_F(RingGroupModuleTest, RingAllMoveFailureFails) {
    MakeGroup("g", 0, 1, {"a1"});
    hub_.move_fails = true;
    ASSERT_EQ(module_.AddCallSessionToRingGroup("g", "Carol", "100", kCaller), 1);
    module_.OnSessionAnswered(hub_.Of("dial")[0].session, -1);
    EXPECT_EQ(module_.events, (std::vector<RingGroupEvent>{{false, "g", kCaller}}));
}

// Hunting: the first agent's 486 rings the next once the failed leg has left;
// the answer is relayed, the caller answered, and its ACK brings Success. The
// agent's answered count and talk time follow, so least answered rings the
// other agent on the next call.
TEST_F(RingGroupModuleTest, HuntingRingsTheNextAgentAfterA486) {
    MakeGroup("g", 3, 1, {"a1", "a2"});
    ASSERT_EQ(module_.AddCallSessionToRingGroup("g", "Carol", "100", kCaller), 1);
    EXPECT_EQ(hub_.Rung(), std::vector<std::string>{"a1"});
    module_.OnSessionConnecting(kCaller, 1, 180, "Ringing");
    module_.OnSessionConnecting(kCaller, 1, 180, "Ringing");
    EXPECT_EQ(hub_.Of("status").size(), 2u) << "every provisional answer is relayed";
    RejectRing(kCaller, "a1");
    EXPECT_EQ(hub_.Rung(), (std::vector<std::string>{"a1", "a2"}));
    clock_.Set(2000);
    module_.OnSessionAnswered(kCaller, 0);
    EXPECT_EQ(hub_.Of("answer").size(), 1u);
    module_.OnSessionConfirmed(kCaller, 0);
    EXPECT_EQ(module_.events, (std::vector<RingGroupEvent>{{true, "g", kCaller}}));
    clock_.Set(2030);
    module_.OnSessionHangup(kCaller, 0);
    module_.OnSessionClosed(kCaller, 0, 2001);
    EXPECT_EQ(module_.Groups().FindAgent("g", "a2")->answered, 1u);
    EXPECT_EQ(module_.Groups().FindAgent("g", "a2")->talk_time, 30);
    EXPECT_EQ(module_.Groups().FindAgent("g", "a1")->answered, 0u);

    hub_.requests.clear();
    ASSERT_EQ(module_.AddCallSessionToRingGroup("g", "Carol", "100", kCaller + 1), 1);
    EXPECT_EQ(hub_.Rung(), std::vector<std::string>{"a1"});
}

TEST_F(RingGroupModuleTest, HuntingCallerAnsweredBeforeTheHandOverSucceedsOnTheAgentsAnswer) {
    MakeGroup("g", 6, 1, {"a1"});
    hub_.connected_callers.insert(kCaller);
    ASSERT_EQ(module_.AddCallSessionToRingGroup("g", "Carol", "100", kCaller), 1);
    module_.OnSessionAnswered(kCaller, -1);
    EXPECT_TRUE(hub_.Of("answer").empty());
    EXPECT_EQ(module_.events, (std::vector<RingGroupEvent>{{true, "g", kCaller}}));
}

TEST_F(RingGroupModuleTest, HuntingRemoveClosesTheUnansweredAgentLeg) {
    MakeGroup("g", 4, 1, {"a1"});
    ASSERT_EQ(module_.AddCallSessionToRingGroup("g", "Carol", "100", kCaller), 1);
    hub_.requests.clear();
    ASSERT_EQ(module_.RemoveCallSessionFromRingGroup(kCaller), 1);
    const auto splits = hub_.Of("split");
    ASSERT_EQ(splits.size(), 1u);
    EXPECT_EQ(splits[0].session, kCaller);
    const auto closes = hub_.Of("close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].session, splits[0].value);
    EXPECT_EQ(closes[0].value, 2009);
    EXPECT_TRUE(module_.events.empty());
    EXPECT_EQ(module_.ReleasedAlgorithmCount(), 1);
}

TEST_F(RingGroupModuleTest, HuntingCallerNeverAcksFails) {
    MakeGroup("g", 5, 1, {"a1"});
    ASSERT_EQ(module_.AddCallSessionToRingGroup("g", "Carol", "100", kCaller), 1);
    module_.OnSessionAnswered(kCaller, 0);
    module_.OnSessionAckTimeout(kCaller, 0);
    EXPECT_EQ(module_.events, (std::vector<RingGroupEvent>{{false, "g", kCaller}}));
}

// Notices for sessions the module has no record of are ignored.
TEST_F(RingGroupModuleTest, NoticesForForeignSessionsAreIgnored) {
    MakeGroup("g", 0, 1, {"a1"});
    module_.OnSessionAnswered(55, -1);
    module_.OnSessionFailed(55, 1, 486, "Busy");
    module_.OnSessionHangup(55, 0);
    module_.OnSessionClosed(55, 0, 2001);
    EXPECT_TRUE(hub_.requests.empty());
    EXPECT_TRUE(module_.events.empty());
    EXPECT_EQ(module_.Groups().FindAgent("g", "a1")->answered, 0u);
}

// The engine core no longer refuses the ring-group requests: they reach the
// module and its codes become the engine's.
TEST(RingGroupCoreTest, CoreForwardsRequestsAndCodes) {
    CSIPLayerExObject core;
    EXPECT_EQ(core.AddRingGroup("Sales"), 1);
    EXPECT_EQ(core.AddRingGroup("SALES"), 0);
    EXPECT_EQ(core.GetKivErrorCode(), 252);
    EXPECT_EQ(core.AddRingGroupAgent("sales", "bob"), 1);
    EXPECT_EQ(core.AddRingGroupAgent("sales", "Bob"), 1);
    EXPECT_EQ(core.SetRingGroupAgentPriority("sales", "BOB", 3), 0);
    EXPECT_EQ(core.GetKivErrorCode(), 253);
    EXPECT_EQ(core.SetRingGroupProcessMode("sales", 7, 0), 0);
    EXPECT_EQ(core.GetKivErrorCode(), 247);
    EXPECT_EQ(core.SetRingGroupProcessMode("sales", 0, 0), 1);
    EXPECT_EQ(core.RemoveCallSessionFromRingGroup(9), 0);
    EXPECT_EQ(core.GetKivErrorCode(), 253);
}

}  // namespace
