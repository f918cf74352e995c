// The typed client: one method per engine method, front-end types in and out,
// the engine made when the program's policy says, and a failure value with a
// report when the engine is not there.
#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

#include "frontends/common/EngineClient.h"
#include "tests/frontends/common/support/FakeEngine.h"
#include "tests/frontends/common/support/RecordingEventHandler.h"

namespace {

using kiv::EngineCreation;
using kiv::test::FakeEngine;
using kiv::test::I4;

struct Failure {
    std::string method;
    HRESULT hr;
    bool operator==(const Failure&) const = default;
};

class TestClient : public kiv::EngineClient {
  public:
    TestClient(EngineCreation creation, FakeEngine* engine, const HRESULT* creation_error)
        : EngineClient(creation, engine->Creator(creation_error)) {}

    std::vector<Failure> failures;
    bool throw_on_failure = false;
    std::vector<int32_t> ticks;

    void OnNerlowTick(int32_t TickId) override { ticks.push_back(TickId); }

  protected:
    void OnEngineCallFailed(const char* method, HRESULT hr) override {
        failures.push_back(Failure{method, hr});
        if (throw_on_failure) throw std::runtime_error(method);
    }
};

class EngineClientTest : public ::testing::Test {
  protected:
    TestClient& Client(EngineCreation creation = EngineCreation::kAtFirstCall) {
        client_ = std::make_unique<TestClient>(creation, engine_.Get(), &creation_error_);
        return *client_;
    }

    ComPtr<FakeEngine> engine_ = FakeEngine::Make();
    HRESULT creation_error_ = S_OK;
    std::unique_ptr<TestClient> client_;
};

// What each kind of engine method gives the front-end.
static_assert(
    std::is_same_v<decltype(std::declval<TestClient&>().AddUser(QString(), QString(), QString())),
                   bool>);
static_assert(std::is_same_v<decltype(std::declval<TestClient&>().RemoveUser(QString())), void>);
static_assert(
    std::is_same_v<decltype(std::declval<TestClient&>().LoadWaveFile(QString())), int32_t>);
static_assert(
    std::is_same_v<decltype(std::declval<TestClient&>().GetUserData(QString())), int64_t>);
static_assert(std::is_same_v<decltype(std::declval<TestClient&>().GetUserAgentName()), QString>);

TEST_F(EngineClientTest, ArgumentsReachTheEngineInOrderAsAutomationValues) {
    TestClient& client = Client();
    EXPECT_TRUE(client.AddLine(QStringLiteral("Line"), QStringLiteral("Zoë"),
                               QStringLiteral("2947"), QStringLiteral("2947"), QStringLiteral("pw"),
                               QStringLiteral("192.168.1.20"), QStringLiteral("192.168.1.20"),
                               QString(), QStringLiteral("01234")));
    client.RegisterLine(QStringLiteral("Line"), 1800);
    client.PlayWaveStartToCallSession(7, 1, 3, true, 0);
    client.PlayWaveStartToCallSession(7, 1, 3, false, 0);
    client.SetUserData(QStringLiteral("6158"), int64_t{0x123456789ABCDEF0});
    client.RejectCallSession(9, 404, "Not Found");
    ASSERT_EQ(engine_->calls.size(), 6u);
    EXPECT_EQ(engine_->calls[0].method, "AddLine");
    EXPECT_EQ(engine_->calls[0].args, (QStringList{"Line", "Zoë", "2947", "2947", "pw",
                                                   "192.168.1.20", "192.168.1.20", "", "01234"}));
    EXPECT_EQ(engine_->calls[1].args, (QStringList{"Line", "1800"}));
    EXPECT_EQ(engine_->calls[2].args, (QStringList{"7", "1", "3", "-1", "0"}));
    EXPECT_EQ(engine_->calls[3].args, (QStringList{"7", "1", "3", "0", "0"}));
    EXPECT_EQ(engine_->calls[4].args, (QStringList{"6158", QString::number(0x123456789ABCDEF0)}));
    EXPECT_EQ(engine_->calls[5].args, (QStringList{"9", "404", "Not Found"}));
    EXPECT_TRUE(client.failures.empty());
}

TEST_F(EngineClientTest, ResultsComeBackAsFrontEndValues) {
    TestClient& client = Client();
    struct BoolCase {
        int64_t engine;
        bool expected;
    };
    for (const BoolCase& c : {BoolCase{1, true}, BoolCase{0, false}, BoolCase{-1, true}}) {
        SCOPED_TRACE(c.engine);
        engine_->SetResult("AuthRegister", c.engine);
        EXPECT_EQ(client.AuthRegister(5), c.expected);
    }
    engine_->SetResult("DialCallSession", 42);
    EXPECT_EQ(client.DialCallSession("", "", "8123", 3001, "8123", 30), 42);
    engine_->SetResult("LoadWaveFile", -1);
    EXPECT_EQ(client.LoadWaveFile(QStringLiteral("missing.wav")), -1);
    engine_->SetResult("GetCallSessionData", int64_t{0x7FFF000011112222});
    EXPECT_EQ(client.GetCallSessionData(3), int64_t{0x7FFF000011112222});
    engine_->SetText("GetUserAgentName", QStringLiteral("Brennic 5.6 – Grüße \U0001F4DE"));
    EXPECT_EQ(client.GetUserAgentName(), QStringLiteral("Brennic 5.6 – Grüße \U0001F4DE"));
    engine_->QueueText("TrvsUserNext", "6158");
    engine_->QueueText("TrvsUserNext", "6159");
    EXPECT_EQ(client.TrvsUserNext(), "6158");
    EXPECT_EQ(client.TrvsUserNext(), "6159");
    EXPECT_EQ(client.TrvsUserNext(), "");
}

TEST_F(EngineClientTest, WithoutAnEngineEveryCallGivesItsFailureValueAndReportsOnce) {
    creation_error_ = REGDB_E_CLASSNOTREG;
    TestClient& client = Client(EngineCreation::kAtConstruction);
    EXPECT_FALSE(client.Connection().IsConnected());
    EXPECT_EQ(client.Connection().LastError(), REGDB_E_CLASSNOTREG);
    client.failures.clear();

    EXPECT_FALSE(client.AddUser("6158", "1234", "32014"));
    EXPECT_EQ(client.LoadWaveFile("DialTone.wav"), -1);
    EXPECT_EQ(client.CustomListOpen(256), -1);
    EXPECT_EQ(client.TrvsCallSessionNext(), -1);
    EXPECT_EQ(client.GetCallCount(), 0);
    EXPECT_EQ(client.GetUserCount(), 0);
    EXPECT_EQ(client.CustomListCount(1), 0);
    EXPECT_EQ(client.GetUserData("6158"), 0);
    EXPECT_EQ(client.TrvsUserNext(), QString());
    client.UnInitialize();
    const std::vector<Failure> expected = {
        {"AddUser", REGDB_E_CLASSNOTREG},         {"LoadWaveFile", REGDB_E_CLASSNOTREG},
        {"CustomListOpen", REGDB_E_CLASSNOTREG},  {"TrvsCallSessionNext", REGDB_E_CLASSNOTREG},
        {"GetCallCount", REGDB_E_CLASSNOTREG},    {"GetUserCount", REGDB_E_CLASSNOTREG},
        {"CustomListCount", REGDB_E_CLASSNOTREG}, {"GetUserData", REGDB_E_CLASSNOTREG},
        {"TrvsUserNext", REGDB_E_CLASSNOTREG},    {"UnInitialize", REGDB_E_CLASSNOTREG},
    };
    EXPECT_EQ(client.failures, expected);
    EXPECT_TRUE(engine_->calls.empty());
}

TEST_F(EngineClientTest, AFailingHresultGivesTheFailureValueAndIsReported) {
    TestClient& client = Client();
    engine_->SetHresult("GetSessionNameSDP", E_FAIL);
    engine_->SetText("GetSessionNameSDP", "never seen");
    engine_->SetHresult("Initialize", E_OUTOFMEMORY);
    engine_->SetHresult("RemoveLine", E_UNEXPECTED);
    EXPECT_EQ(client.GetSessionNameSDP(), QString());
    EXPECT_FALSE(client.Initialize("", "127.0.0.1", 5060, "", -1));
    client.RemoveLine("Line");
    EXPECT_EQ(client.failures, (std::vector<Failure>{{"GetSessionNameSDP", E_FAIL},
                                                     {"Initialize", E_OUTOFMEMORY},
                                                     {"RemoveLine", E_UNEXPECTED}}));
}

TEST_F(EngineClientTest, AReportThatThrowsAbandonsTheCallerAndLeaksNothing) {
    TestClient& client = Client();
    client.throw_on_failure = true;
    engine_->SetHresult("AddUser", E_FAIL);
    engine_->SetHresult("GetUserAgentName", E_FAIL);
    engine_->SetText("GetUserAgentName", "freed on the way out");
    EXPECT_THROW(client.AddUser(QStringLiteral("6158"), QStringLiteral("1234"), "32014"),
                 std::runtime_error);
    EXPECT_THROW(client.GetUserAgentName(), std::runtime_error);
    // The sanitizer build's leak check sees any string not freed.
    EXPECT_EQ(client.failures.size(), 2u);
}

TEST_F(EngineClientTest, FirstCallPolicyCreatesAtTheFirstCallAndRetriesAfterAFailure) {
    creation_error_ = REGDB_E_CLASSNOTREG;
    TestClient& client = Client(EngineCreation::kAtFirstCall);
    EXPECT_EQ(client.Connection().Attempts(), 0);  // construction does not touch the engine
    EXPECT_EQ(client.GetCallCount(), 0);
    EXPECT_EQ(client.Connection().Attempts(), 1);
    EXPECT_EQ(client.GetCallCount(), 0);
    EXPECT_EQ(client.Connection().Attempts(), 2);
    EXPECT_EQ(client.failures.size(), 2u);

    creation_error_ = S_OK;  // registered now
    engine_->SetResult("GetCallCount", 3);
    EXPECT_EQ(client.GetCallCount(), 3);
    EXPECT_EQ(client.Connection().Attempts(), 3);
    EXPECT_TRUE(client.Connection().IsConnected());
    EXPECT_EQ(engine_->SinkCount(), 1u);
    EXPECT_EQ(client.GetCallCount(), 3);
    EXPECT_EQ(client.Connection().Attempts(), 3);
    EXPECT_EQ(engine_->Created(), 1);
}

TEST_F(EngineClientTest, ConstructionPolicyCreatesOnceAndNeverRetries) {
    creation_error_ = REGDB_E_CLASSNOTREG;
    TestClient& client = Client(EngineCreation::kAtConstruction);
    EXPECT_EQ(client.Connection().Attempts(), 1);
    creation_error_ = S_OK;
    EXPECT_FALSE(client.AddUser("6158", "1234", "32014"));
    EXPECT_FALSE(client.AddUser("6158", "1234", "32014"));
    EXPECT_EQ(client.Connection().Attempts(), 1);
    EXPECT_EQ(engine_->Created(), 0);

    TestClient& working = Client(EngineCreation::kAtConstruction);
    EXPECT_TRUE(working.Connection().IsConnected());
    EXPECT_EQ(engine_->Created(), 1);
    EXPECT_TRUE(working.AddUser("6158", "1234", "32014"));
}

TEST_F(EngineClientTest, AnEngineWhoseEventsCannotBeAdvisedIsNotKept) {
    engine_->advise_error = CONNECT_E_ADVISELIMIT;
    TestClient& client = Client(EngineCreation::kAtConstruction);
    EXPECT_FALSE(client.Connection().IsConnected());
    EXPECT_EQ(client.Connection().LastError(), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(engine_->References(), 1u);  // released again
    EXPECT_FALSE(client.AddUser("6158", "1234", "32014"));
    EXPECT_TRUE(engine_->calls.empty());
}

TEST_F(EngineClientTest, AnObjectWithoutTheEngineInterfaceIsRefused) {
    ComPtr<kiv::ClientEventSink> not_an_engine = kiv::ClientEventSink::Make(nullptr);
    kiv::test::RecordingEventHandler handler;
    kiv::EngineConnection connection(
        &handler, EngineCreation::kAtConstruction, [&](ComPtr<IUnknown>& object) {
            object = ComPtr<IUnknown>(static_cast<IDispatch*>(not_an_engine.Get()));
            return S_OK;
        });
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_EQ(connection.LastError(), E_NOINTERFACE);
    EXPECT_EQ(connection.Engine(), nullptr);
}

TEST_F(EngineClientTest, EventsReachTheClientsOverridesAndStopWhenItDisconnects) {
    TestClient& client = Client(EngineCreation::kAtConstruction);
    engine_->Raise(DISPID_OnNerlowTick, {I4(7)});
    client.Connection().Disconnect();
    EXPECT_EQ(engine_->SinkCount(), 0u);
    EXPECT_EQ(engine_->References(), 1u);
    engine_->Raise(DISPID_OnNerlowTick, {I4(8)});
    EXPECT_EQ(client.ticks, (std::vector<int32_t>{7}));
    client_.reset();
    EXPECT_EQ(engine_->References(), 1u);
}

}  // namespace
