// Which agents a ring group rings, and in which order, for each of the seven
// modes: the module runs against a fake hub with a scripted clock and random
// source; every ring is rejected by the test until the offer fails, so the
// rings recorded are the whole probe order.
//
// The agent table walks 16 buckets in ascending order, newest first within a
// bucket. Buckets of the names used here: a1 2, a2 3, b1 3, a3 4, a4 5;
// bob and Bob both 3.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/engine/features/RingGroupTestModule.h"

namespace {

using kiv::test::RingGroupEvent;
using kiv::test::RingGroupModuleFixture;

struct AgentRow {
    std::string name;
    bool registered = true;
    int32_t calls = 0;  // calls in progress
    uint32_t answered = 0;
    int64_t talk_time = 0;
    int64_t last_activity = -1;  // -1: measured from the registration change
    int64_t register_time = 0;
    int32_t priority = 0;
};

struct SelectionCase {
    const char* label;
    int32_t mode_id;
    int32_t mode_type;
    std::vector<AgentRow> agents{};  // in the order added
    std::vector<uint32_t> draws{};
    std::vector<std::string> probes{};  // every ring or dial, in order
    int32_t draws_used = 0;
    int32_t fail_status = 486;  // how each rung agent fails: 486, 302 or 408 (ring-out)
    std::vector<std::string> failing_rings{};  // rings that fail at once
    // Runs after the first ring, before it fails.
    std::function<void(kiv::test::FakeCallSessionHub&, CNerlowRingGroup&)> after_first{};
};

constexpr int64_t kNow = 1'000'000;

class RingGroupSelectionTest : public RingGroupModuleFixture {};

std::vector<SelectionCase> Cases() {
    const AgentRow a1{.name = "a1"};
    const AgentRow a2{.name = "a2"};
    const AgentRow a3{.name = "a3"};
    return {
        {.label = "ring all dials every qualifying agent in walk order",
         .mode_id = 0,
         .mode_type = 1,
         .agents = {a3, a1, {.name = "b1"}, a2},
         .probes = {"a1", "a2", "b1", "a3"}},
        {.label = "ring all, ModeType 0 skips an agent in a call and an unregistered one",
         .mode_id = 0,
         .mode_type = 0,
         .agents =
             {a1, {.name = "a2", .calls = 1}, {.name = "a3", .registered = false}, {.name = "a4"}},
         .probes = {"a1", "a4"}},
        {.label = "agents bob and Bob are two agents (same bucket, newest first)",
         .mode_id = 0,
         .mode_type = 1,
         .agents = {{.name = "bob"}, {.name = "Bob"}},
         .probes = {"Bob", "bob"}},
        {.label = "hunt random with one candidate leaves the random source alone",
         .mode_id = 1,
         .mode_type = 1,
         .agents = {a1},
         .probes = {"a1"},
         .draws_used = 0},
        {.label = "hunt random draws modulo the candidates left",
         .mode_id = 1,
         .mode_type = 1,
         .agents = {a1, a2, a3},
         .draws = {5, 1},
         .probes = {"a3", "a2", "a1"},
         .draws_used = 2},
        {.label = "hunt random, 7 of 4 then 4 of 3",
         .mode_id = 1,
         .mode_type = 1,
         .agents = {a1, a2, a3, {.name = "a4"}},
         .draws = {7, 4, 0},
         .probes = {"a4", "a2", "a1", "a3"},
         .draws_used = 3},
        {.label = "round robin from position 0",
         .mode_id = 2,
         .mode_type = 1,
         .agents = {a1, a2, a3},
         .probes = {"a1", "a2", "a3"}},
        {.label = "least answered, ties to the earlier entry",
         .mode_id = 3,
         .mode_type = 1,
         .agents = {{.name = "a1", .answered = 2},
                    {.name = "a2", .answered = 1},
                    {.name = "a3", .answered = 1}},
         .probes = {"a2", "a3", "a1"}},
        {.label = "least talk time, ties to the later entry",
         .mode_id = 4,
         .mode_type = 1,
         .agents = {{.name = "a1", .talk_time = 10},
                    {.name = "a2", .talk_time = 5},
                    {.name = "a3", .talk_time = 5}},
         .probes = {"a3", "a2", "a1"}},
        {.label = "longest waiting, ties to the earlier entry",
         .mode_id = 5,
         .mode_type = 1,
         .agents = {{.name = "a1", .last_activity = kNow - 100},
                    {.name = "a2", .last_activity = kNow - 200},
                    {.name = "a3", .last_activity = kNow - 200}},
         .probes = {"a2", "a3", "a1"}},
        {.label = "longest waiting counts from the registration change without a finished call",
         .mode_id = 5,
         .mode_type = 1,
         .agents = {{.name = "a1", .last_activity = kNow - 300},
                    {.name = "a2", .register_time = kNow - 500},
                    {.name = "a3", .last_activity = kNow - 400}},
         .probes = {"a2", "a3", "a1"}},
        {.label = "prioritized hunt, highest first, ties to the earlier entry",
         .mode_id = 6,
         .mode_type = 1,
         .agents = {{.name = "a1", .priority = 1},
                    {.name = "a2", .priority = 5},
                    {.name = "a3", .priority = 5}},
         .probes = {"a2", "a3", "a1"}},
        {.label = "prioritized hunt with all priorities 0 keeps list order",
         .mode_id = 6,
         .mode_type = 1,
         .agents = {a3, a1, {.name = "b1"}, a2},
         .probes = {"a1", "a2", "b1", "a3"}},
        {.label = "prioritized hunt moves on after a redirect",
         .mode_id = 6,
         .mode_type = 1,
         .agents = {a1, a2},
         .probes = {"a1", "a2"},
         .fail_status = 302},
        {.label = "least answered moves on after a ring-out",
         .mode_id = 3,
         .mode_type = 1,
         .agents = {a1, a2},
         .probes = {"a1", "a2"},
         .fail_status = 408},
        {.label = "ModeType 0 skips an agent in a call",
         .mode_id = 3,
         .mode_type = 0,
         .agents = {{.name = "a1", .calls = 1}, a2, a3},
         .probes = {"a2", "a3"}},
        {.label = "ModeType 1 rings an agent in a call",
         .mode_id = 3,
         .mode_type = 1,
         .agents = {{.name = "a1", .calls = 1}, a2, a3},
         .probes = {"a1", "a2", "a3"}},
        {.label = "a skipped agent is not probed again in the same call",
         .mode_id = 6,
         .mode_type = 0,
         .agents = {{.name = "a1", .calls = 1, .priority = 9},
                    {.name = "a2", .priority = 5},
                    {.name = "a3", .priority = 1}},
         .probes = {"a2", "a3"},
         .after_first = [](kiv::test::FakeCallSessionHub& hub,
                           CNerlowRingGroup&) { hub.users["a1"].calls = 0; }},
        {.label = "a ring that fails at once moves on to the next candidate",
         .mode_id = 2,
         .mode_type = 1,
         .agents = {a1, a2, a3},
         .probes = {"a1", "a2", "a3"},
         .failing_rings = {"a2"}},
        {.label = "group removed mid-offer: nobody qualifies at the next probe",
         .mode_id = 3,
         .mode_type = 1,
         .agents = {a1, a2, a3},
         .probes = {"a1"},
         .after_first = [](kiv::test::FakeCallSessionHub&,
                           CNerlowRingGroup& module) { module.RemoveRingGroup("G"); }},
    };
}

TEST_F(RingGroupSelectionTest, ProbeOrderAndOutcomePerMode) {
    int32_t caller = 100;
    for (const SelectionCase& c : Cases()) {
        SCOPED_TRACE(c.label);
        ++caller;
        hub_ = kiv::test::FakeCallSessionHub();
        module_.events.clear();
        module_.RemoveRingGroup("g");
        clock_.Set(kNow);
        random_.Clear();
        for (uint32_t draw : c.draws) random_.Script(draw);
        for (const std::string& f : c.failing_rings) hub_.failing_peers.insert(f);
        std::vector<std::string> names;
        for (const AgentRow& a : c.agents) names.push_back(a.name);
        MakeGroup("g", c.mode_id, c.mode_type, names);
        for (const AgentRow& a : c.agents) {
            hub_.AddUser(a.name, a.registered, a.calls, a.register_time);
            CRingGroupUserDetails* record = module_.Groups().EditAgent("g", a.name);
            ASSERT_NE(record, nullptr);
            record->answered = a.answered;
            record->talk_time = a.talk_time;
            record->last_activity = a.last_activity;
            record->priority = a.priority;
        }

        const int32_t result = module_.AddCallSessionToRingGroup("g", "Carol", "100", caller);
        const bool ring_all = c.mode_id == 0;
        size_t handled = 0;
        for (int step = 0; step < 20 && module_.events.empty(); ++step) {
            if (ring_all) {
                const auto dials = hub_.Of("dial");
                if (handled >= dials.size()) break;
                RejectDialled(dials[handled].session, dials[handled].peer);
                ++handled;
                continue;
            }
            const auto accepts = hub_.Of("accept");
            if (accepts.empty()) break;
            if (step == 0 && c.after_first) c.after_first(hub_, module_);
            const std::string current = accepts.back().peer;
            // The next agent waits until the failed leg has left the session.
            const size_t before = hub_.Rung().size();
            if (c.fail_status == 408) {
                module_.OnSessionInviteTimeout(caller, 1);
            } else if (c.fail_status / 100 == 3) {
                module_.OnSessionRedirected(caller, 1, c.fail_status, "Moved", "");
            } else {
                module_.OnSessionFailed(caller, 1, c.fail_status, "Busy Here");
            }
            EXPECT_EQ(hub_.Rung().size(), before) << "rang before the failed leg left";
            module_.OnSessionCallRemoved(caller, 1, kUser, current.c_str());
            EXPECT_EQ(hub_.Rung().size(), before) << "rang while the hub still held the leg";
            module_.RunPosted();
        }
        EXPECT_EQ(hub_.Rung(), c.probes);
        EXPECT_EQ(random_.used, c.draws_used);
        EXPECT_EQ(module_.events, (std::vector<RingGroupEvent>{{false, "g", caller}}));
        EXPECT_FALSE(module_.IsOffered(caller));
        // Round robin alone reports a start that rang nobody.
        EXPECT_EQ(result, c.probes.empty() && c.mode_id == 2 ? 0 : 1);
        module_.RunPosted();
        EXPECT_EQ(module_.LiveAlgorithmCount(), 0);
        hub_.requests.clear();
    }
}

// The unknown last activity of an agent is fixed at its registration change
// once candidates are listed, and kept.
TEST_F(RingGroupSelectionTest, UnknownLastActivityTakesTheRegistrationChange) {
    clock_.Set(kNow);
    MakeGroup("g", 5, 1, {"a1"});
    hub_.users["a1"].register_time = kNow - 50;
    ASSERT_EQ(module_.AddCallSessionToRingGroup("g", "Carol", "100", kCaller), 1);
    EXPECT_EQ(module_.Groups().FindAgent("g", "a1")->last_activity, kNow - 50);
    hub_.users["a1"].register_time = kNow - 10;
    ASSERT_EQ(module_.RemoveCallSessionFromRingGroup(kCaller), 1);
    ASSERT_EQ(module_.AddCallSessionToRingGroup("g", "Carol", "100", kCaller), 1);
    EXPECT_EQ(module_.Groups().FindAgent("g", "a1")->last_activity, kNow - 50);
}

// Round robin over calls: the position advances once per call, whether or
// not the earlier calls were answered, wraps, restarts at 0 when the group
// shrank below it, and a group added again under the same name starts at 0
// while a call of the old group keeps the old state.
TEST_F(RingGroupSelectionTest, RoundRobinAdvancesPerCall) {
    MakeGroup("g", 2, 1, {"a1", "a2", "a3"});
    struct Call {
        bool answer;
        std::vector<std::string> probes;
    };
    const std::vector<Call> calls = {{true, {"a1", "a2", "a3"}},
                                     {false, {"a2", "a3", "a1"}},
                                     {true, {"a3", "a1", "a2"}},
                                     {false, {"a1", "a2", "a3"}}};
    int32_t caller = 200;
    for (const Call& call : calls) {
        SCOPED_TRACE(caller);
        ++caller;
        hub_.requests.clear();
        ASSERT_EQ(module_.AddCallSessionToRingGroup("g", "Carol", "100", caller), 1);
        // The first ring shows the start position; the rest of the order by rejecting.
        std::vector<std::string> seen;
        for (int i = 0; i < 5 && module_.IsOffered(caller); ++i) {
            const auto accepts = hub_.Of("accept");
            seen.push_back(accepts.back().peer);
            if (call.answer) {
                module_.OnSessionAnswered(caller, 0);
                module_.OnSessionConfirmed(caller, 0);
                break;
            }
            RejectRing(caller, accepts.back().peer);
        }
        if (call.answer) {
            EXPECT_EQ(seen.front(), call.probes.front());
        } else {
            EXPECT_EQ(seen, call.probes);
        }
    }

    // Stored position is now 1; the group shrinks to one agent.
    module_.RemoveRingGroupAgent("g", "a2");
    module_.RemoveRingGroupAgent("g", "a3");
    hub_.requests.clear();
    ASSERT_EQ(module_.AddCallSessionToRingGroup("g", "Carol", "100", 300), 1);
    EXPECT_EQ(hub_.Rung(), std::vector<std::string>{"a1"});
    ASSERT_EQ(module_.RemoveCallSessionFromRingGroup(300), 1);

    // The position went back to 0 with the shrink: the next call starts at a1.
    ASSERT_EQ(module_.AddRingGroupAgent("g", "a2"), 1);
    ASSERT_EQ(module_.AddRingGroupAgent("g", "a3"), 1);
    hub_.requests.clear();
    ASSERT_EQ(module_.AddCallSessionToRingGroup("g", "Carol", "100", 301), 1);
    EXPECT_EQ(hub_.Rung(), std::vector<std::string>{"a1"});
    // This call of the old group stays running while the group is replaced.
    module_.RemoveRingGroup("g");
    MakeGroup("G", 2, 1, {"a1", "a2", "a3"});
    hub_.requests.clear();
    ASSERT_EQ(module_.AddCallSessionToRingGroup("G", "Carol", "100", 302), 1);
    EXPECT_EQ(hub_.Rung(), std::vector<std::string>{"a1"}) << "new group starts at 0";
    ASSERT_EQ(module_.RemoveCallSessionFromRingGroup(302), 1);
    hub_.requests.clear();
    ASSERT_EQ(module_.AddCallSessionToRingGroup("G", "Carol", "100", 303), 1);
    EXPECT_EQ(hub_.Rung(), std::vector<std::string>{"a2"});
    // The old call goes on from its own list: index 1 then 2 of the group now.
    hub_.requests.clear();
    RejectRing(301, "a1");
    EXPECT_EQ(hub_.Rung(), std::vector<std::string>{"a2"});
}

}  // namespace
