// The full program's model over the engine's own automation boundary: the
// test module stands in for the engine library with its core scripted, so the
// model's calls cross the real binding and the engine's events come back
// through the engine thread, the message queue and the Qt pump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "frontends/common/QtMessagePump.h"
#include "frontends/full/Caldrin.h"
#include "tests/frontends/common/support/QtTestSupport.h"
#include "tests/frontends/full/support/FullModelFixture.h"
#include "tests/support/EngineHost.h"

namespace {

using kiv::test::CoreCall;
using kiv::test::EventSpec;

std::string Module() {
    const char* path = std::getenv("BRENNIC_TEST_MODULE");
    return path ? path : "";
}

std::vector<std::vector<std::string>> ArgsOf(kiv::test::CoreScript* script, const std::string& op) {
    std::vector<std::vector<std::string>> out;
    for (const CoreCall& call : script->Calls()) {
        if (call.op == op) out.push_back(call.args);
    }
    return out;
}

TEST(FullModelModuleTest, RegistrationsAndErrorReportsComeOutAsWithTheFake) {
    kiv::test::EnsureQtCoreApplication();
    kiv::QtMessagePump pump;
    ASSERT_TRUE(pump.IsActive());
    kiv::test::EngineHost host(Module());
    kiv::test::RecordingSinks sinks;
    TCaldrin model;
    model.m_objStatusLogDlg = &sinks;
    model.m_objErrorLogDlg = &sinks;
    model.m_objSIPRecDlg = &sinks;

    ASSERT_NE(model.Connection().Engine(), nullptr) << std::hex << model.Connection().LastError();
    kiv::test::CoreScript* script = host.Script();
    ASSERT_NE(script, nullptr);
    script->Reset();
    ASSERT_TRUE(model.Initialize(QString(), QStringLiteral("127.0.0.1"), 5070, QString(), 6000));

    ASSERT_TRUE(model.AddUser("6158", "Pa55-6158", "32014", false, "", "", -1, ""));
    const auto set = ArgsOf(script, "SetUserData");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0][0], "6158");
    const int64_t handle = std::stoll(set[0][1]);
    EXPECT_NE(handle, 0);

    // A known login is challenged and shows its status line.
    script->SetResult("GetUserData", handle);
    script->RaiseDuring(
        "GetCallCount",
        {EventSpec{3025, {"6158", "example.net", "phone/1.0", "127.0.0.1", 5062, 7}, {}}});
    model.GetCallCount();
    ASSERT_TRUE(kiv::test::WaitFor([&] { return !sinks.status.isEmpty(); }));
    EXPECT_EQ(sinks.status, QStringList{"6158 trying to register"});
    EXPECT_EQ(ArgsOf(script, "AuthRegister"), (std::vector<std::vector<std::string>>{{"7"}}));
    EXPECT_TRUE(ArgsOf(script, "RejectRegister").empty());

    // An unknown login: the engine fails the lookup and reports it; the
    // registration is refused.
    script->SetFailure("GetUserData", 253);
    script->RaiseDuring(
        "GetCallCount",
        {EventSpec{3025, {"9999", "example.net", "phone/1.0", "127.0.0.1", 5062, 8}, {}}});
    model.GetCallCount();
    ASSERT_TRUE(kiv::test::WaitFor([&] { return !sinks.errors.isEmpty(); }));
    EXPECT_EQ(ArgsOf(script, "RejectRegister"),
              (std::vector<std::vector<std::string>>{{"8", "404", "Not Found"}}));
    EXPECT_EQ(sinks.errors, QStringList{"[Method: GetUserData] [Error Msg: Provided Id or value "
                                        "does not exist] [Code: 253]"});
    EXPECT_EQ(sinks.status.size(), 1);
    for (const QString& line : sinks.All()) EXPECT_FALSE(line.contains("Pa55-6158"));

    model.UnInitialize();
    EXPECT_EQ(model.LiveUserRecords(), 0u);
}

// The routing of one call of each peer type and the later events of a session,
// raised by the engine itself: the engine makes the session, the model's
// per-call object routes it, and the calls reaching the engine core are those
// the fake-engine table expects.
TEST(FullModelModuleTest, CallsOfEachPeerTypeAreRoutedThroughTheEngineAsWithTheFake) {
    kiv::test::EnsureQtCoreApplication();
    kiv::QtMessagePump pump;
    ASSERT_TRUE(pump.IsActive());
    kiv::test::EngineHost host(Module());
    TCaldrin model;
    ASSERT_NE(model.Connection().Engine(), nullptr) << std::hex << model.Connection().LastError();
    kiv::test::CoreScript* script = host.Script();
    ASSERT_NE(script, nullptr);
    script->Reset();
    ASSERT_TRUE(model.Initialize(QString(), QStringLiteral("127.0.0.1"), 5070, QString(), 6000));
    ASSERT_TRUE(model.AddDirectProxyRoute("P1", 3001, "6158", true, "", "", ""));
    ASSERT_TRUE(model.AddLineRoute("L3", 3001, "6158", false, "", "Q1", ""));
    script->SetResult("LoadWaveFile", 6);
    ASSERT_TRUE(model.LoadMusicCallPark("park.wav"));

    const std::vector<std::string> ops = {
        "AcceptCallSession",         "RejectCallSession",
        "AddCallSessionToQueue",     "ConnectToParkedCallSession",
        "PlayWaveStopToCallSession", "PlayWaveStartToCallSession",
        "AcceptOnHoldRequest",       "CallSessionSendStatusResponse",
        "AcceptTransferBlind",       "ParkCallSession",
        "DialToneToCallSession"};
    const auto routed = [&] {
        std::vector<std::string> out;
        for (const CoreCall& call : script->Calls()) {
            if (std::find(ops.begin(), ops.end(), call.op) == ops.end()) continue;
            std::string line = call.op + "(";
            for (size_t i = 0; i < call.args.size(); ++i) line += (i ? ", " : "") + call.args[i];
            out.push_back(line + ")");
        }
        return out;
    };
    const auto incoming = [](int64_t id, const std::string& dialled, int64_t from_type,
                             const std::string& from_name) {
        return EventSpec{
            3029,
            {id, "Ann", "2947", dialled, from_type, from_name, "phone/1.0", "192.0.2.50", 5064},
            {}};
    };
    const std::vector<EventSpec> events = {
        incoming(51, "6158", 3003, "P1"),
        incoming(52, "8123", 3002, "L3"),
        incoming(53, "#3#1#3#2", 3001, "6159"),
        EventSpec{3038, {53, 1}, {}},
        EventSpec{3030, {53, 1, 180, "Ringing"}, {}},
        EventSpec{3040, {53, 1, "6159", "6160", "#2#7"}, {}},
    };
    const std::vector<std::string> expected = {
        "RejectCallSession(51, 404, Not Found)",
        // The core's queue operation takes the caller id before the name.
        "AddCallSessionToQueue(Q1, 2947, Ann, 52, 20)",
        "ConnectToParkedCallSession(53, 0, 12)",
        "PlayWaveStopToCallSession(53, 0, 6)",
        "PlayWaveStopToCallSession(53, 1, 6)",
        "AcceptOnHoldRequest(53)",
        "CallSessionSendStatusResponse(53, 180, Ringing, )",
        "AcceptTransferBlind(53, 6160, 6160, , -1, , 30)",
        "ParkCallSession(53, 0, 7)",
        "PlayWaveStartToCallSession(53, 0, 6, -1, 0)",
    };
    script->RaiseDuring("GetCallCount", events);
    model.GetCallCount();
    ASSERT_TRUE(kiv::test::WaitFor([&] { return routed().size() >= expected.size(); }))
        << routed().size();
    EXPECT_EQ(routed(), expected);
    EXPECT_EQ(model.LiveCallSessions(), 3u);

    // Closed sessions leave no per-call object behind.
    script->RaiseDuring("GetCallCount",
                        {EventSpec{3033, {51, 0, 2005}, {}}, EventSpec{3033, {52, 0, 2009}, {}},
                         EventSpec{3033, {53, 0, 2001}, {}}});
    model.GetCallCount();
    ASSERT_TRUE(kiv::test::WaitFor([&] { return model.LiveCallSessions() == 0; }));
    model.UnInitialize();
}

}  // namespace
