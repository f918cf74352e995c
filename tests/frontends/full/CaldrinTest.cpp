// The final client: its sinks receive the model's lines and the recording
// events, a sink not set drops them, and the General page's figures come from
// the system readers.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>

#include "frontends/full/EngineErrorBoundary.h"
#include "tests/frontends/common/support/ScriptedPrompt.h"
#include "tests/frontends/full/support/FullModelFixture.h"

namespace {

using kiv::test::FullWorld;
using kiv::test::I4;
using kiv::test::Str;

kiv::SystemFigureSources Figures(std::optional<QByteArray> meminfo,
                                 std::deque<CCpuUsage::Times> samples) {
    kiv::SystemFigureSources sources;
    sources.memory = [meminfo] { return meminfo; };
    auto shared = std::make_shared<std::deque<CCpuUsage::Times>>(std::move(samples));
    sources.cpu = [shared]() -> std::optional<CCpuUsage::Times> {
        if (shared->empty()) return std::nullopt;
        CCpuUsage::Times t = shared->front();
        shared->pop_front();
        return t;
    };
    sources.processors = 2;
    return sources;
}

TEST(CaldrinTest, MemoryAndCpuFiguresComeFromTheSystemReaders) {
    ComPtr<kiv::test::FakeEngine> engine = kiv::test::FakeEngine::Make();
    TCaldrin client(engine->Creator(), kiv::KivEdition::Full(), nullptr,
                    Figures(QByteArray("MemTotal: 16000000 kB\nMemAvailable:    8192500 kB\n"),
                            {{0, 0, 0}, {1000000000, 250000000, 250000000}}));
    // 8,000 MiB and 500 KiB: the remainder is dropped.
    EXPECT_EQ(client.GetAvailableMEM(), 8000);
    EXPECT_EQ(client.GetUsageCPU(), 25);
    EXPECT_EQ(client.GetUsageCPU(), 0);  // no sample: 0
    EXPECT_EQ(engine->Created(), 0);     // figures never touch the engine
}

TEST(CaldrinTest, AMemoryFigureTheSystemCannotGiveIsAnErrorAtTheBoundary) {
    ComPtr<kiv::test::FakeEngine> engine = kiv::test::FakeEngine::Make();
    TCaldrin client(engine->Creator(), kiv::KivEdition::Full(), nullptr, Figures(std::nullopt, {}));
    kiv::test::ScriptedPrompt prompt;
    int32_t shown = -7;
    EXPECT_FALSE(kiv::RunGuarded(prompt, [&] { shown = client.GetAvailableMEM(); }));
    EXPECT_EQ(shown, -7);
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(prompt.boxes[0].icon, kiv::PromptIcon::kError);
}

TEST(CaldrinTest, SinksReceiveTheirLinesAndASinkNotSetDropsThem) {
    FullWorld w;
    w.Raise(DISPID_OnKivErrorLog, {Str("AddQueue"), I4(247), Str("Invalid mode")});
    w.Raise(DISPID_OnServerConnectedREC, {I4(3), I4(0)});
    w.Raise(DISPID_OnServerHungupREC, {I4(3), I4(0)});
    EXPECT_EQ(w.sinks.errors,
              QStringList{"[Method: AddQueue] [Error Msg: Invalid mode] [Code: 247]"});
    EXPECT_EQ(w.sinks.recording, (QStringList{"ServerConnected(3, 0)", "ServerHungup(3, 0)"}));

    w.model->m_objErrorLogDlg = nullptr;
    w.model->m_objSIPRecDlg = nullptr;
    w.model->m_objStatusLogDlg = nullptr;
    ASSERT_TRUE(w.model->AddUser("6158", "pw", "3", false, "", "", -1, ""));
    w.Raise(DISPID_OnKivErrorLog, {Str("AddQueue"), I4(247), Str("Invalid mode")});
    w.Raise(DISPID_OnServerTimeoutREC, {I4(3), I4(0)});
    w.Raise(DISPID_OnRegisterUserSuccess, {Str("6158"), Str("127.0.0.1"), I4(5062), I4(1)});
    EXPECT_EQ(w.sinks.errors.size(), 1);
    EXPECT_EQ(w.sinks.recording.size(), 2);
    EXPECT_TRUE(w.sinks.status.isEmpty());
    EXPECT_EQ(w.model->GetRegUserCount(), 1);
}

TEST(CaldrinTest, AnEngineCallThatFailsInsideAnEventStopsThatEventOnly) {
    FullWorld w;
    ASSERT_TRUE(w.model->AddUser("6158", "pw", "3", false, "", "", -1, ""));
    w.engine->SetHresult("AuthRegister", E_FAIL);
    const std::vector<kiv::test::EventValue> reg = {
        Str("6158"), Str("example.net"), Str("phone"), Str("127.0.0.1"), I4(5062), I4(3)};
    w.Raise(DISPID_OnRegisterUser, reg);
    // The failing call stopped the handler before its status line.
    EXPECT_TRUE(w.sinks.status.isEmpty());
    w.engine->SetHresult("AuthRegister", S_OK);
    w.Raise(DISPID_OnRegisterUser, reg);
    EXPECT_EQ(w.sinks.status, QStringList{"6158 trying to register"});
}

}  // namespace
