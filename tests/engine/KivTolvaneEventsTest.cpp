// Events raised on the engine thread, as the host's sinks receive them: every
// advised sink, on the host's thread, in order, through Invoke with the
// event's DISPID and its arguments last-first.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "tests/engine/EngineFixture.h"

namespace {

using kiv::test::Args;
using kiv::test::EngineHost;
using kiv::test::EngineTest;
using kiv::test::EventSpec;
using kiv::test::FiredEvent;
using kiv::test::PumpAll;
using kiv::test::PumpFor;
using kiv::test::RecordingEventSink;

// The engine-thread entry point (by its event code) of each event that has one
// of its own; the queue-agent events share 3098, OnCallSessionCreated and
// OnKivErrorLog come from the API itself.
const std::map<std::string, int32_t> kEventCodes = {
    {"OnRegisterUser", 3025},
    {"OnRegisterUserSuccess", 3026},
    {"OnRegisterUserFailed", 3027},
    {"OnUnRegisterUser", 3028},
    {"OnIncomingCall", 3029},
    {"OnCallSessionConnecting", 3030},
    {"OnCallSessionFailed", 3031},
    {"OnCallSessionConnected", 3032},
    {"OnCallSessionLost", 3034},
    {"OnCallSessionHangup", 3035},
    {"OnCallSessionTimeout", 3036},
    {"OnCallSessionCancelled", 3037},
    {"OnCallSessionOnHold", 3038},
    {"OnCallSessionOffHold", 3039},
    {"OnCallSessionTransferBlind", 3040},
    {"OnCallSessionTransferConsult", 3041},
    {"OnCallSessionTransfering", 3042},
    {"OnCallSessionTransferFailed", 3043},
    {"OnCallSessionTransferTimeout", 3044},
    {"OnCallSessionTransfered", 3045},
    {"OnLineRegisterTrying", 3046},
    {"OnLineRegisterFailed", 3047},
    {"OnLineRegisterSuccess", 3048},
    {"OnLineUnRegisterTrying", 3049},
    {"OnLineUnRegisterFailed", 3050},
    {"OnLineUnRegisterSuccess", 3051},
    {"OnChatMessageText", 3052},
    {"OnChatMessageTyping", 3053},
    {"OnChatStatusSubscribe", 3054},
    {"OnChatMessageSuccess", 3055},
    {"OnChatMessageFailed", 3056},
    {"OnChatMessageTimeout", 3057},
    {"OnOutgoingDiagnosticLog", 3058},
    {"OnIncomingDiagnosticLog", 3059},
    {"OnDetectedDigitDTMF", 3060},
    {"OnNerlowTick", 3061},
    {"OnSendTimeoutVM", 3062},
    {"OnSendSuccessVM", 3063},
    {"OnCallSessionDialToneStart", 3064},
    {"OnCallSessionDialToneStop", 3065},
    {"OnCallSessionPlayWaveDone", 3066},
    {"OnConferenceRoomPlayWaveDone", 3067},
    {"OnCallSessionDetectedAMD", 3071},
    {"OnBusyLampSubscribe", 3072},
    {"OnBusyLampUnSubscribe", 3073},
    {"OnBusyLampSubscribeSuccess", 3074},
    {"OnBusyLampSubscribeFailed", 3075},
    {"OnCallSessionRecordedPCM", 3076},
    {"OnConferenceRoomRecordedPCM", 3077},
    {"OnKivErrorLog", 3078},
    {"OnAddCallSessionToRingGroupSuccess", 3080},
    {"OnAddCallSessionToRingGroupFailed", 3081},
    {"OnAddCallSessionToQueueFailed", 3082},
    {"OnAddCallSessionToQueueSuccess", 3083},
    {"OnServerConnectingREC", 3084},
    {"OnServerConnectedREC", 3085},
    {"OnServerFailedREC", 3086},
    {"OnServerTimeoutREC", 3087},
    {"OnServerHungupREC", 3088},
    {"OnSendReqTransferCallTimeout", 3089},
    {"OnSendReqTransferCallAccepted", 3090},
    {"OnSendReqTransferCallFailed", 3091},
    {"OnQualityReportPUBLISH", 3092},
    {"OnBusyLampSendStatus", 3093},
    {"OnQueuePlayWaveStart", 3094},
    {"OnQueuePlayWaveStop", 3095},
    {"OnChatStatusSendSubscribeFailed", 3096},
    {"OnChatStatusSendSubscribeSuccess", 3097},
    {"OnCallSessionClosed", 3033},
    {"OnSendNotifyMsgSuccess", 3100},
    {"OnSendNotifyMsgFailed", 3101},
};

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

using EventsTest = EngineTest;

// One event of the public table, raised through its entry point, with the
// arguments the sink must see.
struct Planned {
    EventSpec raised;
    DISPID dispid;
    Args expected;
};

Planned Plan(const KivMemberInfo& e) {
    Planned p{EventSpec{}, e.dispid, {}};
    std::vector<std::variant<int64_t, std::string>> args;
    for (size_t i = 0; i < e.param_count; ++i) {
        switch (e.params[i]) {
            case VT_BSTR: {
                const std::string text =
                    "e" + std::to_string(e.dispid) + "-" + std::to_string(i) + "-ü";
                args.push_back(text);
                p.expected.push_back(text);
                break;
            }
            case VT_BOOL:  // a flag of 1 reaches the sink as 1, not VARIANT_TRUE
                args.push_back(int64_t{1});
                p.expected.push_back("1");
                break;
            default: {
                const int64_t value = e.dispid * 100 + static_cast<int64_t>(i);
                args.push_back(value);
                p.expected.push_back(std::to_string(value));
            }
        }
    }
    const std::string name = e.name;
    if (name == "OnCallSessionTransferConsult") {
        // The entry point takes six integers; the event carries the 1st, 4th,
        // 3rd and 6th.
        p.raised = Ev(3041, {1201, 1201, 1203, 1204, 1205, 1206, "a-ü", "b", "c"});
        p.expected = {"1201", "1204", "1203", "1206", "a-ü", "b", "c"};
    } else if (name.rfind("OnQueueAgentConnect", 0) == 0) {
        const int64_t sub = e.dispid - DISPID_OnQueueAgentConnectStarted;  // 0 to 4
        p.raised = Ev(3098, {"queue-ü", "agent", sub, 77, 486, "Busy Here"});
        p.expected = {"queue-ü", "agent", "77"};
        if (sub == 1 || sub == 2) p.expected = {"queue-ü", "agent", "77", "486", "Busy Here"};
    } else if (name == "OnCallSessionRecordedPCM") {
        p.raised = EventSpec{3076, {5001, 5002}, {1, 2, 3, 4, 5, 6}};
        p.expected = {"5001", "5002", "(address)", "6", "0"};
    } else if (name == "OnConferenceRoomRecordedPCM") {
        p.raised = EventSpec{3077, {"room-ü"}, {9, 8, 7}};
        p.expected = {"room-ü", "(address)", "3", "0"};
    } else {
        p.raised = EventSpec{kEventCodes.at(name), args, {}};
    }
    return p;
}

TEST_F(EventsTest, EveryEventReachesEverySinkInOrderWithItsDispidAndArguments) {
    auto second = RecordingEventSink::Make();
    ASSERT_EQ(EngineHost::Advise(engine_.Get(), second.Get()), 2u);
    std::vector<std::pair<int, DISPID>> calls;  // which sink, in call order
    sink_->on_event = [&](const FiredEvent& e) { calls.emplace_back(1, e.dispid); };
    second->on_event = [&](const FiredEvent& e) { calls.emplace_back(2, e.dispid); };
    const std::thread::id host = std::this_thread::get_id();
    bool on_host = true;
    auto check_thread = [&](const FiredEvent&) {
        on_host = on_host && std::this_thread::get_id() == host;
    };
    auto chained = sink_->on_event;
    sink_->on_event = [&](const FiredEvent& e) {
        chained(e);
        check_thread(e);
    };
    Start();

    // Every event in DISPID order, raised in one go on the engine thread. The
    // session that is closed was announced by the incoming call before it.
    std::vector<EventSpec> raise;
    std::vector<std::pair<DISPID, Args>> expected;
    Planned closed{};
    for (const KivMemberInfo& e : kKivTolvaneEvents) {
        const std::string name = e.name;
        if (name == "OnCallSessionCreated" || name == "OnKivErrorLog") continue;
        Planned p = Plan(e);
        if (name == "OnIncomingCall" || name == "OnCallSessionClosed") {
            p.raised.args[0] = int64_t{500};  // the one session: announced, then closed
            p.expected[0] = "500";
        }
        raise.push_back(p.raised);
        if (name == "OnIncomingCall")
            expected.push_back({DISPID_OnCallSessionCreated, {"500", "1001"}});
        if (name == "OnCallSessionClosed") {
            closed = p;  // delivered behind everything queued before it
        } else {
            expected.push_back({p.dispid, p.expected});
        }
    }
    expected.push_back({closed.dispid, closed.expected});
    RaiseOnEngine(raise);
    ASSERT_TRUE(PumpFor([&] { return second->events.size() >= expected.size(); }));
    PumpAll();

    for (RecordingEventSink* sink : {sink_.Get(), second.Get()}) {
        ASSERT_EQ(sink->events.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const FiredEvent& got = sink->events[i];
            const KivMemberInfo* info = kiv::FindMember(kKivTolvaneEvents, expected[i].first);
            SCOPED_TRACE(info->name);
            EXPECT_EQ(got.dispid, expected[i].first);
            // The argument types are those of the public table.
            EXPECT_EQ(got.types,
                      std::vector<VARTYPE>(info->params, info->params + info->param_count));
            Args args = got.args;
            for (size_t k = 0; k < args.size(); ++k) {
                if (expected[i].second[k] == "(address)") args[k] = "(address)";
            }
            EXPECT_EQ(args, expected[i].second);
        }
    }
    EXPECT_EQ(sink_->Of(DISPID_OnCallSessionRecordedPCM)[0].pcm, std::string("\1\2\3\4\5\6", 6));
    EXPECT_EQ(sink_->Of(DISPID_OnConferenceRoomRecordedPCM)[0].pcm, std::string("\x09\x08\x07", 3));
    // Each event goes to the first sink, then to the second.
    for (size_t i = 0; i + 1 < calls.size(); i += 2) {
        EXPECT_EQ(calls[i].first, 1);
        EXPECT_EQ(calls[i + 1].first, 2);
        EXPECT_EQ(calls[i].second, calls[i + 1].second);
    }
    EXPECT_TRUE(on_host);
}

TEST_F(EventsTest, NoEventArrivesWhileTheHostIsInsideAMethod) {
    Start();
    script_->RaiseDuring("AddUser", {Tick(1), Tick(2)});
    VARIANT_BOOL ok = 0;
    ASSERT_EQ(engine_->AddUser(nullptr, nullptr, nullptr, &ok), S_OK);
    EXPECT_TRUE(sink_->events.empty());
    EXPECT_EQ(kiv::PendingMessageCount(), 2u);  // posted, waiting for the loop
    ASSERT_TRUE(PumpFor([&] { return sink_->events.size() == 2; }));
}

TEST_F(EventsTest, CreatedComesImmediatelyBeforeIncomingCall) {
    Start();
    RaiseOnEngine({Tick(0), Incoming(7), Incoming(8)});
    PumpAll();
    EXPECT_EQ(sink_->Dispids(),
              (std::vector<DISPID>{DISPID_OnNerlowTick, DISPID_OnCallSessionCreated,
                                   DISPID_OnIncomingCall, DISPID_OnCallSessionCreated,
                                   DISPID_OnIncomingCall}));
    EXPECT_EQ(sink_->events[1].args, (Args{"7", "1001"}));
    EXPECT_EQ(sink_->events[3].args, (Args{"8", "1001"}));
}

TEST_F(EventsTest, ClosedComesOnceAfterEarlierEventsAndNeverForUnknownSessions) {
    Start();
    RaiseOnEngine({Incoming(7), Closed(7), Hangup(7), Closed(7), Closed(99), Tick(1)});
    PumpAll();
    EXPECT_EQ(sink_->Dispids(),
              (std::vector<DISPID>{DISPID_OnCallSessionCreated, DISPID_OnIncomingCall,
                                   DISPID_OnCallSessionHangup, DISPID_OnNerlowTick,
                                   DISPID_OnCallSessionClosed}));
    EXPECT_EQ(sink_->Of(DISPID_OnCallSessionClosed)[0].args, (Args{"7", "1", "2001"}));
    LONG count = -1;
    engine_->GetCallSessionCount(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(EventsTest, PendingListKeepsOrderWithATinyQueue) {
    Start();
    kiv::SetMessageQueueLimit(2);
    std::vector<EventSpec> burst;
    for (int i = 0; i < 30; ++i) burst.push_back(Tick(i));
    RaiseOnEngine(burst);
    EXPECT_EQ(kiv::PendingMessageCount(), 2u);
    // The host calls the engine from a handler, which raises one more event
    // while most still wait: it must not overtake them.
    bool raised = false;
    sink_->on_event = [&](const FiredEvent& e) {
        if (!raised && e.args == Args{"0"}) {
            raised = true;
            RaiseOnEngine({Tick(100)});
        }
    };
    ASSERT_TRUE(PumpFor([&] { return sink_->events.size() == 31; }));
    for (int i = 0; i < 30; ++i) EXPECT_EQ(sink_->events[i].args, (Args{std::to_string(i)}));
    EXPECT_EQ(sink_->events[30].args, (Args{"100"}));
}

TEST_F(EventsTest, PcmBlocksAreReadableDuringTheEventAndFreedOnce) {
    Start();
    kiv::SetMessageQueueLimit(1);  // some wait in the pending list as well
    std::vector<EventSpec> blocks;
    for (uint8_t i = 0; i < 6; ++i) {
        blocks.push_back(EventSpec{3076, {i, 0}, std::vector<uint8_t>(320, i)});
        blocks.push_back(
            EventSpec{3077, {"room"}, std::vector<uint8_t>(160, static_cast<uint8_t>(i + 100))});
    }
    RaiseOnEngine(blocks);
    ASSERT_TRUE(PumpFor([&] { return sink_->events.size() == 12; }));
    for (uint8_t i = 0; i < 6; ++i) {
        EXPECT_EQ(sink_->events[2 * i].pcm, std::string(320, static_cast<char>(i)));
        EXPECT_EQ(sink_->events[2 * i + 1].pcm, std::string(160, static_cast<char>(i + 100)));
    }
    // Blocks still queued when the engine goes are freed with their records
    // (the leak checker of the sanitizer build watches this).
    RaiseOnEngine(blocks);
    engine_.Reset();
    dispatch_.Reset();
    PumpAll();
    EXPECT_EQ(sink_->events.size(), 12u);
}

TEST_F(EventsTest, UnadviseInsideAHandlerStopsThatSinkOnly) {
    auto second = RecordingEventSink::Make();
    ASSERT_EQ(EngineHost::Advise(engine_.Get(), second.Get()), 2u);
    ComPtr<IConnectionPoint> point = EngineHost::ConnectionPoint(engine_.Get());
    sink_->on_event = [&](const FiredEvent& e) {
        if (e.dispid == DISPID_OnCallSessionHangup) {
            EXPECT_EQ(point->Unadvise(cookie_), S_OK);
        }
    };
    Start();
    RaiseOnEngine({Tick(1), Hangup(5), Tick(2)});
    PumpAll();
    EXPECT_EQ(sink_->Dispids(),
              (std::vector<DISPID>{DISPID_OnNerlowTick, DISPID_OnCallSessionHangup}));
    EXPECT_EQ(second->Dispids(),
              (std::vector<DISPID>{DISPID_OnNerlowTick, DISPID_OnCallSessionHangup,
                                   DISPID_OnNerlowTick}));
    EXPECT_EQ(sink_->refs, 1u);  // the connection point let go of it
}

TEST_F(EventsTest, SinksThatDeclineSomeEventsStillGetTheOthers) {
    sink_->handles = {DISPID_OnNerlowTick};
    auto second = RecordingEventSink::Make();
    EngineHost::Advise(engine_.Get(), second.Get());
    Start();
    RaiseOnEngine({Hangup(1), Tick(2), Ev(3032, {3})});
    PumpAll();
    EXPECT_EQ(sink_->events.size(), 3u);
    EXPECT_EQ(second->events.size(), 3u);
}

TEST_F(EventsTest, AdviseAndUnadviseAnswerTheirErrors) {
    ComPtr<IConnectionPoint> point = EngineHost::ConnectionPoint(engine_.Get());
    ASSERT_TRUE(point);
    auto plain = RecordingEventSink::Make(false);  // no event interface
    DWORD cookie = 7;
    EXPECT_EQ(point->Advise(plain.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(plain->refs, 1u);
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(99), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(cookie_), S_OK);
    EXPECT_EQ(point->Unadvise(cookie_), CONNECT_E_NOCONNECTION);
    // An emptied entry is taken again, and its sink is called first.
    auto b = RecordingEventSink::Make();
    auto c = RecordingEventSink::Make();
    EXPECT_EQ(EngineHost::Advise(engine_.Get(), b.Get()), 1u);
    EXPECT_EQ(EngineHost::Advise(engine_.Get(), c.Get()), 2u);
    EXPECT_EQ(point->Unadvise(1), S_OK);
    EXPECT_EQ(EngineHost::Advise(engine_.Get(), sink_.Get()), 1u);
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(iid == DIID__IKivTolvaneEvents);
}

TEST_F(EventsTest, ReleasingTheEngineInsideAHandlerIsSafe) {
    auto second = RecordingEventSink::Make();
    EngineHost::Advise(engine_.Get(), second.Get());
    Start();
    sink_->on_event = [&](const FiredEvent& e) {
        if (e.dispid == DISPID_OnCallSessionHangup) {
            dispatch_.Reset();
            engine_.Reset();  // the host's last reference
        }
    };
    RaiseOnEngine({Tick(1), Hangup(2), Tick(3), EventSpec{3076, {1, 1}, {1, 2}}});
    PumpAll();
    EXPECT_FALSE(engine_);
    // The event being fired still reaches the other sink; nothing after it.
    EXPECT_EQ(sink_->Dispids(),
              (std::vector<DISPID>{DISPID_OnNerlowTick, DISPID_OnCallSessionHangup}));
    EXPECT_EQ(second->Dispids(),
              (std::vector<DISPID>{DISPID_OnNerlowTick, DISPID_OnCallSessionHangup}));
    EXPECT_EQ(script_->LiveCores(), 0);
    EXPECT_EQ(sink_->refs, 1u);
}

TEST_F(EventsTest, ReleasingTheEngineWithEventsQueuedDeliversNothing) {
    Start();
    kiv::SetMessageQueueLimit(3);
    RaiseOnEngine({Tick(1), Incoming(2), Tick(3), Closed(2), Tick(4), Tick(5)});
    dispatch_.Reset();
    engine_.Reset();
    PumpAll();
    EXPECT_TRUE(sink_->events.empty());
    EXPECT_EQ(kiv::PendingMessageCount(), 0u);
}

TEST_F(EventsTest, UnInitializeDeliversWhatIsQueuedAndNothingAfter) {
    Start();
    RaiseOnEngine({Tick(1), Tick(2)});
    engine_->UnInitialize();
    EXPECT_EQ(sink_->events.size(), 2u);
    RaiseOnEngine({Tick(3)});
    PumpAll();
    EXPECT_EQ(sink_->events.size(), 2u);
}

// The stop of a test's teardown: the events UnInitialize still delivers are
// recorded, and none of them runs the sink's callback, which may hold the
// locals of a test body that has already returned.
TEST_F(EventsTest, TeardownStopRecordsQueuedEventsWithoutRunningTheCallback) {
    Start();
    RaiseOnEngine({Tick(1), Tick(2)});
    ASSERT_TRUE(sink_->events.empty());
    int calls = 0;
    sink_->on_event = [&calls](const FiredEvent&) { ++calls; };
    kiv::test::UnInitializeWithoutCallback(engine_.Get(), sink_.Get());
    EXPECT_EQ(sink_->events.size(), 2u);
    EXPECT_EQ(calls, 0);
}

TEST_F(EventsTest, DeferredCallRunsOnTheEngineThreadAfterEarlierEventsReachedTheHost) {
    Start();
    script_->RaiseDuring("GetLineCount", {Tick(1), Tick(2)});
    script_->DeferDuring("GetLineCount", 1, "after-host");
    LONG count = 0;
    engine_->GetLineCount(&count);
    EXPECT_TRUE(CallsOf("deferred").empty());
    size_t delivered_before_run = 0;
    sink_->on_event = [&](const FiredEvent&) { delivered_before_run = sink_->events.size(); };
    ASSERT_TRUE(PumpFor([&] { return !CallsOf("deferred").empty(); }));
    EXPECT_EQ(delivered_before_run, 2u);
    EXPECT_TRUE(CallsOf("deferred")[0].on_engine_thread);
    EXPECT_EQ(CallsOf("deferred")[0].args, (Args{"after-host"}));

    // Without the host step it runs on the engine thread directly.
    script_->DeferDuring("GetUserCount", 0, "engine-only");
    engine_->GetUserCount(&count);
    ASSERT_TRUE(PumpFor([&] { return CallsOf("deferred").size() == 2; }));
    EXPECT_TRUE(CallsOf("deferred")[1].on_engine_thread);
    EXPECT_TRUE(CallsOf("released").empty());

    // Reset before the host handled it: dropped, its context freed.
    script_->DeferDuring("GetUserCount", 1, "dropped");
    engine_->GetUserCount(&count);
    engine_->UnInitialize();
    EXPECT_EQ(CallsOf("released").size(), 1u);
    EXPECT_EQ(CallsOf("deferred").size(), 2u);
}

}  // namespace
