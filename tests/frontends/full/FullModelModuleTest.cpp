// The full program's model over the engine's own automation boundary: the
// test module stands in for the engine library with its core scripted, so the
// model's calls cross the real binding and the engine's events come back
// through the engine thread, the message queue and the Qt pump.
#include <gtest/gtest.h>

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

}  // namespace
