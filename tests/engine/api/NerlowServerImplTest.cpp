#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <set>

#include "engine/api/KivSIPLayerExEventWnd.h"
#include "engine/api/NerlowServerImpl.h"
#include "engine/frame/KivErrorCodes.h"
#include "kiv/automation.h"
#include "kiv/message_queue.h"
#include "tests/support/RecordingServerLib.h"
#include "tests/support/ScriptableEngineCore.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using kiv::test::EventSpec;
using kiv::test::RecordingServerLib;
using kiv::test::Script;
using Args = std::vector<std::string>;
using Names = std::vector<std::string>;

EventSpec Ev(int32_t code, std::vector<std::variant<int64_t, std::string>> args) {
    return EventSpec{code, std::move(args), {}};
}
EventSpec Incoming(int64_t id) {
    return Ev(3029, {id, "Caller", "100", "200", 3001, "alice", "UA", "10.0.0.1", 5060});
}
EventSpec Hangup(int64_t id) {
    return Ev(3035, {id, 1});
}
EventSpec Closed(int64_t id) {
    return Ev(3033, {id, 1, 2001});
}
EventSpec Tick(int64_t id) {
    return Ev(3061, {id});
}

class FacadeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        Script().Reset();
        lib_ = std::make_unique<RecordingServerLib>();
    }
    void TearDown() override {
        lib_.reset();
        Script().Reset();
        kiv::SetMessageQueueLimit(kiv::kDefaultMessageQueueLimit);
        CoUninitialize();
    }

    void Start() { ASSERT_EQ(lib_->Initialize("realm", "127.0.0.1", 5070, "127.0.0.1", 6000), 1); }
    // Raises events on the engine thread, inside a request of the host.
    void RaiseOnEngine(const std::vector<EventSpec>& events) {
        Script().RaiseDuring("GetCallCount", events);
        lib_->GetCallCount();
    }
    bool PumpFor(size_t count) {
        return kiv::PumpUntil([&] { return lib_->events.size() >= count; }, 10s);
    }
    void PumpAll() {
        kiv::PumpUntil([] { return kiv::PendingMessageCount() == 0; }, 10s);
    }

    std::unique_ptr<RecordingServerLib> lib_;
};

TEST_F(FacadeTest, FailureIsKeptAndReportedAfterTheMethodReturns) {
    Start();
    Script().SetFailure("AddUser", 230);
    EXPECT_EQ(lib_->AddUser("alice", "pw", ""), 0);
    EXPECT_TRUE(lib_->events.empty());  // not while the method runs
    EXPECT_EQ(lib_->GetKivErrorCode(), 230);
    ASSERT_TRUE(PumpFor(1));
    ASSERT_EQ(lib_->events.size(), 1u);
    EXPECT_EQ(lib_->events[0].name, "OnKivErrorLog");
    EXPECT_EQ(lib_->events[0].args, (Args{"AddUser", "230", kiv::ErrorText(230)}));
    // A later success does not clear the code.
    Script().Reset();
    EXPECT_EQ(lib_->AddUser("bob", "pw", ""), 1);
    EXPECT_EQ(lib_->GetKivErrorCode(), 230);
}

TEST_F(FacadeTest, FailedInitializeDeliversItsReportBeforeReturningAndLeavesNoWindow) {
    Script().SetFailure("Initialize", 216);
    EXPECT_EQ(lib_->Initialize("realm", "127.0.0.1", 5070, "127.0.0.1", 6000), 0);
    ASSERT_EQ(lib_->events.size(), 1u);
    EXPECT_EQ(lib_->events[0].args, (Args{"Initialize", "216", kiv::ErrorText(216)}));
    EXPECT_EQ(lib_->GetKivErrorCode(), 216);
    EXPECT_EQ(lib_->Facade().GetEngineThread()->IsInitialized(), 0);
    EXPECT_EQ(Script().CallsOf("UnInitialize").size(), 2u);  // before and after
    // Without a window nothing more is delivered.
    Script().Reset();
    RaiseOnEngine({Tick(1)});
    PumpAll();
    EXPECT_EQ(lib_->events.size(), 1u);
}

TEST_F(FacadeTest, InitializeTwiceDeliversTheOldWindowsEventsAndResets) {
    Start();
    RaiseOnEngine({Tick(1), Tick(2)});
    Start();  // resets, delivers 1 and 2 on the way
    EXPECT_EQ(lib_->Names(), (Names{"OnNerlowTick", "OnNerlowTick"}));
    EXPECT_EQ(Script().CallsOf("UnInitialize").size(), 2u);
    RaiseOnEngine({Tick(3)});
    ASSERT_TRUE(PumpFor(3));
    EXPECT_EQ(lib_->events[2].args, (Args{"3"}));
    lib_->UnInitialize();
    lib_->UnInitialize();
    EXPECT_EQ(Script().CallsOf("UnInitialize").size(), 4u);
    RaiseOnEngine({Tick(4)});
    PumpAll();
    EXPECT_EQ(lib_->events.size(), 3u);  // none after UnInitialize
}

TEST_F(FacadeTest, UnInitializeReturnsAfterEveryQueuedEventIsDelivered) {
    Start();
    RaiseOnEngine({Tick(1), Tick(2), Tick(3)});
    EXPECT_TRUE(lib_->events.empty());
    lib_->UnInitialize();
    EXPECT_EQ(lib_->events.size(), 3u);
}

TEST_F(FacadeTest, EventsRaisedDuringACallArriveOnlyAfterItReturns) {
    Start();
    Script().RaiseDuring("AddUser", {Tick(1)});
    EXPECT_EQ(lib_->AddUser("a", "b", "c"), 1);
    EXPECT_TRUE(lib_->events.empty());
    EXPECT_EQ(kiv::PendingMessageCount(), 1u);  // posted already, not delivered
    ASSERT_TRUE(PumpFor(1));
}

// A burst of events raised while the host is busy costs the host one wake:
// its queue's descriptor turns readable once, one turn of its loop delivers
// the whole burst in the order raised, and the descriptor is quiet after.
TEST_F(FacadeTest, ABurstOfEventsIsDeliveredInOneTurnInOrder) {
    Start();
    PumpAll();
    const int fd = kiv::MessageQueueFd();
    auto readable = [fd] {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    };
    EXPECT_FALSE(readable());
    std::vector<EventSpec> burst;
    for (int i = 0; i < 200; ++i) burst.push_back(Tick(i));
    RaiseOnEngine(burst);
    EXPECT_TRUE(readable());
    // One signal for the whole burst (read, then given back to the queue).
    uint64_t wakes = 0;
    ASSERT_EQ(read(fd, &wakes, sizeof wakes), static_cast<ssize_t>(sizeof wakes));
    ASSERT_EQ(write(fd, &wakes, sizeof wakes), static_cast<ssize_t>(sizeof wakes));
    EXPECT_EQ(wakes, 1u);
    EXPECT_EQ(kiv::PumpMessages(), 200u);
    ASSERT_EQ(lib_->events.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(lib_->events[i].args, (Args{std::to_string(i)})) << i;
    EXPECT_FALSE(readable());
}

TEST_F(FacadeTest, IncomingCallAnnouncesTheSessionImmediatelyBefore) {
    Start();
    RaiseOnEngine({Tick(0), Incoming(7), Tick(9)});
    ASSERT_TRUE(PumpFor(4));
    EXPECT_EQ(lib_->Names(),
              (Names{"OnNerlowTick", "OnCallSessionCreated", "OnIncomingCall", "OnNerlowTick"}));
    EXPECT_EQ(lib_->events[1].args, (Args{"7", "1001"}));
    EXPECT_EQ(lib_->events[2].args,
              (Args{"7", "Caller", "100", "200", "3001", "alice", "UA", "10.0.0.1", "5060"}));
    EXPECT_EQ(lib_->GetCallSessionCount(), 1);
}

TEST_F(FacadeTest, ClosedComesOnceBehindEarlierEventsAndOnlyForAnnouncedSessions) {
    Start();
    RaiseOnEngine({Incoming(7), Closed(7), Hangup(7), Closed(7), Closed(99), Tick(1)});
    PumpAll();
    EXPECT_EQ(lib_->Names(), (Names{"OnCallSessionCreated", "OnIncomingCall", "OnCallSessionHangup",
                                    "OnNerlowTick", "OnCallSessionClosed"}));
    EXPECT_EQ(lib_->Of("OnCallSessionClosed")[0].args, (Args{"7", "1", "2001"}));
    EXPECT_EQ(lib_->GetCallSessionCount(), 0);
}

TEST_F(FacadeTest, SessionDataStaysReadableInsideTheClosedHandler) {
    Start();
    RaiseOnEngine({Incoming(7)});
    ASSERT_TRUE(PumpFor(2));
    EXPECT_EQ(lib_->SetCallSessionData(7, 1234), 1);
    int64_t seen = 0;
    lib_->on_event = [&](const kiv::test::SinkEvent& e) {
        if (e.name == "OnCallSessionClosed") seen = lib_->GetCallSessionData(7);
    };
    RaiseOnEngine({Closed(7)});
    PumpAll();
    EXPECT_EQ(seen, 1234);
    lib_->on_event = nullptr;
    EXPECT_EQ(lib_->GetCallSessionData(7), 0);  // gone now: reported
    PumpAll();
    EXPECT_EQ(lib_->events.back().args, (Args{"GetCallSessionData", "253", kiv::ErrorText(253)}));
}

TEST_F(FacadeTest, DialAndSplitAnnounceTheirSessionsBeforeReturning) {
    Start();
    Script().SetResult("DialCallSession", 41);
    Script().SetResult("SplitCallSession", 42);
    EXPECT_EQ(lib_->DialCallSession("n", "1", "2", 3001, "bob", 30), 41);
    EXPECT_EQ(lib_->events.back().args, (Args{"41", "1002"}));
    EXPECT_EQ(lib_->SplitCallSession(41, 1), 42);
    EXPECT_EQ(lib_->events.back().args, (Args{"42", "1003"}));
    EXPECT_EQ(lib_->GetCallSessionCount(), 2);
    RaiseOnEngine({Closed(41), Closed(41)});
    PumpAll();
    EXPECT_EQ(lib_->Of("OnCallSessionClosed").size(), 1u);
    // A failed dial announces nothing.
    Script().SetFailure("DialCallSession", 254);
    EXPECT_EQ(lib_->DialCallSession("n", "1", "2", 3001, "bob", 30), -1);
    EXPECT_EQ(lib_->Of("OnCallSessionCreated").size(), 2u);
}

TEST_F(FacadeTest, SessionTableAnswersWithoutTheEngine) {
    Start();
    EXPECT_EQ(lib_->TrvsCallSessionNext(), -1);  // without a start
    EXPECT_EQ(lib_->TrvsCallSessionStart(), 0);
    EXPECT_EQ(lib_->SetCallSessionData(5, 50), 1);  // not a session: entered all the same
    EXPECT_EQ(lib_->SetCallSessionData(6, 60), 1);
    EXPECT_EQ(lib_->GetCallSessionCount(), 2);
    EXPECT_EQ(lib_->GetCallSessionData(6), 60);
    EXPECT_EQ(lib_->SetCallSessionData(6, 61), 1);
    EXPECT_EQ(lib_->GetCallSessionData(6), 61);
    EXPECT_EQ(lib_->TrvsCallSessionStart(), 1);
    std::set<int32_t> seen{lib_->TrvsCallSessionNext(), lib_->TrvsCallSessionNext()};
    EXPECT_EQ(seen, (std::set<int32_t>{5, 6}));
    EXPECT_EQ(lib_->TrvsCallSessionNext(), -1);
    EXPECT_EQ(lib_->TrvsCallSessionNext(), -1);
    EXPECT_TRUE(Script().Calls().empty() ||
                Script().Calls().back().op == "Initialize");  // nothing reached the core
    PumpAll();
    EXPECT_TRUE(lib_->events.empty());
    lib_->UnInitialize();
    EXPECT_EQ(lib_->GetCallSessionCount(), 0);
}

TEST_F(FacadeTest, SessionClosingDuringATraversalIsSkippedSafely) {
    Start();
    RaiseOnEngine({Incoming(1), Incoming(2), Incoming(3)});
    ASSERT_TRUE(PumpFor(6));
    ASSERT_EQ(lib_->TrvsCallSessionStart(), 1);
    const int32_t first = lib_->TrvsCallSessionNext();
    // Close every session but the first while the traversal stands between them.
    for (int32_t id : {1, 2, 3}) {
        if (id != first) RaiseOnEngine({Closed(id)});
    }
    PumpAll();
    EXPECT_EQ(lib_->TrvsCallSessionNext(), -1);
    EXPECT_EQ(lib_->GetCallSessionCount(), 1);
}

TEST_F(FacadeTest, PendingListKeepsOrderWhenTheHostQueueIsFull) {
    Start();
    kiv::SetMessageQueueLimit(3);
    std::vector<EventSpec> burst;
    for (int i = 0; i < 10; ++i) burst.push_back(Tick(i));
    RaiseOnEngine(burst);
    EXPECT_EQ(kiv::PendingMessageCount(), 3u);
    EXPECT_EQ(CKivSIPLayerExEventWnd::Instance()->PendingCount(), 7u);
    // While the first is handled its slot in the queue is free and seven wait:
    // an event raised now must queue behind them, not take the slot.
    lib_->on_event = [&](const kiv::test::SinkEvent& e) {
        if (e.args == Args{"0"}) RaiseOnEngine({Tick(100)});
    };
    ASSERT_TRUE(PumpFor(11));
    std::vector<std::string> order;
    for (const auto& e : lib_->events) order.push_back(e.args[0]);
    EXPECT_EQ(order, (Names{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "100"}));
}

TEST_F(FacadeTest, EventsHeldBackByAnotherWindowsMessagesMoveOnWithTheNextEvent) {
    Start();
    kiv::SetMessageQueueLimit(2);
    int other_handled = 0;
    std::unique_ptr<kiv::MessageWindow> other =
        kiv::MessageWindow::Create([&](uint32_t, uintptr_t, intptr_t) { ++other_handled; });
    ASSERT_TRUE(other->Post(1, 0, 0));
    ASSERT_TRUE(other->Post(2, 0, 0));
    RaiseOnEngine({Tick(1)});  // the queue is full: the record waits
    EXPECT_EQ(CKivSIPLayerExEventWnd::Instance()->PendingCount(), 1u);
    PumpAll();  // only the other window had messages queued
    EXPECT_EQ(other_handled, 2);
    RaiseOnEngine({Tick(2)});
    ASSERT_TRUE(PumpFor(2));
    EXPECT_EQ(lib_->events[0].args, (Args{"1"}));
    EXPECT_EQ(lib_->events[1].args, (Args{"2"}));
    other.reset();
}

// A host that stops taking events (here: it does not pump) while a flood of
// large events arrives: what waits for it stays within the bound, the rest is
// dropped and counted, and once the host takes events again it gets what was
// kept, in order, and then the count of what was dropped.
TEST_F(FacadeTest, StalledHostHoldsABoundedBacklogAndHearsWhatWasDropped) {
    Start();
    CKivSIPLayerExEventWnd* window = CKivSIPLayerExEventWnd::Instance();
    const std::string message(15000, 'm');
    const std::string body(15000, 'b');
    constexpr int kReports = 30000;
    for (int first = 0; first < kReports; first += 500) {
        std::vector<EventSpec> chunk;
        for (int i = first; i < first + 500; ++i) {
            chunk.push_back(Ev(3092, {message, body, "10.0.0.9", i}));
        }
        RaiseOnEngine(chunk);
        ASSERT_LE(window->HeldBytes(), CKivSIPLayerExEventWnd::kDefaultMaxHeldBytes);
    }
    const uint64_t dropped = window->DroppedCount();
    const size_t kept = kReports - dropped;
    EXPECT_GT(dropped, 0u);
    EXPECT_GT(kept, 100u);
    EXPECT_EQ(window->HeldRecords(), kept + 1);  // and one report of the drops

    ASSERT_TRUE(kiv::PumpUntil(
        [&] {
            uint64_t reported = 0;
            for (const auto& e : lib_->Of("OnKivErrorLog")) {
                if (e.args[0] == "EventDelivery") reported += std::stoull(e.args[2]);
            }
            return reported >= dropped;
        },
        30s));
    PumpAll();
    uint64_t reported = 0;
    int next = 0;
    bool in_order = true;
    for (const auto& e : lib_->events) {
        if (e.name == "OnQualityReportPUBLISH") {
            in_order = in_order && e.args[3] == std::to_string(next++) &&
                       e.args[0].size() == message.size();
        } else if (e.name == "OnKivErrorLog" && e.args[0] == "EventDelivery") {
            EXPECT_EQ(e.args[1], "238");
            reported += std::stoull(e.args[2]);
        }
    }
    EXPECT_TRUE(in_order);
    EXPECT_EQ(static_cast<size_t>(next), kept);
    EXPECT_EQ(reported, dropped);
    EXPECT_EQ(window->HeldRecords(), 0u);
    EXPECT_EQ(window->HeldBytes(), 0u);

    // Taking events again, nothing more is dropped.
    RaiseOnEngine({Tick(7)});
    ASSERT_TRUE(PumpFor(lib_->events.size() + 1));
    EXPECT_EQ(window->DroppedCount(), dropped);
}

TEST_F(FacadeTest, RecordsPendingBeforeUnInitializeNeverReachTheNextInitialize) {
    Start();
    kiv::SetMessageQueueLimit(2);
    RaiseOnEngine({Tick(1), Tick(2), Tick(3), Tick(4), Tick(5)});
    lib_->UnInitialize();  // delivers what was queued and what waited
    EXPECT_EQ(lib_->events.size(), 5u);
    kiv::SetMessageQueueLimit(kiv::kDefaultMessageQueueLimit);
    Start();
    RaiseOnEngine({Tick(6)});
    PumpAll();
    ASSERT_EQ(lib_->events.size(), 6u);
    EXPECT_EQ(lib_->events[5].args, (Args{"6"}));
}

TEST_F(FacadeTest, RecordedPcmReachesTheHostAndIsFreed) {
    Start();
    EventSpec call{3076, {3, 1}, {1, 2, 3, 4}};
    EventSpec room{3077, {"room"}, {9, 8}};
    RaiseOnEngine({call, room});
    ASSERT_TRUE(PumpFor(2));
    EXPECT_EQ(lib_->events[0].args, (Args{"3", "1", "4", "0"}));
    EXPECT_EQ(lib_->events[0].pcm, std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(lib_->events[1].args, (Args{"room", "2", "0"}));
    EXPECT_EQ(lib_->events[1].pcm, std::string("\x09\x08", 2));
    // Undelivered blocks go with their records (the leak checker watches).
    RaiseOnEngine({call, room});
}

TEST_F(FacadeTest, SpecialDeliveriesMapTheirRecords) {
    Start();
    RaiseOnEngine({
        Ev(3041, {10, 10, 20, 1, 0, 2, "a", "b", "c"}),
        Ev(3098, {"q", "agent", 0, 5, 180, "Ringing"}),
        Ev(3098, {"q", "agent", 1, 5, 180, "Ringing"}),
        Ev(3098, {"q", "agent", 2, 5, 486, "Busy"}),
        Ev(3098, {"q", "agent", 3, 5, 0, ""}),
        Ev(3098, {"q", "agent", 4, 5, 0, ""}),
        Ev(3098, {"q", "agent", 5, 5, 0, ""}),
        Ev(3053, {1, "f", "t", 1, 3001, "p", "ip", 7}),
        Ev(3071, {1, 0, 1}),
    });
    PumpAll();
    EXPECT_EQ(lib_->Names(), (Names{"OnCallSessionTransferConsult", "OnQueueAgentConnectStarted",
                                    "OnQueueAgentConnectTrying", "OnQueueAgentConnectFailed",
                                    "OnQueueAgentConnectTimeout", "OnQueueAgentConnectSuccess",
                                    "OnChatMessageTyping", "OnCallSessionDetectedAMD"}));
    EXPECT_EQ(lib_->events[0].args, (Args{"10", "10", "20", "1", "0", "2", "a", "b", "c"}));
    EXPECT_EQ(lib_->events[1].args, (Args{"q", "agent", "5"}));
    EXPECT_EQ(lib_->events[3].args, (Args{"q", "agent", "5", "486", "Busy"}));
    EXPECT_EQ(lib_->events[6].args, (Args{"1", "f", "t", "1", "3001", "p", "ip", "7"}));
    EXPECT_EQ(lib_->events[7].args, (Args{"1", "0", "1"}));
}

TEST_F(FacadeTest, DeadEngineThreadReports212) {
    Start();
    lib_->Facade().GetEngineThread()->Stop();
    EXPECT_EQ(lib_->AddUser("a", "b", "c"), 0);
    EXPECT_EQ(lib_->GetKivErrorCode(), 212);
    ASSERT_TRUE(PumpFor(1));
    EXPECT_EQ(lib_->events[0].args, (Args{"AddUser", "212", kiv::ErrorText(212)}));
    lib_->events.clear();
    EXPECT_EQ(lib_->Initialize("r", "127.0.0.1", 1, "127.0.0.1", 2), 0);
    ASSERT_EQ(lib_->events.size(), 1u);
    EXPECT_EQ(lib_->events[0].args, (Args{"Initialize", "212", kiv::ErrorText(212)}));
}

TEST_F(FacadeTest, EngineWhoseFactoryBuildsNoCoreFailsInitializeWith212) {
    lib_ = std::make_unique<RecordingServerLib>(kiv::EngineFactory{});
    Script().Reset();
    EXPECT_EQ(lib_->Initialize("r", "127.0.0.1", 1, "127.0.0.1", 2), 0);
    EXPECT_EQ(lib_->GetKivErrorCode(), 212);
    ASSERT_EQ(lib_->events.size(), 1u);
    EXPECT_EQ(lib_->events[0].args, (Args{"Initialize", "212", kiv::ErrorText(212)}));
    EXPECT_EQ(lib_->AddUser("a", "b", "c"), 0);
    EXPECT_EQ(lib_->GetKivErrorCode(), 212);
    // The scriptable core linked into this program is never built in its place.
    EXPECT_EQ(Script().LiveCores(), 0);
    EXPECT_TRUE(Script().Calls().empty());
}

TEST_F(FacadeTest, MethodsWithoutReportPassResultsThrough) {
    Start();
    Script().SetFailure("CallSessionMuteVoice", 222);
    Script().SetFailure("CustomListOpen", 0);
    Script().SetResult("CustomListOpen", -1);
    EXPECT_EQ(lib_->CallSessionMuteVoice(1, 0, 1, 1), 0);
    EXPECT_EQ(lib_->CustomListOpen(16), -1);
    lib_->RemoveUser("nobody");
    PumpAll();
    EXPECT_TRUE(lib_->events.empty());
    EXPECT_EQ(lib_->GetKivErrorCode(), 0);
}

// ---------------------------------------------------------------------------
// Deferred calls

TEST_F(FacadeTest, DeferredCallAfterHostRunsOnEngineThreadBehindEarlierEvents) {
    Start();
    // Two events, then the deferred call, all from inside one request.
    Script().RaiseDuring("GetCallCount", {Tick(1), Tick(2)});
    lib_->GetCallCount();
    Script().DeferDuring("GetLineCount", 1, "after-host");
    lib_->GetLineCount();
    EXPECT_TRUE(Script().CallsOf("deferred").empty());  // the host has not pumped yet
    ASSERT_TRUE(kiv::PumpUntil([] { return !Script().CallsOf("deferred").empty(); }, 10s));
    EXPECT_EQ(lib_->events.size(), 2u);  // both events reached the host first
    auto ran = Script().CallsOf("deferred");
    EXPECT_EQ(ran[0].args, (Args{"after-host"}));
    EXPECT_TRUE(ran[0].on_engine_thread);
    EXPECT_TRUE(Script().CallsOf("released").empty());
}

TEST_F(FacadeTest, DeferredCallRunsOnEngineThreadWithoutTheHost) {
    Start();
    Script().DeferDuring("GetCallCount", 0, "engine");
    lib_->GetCallCount();
    ASSERT_TRUE(kiv::test::WaitUntil([] { return !Script().CallsOf("deferred").empty(); }));
    EXPECT_TRUE(Script().CallsOf("deferred")[0].on_engine_thread);
    EXPECT_EQ(kiv::PendingMessageCount(), 0u);
}

TEST_F(FacadeTest, CallDeferredWhileTheEngineStartsRuns) {
    Script().DeferDuring("Initialize", 0, "starting");
    Start();
    ASSERT_TRUE(kiv::test::WaitUntil([] {
        return !Script().CallsOf("deferred").empty() || !Script().CallsOf("released").empty();
    }));
    EXPECT_EQ(Script().CallsOf("deferred").size(), 1u);
    EXPECT_TRUE(Script().CallsOf("released").empty());
}

TEST_F(FacadeTest, DroppedDeferredCallsFreeTheirContext) {
    // Before Initialize: no window for the host step, no initialized engine.
    Script().DeferDuring("GetCallCount", 1, "no-window");
    lib_->GetCallCount();
    Script().DeferDuring("GetLineCount", 0, "not-initialized");
    lib_->GetLineCount();
    ASSERT_TRUE(kiv::test::WaitUntil([] { return Script().CallsOf("released").size() == 2; }));
    // Waiting in the host's queue when the engine is reset: dropped by the host.
    Start();
    Script().DeferDuring("GetCallCount", 1, "reset");
    lib_->GetCallCount();
    lib_->UnInitialize();
    ASSERT_TRUE(kiv::test::WaitUntil([] { return Script().CallsOf("released").size() == 3; }));
    // Still queued when the object goes.
    Start();
    Script().DeferDuring("GetCallCount", 1, "destroyed");
    lib_->GetCallCount();
    lib_.reset();
    EXPECT_EQ(Script().CallsOf("released").size(), 4u);
    EXPECT_TRUE(Script().CallsOf("deferred").empty());
}

TEST_F(FacadeTest, ObjectGoingAwayWithEventsQueuedFreesThem) {
    Start();
    kiv::SetMessageQueueLimit(2);
    RaiseOnEngine({Tick(1), Incoming(2), EventSpec{3076, {2, 0}, {1, 2}}, Tick(3)});
    EXPECT_EQ(lib_->Facade().GetEngineThread()->IsInitialized(), 1);
    lib_.reset();  // nothing delivered, nothing leaked
    EXPECT_EQ(kiv::PendingMessageCount(), 0u);
}

}  // namespace
