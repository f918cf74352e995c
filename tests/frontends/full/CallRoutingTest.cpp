// Where the program's per-call objects send an incoming call, and what they
// do with the later events of its session: the exact engine calls, in order,
// over the fake engine answering as each case scripts it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "frontends/full/KivCallSession.h"
#include "tests/frontends/full/support/FullModelFixture.h"

namespace {

using kiv::KivEdition;
using kiv::test::Bool;
using kiv::test::EventValue;
using kiv::test::FullWorld;
using kiv::test::I4;
using kiv::test::Str;

using Event = std::pair<DISPID, std::vector<EventValue>>;
using Answers = std::vector<std::pair<std::string, std::vector<int64_t>>>;

constexpr int32_t kSession = 41;
constexpr int32_t kDialTone = 5;
constexpr int32_t kParkWave = 6;

// A list as readable text for the failure message.
std::string Text(const QStringList& calls) {
    return calls.join("\n").toStdString();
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

// One program over the fake engine with its own per-call objects, session 41
// open and its per-call object made.
struct RoutingWorld {
    explicit RoutingWorld(KivEdition edition, bool dial_tone = true, bool park_wave = true)
        : w(edition, true) {
        TCaldrin& m = *w.model;
        if (dial_tone) {
            w.engine->QueueResult("LoadWaveFile", kDialTone);
            EXPECT_TRUE(m.LoadMusicDialTone("tone.wav"));
        }
        if (park_wave && edition.park_music) {
            w.engine->QueueResult("LoadWaveFile", kParkWave);
            EXPECT_TRUE(m.LoadMusicCallPark("park.wav"));
        }
        w.objects.OpenSession(kSession);
        w.Raise(DISPID_OnCallSessionCreated, {I4(kSession), I4(0)});
        EXPECT_EQ(m.LiveCallSessions(), 1u);
    }
    void Incoming(int32_t from_type, const QString& from_name, const QString& dialled) {
        w.Raise(DISPID_OnIncomingCall,
                {I4(kSession), Str("Ann"), Str("2947"), Str(dialled), I4(from_type), Str(from_name),
                 Str("phone/1.0"), Str("192.0.2.50"), I4(5064)});
    }
    void Script(const Answers& answers) {
        for (const auto& [method, values] : answers) {
            for (int64_t v : values) w.engine->QueueResult(method, v);
        }
    }
    FullWorld w;
};

const QString kTone = "DialToneToCallSession(-1, 41, 5)";
const QString kAnswerOnly = "AcceptCallSession(41, , , , -1, , 20)";
const QString kRefuse = "RejectCallSession(41, 404, Not Found)";

QString Accept(const QString& name, const QString& id, const QString& number, int32_t type,
               const QString& target) {
    return QString("AcceptCallSession(41, %1, %2, %3, %4, %5, 20)")
        .arg(name, id, number, QString::number(type), target);
}
QString Plain(const QString& number, const QString& target) {
    return Accept("Ann", "2947", number, 3001, target);
}
QString Recording(const QString& name, const QString& id, const QString& number) {
    return QString("ConnectToServerREC(41, 0, %1, %2, %3, 3002, LineServerREC, 30)")
        .arg(name, id, number);
}

// Routes, rooms and the recording line of a case.
void Rooms(TCaldrin& m) {
    ASSERT_TRUE(m.AddRoom("Sales", "500"));
}
void LineTo(TCaldrin& m, const QString& room, const QString& queue, const QString& ring_group,
            int32_t to_type = 3001, const QString& to = "6158") {
    ASSERT_TRUE(m.AddLineRoute("L3", to_type, to, false, room, queue, ring_group));
}

struct Row {
    const char* what;
    int32_t from_type;
    QString from_name;
    QString dialled;
    std::function<void(TCaldrin&)> configure;
    QStringList calls;
    Answers answers = {};
    std::vector<Event> after = {};  // events of the session after the incoming call
    bool recording = false;
    bool dial_tone = true;
    bool park_wave = true;
    KivEdition edition = KivEdition::Full();
};

void RunRows(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        RoutingWorld rw(r.edition, r.dial_tone, r.park_wave);
        TCaldrin& m = *rw.w.model;
        if (r.configure) r.configure(m);
        if (r.recording) {
            ASSERT_TRUE(m.ActivateREC("rec", "pw", "192.0.2.9", false));
        }
        rw.w.objects.Flush();
        rw.w.TakeCalls();
        rw.Script(r.answers);
        rw.Incoming(r.from_type, r.from_name, r.dialled);
        for (const Event& e : r.after) rw.w.Raise(e.first, e.second);
        EXPECT_EQ(Text(Actions(rw.w)), Text(r.calls));
    }
}

TEST(CallRoutingTest, EachIncomingCallGivesExactlyItsEngineCalls) {
    const auto no_route = [](TCaldrin&) {};
    const std::vector<Row> rows = {
        {"a rejecting direct-proxy route: the refusal only, no tone, no handler",
         3003,
         "P1",
         "6158",
         [](TCaldrin& m) {
             ASSERT_TRUE(m.AddDirectProxyRoute("P1", 3001, "6158", true, "Sales", "Q1", "R1"));
         },
         {kRefuse}},
        {"a user with a route dials a room number: answered, joined only once connected",
         3001,
         "6158",
         "500",
         [](TCaldrin& m) {
             Rooms(m);
             ASSERT_TRUE(m.AddUserRoute("6158", "", "0", 3002, "L1"));
         },
         {kTone, kAnswerOnly, "CallSessionSendStatusResponse(41, 100, Trying, )",
          "AddCallSessionToConferenceRoom(Sales, 41, 100)"},
         {},
         {{DISPID_OnCallSessionConnecting, {I4(41), I4(0), I4(100), Str("Trying")}},
          {DISPID_OnCallSessionConnected, {I4(41)}}}},
        {"a room answer refused: rejected, and queue, ring group, codes and plain call still run",
         3002,
         "L3",
         "6158",
         [](TCaldrin& m) { LineTo(m, "Sales", "Q1", "R1"); },
         {kTone, kAnswerOnly, kRefuse, "AddCallSessionToQueue(Q1, Ann, 2947, 41, 20)",
          "AddCallSessionToRingGroup(R1, Ann, 2947, 41)", Plain("6158", "6158")},
         {{"AcceptCallSession", {0, 1}},
          {"AddCallSessionToQueue", {0}},
          {"AddCallSessionToRingGroup", {0}}}},
        {"a room answer refused with nothing after it is refused once",
         3002,
         "L3",
         "",
         [](TCaldrin& m) { LineTo(m, "Sales", "", "", -1, ""); },
         {kTone, kAnswerOnly, kRefuse},
         {{"AcceptCallSession", {0}}}},
        {"a queue takes the call",
         3002,
         "L3",
         "6158",
         [](TCaldrin& m) { LineTo(m, "", "Q1", "R1"); },
         {kTone, "AddCallSessionToQueue(Q1, Ann, 2947, 41, 20)"}},
        {"a queue refuses, the ring group takes the call",
         3002,
         "L3",
         "6158",
         [](TCaldrin& m) { LineTo(m, "", "Q1", "R1"); },
         {kTone, "AddCallSessionToQueue(Q1, Ann, 2947, 41, 20)",
          "AddCallSessionToRingGroup(R1, Ann, 2947, 41)"},
         {{"AddCallSessionToQueue", {0}}}},
        {"a ring group refuses, the plain call goes to the route's target",
         3003,
         "P1",
         "8123",
         [](TCaldrin& m) {
             ASSERT_TRUE(m.AddDirectProxyRoute("P1", 3001, "6158", false, "", "", "R1"));
         },
         {kTone, "AddCallSessionToRingGroup(R1, Ann, 2947, 41)", Plain("8123", "6158")},
         {{"AddCallSessionToRingGroup", {0}}}},
        {"prefix 9 and dial prefix 0 to line L1: no caller name or id on a line",
         3001,
         "6158",
         "9123",
         [](TCaldrin& m) { ASSERT_TRUE(m.AddUserRoute("6158", "9", "0", 3002, "L1")); },
         {kTone, Accept("", "", "0123", 3002, "L1")}},
        {"empty prefix and dial prefix 0 make #1#305 an ordinary number",
         3001,
         "6158",
         "#1#305",
         [](TCaldrin& m) { ASSERT_TRUE(m.AddUserRoute("6158", "", "0", 3001, "6159")); },
         {kTone, Plain("0#1#305", "6159")}},
        {"#3#1#3#2 takes the call parked in slot 12 and stops the park music on both legs",
         3001,
         "6158",
         "#3#1#3#2",
         no_route,
         {kTone, "ConnectToParkedCallSession(41, 0, 12)", "PlayWaveStopToCallSession(41, 0, 6)",
          "PlayWaveStopToCallSession(41, 1, 6)"}},
        {"the park music is stopped even with no park wave loaded",
         3001,
         "6158",
         "#3#4",
         no_route,
         {kTone, "ConnectToParkedCallSession(41, 0, 4)", "PlayWaveStopToCallSession(41, 0, -1)",
          "PlayWaveStopToCallSession(41, 1, -1)"},
         {},
         {},
         false,
         true,
         false},
        {"a refused connect to a parked call is still taken",
         3001,
         "6158",
         " #3#7 ",
         no_route,
         {kTone, "ConnectToParkedCallSession(41, 0, 7)", "PlayWaveStopToCallSession(41, 0, 6)",
          "PlayWaveStopToCallSession(41, 1, 6)"},
         {{"ConnectToParkedCallSession", {0}}}},
        {"9#3#12 is no code", 3001, "6158", "9#3#12", no_route, {kTone, Plain("9#3#12", "9#3#12")}},
        {"#3#abc is no code", 3001, "6158", "#3#abc", no_route, {kTone, Plain("#3#abc", "#3#abc")}},
        {"#3#99999999999 is no code",
         3001,
         "6158",
         "#3#99999999999",
         no_route,
         {kTone, Plain("#3#99999999999", "#3#99999999999")}},
        {"#3# from a line is an ordinary number",
         3002,
         "L3",
         "#3#7",
         [](TCaldrin& m) { LineTo(m, "", "", ""); },
         {kTone, Plain("#3#7", "6158")}},
        {"#5#22 from a user picks up",
         3001,
         "6158",
         "#5#22",
         no_route,
         {kTone, "PickUpCall(41, 22)"}},
        {"a refused pick-up goes on down the chain",
         3001,
         "6158",
         "#5#22",
         no_route,
         {kTone, "PickUpCall(41, 22)", Plain("#5#22", "#5#22")},
         {{"PickUpCall", {0}}}},
        {"#5#22 from a line is no pick-up",
         3002,
         "L3",
         "#5#22",
         [](TCaldrin& m) { LineTo(m, "", "", ""); },
         {kTone, Plain("#5#22", "6158")}},
        {"#1# alone from a user: answered, then listening to an empty login",
         3001,
         "6158",
         "#1#",
         no_route,
         {kTone, kAnswerOnly, "AddStealthListener(41, 3001, , 100)"}},
        {"#1#6159 from a user listens to 6159",
         3001,
         "6158",
         "#1#6159",
         no_route,
         {kTone, kAnswerOnly, "AddStealthListener(41, 3001, 6159, 100)"}},
        {"#1# from a direct proxy is an ordinary number",
         3003,
         "P1",
         "#1#6159",
         [](TCaldrin& m) {
             ASSERT_TRUE(m.AddDirectProxyRoute("P1", 3001, "6158", false, "", "", ""));
         },
         {kTone, Plain("#1#6159", "6158")}},
        {"a line without a route is refused, not left ringing",
         3002,
         "L9",
         "8123",
         no_route,
         {kTone, kRefuse}},
        {"a failed plain answer is refused",
         3001,
         "6158",
         "6160",
         no_route,
         {kTone, Plain("6160", "6160"), kRefuse},
         {{"AcceptCallSession", {0}}}},
        {"recording: every answer also connects the recorder",
         3001,
         "6158",
         "6160",
         no_route,
         {kTone, Plain("6160", "6160"), Recording("Ann", "2947", "6160")},
         {},
         {},
         true},
        {"recording: a room answer connects the recorder too",
         3001,
         "6158",
         "500",
         Rooms,
         {kTone, kAnswerOnly, Recording("", "", "")},
         {},
         {},
         true},
        {"recording refused: the session is refused",
         3001,
         "6158",
         "6160",
         no_route,
         {kTone, Plain("6160", "6160"), Recording("Ann", "2947", "6160"), kRefuse},
         {{"ConnectToServerREC", {0}}},
         {},
         true},
        {"no dial tone loaded: nothing is played",
         3001,
         "6158",
         "6160",
         no_route,
         {Plain("6160", "6160")},
         {},
         {},
         false,
         false},
    };
    RunRows(rows);
}

TEST(CallRoutingTest, TheReducedEditionRunsRoomStealthAndPlainCallOnly) {
    const KivEdition reduced = KivEdition::Reduced();
    const auto no_route = [](TCaldrin&) {};
    const std::vector<Row> rows = {
        {"a room",
         3001,
         "6158",
         "500",
         Rooms,
         {kTone, kAnswerOnly},
         {},
         {},
         false,
         true,
         true,
         reduced},
        {"#1#",
         3001,
         "6158",
         "#1#6159",
         no_route,
         {kTone, kAnswerOnly, "AddStealthListener(41, 3001, 6159, 100)"},
         {},
         {},
         false,
         true,
         true,
         reduced},
        {"#3# is an ordinary number",
         3001,
         "6158",
         "#3#7",
         no_route,
         {kTone, Plain("#3#7", "#3#7")},
         {},
         {},
         false,
         true,
         true,
         reduced},
        {"#5# is an ordinary number",
         3001,
         "6158",
         "#5#22",
         no_route,
         {kTone, Plain("#5#22", "#5#22")},
         {},
         {},
         false,
         true,
         true,
         reduced},
        {"a queue or ring group in a route is passed over",
         3002,
         "L3",
         "8123",
         [](TCaldrin& m) { LineTo(m, "", "Q1", "R1"); },
         {kTone, Plain("8123", "6158")},
         {},
         {},
         false,
         true,
         true,
         reduced},
    };
    RunRows(rows);
}

TEST(CallRoutingTest, LaterEventsOfASessionGoToTheirHandlers) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        QStringList calls;
        bool park_wave = true;
        KivEdition edition = KivEdition::Full();
    };
    const auto blind = [](int32_t channel, const QString& to) {
        return Event{DISPID_OnCallSessionTransferBlind,
                     {I4(41), I4(channel), Str("6158"), Str("6159"), Str(to)}};
    };
    const std::vector<Case> cases = {
        {"hold and resume are granted",
         {{DISPID_OnCallSessionOnHold, {I4(41), I4(1)}},
          {DISPID_OnCallSessionOffHold, {I4(41), I4(1)}}},
         {"AcceptOnHoldRequest(41)", "AcceptOffHoldRequest(41)"}},
        {"progress and failure are relayed to the caller",
         {{DISPID_OnCallSessionConnecting, {I4(41), I4(1), I4(180), Str("Ringing")}},
          {DISPID_OnCallSessionFailed, {I4(41), I4(1), I4(486), Str("Busy Here")}}},
         {"CallSessionSendStatusResponse(41, 180, Ringing, )",
          "CallSessionSendStatusResponse(41, 486, Busy Here, )"}},
        {"a blind transfer rings the login for 30 seconds",
         {blind(0, "305")},
         {"AcceptTransferBlind(41, 6159, 6159, 305, 3001, 305, 30)"}},
        {"an attended transfer is accepted",
         {{DISPID_OnCallSessionTransferConsult,
           {I4(41), I4(0), I4(42), I4(1), Str("6158"), Str("6159"), Str("305")}}},
         {"AcceptTransferConsult(41, 42)"}},
        {"a blind transfer from channel 1 to #2#7 parks channel 0 with its music",
         {blind(1, "#2#7")},
         {"AcceptTransferBlind(41, 6159, 6159, , -1, , 30)", "ParkCallSession(41, 0, 7)",
          "PlayWaveStartToCallSession(41, 0, 6, -1, 0)"}},
        {"a blind transfer from channel 0 parks channel 1; no wave, no music",
         {blind(0, " #2#3 ")},
         {"AcceptTransferBlind(41, 6159, 6159, , -1, , 30)", "ParkCallSession(41, 1, 3)"},
         false},
        {"#2#x is an ordinary transfer target",
         {blind(1, "#2#x")},
         {"AcceptTransferBlind(41, 6159, 6159, #2#x, 3001, #2#x, 30)"}},
        {"the reduced edition transfers #2#7 like any target",
         {blind(1, "#2#7")},
         {"AcceptTransferBlind(41, 6159, 6159, #2#7, 3001, #2#7, 30)"},
         true,
         KivEdition::Reduced()},
        {"a plain call's connection, digits, detection and endings send nothing",
         {{DISPID_OnCallSessionConnected, {I4(41)}},
          {DISPID_OnDetectedDigitDTMF, {I4(41), I4(0), Str("5")}},
          {DISPID_OnCallSessionDetectedAMD, {I4(41), I4(1), Bool(VARIANT_TRUE)}},
          {DISPID_OnCallSessionTransfering, {I4(41), I4(1), I4(1), I4(202), Str("Accepted")}},
          {DISPID_OnCallSessionTransfered, {I4(41), I4(1)}},
          {DISPID_OnAddCallSessionToQueueSuccess, {Str("Q1"), I4(41)}},
          {DISPID_OnAddCallSessionToRingGroupFailed, {Str("R1"), I4(41)}},
          {DISPID_OnCallSessionLost, {I4(41), I4(1)}},
          {DISPID_OnCallSessionHangup, {I4(41), I4(1)}},
          {DISPID_OnCallSessionTimeout, {I4(41), I4(1)}},
          {DISPID_OnCallSessionCancelled, {I4(41)}}},
         {}},
        {"events for a session without a per-call object do nothing",
         {{DISPID_OnCallSessionOnHold, {I4(43), I4(1)}},
          {DISPID_OnCallSessionConnecting, {I4(43), I4(1), I4(180), Str("Ringing")}},
          {DISPID_OnCallSessionTransferBlind,
           {I4(43), I4(1), Str("6158"), Str("6159"), Str("#2#7")}}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoutingWorld rw(c.edition, true, c.park_wave);
        rw.w.objects.OpenSession(43);
        rw.w.TakeCalls();
        for (const Event& e : c.events) rw.w.Raise(e.first, e.second);
        EXPECT_EQ(Text(Actions(rw.w)), Text(c.calls));
    }
}

TEST(CallRoutingTest, NoPerCallObjectOutlivesItsSessionOrTheEngine) {
    FullWorld w(KivEdition::Full(), true);
    TCaldrin& m = *w.model;
    for (int32_t id = 1; id <= 1000; ++id) {
        w.objects.OpenSession(id);
        w.Raise(DISPID_OnCallSessionCreated, {I4(id), I4(0)});
        w.Raise(DISPID_OnIncomingCall,
                {I4(id), Str("Ann"), Str("2947"), Str("6160"), I4(3001), Str("6158"),
                 Str("phone/1.0"), Str("192.0.2.50"), I4(5064)});
        w.Raise(DISPID_OnCallSessionClosed, {I4(id), I4(0), I4(2001)});
    }
    EXPECT_EQ(m.LiveCallSessions(), 0u);
    EXPECT_EQ(w.engine->CallsOf("AcceptCallSession").size(), 1000u);

    // The engine still answers the closed session's custom data: it finds nothing.
    w.TakeCalls();
    w.Raise(DISPID_OnCallSessionOnHold, {I4(500), I4(0)});
    w.Raise(DISPID_OnCallSessionConnecting, {I4(500), I4(1), I4(180), Str("Ringing")});
    EXPECT_EQ(Text(Actions(w)), "");
    EXPECT_EQ(m.FindCallSession(500), nullptr);

    // A stop with sessions open leaves none behind.
    for (int32_t id = 2001; id <= 2010; ++id) {
        w.objects.OpenSession(id);
        w.Raise(DISPID_OnCallSessionCreated, {I4(id), I4(0)});
        w.Raise(DISPID_OnIncomingCall,
                {I4(id), Str("Ann"), Str("2947"), Str("6160"), I4(3001), Str("6158"),
                 Str("phone/1.0"), Str("192.0.2.50"), I4(5064)});
    }
    EXPECT_EQ(m.LiveCallSessions(), 10u);
    m.UnInitialize();
    EXPECT_EQ(m.LiveCallSessions(), 0u);
}

TEST(CallRoutingTest, StarCodesAndSlots) {
    struct Case {
        const char* number;
        const char* code;
        bool taken;
        const char* rest;
    };
    const Case cases[] = {
        {"#3#12", "#3#", true, "12"},   {" #3#1#3#2 ", "#3#", true, "12"},
        {"9#3#12", "#3#", false, ""},   {"#1#", "#1#", true, ""},
        {"#5# 22 ", "#5#", true, "22"}, {"#5", "#5#", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        QString rest;
        EXPECT_EQ(kiv::TakeStarCode(c.number, c.code, rest), c.taken);
        if (c.taken) {
            EXPECT_EQ(rest, QString(c.rest));
        }
    }
    struct Slot {
        const char* text;
        bool ok;
        int32_t slot;
    };
    const Slot slot_cases[] = {{"0", true, 0},           {"2147483647", true, 2147483647},
                               {"2147483648", false, 0}, {"99999999999", false, 0},
                               {"-1", false, 0},         {"+7", false, 0},
                               {"abc", false, 0},        {"", false, 0},
                               {"1 2", false, 0}};
    for (const Slot& s : slot_cases) {
        SCOPED_TRACE(s.text);
        int32_t slot = -5;
        EXPECT_EQ(kiv::ParseSlot(s.text, slot), s.ok);
        if (s.ok) {
            EXPECT_EQ(slot, s.slot);
        }
    }
}

}  // namespace
