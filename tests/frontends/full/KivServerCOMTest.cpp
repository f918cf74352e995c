// The wrapper layer of the full program's client: every wrapper reaches its
// engine method with its arguments in order and gives the engine's answer;
// the few that differ do as the program needs; the engine is made at the first
// call; a failing call throws out of the wrapper and is shown at the
// program's boundary.
#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include "frontends/full/EngineErrorBoundary.h"
#include "frontends/full/KivServerCOM.h"
#include "tests/frontends/common/support/FakeEngine.h"
#include "tests/frontends/common/support/ScriptedPrompt.h"

namespace {

using kiv::test::FakeEngine;

// A wrapper's result as text, "(none)" for one without a result.
template <class F>
QString Show(F call) {
    using R = decltype(call());
    if constexpr (std::is_void_v<R>) {
        call();
        return QStringLiteral("(none)");
    } else if constexpr (std::is_same_v<R, bool>) {
        return call() ? QStringLiteral("true") : QStringLiteral("false");
    } else if constexpr (std::is_same_v<R, QString>) {
        return call();
    } else {
        return QString::number(call());
    }
}

// What the engine answers and what the wrapper must give for it.
enum class Answer { kNone, kBool, kI4, kText, kRaw };

struct WrapperCase {
    const char* method;
    Answer answer;
    std::function<QString(TKivServerCOM&)> call;
    QStringList args;
};

class KivServerCOMTest : public ::testing::Test {
  protected:
    ComPtr<FakeEngine> engine_ = FakeEngine::Make();
    HRESULT creation_error_ = S_OK;
    TKivServerCOM client_{engine_->Creator(&creation_error_)};
};

// clang-format off
const std::vector<WrapperCase> kWrappers = {
        {"Initialize", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.Initialize("ini-0", "ini-1", 102, "ini-3", 104); }); }, {"ini-0", "ini-1", "102", "ini-3", "104"}},
        {"UnInitialize", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.UnInitialize(); }); }, {}},
        {"AddUser", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AddUser("add-0", "add-1", "add-2"); }); }, {"add-0", "add-1", "add-2"}},
        {"RemoveUser", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.RemoveUser("rem-0"); }); }, {"rem-0"}},
        {"AcceptRegister", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AcceptRegister(100); }); }, {"100"}},
        {"RejectRegister", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.RejectRegister(100, 101, "rej-2"); }); }, {"100", "101", "rej-2"}},
        {"AuthRegister", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AuthRegister(100); }); }, {"100"}},
        {"AddLine", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AddLine("add-0", "add-1", "add-2", "add-3", "add-4", "add-5", "add-6", "add-7", "add-8"); }); }, {"add-0", "add-1", "add-2", "add-3", "add-4", "add-5", "add-6", "add-7", "add-8"}},
        {"RemoveLine", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.RemoveLine("rem-0"); }); }, {"rem-0"}},
        {"RegisterLine", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.RegisterLine("reg-0"); }); }, {"reg-0", "1800"}},
        {"UnRegisterLine", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.UnRegisterLine("unr-0"); }); }, {"unr-0"}},
        {"AddDirectProxySIP", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AddDirectProxySIP("add-0", "add-1", "add-2", "add-3", "add-4", 105, "add-6"); }); }, {"add-0", "add-1", "add-2", "add-3", "add-4", "105", "add-6"}},
        {"RemoveDirectProxySIP", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.RemoveDirectProxySIP("rem-0"); }); }, {"rem-0"}},
        {"AcceptCallSession", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AcceptCallSession(100, "acc-1", "acc-2", "acc-3", 104, "acc-5", 106); }); }, {"100", "acc-1", "acc-2", "acc-3", "104", "acc-5", "106"}},
        {"RejectCallSession", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.RejectCallSession(100, 101, "rej-2"); }); }, {"100", "101", "rej-2"}},
        {"CloseCallSession", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.CloseCallSession(100); }); }, {"100"}},
        {"DialCallSession", Answer::kI4, [](TKivServerCOM& c) { return Show([&] { return c.DialCallSession("dia-0", "dia-1", "dia-2", 103, "dia-4", 105); }); }, {"dia-0", "dia-1", "dia-2", "103", "dia-4", "105"}},
        {"AcceptTransferBlind", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AcceptTransferBlind(100, "acc-1", "acc-2", "acc-3", 104, "acc-5", 106); }); }, {"100", "acc-1", "acc-2", "acc-3", "104", "acc-5", "106"}},
        {"AcceptTransferConsult", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AcceptTransferConsult(100, 101); }); }, {"100", "101"}},
        {"RejectTransfer", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.RejectTransfer(100); }); }, {"100"}},
        {"PlayWaveStartToCallSession", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.PlayWaveStartToCallSession(100, 101, 102, false, 104); }); }, {"100", "101", "102", "0", "104"}},
        {"PlayWaveStopToCallSession", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.PlayWaveStopToCallSession(100, 101, 102); }); }, {"100", "101", "102"}},
        {"RecordWaveStartToCallSession", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.RecordWaveStartToCallSession(100, 101, "rec-2"); }); }, {"100", "101", "rec-2"}},
        {"RecordWaveStopToCallSession", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.RecordWaveStopToCallSession(100, 101); }); }, {"100", "101"}},
        {"RecordWavePauseToCallSession", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.RecordWavePauseToCallSession(100, 101, true); }); }, {"100", "101", "-1"}},
        {"LoadWaveFile", Answer::kI4, [](TKivServerCOM& c) { return Show([&] { return c.LoadWaveFile("loa-0"); }); }, {"loa-0"}},
        {"UnLoadWaveFile", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.UnLoadWaveFile(100); }); }, {"100"}},
        {"LoadMusicHold", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.LoadMusicHold("loa-0"); }); }, {"loa-0"}},
        {"UnLoadMusicHold", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.UnLoadMusicHold(); }); }, {}},
        {"AcceptOnHoldRequest", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AcceptOnHoldRequest(100); }); }, {"100"}},
        {"AcceptOffHoldRequest", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AcceptOffHoldRequest(100); }); }, {"100"}},
        {"AcceptChatMessage", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AcceptChatMessage(100, 101, "acc-2"); }); }, {"100", "101", "acc-2"}},
        {"RejectChatMessage", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.RejectChatMessage(100, 101, "rej-2"); }); }, {"100", "101", "rej-2"}},
        {"AcceptChatStatusSubscribe", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AcceptChatStatusSubscribe(100, "acc-1", "acc-2", 103, "acc-4"); }); }, {"100", "acc-1", "acc-2", "103", "acc-4"}},
        {"RejectChatStatusSubscribe", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.RejectChatStatusSubscribe(100, "rej-1", "rej-2"); }); }, {"100", "rej-1", "rej-2"}},
        {"OpenConferenceRoom", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.OpenConferenceRoom("ope-0"); }); }, {"ope-0"}},
        {"CloseConferenceRoom", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.CloseConferenceRoom("clo-0"); }); }, {"clo-0"}},
        {"AddCallSessionToConferenceRoom", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AddCallSessionToConferenceRoom("add-0", 101, 102); }); }, {"add-0", "101", "102"}},
        {"RemoveCallSessionFromConferenceRoom", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.RemoveCallSessionFromConferenceRoom(100); }); }, {"100"}},
        {"PlayWaveStartToConferenceRoom", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.PlayWaveStartToConferenceRoom("pla-0", 101, true, 103); }); }, {"pla-0", "101", "-1", "103"}},
        {"PlayWaveStopToConferenceRoom", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.PlayWaveStopToConferenceRoom("pla-0", 101); }); }, {"pla-0", "101"}},
        {"RecordWaveStartToConferenceRoom", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.RecordWaveStartToConferenceRoom("rec-0", "rec-1"); }); }, {"rec-0", "rec-1"}},
        {"RecordWaveStopToConferenceRoom", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.RecordWaveStopToConferenceRoom("rec-0"); }); }, {"rec-0"}},
        {"RecordWavePauseToConferenceRoom", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.RecordWavePauseToConferenceRoom("rec-0", false); }); }, {"rec-0", "0"}},
        {"VoiceSessionLost", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.VoiceSessionLost(true, 101); }); }, {"-1", "101"}},
        {"SendInfoVM", Answer::kI4, [](TKivServerCOM& c) { return Show([&] { return c.SendInfoVM("sen-0", 101, 102, false); }); }, {"sen-0", "101", "102", "0"}},
        {"StartNerlowTick", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.StartNerlowTick(100, 101); }); }, {"100", "101"}},
        {"StopNerlowTick", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.StopNerlowTick(100); }); }, {"100"}},
        {"SetUserAgentName", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.SetUserAgentName("set-0"); }); }, {"set-0"}},
        {"GetUserAgentName", Answer::kText, [](TKivServerCOM& c) { return Show([&] { return c.GetUserAgentName(); }); }, {}},
        {"SetSessionNameSDP", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.SetSessionNameSDP("set-0"); }); }, {"set-0"}},
        {"GetSessionNameSDP", Answer::kText, [](TKivServerCOM& c) { return Show([&] { return c.GetSessionNameSDP(); }); }, {}},
        {"SendDTMFCallSession", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.SendDTMFCallSession(100, 101, 102, 103); }); }, {"100", "101", "102", "103"}},
        {"DetectDigitDTMF", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.DetectDigitDTMF(100, 101, 102, false, 104); }); }, {"100", "101", "102", "0", "104"}},
        {"GetKivErrorCode", Answer::kI4, [](TKivServerCOM& c) { return Show([&] { return c.GetKivErrorCode(); }); }, {}},
        {"DialToneToCallSession", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.DialToneToCallSession(true, 101, 102); }); }, {"-1", "101", "102"}},
        {"DiagnosticLogSIP", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.DiagnosticLogSIP(true, false); }); }, {"-1", "0"}},
        {"AddRingGroup", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AddRingGroup("add-0"); }); }, {"add-0"}},
        {"RemoveRingGroup", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.RemoveRingGroup("rem-0"); }); }, {"rem-0"}},
        {"AddRingGroupAgent", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AddRingGroupAgent("add-0", "add-1"); }); }, {"add-0", "add-1"}},
        {"RemoveRingGroupAgent", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.RemoveRingGroupAgent("rem-0", "rem-1"); }); }, {"rem-0", "rem-1"}},
        {"SetRingGroupProcessMode", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.SetRingGroupProcessMode("set-0", 101, 102); }); }, {"set-0", "101", "102"}},
        {"SetRingGroupAgentPriority", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.SetRingGroupAgentPriority("set-0", "set-1", 102); }); }, {"set-0", "set-1", "102"}},
        {"AddCallSessionToRingGroup", Answer::kRaw, [](TKivServerCOM& c) { return Show([&] { return c.AddCallSessionToRingGroup("add-0", "add-1", "add-2", 103); }); }, {"add-0", "add-1", "add-2", "103"}},
        {"AddCallPickUpGroup", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AddCallPickUpGroup("add-0"); }); }, {"add-0"}},
        {"RemoveCallPickUpGroup", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.RemoveCallPickUpGroup("rem-0"); }); }, {"rem-0"}},
        {"AddCallPickUpGroupMember", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AddCallPickUpGroupMember("add-0", "add-1"); }); }, {"add-0", "add-1"}},
        {"RemoveCallPickUpGroupMember", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.RemoveCallPickUpGroupMember("rem-0", "rem-1"); }); }, {"rem-0", "rem-1"}},
        {"PickUpCall", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.PickUpCall(100, "pic-1"); }); }, {"100", "pic-1"}},
        {"ParkCallSession", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.ParkCallSession(100, 101, 102); }); }, {"100", "101", "102"}},
        {"ConnectToParkedCallSession", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.ConnectToParkedCallSession(100, 101, 102); }); }, {"100", "101", "102"}},
        {"AddQueue", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AddQueue("add-0"); }); }, {"add-0"}},
        {"RemoveQueue", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.RemoveQueue("rem-0"); }); }, {"rem-0"}},
        {"AddQueueAgent", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AddQueueAgent("add-0", "add-1"); }); }, {"add-0", "add-1"}},
        {"RemoveQueueAgent", Answer::kNone, [](TKivServerCOM& c) { return Show([&] { return c.RemoveQueueAgent("rem-0", "rem-1"); }); }, {"rem-0", "rem-1"}},
        {"SetQueueAgentPriority", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.SetQueueAgentPriority("set-0", "set-1", 102); }); }, {"set-0", "set-1", "102"}},
        {"SetQueueAgentStatus", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.SetQueueAgentStatus("set-0", "set-1", 102); }); }, {"set-0", "set-1", "102"}},
        {"SetQueueProcessMode", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.SetQueueProcessMode("set-0", 101, 102); }); }, {"set-0", "101", "102"}},
        {"AddCallSessionToQueue", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AddCallSessionToQueue("add-0", "add-1", "add-2", 103, 104); }); }, {"add-0", "add-1", "add-2", "103", "104"}},
        {"AddStealthListener", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.AddStealthListener(100, 101, "add-2", 103); }); }, {"100", "101", "add-2", "103"}},
        {"MoveCall", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.MoveCall(100, 101, 102); }); }, {"100", "101", "102"}},
        {"ConnectToServerREC", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.ConnectToServerREC(100, 101, "con-2", "con-3", "con-4", 105, "con-6", 107); }); }, {"100", "101", "con-2", "con-3", "con-4", "105", "con-6", "107"}},
        {"SetExtDataREC", Answer::kBool, [](TKivServerCOM& c) { return Show([&] { return c.SetExtDataREC(100, 101, "set-2"); }); }, {"100", "101", "set-2"}},
        {"SendNotifyMsgSIP", Answer::kI4, [](TKivServerCOM& c) { return Show([&] { return c.SendNotifyMsgSIP("sen-0", "sen-1", 102, "sen-3"); }); }, {"sen-0", "sen-1", "102", "sen-3"}},
};
// clang-format on

TEST_F(KivServerCOMTest, EveryWrapperCallsItsEngineMethodWithItsArgumentsInOrderAndGivesItsAnswer) {
    struct Round {
        int64_t number;
        QString text;
        QString bool_shown;
    };
    // Two rounds, so that a wrapper that gives a constant fails one of them.
    const Round rounds[] = {{1, "first answer", "true"}, {0, "", "false"}};
    for (const Round& round : rounds) {
        for (const WrapperCase& c : kWrappers) {
            SCOPED_TRACE(c.method);
            engine_->calls.clear();
            const int64_t i4 = round.number ? 4711 : -1;
            engine_->SetResult(c.method, c.answer == Answer::kI4    ? i4
                                         : c.answer == Answer::kRaw ? (round.number ? -1 : 0)
                                                                    : round.number);
            engine_->SetText(c.method, round.text);
            const QString shown = c.call(client_);
            ASSERT_EQ(engine_->calls.size(), 1u);
            EXPECT_EQ(engine_->calls[0].method, c.method);
            EXPECT_EQ(engine_->calls[0].args, c.args);
            switch (c.answer) {
                case Answer::kNone:
                    EXPECT_EQ(shown, "(none)");
                    break;
                case Answer::kBool:
                    EXPECT_EQ(shown, round.bool_shown);
                    break;
                case Answer::kI4:
                    EXPECT_EQ(shown, QString::number(i4));
                    break;
                case Answer::kText:
                    EXPECT_EQ(shown, round.text);
                    break;
                case Answer::kRaw:
                    EXPECT_EQ(shown, round.number ? "-1" : "0");
                    break;
            }
        }
    }
}

TEST_F(KivServerCOMTest, TheWrappersThatDifferDoAsTheProgramNeeds) {
    // RegisterLine has no expiry of its own: always 1800 seconds.
    client_.RegisterLine("Line-A");
    client_.RegisterLine("Line-B");
    EXPECT_EQ(engine_->CallsOf("RegisterLine")[0].args, (QStringList{"Line-A", "1800"}));
    EXPECT_EQ(engine_->CallsOf("RegisterLine")[1].args, (QStringList{"Line-B", "1800"}));

    // Rejecting and closing give nothing, whatever the engine answered.
    static_assert(std::is_void_v<decltype(client_.RejectCallSession(1, 404, QString()))>);
    static_assert(std::is_void_v<decltype(client_.CloseCallSession(1))>);
    for (int64_t answer : {0, 1}) {
        engine_->SetResult("RejectCallSession", answer);
        client_.RejectCallSession(7, 404, "Not Found");
    }
    EXPECT_EQ(engine_->CallsOf("RejectCallSession").size(), 2u);

    // The ring-group hand-over gives the automation boolean as it came.
    static_assert(
        std::is_same_v<decltype(client_.AddCallSessionToRingGroup("", "", "", 1)), int32_t>);
    engine_->SetResult("AddCallSessionToRingGroup", -1);
    EXPECT_EQ(client_.AddCallSessionToRingGroup("Sales", "Ann", "6158", 9), -1);
    engine_->SetResult("AddCallSessionToRingGroup", 0);
    EXPECT_EQ(client_.AddCallSessionToRingGroup("Sales", "Ann", "6158", 9), 0);

    // Dialling gives the new session; loading a wave its identifier, -1 when
    // the file cannot be loaded.
    engine_->SetResult("DialCallSession", 31);
    EXPECT_EQ(client_.DialCallSession("Ann", "6158", "8123", 3001, "8123", 30), 31);
    engine_->SetResult("LoadWaveFile", -1);
    EXPECT_EQ(client_.LoadWaveFile("missing.wav"), -1);
}

TEST_F(KivServerCOMTest, ConstructingTouchesNoEngineAndUnInitializeFirstMakesItAndLeavesItStopped) {
    EXPECT_EQ(client_.Connection().Attempts(), 0);
    EXPECT_EQ(engine_->Created(), 0);
    client_.UnInitialize();
    EXPECT_EQ(engine_->Created(), 1);
    EXPECT_EQ(engine_->SinkCount(), 1u);
    EXPECT_EQ(engine_->Methods(), (std::vector<std::string>{"UnInitialize"}));
    EXPECT_TRUE(engine_->CallsOf("Initialize").empty());
}

TEST_F(KivServerCOMTest, AFailingCallThrowsOutOfTheWrapperAndTheBoundaryShowsIt) {
    engine_->SetHresult("AddUser", E_OUTOFMEMORY);
    try {
        client_.AddUser("6158", "4821", "32014");
        ADD_FAILURE() << "no error";
    } catch (const kiv::EngineCallError& error) {
        EXPECT_EQ(error.Method(), "AddUser");
        EXPECT_EQ(error.Code(), E_OUTOFMEMORY);
    }

    // The operation under way stops at the failing call; the boundary shows
    // the error and the program goes on.
    kiv::test::ScriptedPrompt prompt;
    engine_->SetHresult("UnInitialize", E_UNEXPECTED);
    bool went_on = false;
    EXPECT_FALSE(kiv::RunGuarded(prompt, [&] {
        client_.UnInitialize();
        went_on = true;
        client_.Initialize("", "127.0.0.1", 5060, "", 6000);
    }));
    EXPECT_FALSE(went_on);
    EXPECT_TRUE(engine_->CallsOf("Initialize").empty());
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_TRUE(prompt.boxes[0].text.contains("UnInitialize"));
    EXPECT_EQ(prompt.boxes[0].icon, kiv::PromptIcon::kError);
    EXPECT_TRUE(kiv::RunGuarded(prompt, [&] { client_.GetCallCount(); }));
    EXPECT_EQ(prompt.boxes.size(), 1u);
}

TEST_F(KivServerCOMTest, AnEngineThatIsNotRegisteredStopsTheStartAndIsTriedAgainNextTime) {
    creation_error_ = REGDB_E_CLASSNOTREG;
    kiv::test::ScriptedPrompt prompt;
    const auto start = [&] {
        client_.UnInitialize();
        client_.Initialize("", "127.0.0.1", 5060, "", 6000);
    };
    EXPECT_FALSE(kiv::RunGuarded(prompt, start));
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_TRUE(prompt.boxes[0].text.contains("Class not registered"));
    EXPECT_EQ(client_.Connection().Attempts(), 1);
    EXPECT_TRUE(engine_->calls.empty());

    creation_error_ = S_OK;
    EXPECT_TRUE(kiv::RunGuarded(prompt, start));
    EXPECT_EQ(client_.Connection().Attempts(), 2);
    EXPECT_EQ(engine_->Methods(), (std::vector<std::string>{"UnInitialize", "Initialize"}));
}

TEST_F(KivServerCOMTest, AnyOtherExceptionIsShownAtTheBoundaryToo) {
    kiv::test::ScriptedPrompt prompt;
    EXPECT_FALSE(kiv::RunGuarded(prompt, [] { throw std::runtime_error("disk full"); }));
    EXPECT_FALSE(kiv::RunGuarded(prompt, [] { throw 7; }));
    ASSERT_EQ(prompt.boxes.size(), 2u);
    EXPECT_EQ(prompt.boxes[0].text, "disk full");
    EXPECT_FALSE(prompt.boxes[1].text.isEmpty());
}

}  // namespace
