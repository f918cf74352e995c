// The front-end's binding over the engine's own event delivery: the test
// module stands in for the engine library (its core scripted), so events are
// raised on the real engine thread, posted to this thread's queue and
// delivered through the Qt pump to the client's handlers.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <cstring>
#include <map>

#include "frontends/common/EngineClient.h"
#include "frontends/common/QtMessagePump.h"
#include "tests/frontends/common/EventPlan.h"
#include "tests/frontends/common/support/QtTestSupport.h"
#include "tests/frontends/common/support/RecordingEventHandler.h"
#include "tests/support/EngineHost.h"

namespace {

using kiv::EngineCreation;
using kiv::test::CoreScript;
using kiv::test::EngineHost;
using kiv::test::EventSpec;
using kiv::test::HandledEvent;
using kiv::test::HandlerValue;

// The engine-thread entry point (its event code) of each event that has one;
// the queue-agent events share 3098, OnCallSessionCreated comes with
// OnIncomingCall, OnKivErrorLog with a failed request.
const std::map<std::string, int32_t> kEventCodes = {
    {"OnRegisterUser", 3025},
    {"OnRegisterUserSuccess", 3026},
    {"OnRegisterUserFailed", 3027},
    {"OnUnRegisterUser", 3028},
    {"OnIncomingCall", 3029},
    {"OnCallSessionConnecting", 3030},
    {"OnCallSessionFailed", 3031},
    {"OnCallSessionConnected", 3032},
    {"OnCallSessionClosed", 3033},
    {"OnCallSessionLost", 3034},
    {"OnCallSessionHangup", 3035},
    {"OnCallSessionTimeout", 3036},
    {"OnCallSessionCancelled", 3037},
    {"OnCallSessionOnHold", 3038},
    {"OnCallSessionOffHold", 3039},
    {"OnCallSessionTransferBlind", 3040},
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
    {"OnSendNotifyMsgSuccess", 3100},
    {"OnSendNotifyMsgFailed", 3101},
};

// What the test module takes: integers as int64_t, text as UTF-8, a boolean
// as the flag 1.
std::vector<std::variant<int64_t, std::string>> ModuleArgs(
    const std::vector<HandlerValue>& values) {
    std::vector<std::variant<int64_t, std::string>> out;
    for (const HandlerValue& v : values) {
        if (auto text = std::get_if<QString>(&v)) out.push_back(text->toStdString());
        if (auto i4 = std::get_if<int32_t>(&v)) out.push_back(int64_t{*i4});
        if (auto i8 = std::get_if<int64_t>(&v)) out.push_back(*i8);
        if (auto flag = std::get_if<bool>(&v)) out.push_back(int64_t{*flag ? 1 : 0});
    }
    return out;
}

class EngineModuleTest : public ::testing::Test {
  protected:
    // A program's client whose handlers record; its engine is made at
    // construction.
    using RecordingClient = kiv::test::Recording<kiv::EngineClient>;
    class Client final : public RecordingClient {
      public:
        Client() : RecordingClient(EngineCreation::kAtConstruction) {}
    };

    static std::string Module() {
        const char* path = getenv("BRENNIC_TEST_MODULE");
        return path ? path : "";
    }

    void SetUp() override {
        kiv::test::EnsureQtCoreApplication();
        pump_ = std::make_unique<kiv::QtMessagePump>();
        ASSERT_TRUE(pump_->IsActive());
        client_ = std::make_unique<Client>();
        ASSERT_TRUE(client_->Connection().IsConnected())
            << std::hex << client_->Connection().LastError();
        script_ = host_.Script();
        ASSERT_NE(script_, nullptr);
        script_->Reset();
        ASSERT_TRUE(
            client_->Initialize(QString(), QStringLiteral("127.0.0.1"), 5070, QString(), 6000));
    }
    void TearDown() override {
        // UnInitialize delivers what is still queued; a handler a test set may
        // hold that test's finished locals.
        if (client_) client_->on_event = nullptr;
        if (client_) client_->UnInitialize();
        client_.reset();
        if (script_) script_->Reset();
        pump_.reset();
    }

    // Raises the events on the engine thread inside one engine call.
    void RaiseOnEngine(const std::vector<EventSpec>& events) {
        script_->RaiseDuring("GetCallCount", events);
        client_->GetCallCount();
    }

    // Runs a QEventLoop until the condition holds (bounded).
    static bool RunLoopUntil(const std::function<bool()>& done) {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (done()) loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (!done()) loop.exec();
        return done();
    }

    EngineHost host_{Module()};
    std::unique_ptr<kiv::QtMessagePump> pump_;
    std::unique_ptr<Client> client_;
    CoreScript* script_ = nullptr;
};

EventSpec Ev(int32_t code, std::vector<std::variant<int64_t, std::string>> args) {
    return EventSpec{code, std::move(args), {}};
}
EventSpec Tick(int64_t id) {
    return Ev(3061, {id});
}

TEST_F(EngineModuleTest, EveryEventReachesItsHandlerThroughTheEngineWithItsValuesInOrderAndType) {
    // Every event with distinct values, raised on the engine thread in DISPID
    // order, and what its handler must receive.
    std::vector<EventSpec> raised;
    std::vector<HandledEvent> expected;
    const std::vector<uint8_t> call_pcm = {1, 2, 3, 4, 5, 6};
    const std::vector<uint8_t> room_pcm = {9, 8, 7};
    for (const KivMemberInfo& e : kKivTolvaneEvents) {
        const std::string name = e.name;
        kiv::test::PlannedEvent plan = kiv::test::PlanEvent(e);
        // The engine raises these itself.
        if (name == "OnCallSessionCreated" || name == "OnKivErrorLog") continue;
        for (HandlerValue& v : plan.expected) {
            if (std::holds_alternative<bool>(v)) v = true;  // the flag 1 of the entry point
        }
        if (name == "OnIncomingCall") {
            raised.push_back(Ev(3029, ModuleArgs(plan.expected)));
            expected.push_back({"OnCallSessionCreated", {plan.expected[0], int32_t{1001}}});
            expected.push_back({name, plan.expected});
        } else if (name == "OnCallSessionClosed") {
            continue;  // closes the call of OnIncomingCall: raised last
        } else if (name == "OnCallSessionTransferConsult") {
            // The entry point takes six integers; the event carries the 1st,
            // 4th, 3rd and 6th.
            raised.push_back(Ev(3041, {1201, 1202, 1203, 1204, 1205, 1206, "a-ü", "b", "c"}));
            expected.push_back({name,
                                {int32_t{1201}, int32_t{1204}, int32_t{1203}, int32_t{1206},
                                 QString("a-ü"), QString("b"), QString("c")}});
        } else if (name.rfind("OnQueueAgentConnect", 0) == 0) {
            const int64_t sub = e.dispid - DISPID_OnQueueAgentConnectStarted;  // 0 to 4
            raised.push_back(Ev(3098, {"queue-ü", "agent", sub, 77, 486, "Busy Here"}));
            std::vector<HandlerValue> values = {QString("queue-ü"), QString("agent"), int32_t{77}};
            if (sub == 1 || sub == 2) {
                values.push_back(int32_t{486});
                values.push_back(QString("Busy Here"));
            }
            expected.push_back({name, values});
        } else if (name == "OnCallSessionRecordedPCM") {
            raised.push_back(EventSpec{3076, {5001, 5002}, call_pcm});
            expected.push_back(
                {name, {int32_t{5001}, int32_t{5002}, int64_t{0}, int32_t{6}, int32_t{0}}});
        } else if (name == "OnConferenceRoomRecordedPCM") {
            raised.push_back(EventSpec{3077, {"room-ü"}, room_pcm});
            expected.push_back({name, {QString("room-ü"), int64_t{0}, int32_t{3}, int32_t{0}}});
        } else {
            raised.push_back(Ev(kEventCodes.at(name), ModuleArgs(plan.expected)));
            expected.push_back({name, plan.expected});
        }
    }
    const KivMemberInfo& incoming = *kiv::FindMember(kKivTolvaneEvents, DISPID_OnIncomingCall);
    const int32_t session = std::get<int32_t>(kiv::test::PlanEvent(incoming).expected[0]);
    raised.push_back(Ev(3033, {session, 2, 2001}));
    expected.push_back({"OnCallSessionClosed", {session, int32_t{2}, int32_t{2001}}});

    // The recorded audio is read through DataPCM while its event runs: all
    // 64 bits of the address must have arrived.
    std::vector<std::string> pcm_read;
    client_->on_event = [&](const HandledEvent& e) {
        const bool call = e.name == "OnCallSessionRecordedPCM";
        if (!call && e.name != "OnConferenceRoomRecordedPCM") return;
        const int64_t address = std::get<int64_t>(e.values[call ? 2 : 1]);
        const int32_t size = std::get<int32_t>(e.values[call ? 3 : 2]);
        pcm_read.emplace_back(reinterpret_cast<const char*>(address), static_cast<size_t>(size));
    };

    RaiseOnEngine(raised);
    ASSERT_TRUE(RunLoopUntil([&] { return client_->handled.size() >= expected.size(); }));
    ASSERT_EQ(client_->handled.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        HandledEvent got = client_->handled[i];
        EXPECT_EQ(got.name, expected[i].name);
        if (got.name == "OnCallSessionRecordedPCM") got.values[2] = int64_t{0};
        if (got.name == "OnConferenceRoomRecordedPCM") got.values[1] = int64_t{0};
        EXPECT_EQ(got.values, expected[i].values);
    }
    EXPECT_EQ(pcm_read, (std::vector<std::string>{std::string("\1\2\3\4\5\6", 6),
                                                  std::string("\x09\x08\x07", 3)}));

    // OnKivErrorLog: a request the engine refuses.
    client_->handled.clear();
    script_->SetFailure("AddUser", 247);
    EXPECT_FALSE(client_->AddUser(QStringLiteral("6158"), QStringLiteral("4821"), "32014"));
    ASSERT_TRUE(RunLoopUntil([&] { return !client_->handled.empty(); }));
    ASSERT_EQ(client_->handled[0].name, "OnKivErrorLog");
    EXPECT_EQ(client_->handled[0].values[0], HandlerValue(QString("AddUser")));
    EXPECT_EQ(client_->handled[0].values[1], HandlerValue(int32_t{247}));
    EXPECT_FALSE(std::get<QString>(client_->handled[0].values[2]).isEmpty());
}

TEST_F(EngineModuleTest, EventsArriveFromTheRunningEventLoopNeverDuringAnEngineCall) {
    bool in_call = false;
    bool during_call = false;
    // The first tick's handler calls the engine, which raises two more ticks
    // on the engine thread while this thread waits in the call.
    client_->on_event = [&](const HandledEvent& e) {
        during_call = during_call || in_call;
        if (e.values == std::vector<HandlerValue>{int32_t{1}}) {
            script_->RaiseDuring("GetUserCount", {Tick(2), Tick(3)});
            in_call = true;
            client_->GetUserCount();
            in_call = false;
        }
    };
    in_call = true;
    RaiseOnEngine({Tick(1)});
    in_call = false;
    // Posted to this thread's queue, delivered only by the loop.
    EXPECT_TRUE(client_->handled.empty());
    ASSERT_TRUE(RunLoopUntil([&] { return client_->handled.size() == 3; }));
    EXPECT_FALSE(during_call);
    EXPECT_EQ(client_->Names(),
              (std::vector<std::string>{"OnNerlowTick", "OnNerlowTick", "OnNerlowTick"}));
    EXPECT_EQ(client_->handled[2].values, std::vector<HandlerValue>{int32_t{3}});
    EXPECT_GE(pump_->Delivered(), 2u);
}

TEST_F(EngineModuleTest, ABurstIsDeliveredInOrderAndAThrowingHandlerStopsNothing) {
    client_->throw_in = {"OnNerlowTick"};
    std::vector<EventSpec> burst;
    for (int i = 0; i < 2000; ++i) burst.push_back(Tick(i));
    burst.push_back(Ev(3063, {77}));
    RaiseOnEngine(burst);
    ASSERT_TRUE(RunLoopUntil([&] { return client_->handled.size() == 2001; }));
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(client_->handled[i].values, std::vector<HandlerValue>{int32_t{i}});
    }
    EXPECT_EQ(client_->handled[2000].name, "OnSendSuccessVM");
}

TEST_F(EngineModuleTest, AHandlerThatOpensANestedEventLoopGetsNoEventsInsideIt) {
    // As a handler that shows a message box does: the events behind it wait
    // until it returns.
    size_t inside = 0;
    client_->on_event = [&](const HandledEvent& e) {
        if (e.values != std::vector<HandlerValue>{int32_t{1}}) return;
        const size_t before = client_->handled.size();
        QEventLoop nested;
        QTimer::singleShot(30, &nested, &QEventLoop::quit);
        nested.exec();
        inside = client_->handled.size() - before;
    };
    RaiseOnEngine({Tick(1), Tick(2), Tick(3)});
    ASSERT_TRUE(RunLoopUntil([&] { return client_->handled.size() == 3; }));
    EXPECT_EQ(inside, 0u);
    EXPECT_EQ(client_->handled[1].values, std::vector<HandlerValue>{int32_t{2}});
}

TEST_F(EngineModuleTest, ThePumpOutlivesAClientThatLeavesTheRuntime) {
    // The client leaves the runtime when it goes; the pump keeps the
    // thread's queue, so the next client's events still arrive.
    client_->UnInitialize();
    client_.reset();
    client_ = std::make_unique<Client>();
    ASSERT_TRUE(client_->Connection().IsConnected());
    ASSERT_TRUE(client_->Initialize(QString(), QStringLiteral("127.0.0.1"), 5070, QString(), 6000));
    RaiseOnEngine({Tick(5)});
    ASSERT_TRUE(RunLoopUntil([&] { return client_->handled.size() == 1; }));
    EXPECT_EQ(client_->handled[0].values, std::vector<HandlerValue>{int32_t{5}});
}

}  // namespace
