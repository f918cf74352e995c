// Tolvane's model over the fake engine: the routing rows of the reduced
// edition, the engine methods it never calls, and the queue and ring-group
// results that reach no per-call object.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "frontends/reduced/TolvaneSetup.h"
#include "tests/frontends/full/support/FullModelFixture.h"

namespace {

using kiv::KivEdition;
using kiv::test::EventValue;
using kiv::test::FullWorld;
using kiv::test::I4;
using kiv::test::Str;

constexpr int32_t kSession = 41;

KivEdition Edition() {
    return kiv::TolvaneSetup().edition;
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

// The methods Tolvane must never call, whatever it is asked.
const std::set<std::string> kNeverCalled = {
    "AddQueue",
    "RemoveQueue",
    "AddQueueAgent",
    "RemoveQueueAgent",
    "SetQueueProcessMode",
    "AddRingGroup",
    "RemoveRingGroup",
    "AddRingGroupAgent",
    "RemoveRingGroupAgent",
    "SetRingGroupProcessMode",
    "AddCallPickUpGroup",
    "RemoveCallPickUpGroup",
    "AddCallPickUpGroupMember",
    "RemoveCallPickUpGroupMember",
    "AddCallSessionToQueue",
    "AddCallSessionToRingGroup",
    "PickUpCall",
    "ParkCallSession",
    "ConnectToParkedCallSession",
};

struct Row {
    const char* what;
    int32_t from_type;
    QString from_name;
    QString dialled;
    std::function<void(TCaldrin&)> configure;
    QStringList calls;
    std::vector<std::pair<std::string, int64_t>> answers = {};
    std::vector<std::pair<DISPID, std::vector<EventValue>>> after = {};
};

const QString kTone = "DialToneToCallSession(-1, 41, 5)";
const QString kAnswerOnly = "AcceptCallSession(41, , , , -1, , 20)";
const QString kRefuse = "RejectCallSession(41, 404, Not Found)";
QString Plain(const QString& number) {
    return QString("AcceptCallSession(41, Ann, 2947, %1, 3001, %1, 20)").arg(number);
}

std::vector<Row> Rows() {
    const auto nothing = [](TCaldrin&) {};
    return {
        {"#3#12 is a login name; the engine refuses it and the call is rejected",
         3001,
         "6158",
         "#3#12",
         nothing,
         {kTone, Plain("#3#12"), kRefuse},
         {{"AcceptCallSession", 0}}},
        {"#5#22 is a plain number", 3001, "6158", "#5#22", nothing, {kTone, Plain("#5#22")}},
        {"#1#6158 from a user is answered and listens",
         3001,
         "6159",
         "#1#6158",
         nothing,
         {kTone, kAnswerOnly, "AddStealthListener(41, 3001, 6158, 100)"}},
        {"#1# from a line is an ordinary number",
         3002,
         "L3",
         "#1#6158",
         [](TCaldrin& m) { ASSERT_TRUE(m.AddLineRoute("L3", 3001, "6160", false, "", "", "")); },
         {kTone, "AcceptCallSession(41, Ann, 2947, #1#6158, 3001, 6160, 20)"}},
        {"a blind transfer to #2#4 goes to the login #2#4",
         3001,
         "6158",
         "6159",
         nothing,
         {kTone, Plain("6159"), "AcceptTransferBlind(41, 6159, 6159, #2#4, 3001, #2#4, 30)"},
         {},
         {{DISPID_OnCallSessionTransferBlind,
           {I4(41), I4(1), Str("6158"), Str("6159"), Str("#2#4")}}}},
        {"a line route with a room takes the call to the room",
         3002,
         "L3",
         "8123",
         [](TCaldrin& m) {
             ASSERT_TRUE(m.AddRoom("Sales", "500"));
             ASSERT_TRUE(m.AddLineRoute("L3", -1, "", false, "Sales", "", ""));
         },
         {kTone, kAnswerOnly, "AddCallSessionToConferenceRoom(Sales, 41, 100)"},
         {},
         {{DISPID_OnCallSessionConnected, {I4(41)}}}},
        {"a line without a route is rejected", 3002, "L9", "8123", nothing, {kTone, kRefuse}},
    };
}

// Runs one row on its own model and returns every method the engine saw.
std::vector<std::string> RunRow(const Row& r) {
    FullWorld w(Edition(), true);
    TCaldrin& m = *w.model;
    w.engine->QueueResult("LoadWaveFile", 5);
    EXPECT_TRUE(m.LoadMusicDialTone("tone.wav"));
    w.objects.OpenSession(kSession);
    w.Raise(DISPID_OnCallSessionCreated, {I4(kSession), I4(0)});
    if (r.configure) r.configure(m);
    w.objects.Flush();
    std::vector<std::string> seen = w.engine->Methods();
    w.TakeCalls();
    for (const auto& [method, value] : r.answers) w.engine->QueueResult(method, value);
    w.Raise(DISPID_OnIncomingCall,
            {I4(kSession), Str("Ann"), Str("2947"), Str(r.dialled), I4(r.from_type),
             Str(r.from_name), Str("phone/1.0"), Str("192.0.2.50"), I4(5064)});
    for (const auto& e : r.after) w.Raise(e.first, e.second);
    const std::vector<std::string> later = w.engine->Methods();
    seen.insert(seen.end(), later.begin(), later.end());
    EXPECT_EQ(Actions(w).join("\n").toStdString(), r.calls.join("\n").toStdString());
    // Ending the session releases its per-call object.
    w.Raise(DISPID_OnCallSessionClosed, {I4(kSession), I4(0), I4(2001)});
    EXPECT_EQ(m.LiveCallSessions(), 0u);
    return seen;
}

TEST(TolvaneRoutingTest, TheReducedRowsGiveExactlyTheirEngineCalls) {
    for (const Row& r : Rows()) {
        SCOPED_TRACE(r.what);
        RunRow(r);
    }
}

TEST(TolvaneRoutingTest, NoRowOrModelOperationReachesAQueueRingGroupPickUpOrParkMethod) {
    std::vector<std::string> seen;
    for (const Row& r : Rows()) {
        SCOPED_TRACE(r.what);
        const std::vector<std::string> methods = RunRow(r);
        seen.insert(seen.end(), methods.begin(), methods.end());
    }
    // The model's own group and music operations answer without the engine.
    FullWorld w(Edition(), true);
    TCaldrin& m = *w.model;
    w.Connect();
    EXPECT_FALSE(m.AddQueue("Q1"));
    EXPECT_FALSE(m.AddQueueAgent("Q1", "6158"));
    EXPECT_FALSE(m.SetQueueProcessMode("Q1", 1, 1));
    m.RemoveQueueAgent("Q1", "6158");
    m.RemoveQueue("Q1");
    EXPECT_FALSE(m.AddRingGroup("R1"));
    EXPECT_FALSE(m.AddRingGroupAgent("R1", "6158"));
    EXPECT_FALSE(m.SetRingGroupProcessMode("R1", 1, 1));
    m.RemoveRingGroupAgent("R1", "6158");
    m.RemoveRingGroup("R1");
    EXPECT_FALSE(m.AddCallPickUpGroup("P1"));
    EXPECT_FALSE(m.AddCallPickUpGroupMember("P1", "6158"));
    m.RemoveCallPickUpGroupMember("P1", "6158");
    m.RemoveCallPickUpGroup("P1");
    EXPECT_FALSE(m.LoadMusicCallPark("park.wav"));
    const std::vector<std::string> own = w.engine->Methods();
    seen.insert(seen.end(), own.begin(), own.end());
    for (const std::string& method : seen) {
        EXPECT_EQ(kNeverCalled.count(method), 0u) << method;
    }
    EXPECT_TRUE(w.engine->CallsOf("LoadWaveFile").empty());
}

TEST(TolvaneRoutingTest, QueueAndRingGroupResultsReachNoPerCallObject) {
    FullWorld w(Edition(), false);
    w.objects.OpenSession(kSession);
    w.Raise(DISPID_OnCallSessionCreated, {I4(kSession), I4(0)});
    w.calls.log.lines.clear();
    for (DISPID event :
         {DISPID_OnAddCallSessionToQueueSuccess, DISPID_OnAddCallSessionToQueueFailed,
          DISPID_OnAddCallSessionToRingGroupSuccess, DISPID_OnAddCallSessionToRingGroupFailed}) {
        SCOPED_TRACE(event);
        w.Raise(event, {Str("G1"), I4(kSession)});
    }
    EXPECT_TRUE(w.calls.log.lines.empty()) << w.calls.log.lines.join("\n").toStdString();
    // The full program's per-call objects do get them.
    FullWorld full(KivEdition::Full(), false);
    full.objects.OpenSession(kSession);
    full.Raise(DISPID_OnCallSessionCreated, {I4(kSession), I4(0)});
    full.calls.log.lines.clear();
    full.Raise(DISPID_OnAddCallSessionToQueueSuccess, {Str("G1"), I4(kSession)});
    EXPECT_EQ(full.calls.log.lines.size(), 1);
}

}  // namespace
