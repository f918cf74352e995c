// The queue module in process: a fake hub, a scripted clock and random
// source, timer 1001 and message 1000 fired by the test, the events recorded
// in order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/features/QueueSIP.h"
#include "engine/frame/KivText.h"
#include "tests/engine/features/support/FakeCallSessionHub.h"
#include "tests/engine/features/support/ScriptedSeams.h"

namespace kiv::test {
namespace {

class RecordingQueue final : public CNerlowQueue {
  public:
    using CNerlowQueue::CNerlowQueue;
    std::vector<std::string> events;

  protected:
    void QueueAdded(const std::string& q, int32_t s) override {
        events.push_back("Added(" + q + "," + std::to_string(s) + ")");
    }
    void QueueAddFailed(const std::string& q, int32_t s) override {
        events.push_back("AddFailed(" + q + "," + std::to_string(s) + ")");
    }
    void QueueWaveStart(int32_t type, const std::string&, int32_t) override {
        events.push_back("WaveStart" + std::to_string(type));
    }
    void QueueWaveStop(int32_t type, const std::string&, int32_t) override {
        events.push_back("WaveStop" + std::to_string(type));
    }
    void QueueAgentConnect(const std::string&, const std::string& agent, int32_t sub_type,
                           int32_t session, int32_t status, const std::string& reason) override {
        static const char* const kNames[] = {"Started", "Trying", "Failed", "Timeout", "Success"};
        std::string text =
            std::string(kNames[sub_type]) + "(" + agent + "," + std::to_string(session);
        if (sub_type == kAgentTrying || sub_type == kAgentFailed)
            text += "," + std::to_string(status) + " " + reason;
        events.push_back(text + ")");
    }
};

class QueueFixture : public ::testing::Test {
  protected:
    static constexpr int32_t kCaller = 7;

    QueueSeams Seams() {
        QueueSeams seams;
        seams.port = &hub_;
        seams.clock = &clock_;
        seams.random = &random_;
        seams.manual_timer = true;
        return seams;
    }
    void MakeQueue(const std::string& queue, int32_t mode_id, int32_t mode_type,
                   const std::vector<std::string>& agents) {
        ASSERT_EQ(module_.AddQueue(queue.c_str()), 1);
        ASSERT_EQ(module_.SetQueueProcessMode(queue.c_str(), mode_id, mode_type), 1);
        for (const std::string& agent : agents) {
            ASSERT_EQ(module_.AddQueueAgent(queue.c_str(), agent.c_str()), 1);
            if (hub_.users.count(agent) == 0) hub_.AddUser(agent);
        }
    }
    // The agents in the order the selection walks them.
    std::vector<std::string> WalkOrder(const std::string& queue) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < module_.Queues().GetAgentCount(queue); ++i) {
            std::string name;
            int32_t status = 0;
            EXPECT_TRUE(module_.Queues().GetAgentAt(queue, i, name, status));
            out.push_back(name);
        }
        return out;
    }
    // A caller whose leg is established joins the line at once.
    void AddCaller(const std::string& queue, int32_t session, int32_t timeout = 20) {
        hub_.connected_callers.insert(session);
        ASSERT_EQ(module_.AddCallSessionToQueue(queue.c_str(), "Carol", "100", session, timeout),
                  1);
    }
    // The agent session dialled for the n-th ring.
    int32_t DialledSession(size_t n) {
        const auto dials = hub_.Of("dial");
        return n < dials.size() ? dials[n].session : -1;
    }

    FakeCallSessionHub hub_;
    ScriptedClock clock_;
    ScriptedRandom random_;
    RecordingQueue module_{Seams()};
};

// ---- the selection table ----

struct AgentRow {
    bool registered = true;
    int32_t calls = 0;
    int32_t status = 1;
    uint32_t answered = 0;
    int64_t talk = 0;
    int64_t last_end = 0;  // seconds before now
    int32_t priority = 0;
};

struct SelectionRow {
    const char* name;
    int32_t mode_id;
    int32_t mode_type;
    std::vector<AgentRow> agents;  // by walk position
    std::vector<int32_t> tried;    // walk positions tried before
    uint32_t position = 0;
    std::vector<uint32_t> draws;
    std::vector<int32_t> rung;  // walk positions rung
    std::vector<int32_t> tried_after;
    uint32_t position_after = 0;
};

// One module per row, each with its own fake hub.
TEST(QueueSelection, Table) {
    constexpr int32_t kCaller = 7;
    const std::vector<SelectionRow> rows = {
        {"fewest answered, ties to the earlier",
         1,
         0,
         {{.answered = 2}, {.answered = 1}, {.answered = 1}},
         {},
         0,
         {},
         {1},
         {1}},
        {"fewest answered, smallest wins",
         1,
         0,
         {{.answered = 3}, {.answered = 5}, {.answered = 0}},
         {},
         0,
         {},
         {2},
         {2}},
        {"least talk time, ties to the later",
         2,
         0,
         {{.talk = 5}, {.talk = 5}, {.talk = 9}},
         {},
         0,
         {},
         {1},
         {1}},
        {"longest waiting, ties to the later",
         3,
         0,
         {{.last_end = 50}, {.last_end = 50}, {.last_end = 10}},
         {},
         0,
         {},
         {1},
         {1}},
        {"longest waiting never picks a negative wait",
         3,
         0,
         {{.last_end = -10}, {.last_end = -5}},
         {},
         0,
         {},
         {},
         {}},
        {"prioritized, all 0: the last qualifying",
         4,
         0,
         {{}, {}, {.registered = false}},
         {},
         0,
         {},
         {1},
         {1}},
        {"prioritized, 5 and 5: the later",
         4,
         0,
         {{.priority = 5}, {.priority = 5}, {.priority = 1}},
         {},
         0,
         {},
         {1},
         {1}},
        {"prioritized, only -1: nobody",
         4,
         0,
         {{.priority = -1}, {.priority = -1}},
         {},
         0,
         {},
         {},
         {}},
        {"random hunt draws modulo the list", 0, 0, {{}, {}, {}}, {}, 0, {4}, {1}, {1}},
        {"random hunt draws again after an unqualified agent",
         0,
         0,
         {{}, {.registered = false}, {}},
         {},
         0,
         {4, 1},
         {2},
         {2}},
        {"ModeType 0 skips an agent in a call",
         1,
         0,
         {{.calls = 1}, {.answered = 1}},
         {},
         0,
         {},
         {1},
         {1}},
        {"ModeType 1 takes an agent in a call",
         1,
         1,
         {{.calls = 1}, {.answered = 1}},
         {},
         0,
         {},
         {0},
         {0}},
        {"an unavailable agent is skipped",
         1,
         0,
         {{.status = 0}, {.answered = 1}},
         {},
         0,
         {},
         {1},
         {1}},
        {"a tried agent is skipped", 1, 0, {{}, {.answered = 1}}, {0}, 0, {}, {1}, {0, 1}},
        {"everyone tried: nobody, list emptied", 1, 0, {{}, {}}, {0, 1}, 0, {}, {}, {}},
        {"round robin, only the third qualifies",
         5,
         0,
         {{.status = 0}, {.registered = false}, {}},
         {},
         0,
         {},
         {2},
         {},
         0},
        {"round robin from position 1", 5, 0, {{}, {}, {}}, {}, 1, {}, {1}, {}, 2},
        {"round robin past the end wraps", 5, 0, {{}, {}, {}}, {}, 7, {}, {0}, {}, 1},
        {"round robin ignores the tried list", 5, 0, {{}, {}}, {0}, 0, {}, {0}, {0}, 1},
        {"ring all takes every qualifying agent",
         6,
         0,
         {{}, {.status = 0}, {}, {.registered = false}},
         {},
         0,
         {},
         {0, 2},
         {}},
        {"ring all ignores the tried list", 6, 0, {{}, {}}, {0, 1}, 0, {}, {0, 1}, {0, 1}},
    };
    for (const SelectionRow& row : rows) {
        SCOPED_TRACE(row.name);
        FakeCallSessionHub hub;
        ScriptedClock clock;
        ScriptedRandom random;
        QueueSeams seams;
        seams.port = &hub;
        seams.clock = &clock;
        seams.random = &random;
        seams.manual_timer = true;
        RecordingQueue module(seams);
        ASSERT_EQ(module.AddQueue("q"), 1);
        ASSERT_EQ(module.SetQueueProcessMode("q", row.mode_id, row.mode_type), 1);
        for (size_t i = 0; i < row.agents.size(); ++i)
            ASSERT_EQ(module.AddQueueAgent("q", ("agent" + std::to_string(i)).c_str()), 1);
        std::vector<std::string> walk;
        for (size_t i = 0; i < row.agents.size(); ++i) {
            std::string name;
            int32_t status = 0;
            ASSERT_TRUE(module.Queues().GetAgentAt("q", static_cast<int32_t>(i), name, status));
            walk.push_back(name);
        }
        for (size_t i = 0; i < row.agents.size(); ++i) {
            const AgentRow& a = row.agents[i];
            hub.AddUser(walk[i], a.registered, a.calls);
            CQueueAgentDetails* d = module.Queues().EditAgent("q", walk[i]);
            d->status = a.status;
            d->answered = a.answered;
            d->talk_time = a.talk;
            d->last_end = clock.NowSeconds() - a.last_end;
            d->priority = a.priority;
        }
        CFindQueueAgentData& state = module.EditQueueState("q");
        // The list holds names upper-cased.
        for (int32_t at : row.tried) state.tried.push_back(kiv::UpperCopy(walk[at]));
        state.round_robin_position = row.position;
        for (uint32_t d : row.draws) random.Script(d);

        hub.connected_callers.insert(kCaller);
        ASSERT_EQ(module.AddCallSessionToQueue("q", "Carol", "100", kCaller, 20), 1);
        module.FireTimer();

        std::vector<std::string> rung;
        for (int32_t at : row.rung) rung.push_back(walk[at]);
        EXPECT_EQ(hub.Rung(), rung);
        std::vector<std::string> tried;
        for (int32_t at : row.tried_after) tried.push_back(kiv::UpperCopy(walk[at]));
        EXPECT_EQ(module.QueueState("q")->tried, tried);
        if (row.mode_id == CFindQueueAgent::kRoundRobin) {
            EXPECT_EQ(module.QueueState("q")->round_robin_position, row.position_after);
        }
        EXPECT_EQ(random.used, static_cast<int32_t>(row.draws.size()));
        // Nobody found: the call stays at the head.
        if (rung.empty()) {
            EXPECT_EQ(module.WaitingLine("q"), std::vector<int32_t>{kCaller});
        }
    }
}

TEST_F(QueueFixture, TriedListWalksBothAgentsThenEmptiesAndStartsOver) {
    MakeQueue("q", CFindQueueAgent::kFewestAnswered, 0, {"A", "B"});
    module_.Queues().EditAgent("q", "B")->answered = 1;  // A has fewer
    AddCaller("q", kCaller);
    module_.FireTimer();
    ASSERT_EQ(hub_.Rung(), (std::vector<std::string>{"A"}));
    module_.OnSessionInviteTimeout(DialledSession(0), 1);
    module_.RunPosted();
    module_.FireTimer();
    ASSERT_EQ(hub_.Rung(), (std::vector<std::string>{"A", "B"}));
    module_.OnSessionFailed(DialledSession(1), 1, 486, "Busy Here");
    module_.FireTimer();
    EXPECT_EQ(hub_.Rung().size(), 2u) << "everyone tried: nobody this time";
    EXPECT_TRUE(module_.QueueState("q")->tried.empty());
    module_.FireTimer();
    EXPECT_EQ(hub_.Rung(), (std::vector<std::string>{"A", "B", "A"}));
}

TEST_F(QueueFixture, ModeChangeLeavesAWaitingCallAloneAndAReturnedCallTakesTheCurrentMode) {
    MakeQueue("q", CFindQueueAgent::kRoundRobin, 0, {"A"});
    hub_.users["A"].calls = 1;
    AddCaller("q", kCaller);
    ASSERT_EQ(module_.SetQueueProcessMode("q", CFindQueueAgent::kRoundRobin, 1), 1);
    module_.FireTimer();
    EXPECT_TRUE(hub_.Rung().empty()) << "the waiting call keeps ModeType 0";
    EXPECT_EQ(module_.AlgorithmOf(kCaller)->ModeType(), 0);

    hub_.users["A"].calls = 0;
    module_.FireTimer();
    ASSERT_EQ(hub_.Rung(), (std::vector<std::string>{"A"}));
    ASSERT_EQ(module_.SetQueueProcessMode("q", CFindQueueAgent::kRingAll, 1), 1);
    module_.OnSessionFailed(DialledSession(0), 1, 486, "Busy Here");
    ASSERT_NE(module_.AlgorithmOf(kCaller), nullptr);
    EXPECT_EQ(module_.AlgorithmOf(kCaller)->ModeId(), CFindQueueAgent::kRingAll);
    EXPECT_EQ(module_.AlgorithmOf(kCaller)->ModeType(), 1);
}

TEST_F(QueueFixture, QueueRemovedAndAddedAgainGivesNewCallsFreshState) {
    MakeQueue("q", CFindQueueAgent::kRoundRobin, 0, {"A", "B", "C"});
    hub_.users[WalkOrder("q")[0]].registered = false;
    AddCaller("q", kCaller);
    module_.RemoveQueue("q");
    // The waiting call finds nobody while the queue is gone.
    module_.FireTimer();
    EXPECT_TRUE(hub_.Rung().empty());
    MakeQueue("q", CFindQueueAgent::kRoundRobin, 0, {"A", "B", "C"});
    module_.FireTimer();
    ASSERT_EQ(hub_.Rung().size(), 1u) << "found once the queue is back";
    const CFindQueueAgentData& old_state = module_.AlgorithmOf(kCaller)->State();
    EXPECT_EQ(old_state.round_robin_position, 2u);
    AddCaller("q", 8);
    EXPECT_EQ(module_.AlgorithmOf(8)->State().round_robin_position, 0u);
    EXPECT_NE(&module_.AlgorithmOf(8)->State(), &old_state);
}

// The selection's memory folds letter case: queues whose names differ only in
// case share one per-queue state (round robin's position), and agent names
// that differ only in case are one user account in the tried list.
TEST_F(QueueFixture, SelectionStateFoldsLetterCase) {
    MakeQueue("Sales", CFindQueueAgent::kRoundRobin, 1, {"A", "B", "C"});
    MakeQueue("SALES", CFindQueueAgent::kRoundRobin, 1, {"A", "B", "C"});
    ASSERT_EQ(WalkOrder("Sales"), WalkOrder("SALES"));
    const std::vector<std::string> walk = WalkOrder("Sales");
    AddCaller("Sales", 7);
    module_.FireTimer();
    ASSERT_EQ(hub_.Rung(), (std::vector<std::string>{walk[0]}));
    AddCaller("SALES", 8);
    module_.FireTimer();
    EXPECT_EQ(hub_.Rung(), (std::vector<std::string>{walk[0], walk[1]}))
        << "the second queue goes on from the position the first one left";
    EXPECT_EQ(module_.QueueState("sales"), module_.QueueState("Sales"));
    EXPECT_EQ(module_.QueueState("sales")->round_robin_position, 2u);
    // Removing either spelling drops the one state; the queue itself stays.
    module_.RemoveQueue("sales");
    EXPECT_EQ(module_.QueueState("Sales"), nullptr);
    EXPECT_TRUE(module_.Queues().HasQueue("Sales"));

    MakeQueue("q", CFindQueueAgent::kFewestAnswered, 1, {"bob", "BOB"});
    AddCaller("q", 9);
    module_.FireTimer();
    ASSERT_EQ(hub_.Rung().size(), 3u);
    const std::string first = hub_.Rung().back();
    EXPECT_EQ(module_.QueueState("q")->tried, std::vector<std::string>{"BOB"});
    module_.OnSessionFailed(DialledSession(2), 1, 486, "Busy Here");
    module_.FireTimer();
    EXPECT_EQ(hub_.Rung().size(), 3u) << "the other spelling is the agent already tried";
    EXPECT_TRUE(module_.QueueState("q")->tried.empty());
    module_.FireTimer();
    ASSERT_EQ(hub_.Rung().size(), 4u);
    EXPECT_EQ(hub_.Rung().back(), first);
}

// ---- dispatch timing ----

TEST_F(QueueFixture, ACallIsOfferedAtTheNextTimerNotAtOnce) {
    MakeQueue("q", CFindQueueAgent::kRoundRobin, 0, {"A"});
    AddCaller("q", kCaller);
    EXPECT_TRUE(hub_.Rung().empty());
    EXPECT_EQ(module_.events, (std::vector<std::string>{"Added(q,7)", "WaveStart0"}));
    module_.FireTimer();
    EXPECT_EQ(hub_.Rung(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(module_.events, (std::vector<std::string>{"Added(q,7)", "WaveStart0", "WaveStop0",
                                                        "WaveStart1", "Started(A,7)"}));
    EXPECT_TRUE(module_.WaitingLine("q").empty());
}

TEST_F(QueueFixture, TwoWaitingCallsGoOutOneAfterTheOtherOnceAnAgentIsAvailable) {
    MakeQueue("q", CFindQueueAgent::kRoundRobin, 0, {"A", "B"});
    ASSERT_EQ(module_.SetQueueAgentStatus("q", "A", 1), 1);
    ASSERT_EQ(module_.SetQueueAgentStatus("q", "B", 1), 1);
    AddCaller("q", 7);
    AddCaller("q", 8);
    module_.FireTimer();
    EXPECT_EQ(module_.RunPosted(), 0);
    EXPECT_TRUE(hub_.Rung().empty());
    EXPECT_EQ(module_.WaitingLine("q"), (std::vector<int32_t>{7, 8}));

    ASSERT_EQ(module_.SetQueueAgentStatus("q", "A", 0), 1);
    ASSERT_EQ(module_.SetQueueAgentStatus("q", "B", 0), 1);
    EXPECT_TRUE(hub_.Rung().empty()) << "not before the timer";
    module_.FireTimer();
    ASSERT_EQ(hub_.Rung().size(), 1u);
    EXPECT_EQ(module_.WaitingLine("q"), (std::vector<int32_t>{8}));
    EXPECT_EQ(module_.RunPosted(), 2) << "message 1000 offers the second call";
    EXPECT_EQ(hub_.Rung().size(), 2u);
    EXPECT_TRUE(module_.WaitingLine("q").empty());
}

// ---- agent outcomes ----

TEST(QueueOutcome, OnlyAgentEndsWithoutAnswerCallerReturnsToTheHead) {
    struct Case {
        const char* name;
        int32_t outcome;  // 0 rejected, 1 rang out, 2 redirected
        std::string last_event;
    };
    const std::vector<Case> cases = {
        {"486", 0, "Failed(A,7,486 Busy Here)"},
        {"ring-out", 1, "Timeout(A,7)"},
        {"302 counts as a rejection", 2, "Failed(A,7,302 Moved Temporarily)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCallSessionHub hub;
        ScriptedClock clock;
        ScriptedRandom random;
        QueueSeams seams{&hub, &clock, &random, true};
        RecordingQueue module(seams);
        module.AddQueue("q");
        module.AddQueueAgent("q", "A");
        hub.AddUser("A", true, 0);
        hub.connected_callers = {7, 8};
        module.AddCallSessionToQueue("q", "Carol", "100", 7, 20);
        module.AddCallSessionToQueue("q", "Dave", "101", 8, 20);
        hub.users["A"].registered = true;
        module.FireTimer();
        const int32_t agent = hub.Of("dial").at(0).session;
        module.OnSessionConnecting(agent, 1, 180, "Ringing");
        module.events.clear();
        if (c.outcome == 0) module.OnSessionFailed(agent, 1, 486, "Busy Here");
        if (c.outcome == 1) module.OnSessionInviteTimeout(agent, 1);
        if (c.outcome == 2) module.OnSessionRedirected(agent, 1, 302, "Moved Temporarily", "x");
        EXPECT_EQ(module.events, (std::vector<std::string>{"WaveStop1", "WaveStop0", "Added(q,7)",
                                                           "WaveStart0", c.last_event}));
        EXPECT_EQ(module.WaitingLine("q"), (std::vector<int32_t>{7, 8}));
        // The failed leg leaves without further events.
        module.events.clear();
        module.OnSessionClosed(agent, 1, 0);
        EXPECT_TRUE(module.events.empty());
    }
}

TEST_F(QueueFixture, RingAllRejectionWhileAnotherRingsIsSilent) {
    MakeQueue("q", CFindQueueAgent::kRingAll, 0, {"A", "B"});
    AddCaller("q", kCaller);
    module_.FireTimer();
    ASSERT_EQ(hub_.Of("dial").size(), 2u);
    module_.events.clear();
    module_.OnSessionFailed(DialledSession(0), 1, 486, "Busy Here");
    EXPECT_TRUE(module_.events.empty());
    module_.OnSessionClosed(DialledSession(0), 1, 0);
    module_.OnSessionFailed(DialledSession(1), 1, 603, "Decline");
    ASSERT_FALSE(module_.events.empty());
    EXPECT_EQ(module_.events.back(), "Failed(" + hub_.Of("dial")[1].peer + ",7,603 Decline)");
}

TEST_F(QueueFixture, AnswerConnectsCountsAndTimesTheAgent) {
    MakeQueue("q", CFindQueueAgent::kRingAll, 0, {"A", "B"});
    AddCaller("q", kCaller);
    module_.FireTimer();
    const int32_t winner = DialledSession(0);
    const int32_t other = DialledSession(1);
    const std::string agent = hub_.Of("dial")[0].peer;
    module_.events.clear();
    module_.OnSessionAnswered(winner, 0);
    EXPECT_EQ(module_.events, (std::vector<std::string>{"WaveStop1", "Success(" + agent + ",7)"}));
    const auto moves = hub_.Of("move");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].session, winner);
    EXPECT_EQ(moves[0].value, kCaller);
    const auto closes = hub_.Of("close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].session, other);
    EXPECT_EQ(closes[0].value, CNerlowQueue::kCloseReason);
    EXPECT_EQ(module_.AlgorithmOf(kCaller), nullptr);
    EXPECT_EQ(module_.Queues().FindAgent("q", agent)->answered, 1u);
    clock_.Advance(42);
    module_.OnSessionHangup(kCaller, 1);
    module_.OnSessionHangup(kCaller, 0);
    EXPECT_EQ(module_.Queues().FindAgent("q", agent)->talk_time, 42);
    EXPECT_EQ(module_.Queues().FindAgent("q", agent)->last_end, clock_.NowSeconds());
}

TEST_F(QueueFixture, AnAgentLegThatCannotBeMovedIsClosedAndTheCallerWaitsAgain) {
    MakeQueue("q", CFindQueueAgent::kRoundRobin, 0, {"A"});
    AddCaller("q", kCaller);
    module_.FireTimer();
    hub_.move_fails = true;
    module_.events.clear();
    module_.OnSessionAnswered(DialledSession(0), 0);
    EXPECT_EQ(module_.events,
              (std::vector<std::string>{"WaveStop1", "WaveStop0", "Added(q,7)", "WaveStart0",
                                        "Failed(A,7,500 Server Internal Error)"}));
    const auto closes = hub_.Of("close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].session, DialledSession(0));
    EXPECT_EQ(closes[0].value, CNerlowQueue::kCloseReason);
    EXPECT_EQ(module_.Queues().FindAgent("q", "A")->answered, 0u);
    EXPECT_EQ(module_.WaitingLine("q"), std::vector<int32_t>{kCaller});
}

TEST_F(QueueFixture, CallerLeavingWhileWaitingOrWhileAgentsRing) {
    MakeQueue("q", CFindQueueAgent::kRingAll, 0, {"A", "B"});
    AddCaller("q", 7);
    AddCaller("q", 8);
    module_.OnSessionClosed(8, 0, 0);
    EXPECT_EQ(module_.WaitingLine("q"), std::vector<int32_t>{7});
    EXPECT_EQ(module_.AlgorithmOf(8), nullptr);
    module_.FireTimer();
    ASSERT_EQ(hub_.Of("dial").size(), 2u);
    module_.OnSessionClosed(7, 0, 0);
    const auto closes = hub_.Of("close");
    ASSERT_EQ(closes.size(), 2u);
    for (const auto& close : closes) EXPECT_EQ(close.value, CNerlowQueue::kCloseReason);
    EXPECT_EQ(module_.AlgorithmCount(), 0);
    module_.OnSessionClosed(DialledSession(0), 1, 0);
    module_.OnSessionClosed(DialledSession(1), 1, 0);
    EXPECT_EQ(module_.RecordCount(), 0);
}

TEST_F(QueueFixture, QueueAnswersTheCallerAndWaitsForItsAck) {
    MakeQueue("q", CFindQueueAgent::kRoundRobin, 0, {"A"});
    ASSERT_EQ(module_.AddCallSessionToQueue("q", "Carol", "100", 7, 20), 1);
    ASSERT_EQ(module_.AddCallSessionToQueue("q", "Dave", "101", 8, 20), 1);
    EXPECT_EQ(hub_.Of("answer").size(), 2u);
    EXPECT_TRUE(module_.events.empty()) << "nobody waits before the ACK";
    module_.OnSessionConfirmed(7, 0);
    module_.OnSessionAckTimeout(8, 0);
    EXPECT_EQ(module_.events,
              (std::vector<std::string>{"Added(q,7)", "WaveStart0", "AddFailed(q,8)"}));
    EXPECT_EQ(module_.WaitingLine("q"), std::vector<int32_t>{7});
}

// ---- requests ----

TEST_F(QueueFixture, RequestTable) {
    MakeQueue("q", CFindQueueAgent::kLeastTalkTime, 1, {"A"});
    ASSERT_EQ(module_.AddQueue("q"), 1);
    int32_t mode_id = -1;
    int32_t mode_type = -1;
    ASSERT_TRUE(module_.Queues().GetMode("q", mode_id, mode_type));
    EXPECT_EQ(mode_id, CFindQueueAgent::kLeastTalkTime) << "AddQueue twice keeps the mode";
    EXPECT_EQ(mode_type, 1);
    EXPECT_EQ(module_.Queues().GetAgentCount("q"), 1) << "and the agents";
    ASSERT_EQ(module_.AddQueue("new"), 1);
    ASSERT_TRUE(module_.Queues().GetMode("new", mode_id, mode_type));
    EXPECT_EQ(mode_id, CFindQueueAgent::kRoundRobin);
    EXPECT_EQ(mode_type, 0);

    struct Case {
        const char* name;
        std::function<int32_t()> call;
        int32_t result;
        int32_t error;
    };
    const std::vector<Case> cases = {
        {"ModeId 7", [&] { return module_.SetQueueProcessMode("q", 7, 0); }, 0, 247},
        {"ModeId -1", [&] { return module_.SetQueueProcessMode("q", -1, 0); }, 0, 247},
        {"ModeType 2", [&] { return module_.SetQueueProcessMode("q", 1, 2); }, 0, 247},
        {"mode of an unknown queue", [&] { return module_.SetQueueProcessMode("zz", 1, 0); }, 0,
         253},
        {"agent of an unknown queue", [&] { return module_.AddQueueAgent("zz", "A"); }, 0, 253},
        {"priority in an unknown queue",
         [&] { return module_.SetQueueAgentPriority("zz", "A", 1); }, 0, 253},
        {"priority of a non-agent", [&] { return module_.SetQueueAgentPriority("q", "nobody", 1); },
         1, 0},
        {"status in an unknown queue", [&] { return module_.SetQueueAgentStatus("zz", "A", 1); }, 0,
         253},
        {"status 2", [&] { return module_.SetQueueAgentStatus("q", "A", 2); }, 0, 247},
        {"status of a non-agent", [&] { return module_.SetQueueAgentStatus("q", "nobody", 1); }, 1,
         0},
        {"call into an unknown queue",
         [&] { return module_.AddCallSessionToQueue("zz", "C", "1", 7, 20); }, 0, 253},
        {"an unknown session (hub says 253)",
         [&] {
             hub_.answer_fails = true;
             hub_.answer_error = 253;
             const int32_t result = module_.AddCallSessionToQueue("q", "C", "1", 987654, 20);
             hub_.answer_fails = false;
             hub_.answer_error = 251;
             return result;
         },
         0, 251},
        {"a session the hub cannot answer (254)",
         [&] {
             hub_.answer_fails = true;
             hub_.answer_error = 254;
             const int32_t result = module_.AddCallSessionToQueue("q", "C", "1", 987654, 20);
             hub_.answer_fails = false;
             hub_.answer_error = 251;
             return result;
         },
         0, 254},
        {"the same agent twice", [&] { return module_.AddQueueAgent("q", "A"); }, 1, 0},
        {"an empty queue name", [&] { return module_.AddQueue(""); }, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t before = module_.Queues().FindAgent("q", "A")->status;
        EXPECT_EQ(c.call(), c.result);
        if (c.result == 0) {
            EXPECT_EQ(module_.GetLastError(), c.error);
        }
        EXPECT_EQ(module_.Queues().FindAgent("q", "A")->status, before);
    }
    EXPECT_EQ(module_.Queues().GetAgentCount("q"), 1);

    ASSERT_EQ(module_.SetQueueAgentStatus("q", "A", 1), 1);
    EXPECT_EQ(module_.Queues().FindAgent("q", "A")->status, 0) << "StatusId 1: unavailable";
    ASSERT_EQ(module_.SetQueueAgentStatus("q", "A", 0), 1);
    EXPECT_EQ(module_.Queues().FindAgent("q", "A")->status, 1) << "StatusId 0: available";

    EXPECT_EQ(module_.RemoveCallSessionFromQueue(99), 1);
    EXPECT_TRUE(module_.events.empty());
    hub_.answer_fails = true;
    EXPECT_EQ(module_.AddCallSessionToQueue("q", "C", "1", 12345, 20), 0);
    EXPECT_EQ(module_.GetLastError(), 251);
}

TEST_F(QueueFixture, RemovingAWaitingCallStopsItsWave) {
    MakeQueue("q", CFindQueueAgent::kRoundRobin, 0, {"A"});
    AddCaller("q", kCaller);
    module_.events.clear();
    EXPECT_EQ(module_.RemoveCallSessionFromQueue(kCaller), 1);
    EXPECT_EQ(module_.events, std::vector<std::string>{"WaveStop0"});
    EXPECT_TRUE(module_.WaitingLine("q").empty());
    EXPECT_EQ(module_.AlgorithmCount(), 0);
}

TEST_F(QueueFixture, QueueAndAgentNamesMatchExactly) {
    // Pairs that share a bucket and pairs that do not.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"Support", "support"}, {"bob", "Bob"}, {"sales", "salesx"}, {"a", "A"}};
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(first + "/" + second);
        ASSERT_EQ(module_.AddQueue(first.c_str()), 1);
        ASSERT_EQ(module_.SetQueueProcessMode(first.c_str(), 3, 1), 1);
        ASSERT_EQ(module_.AddQueue(second.c_str()), 1);
        int32_t mode_id = -1;
        int32_t mode_type = -1;
        ASSERT_TRUE(module_.Queues().GetMode(second, mode_id, mode_type));
        EXPECT_EQ(mode_id, CFindQueueAgent::kRoundRobin) << "a queue of its own";
        ASSERT_EQ(module_.AddQueueAgent(first.c_str(), first.c_str()), 1);
        ASSERT_EQ(module_.AddQueueAgent(first.c_str(), second.c_str()), 1);
        EXPECT_EQ(module_.Queues().GetAgentCount(first), 2) << "two agents";
        ASSERT_EQ(module_.SetQueueAgentStatus(first.c_str(), second.c_str(), 1), 1);
        EXPECT_EQ(module_.Queues().FindAgent(first, first)->status, 1);
        EXPECT_EQ(module_.Queues().FindAgent(first, second)->status, 0);
        module_.RemoveQueue(second.c_str());
        EXPECT_TRUE(module_.Queues().HasQueue(first));
    }
}

}  // namespace
}  // namespace kiv::test
