// What the model does with the engine's events: the engine calls it makes and
// the lines its sinks receive; the incoming-call entry; the events of a call
// reaching its per-call object.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "tests/frontends/full/support/FullModelFixture.h"

namespace {

using kiv::test::Bool;
using kiv::test::EventValue;
using kiv::test::FullWorld;
using kiv::test::I4;
using kiv::test::Str;

using Event = std::pair<DISPID, std::vector<EventValue>>;

Event Register(const QString& login, int32_t reg_id) {
    return {
        DISPID_OnRegisterUser,
        {Str(login), Str("example.net"), Str("phone/1.0"), Str("127.0.0.1"), I4(5062), I4(reg_id)}};
}
Event Success(const QString& login) {
    return {DISPID_OnRegisterUserSuccess, {Str(login), Str("127.0.0.1"), I4(5062), I4(1)}};
}
Event Failed(const QString& login) {
    return {DISPID_OnRegisterUserFailed, {Str(login), Str("127.0.0.1"), I4(5062), I4(1)}};
}
Event Unregister(const QString& login) {
    return {DISPID_OnUnRegisterUser, {Str(login)}};
}
std::vector<Event> LineEvents(const QString& line) {
    return {{DISPID_OnLineRegisterTrying, {Str(line)}},
            {DISPID_OnLineRegisterFailed, {Str(line), I4(403), Str("Forbidden")}},
            {DISPID_OnLineRegisterSuccess, {Str(line)}},
            {DISPID_OnLineUnRegisterTrying, {Str(line)}},
            {DISPID_OnLineUnRegisterFailed, {Str(line), I4(408), Str("Request Timeout")}},
            {DISPID_OnLineUnRegisterSuccess, {Str(line)}}};
}

// Engine calls other than the reading of custom data.
QStringList Actions(FullWorld& w) {
    QStringList out;
    for (const QString& call : w.TakeCalls()) {
        const QString method = call.section('(', 0, 0);
        if (!method.startsWith("Get") || !method.endsWith("Data")) out.append(call);
    }
    return out;
}

// A world with a login 6158, a blocked login 6160 and a line L1.
void Populate(FullWorld& w) {
    ASSERT_TRUE(w.model->AddUser("6158", "pw-6158", "32014", false, "", "", -1, ""));
    ASSERT_TRUE(w.model->AddUser("6160", "pw-6160", "32014", true, "", "", -1, ""));
    ASSERT_TRUE(w.model->AddLine("L1", "L1", "2947", "2947", "pw-l1", "realm", "192.0.2.20", "0",
                                 true, -1, "", false, false, "", "", ""));
    w.TakeCalls();
}

TEST(EventHandlingTest, EachEventGivesItsEngineCallsAndSinkLines) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        QStringList calls;
        QStringList status;
        QStringList recording;
        int32_t count = 0;
        std::function<void(FullWorld&)> setup = nullptr;
        int errors = 0;  // lookups of objects the engine does not hold, which it reports
    };
    const QString error_line =
        "[Method: GetCallSessionData] [Error Msg: Provided Id or value does not exist] [Code: 253]";
    std::vector<Event> rec_events = LineEvents("LineServerREC");
    for (const Event& e :
         std::vector<Event>{{DISPID_OnServerConnectingREC, {I4(4), I4(0), I4(180), Str("Ringing")}},
                            {DISPID_OnServerConnectedREC, {I4(4), I4(0)}},
                            {DISPID_OnServerFailedREC, {I4(4), I4(0), I4(486), Str("Busy Here")}},
                            {DISPID_OnServerTimeoutREC, {I4(4), I4(0)}},
                            {DISPID_OnServerHungupREC, {I4(4), I4(0)}}}) {
        rec_events.push_back(e);
    }
    const std::vector<Case> cases = {
        {"a login without record is refused",
         {Register("9999", 5)},
         {"RejectRegister(5, 404, Not Found)"},
         {},
         {},
         0,
         nullptr,
         1},
        {"a blocked login is refused",
         {Register("6160", 6)},
         {"RejectRegister(6, 404, Not Found)"},
         {},
         {}},
        {"a login is challenged",
         {Register("6158", 7)},
         {"AuthRegister(7)"},
         {"6158 trying to register"},
         {}},
        {"letter case of the login does not matter",
         {Register("6158", 8)},
         {"AuthRegister(8)"},
         {"6158 trying to register"},
         {}},
        {"success twice counts once",
         {Success("6158"), Success("6158")},
         {},
         {"6158 registered successfully", "6158 registered successfully"},
         {},
         1},
        {"unregistering counts down once",
         {Success("6158"), Failed("6158"), Unregister("6158"), Unregister("6158")},
         {},
         {"6158 registered successfully", "6158 failed to register", "6158 logged off.",
          "6158 logged off."},
         {},
         0},
        {"events of an unknown login change nothing",
         {Success("9999"), Failed("9999"), Unregister("9999")},
         {},
         {},
         {},
         0,
         nullptr,
         3},
        {"the status lines of a line",
         LineEvents("L1"),
         {},
         {"L1: Trying to register", "L1: Failed to register (Forbidden)",
          "L1: Registered successfully"},
         {}},
        {"a line without record shows nothing", LineEvents("L9"), {}, {}, {}, 0, nullptr, 3},
        {"the recording line's events reach only the recording sink",
         rec_events,
         {},
         {},
         {"LineRegisterTrying(LineServerREC)", "LineRegisterFailed(LineServerREC, 403, Forbidden)",
          "LineRegisterSuccess(LineServerREC)", "LineUnRegisterTrying(LineServerREC)",
          "LineUnRegisterFailed(LineServerREC, 408, Request Timeout)",
          "LineUnRegisterSuccess(LineServerREC)", "ServerConnecting(4, 0, 180, Ringing)",
          "ServerConnected(4, 0)", "ServerFailed(4, 0, 486, Busy Here)", "ServerTimeout(4, 0)",
          "ServerHungup(4, 0)"}},
        {"a line named lineserverrec is an ordinary line",
         LineEvents("lineserverrec"),
         {},
         {"lineserverrec: Trying to register", "lineserverrec: Failed to register (Forbidden)",
          "lineserverrec: Registered successfully"},
         {},
         0,
         [](FullWorld& w) {
             ASSERT_TRUE(w.model->AddLine("lineserverrec", "", "", "", "", "", "", "", false, -1,
                                          "", false, false, "", "", ""));
         }},
        {"chat from a line to a login",
         {{DISPID_OnChatMessageText,
           {I4(11), Str("2947"), Str("6158"), Str("hello"), I4(3002), Str("L1"), Str("192.0.2.20"),
            I4(5060)}}},
         {"AcceptChatMessage(11, 3001, 6158)"},
         {},
         {}},
        {"a typing notice is accepted like a message",
         {{DISPID_OnChatMessageTyping,
           {I4(12), Str("2947"), Str("6158"), Bool(VARIANT_TRUE), I4(3003), Str("P1"),
            Str("192.0.2.30"), I4(5060)}}},
         {"AcceptChatMessage(12, 3001, 6158)"},
         {},
         {}},
        {"a presence subscription is accepted towards the login",
         {{DISPID_OnChatStatusSubscribe,
           {I4(13), Str("6159"), Str("6158"), I4(3001), Str("6159"), Str("127.0.0.1"), I4(5062)}}},
         {"AcceptChatStatusSubscribe(13, 6159, 6158, 3001, 6158)"},
         {},
         {}},
        {"chat results change nothing",
         {{DISPID_OnChatMessageSuccess, {I4(1)}},
          {DISPID_OnChatMessageFailed, {I4(2), I4(404), Str("Not Found")}},
          {DISPID_OnChatMessageTimeout, {I4(3)}}},
         {},
         {},
         {}},
        {"a busy-lamp subscription is accepted for 30 seconds",
         {{DISPID_OnBusyLampSubscribe,
           {I4(21), Str("6158"), Str("6159"), Str("127.0.0.1"), I4(5062)}}},
         {"BusyLampSubscribeAccept(21, -1, 30)"},
         {},
         {}},
        {"every busy-lamp state is relayed",
         {{DISPID_OnBusyLampSendStatus, {Str("6158"), Str("6159"), I4(1)}},
          {DISPID_OnBusyLampSendStatus, {Str("6158"), Str("6159"), I4(2)}},
          {DISPID_OnBusyLampSendStatus, {Str("6158"), Str("6159"), I4(2)}}},
         {"BusyLampSendStatus(6158, 6159, 1)", "BusyLampSendStatus(6158, 6159, 2)",
          "BusyLampSendStatus(6158, 6159, 2)"},
         {},
         {}},
        {"events the program leaves alone",
         {{DISPID_OnOutgoingDiagnosticLog, {Str("INVITE"), Str("127.0.0.1"), I4(5060)}},
          {DISPID_OnIncomingDiagnosticLog, {Str("INVITE"), Str("127.0.0.1"), I4(5060)}},
          {DISPID_OnNerlowTick, {I4(1)}},
          {DISPID_OnSendTimeoutVM, {I4(1)}},
          {DISPID_OnSendSuccessVM, {I4(1)}},
          {DISPID_OnBusyLampUnSubscribe,
           {I4(21), Str("6158"), Str("6159"), Str("127.0.0.1"), I4(5062)}},
          {DISPID_OnBusyLampSubscribeSuccess, {I4(21), Str("6158")}},
          {DISPID_OnBusyLampSubscribeFailed, {I4(21), Str("6158")}}},
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FullWorld w;
        Populate(w);
        if (c.setup) c.setup(w);
        w.objects.Flush();  // the lookups of the lines just added
        w.TakeCalls();
        w.sinks.status.clear();
        w.sinks.errors.clear();
        for (const Event& e : c.events) w.Raise(e.first, e.second);
        EXPECT_EQ(Actions(w), c.calls);
        EXPECT_EQ(w.sinks.status, c.status);
        EXPECT_EQ(w.sinks.recording, c.recording);
        EXPECT_EQ(w.model->GetRegUserCount(), c.count);
        w.objects.Flush();
        EXPECT_EQ(w.sinks.errors.size(), c.errors) << w.sinks.errors.join("\n").toStdString();
    }

    // An error report becomes one formatted line.
    FullWorld w;
    w.Raise(DISPID_OnKivErrorLog,
            {Str("GetCallSessionData"), I4(253), Str("Provided Id or value does not exist")});
    EXPECT_EQ(w.sinks.errors, QStringList{error_line});
    EXPECT_TRUE(Actions(w).isEmpty());
}

TEST(EventHandlingTest, TwoLoginsAreCountedEachOnce) {
    FullWorld w;
    Populate(w);
    ASSERT_TRUE(w.model->AddUser("6159", "pw", "3", false, "", "", -1, ""));
    for (const Event& e :
         {Success("6158"), Success("6159"), Success("6158"), Unregister("6159"), Success("6159")}) {
        w.Raise(e.first, e.second);
    }
    EXPECT_EQ(w.model->GetRegUserCount(), 2);
    // A registered login that is removed no longer counts.
    w.model->RemoveUser("6158");
    EXPECT_EQ(w.model->GetRegUserCount(), 1);
}

class IncomingCallTest : public ::testing::Test {
  protected:
    struct Case {
        const char* what;
        int32_t from_type;
        QString from_name;
        QString dialled;
        QStringList calls;      // besides the reading and setting of custom data
        QStringList handed_on;  // what reached the per-call object
        bool dial_tone = true;
        bool per_call = true;
    };

    static void Run(const Case& c) {
        SCOPED_TRACE(c.what);
        FullWorld w;
        TCaldrin& m = *w.model;
        ASSERT_TRUE(m.AddUser("6158", "pw", "3", false, "9", "0", 3002, "L1"));
        ASSERT_TRUE(m.AddUser("6159", "pw", "3", false, "", "", 3002, "L1"));
        ASSERT_TRUE(m.AddRoom("Sales", "500"));
        ASSERT_TRUE(m.AddDirectProxySIP("P1", "a", "pw", "realm", "192.0.2.30", 5060, "3", 3001,
                                        "6158", true, "", "", ""));
        ASSERT_TRUE(m.AddLine("L3", "", "", "", "", "", "", "", false, -1, "", false, false, "",
                              "Queue1", ""));
        if (c.dial_tone) {
            w.engine->SetResult("LoadWaveFile", 5);
            ASSERT_TRUE(m.LoadMusicDialTone("tone.wav"));
        }
        w.objects.OpenSession(41);
        if (c.per_call) w.Raise(DISPID_OnCallSessionCreated, {I4(41), I4(0)});
        w.TakeCalls();
        w.Raise(DISPID_OnIncomingCall,
                {I4(41), Str("Ann"), Str("2947"), Str(c.dialled), I4(c.from_type), Str(c.from_name),
                 Str("phone/1.0"), Str("192.0.2.50"), I4(5064)});
        EXPECT_EQ(Actions(w), c.calls);
        EXPECT_EQ(w.calls.log.lines, c.handed_on);
    }
};

TEST_F(IncomingCallTest, TheEntryLooksTheRouteUpAndHandsTheCallToItsPerCallObject) {
    const QString tone = "DialToneToCallSession(-1, 41, 5)";
    const QString tail = ", phone/1.0, 192.0.2.50, 5064)";
    const Case cases[] = {
        {"a rejecting direct proxy gets only the refusal",
         3003,
         "P1",
         "6158",
         {"RejectCallSession(41, 404, Not Found)"},
         {}},
        {"a line without route is handed on with nothing set",
         3002,
         "L2",
         "8123",
         {tone},
         {"41: OnIncomingCall(41, Ann, 2947, 8123, , , , 3002, L2, -1, " + tail}},
        {"a line routed to a queue",
         3002,
         "l3",
         "8123",
         {tone},
         {"41: OnIncomingCall(41, Ann, 2947, 8123, , Queue1, , 3002, l3, -1, " + tail}},
        {"a user dialling a room number",
         3001,
         "6159",
         "500",
         {tone},
         {"41: OnIncomingCall(41, Ann, 2947, 500, Sales, , , 3001, 6159, -1, " + tail}},
        {"prefix 9 and dial prefix 0 dialling 9123",
         3001,
         "6158",
         "9123",
         {tone},
         {"41: OnIncomingCall(41, Ann, 2947, 0123, , , , 3001, 6158, 3002, L1" + tail}},
        {"a user without route dialling a login",
         3001,
         "6159",
         "6160",
         {tone},
         {"41: OnIncomingCall(41, Ann, 2947, 6160, , , , 3001, 6159, 3001, 6160" + tail}},
        {"an unknown peer type is handed on with nothing set",
         3009,
         "X",
         "8123",
         {tone},
         {"41: OnIncomingCall(41, Ann, 2947, 8123, , , , 3009, X, -1, " + tail}},
        {"with no dial tone loaded nothing is played",
         3001,
         "6159",
         "6160",
         {},
         {"41: OnIncomingCall(41, Ann, 2947, 6160, , , , 3001, 6159, 3001, 6160" + tail},
         false},
        {"a session without per-call object hears the dial tone only",
         3001,
         "6159",
         "6160",
         {tone},
         {},
         true,
         false},
    };
    for (const Case& c : cases) Run(c);
}

TEST(PerCallEventsTest, EveryEventOfASessionReachesItsPerCallObjectUntilItCloses) {
    FullWorld w;
    w.objects.OpenSession(7);
    w.objects.OpenSession(8);
    w.Raise(DISPID_OnCallSessionCreated, {I4(7), I4(0)});
    EXPECT_EQ(w.calls.log.live, 1);
    EXPECT_EQ(w.model->LiveCallSessions(), 1u);
    EXPECT_EQ(w.engine->CallsOf("SetCallSessionData").size(), 1u);

    const std::vector<Event> events = {
        {DISPID_OnCallSessionFailed, {I4(7), I4(1), I4(486), Str("Busy Here")}},
        {DISPID_OnCallSessionConnected, {I4(7)}},
        {DISPID_OnCallSessionOnHold, {I4(7), I4(1)}},
        {DISPID_OnCallSessionOffHold, {I4(7), I4(1)}},
        {DISPID_OnCallSessionTransferBlind, {I4(7), I4(1), Str("a"), Str("b"), Str("c")}},
        {DISPID_OnCallSessionTransferConsult,
         {I4(7), I4(1), I4(8), I4(2), Str("a"), Str("b"), Str("c")}},
        {DISPID_OnDetectedDigitDTMF, {I4(7), I4(1), Str("#")}},
        {DISPID_OnCallSessionConnecting, {I4(7), I4(1), I4(180), Str("Ringing")}},
        {DISPID_OnCallSessionLost, {I4(7), I4(1)}},
        {DISPID_OnCallSessionHangup, {I4(7), I4(1)}},
        {DISPID_OnCallSessionTimeout, {I4(7), I4(1)}},
        {DISPID_OnCallSessionCancelled, {I4(7)}},
        {DISPID_OnCallSessionTransfering, {I4(7), I4(1), I4(2), I4(202), Str("Accepted")}},
        {DISPID_OnCallSessionTransfered, {I4(7), I4(1)}},
        {DISPID_OnCallSessionDetectedAMD, {I4(7), I4(1), Bool(VARIANT_TRUE)}},
        {DISPID_OnAddCallSessionToQueueSuccess, {Str("Q"), I4(7)}},
        {DISPID_OnAddCallSessionToQueueFailed, {Str("Q"), I4(7)}},
        {DISPID_OnAddCallSessionToRingGroupSuccess, {Str("R"), I4(7)}},
        {DISPID_OnAddCallSessionToRingGroupFailed, {Str("R"), I4(7)}},
        {DISPID_OnCallSessionClosed, {I4(7), I4(1), I4(2001)}},
    };
    for (const Event& e : events) w.Raise(e.first, e.second);
    // Events of a session without per-call object are dropped.
    w.Raise(DISPID_OnCallSessionConnected, {I4(8)});
    w.Raise(DISPID_OnCallSessionClosed, {I4(8), I4(1), I4(2001)});
    EXPECT_EQ(w.calls.log.lines,
              (QStringList{"7: OnCallSessionFailed(7, 1, 486, Busy Here)",
                           "7: OnCallSessionConnected(7)",
                           "7: OnCallSessionOnHold(7, 1)",
                           "7: OnCallSessionOffHold(7, 1)",
                           "7: OnCallSessionTransferBlind(7, 1, a, b, c)",
                           "7: OnCallSessionTransferConsult(7, 1, 8, 2, a, b, c)",
                           "7: OnDetectedDigitDTMF(7, 1, #)",
                           "7: OnCallSessionConnecting(7, 1, 180, Ringing)",
                           "7: OnCallSessionLost(7, 1)",
                           "7: OnCallSessionHangup(7, 1)",
                           "7: OnCallSessionTimeout(7, 1)",
                           "7: OnCallSessionCancelled(7)",
                           "7: OnCallSessionTransfering(7, 1, 2, 202, Accepted)",
                           "7: OnCallSessionTransfered(7, 1)",
                           "7: OnCallSessionDetectedAMD(7, 1, true)",
                           "7: OnAddCallSessionToQueueSuccess(Q, 7)",
                           "7: OnAddCallSessionToQueueFailed(Q, 7)",
                           "7: OnAddCallSessionToRingGroupSuccess(R, 7)",
                           "7: OnAddCallSessionToRingGroupFailed(R, 7)",
                           "7: OnCallSessionClosed(7, 1, 2001)"}));

    // Closed: the object is gone and its handle finds nothing, even if the
    // engine still answers it.
    EXPECT_EQ(w.calls.log.live, 0);
    EXPECT_EQ(w.model->LiveCallSessions(), 0u);
    w.Raise(DISPID_OnCallSessionConnected, {I4(7)});
    EXPECT_EQ(w.calls.log.lines.size(), 20);
    EXPECT_EQ(w.model->FindCallSession(7), nullptr);
}

TEST(PerCallEventsTest, PerCallObjectsGoWhenTheEngineStopsOrRefusesTheirHandle) {
    FullWorld w;
    w.objects.OpenSession(7);
    w.Raise(DISPID_OnCallSessionCreated, {I4(7), I4(0)});
    // The engine does not know session 9: its object is not kept.
    w.Raise(DISPID_OnCallSessionCreated, {I4(9), I4(0)});
    EXPECT_EQ(w.calls.log.live, 1);
    w.model->UnInitialize();
    EXPECT_EQ(w.calls.log.live, 0);
    EXPECT_EQ(w.model->LiveCallSessions(), 0u);
}

}  // namespace
