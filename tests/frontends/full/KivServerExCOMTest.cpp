// The model's operations over an engine that holds objects: records attached
// by handle, routes stored whatever the engine answers, registries first and
// engine second, the recording line, the music, and records released once the
// engine no longer holds their object.
#include <gtest/gtest.h>

#include <functional>

#include "tests/frontends/full/support/FullModelFixture.h"

namespace {

using kiv::test::FullModelTest;
using kiv::test::FullWorld;
using kiv::test::I4;
using kiv::test::Str;

void AddLine(FullWorld& w, const QString& name, const QString& to = "6158", bool rejected = false) {
    ASSERT_TRUE(w.model->AddLine(name, "Display", "2947", "auth-2947", "line-secret-77",
                                 "sip.example.net", "192.0.2.20", "01234", true, 3001, to, false,
                                 rejected, "", "", ""));
}

TEST(ModelOperationsTest, OperationsAnswerAsTheyShould) {
    struct Case {
        const char* what;
        std::function<void(FullWorld&)> run;
    };
    const Case cases[] = {
        {"AddUser with both prefixes empty stores an empty target",
         [](FullWorld& w) {
             EXPECT_TRUE(
                 w.model->AddUser("6158", "user-secret-1", "32014", false, "", "", 3002, "L1"));
             ASSERT_NE(w.model->RouteTable().FindUserRoute("6158"), nullptr);
             EXPECT_EQ(w.model->RouteTable().FindUserRoute("6158")->m_sToPeerName, "");
             TKivUser user;
             EXPECT_TRUE(w.model->GetUserDetails("6158", user));
             EXPECT_EQ(user.m_sToPeerName, "");
             EXPECT_EQ(user.m_nToPeerType, 3002);
             EXPECT_EQ(user.m_sCodecList, "32014");
         }},
        {"AddUser the engine refuses is false and the route holds the new values",
         [](FullWorld& w) {
             w.objects.Refuse("AddUser");
             EXPECT_FALSE(w.model->AddUser("6158", "pw", "32014", false, "9", "0", 3002, "L1"));
             const TUserRouteDetails* route = w.model->RouteTable().FindUserRoute("6158");
             ASSERT_NE(route, nullptr);
             EXPECT_EQ(route->m_sUserPrefix, "9");
             EXPECT_EQ(route->m_sDialPrefix, "0");
             EXPECT_EQ(route->m_nToPeerType, 3002);
             EXPECT_EQ(route->m_sToPeerName, "L1");
             EXPECT_TRUE(w.engine->CallsOf("SetUserData").empty());
             EXPECT_EQ(w.model->LiveUserRecords(), 0u);
         }},
        {"RemoveUser of a login without a record asks the engine nothing and reports nothing",
         [](FullWorld& w) {
             w.model->RemoveUser("9999");
             EXPECT_EQ(w.TakeCalls(), QStringList{});
             w.objects.Flush();
             EXPECT_EQ(w.sinks.errors, QStringList{});
         }},
        {"RemoveUser of a login with a record finds it whatever its letter case",
         [](FullWorld& w) {
             ASSERT_TRUE(w.model->AddUser("Ab12", "pw", "3", false, "", "", 3001, ""));
             w.TakeCalls();
             w.model->RemoveUser("aB12");
             EXPECT_EQ(w.TakeCalls(), (QStringList{"GetUserData(aB12)", "RemoveUser(aB12)"}));
             EXPECT_EQ(w.model->LiveUserRecords(), 0u);
             w.objects.Flush();
             EXPECT_EQ(w.sinks.errors, QStringList{});
         }},
        {"RemoveLine leaves the route; adding the line again reuses its record",
         [](FullWorld& w) {
             AddLine(w, "L1", "6158");
             const QString handle = w.engine->CallsOf("SetLineData").back().args[1];
             AddLine(w, "l1", "6159");
             EXPECT_EQ(w.engine->CallsOf("SetLineData").back().args[1], handle);
             EXPECT_EQ(w.model->LiveLineRecords(), 1u);
             TKivLine line;
             EXPECT_TRUE(w.model->GetLineDetails("L1", line));
             EXPECT_EQ(line.m_sToPeerName, "6159");
             w.model->RemoveLine("L1");
             EXPECT_EQ(w.engine->CallsOf("RemoveLine").size(), 1u);
             ASSERT_NE(w.model->RouteTable().FindLineRoute("L1"), nullptr);
             EXPECT_EQ(w.model->RouteTable().FindLineRoute("L1")->m_sToPeerName, "6159");
             EXPECT_EQ(w.model->LiveLineRecords(), 0u);
         }},
        {"AddLine sends the proxy also as outbound proxy",
         [](FullWorld& w) {
             AddLine(w, "L1");
             EXPECT_EQ(w.engine->CallsOf("AddLine")[0].args,
                       (QStringList{"L1", "Display", "2947", "auth-2947", "line-secret-77",
                                    "sip.example.net", "192.0.2.20", "192.0.2.20", "01234"}));
         }},
        {"GetLineAll never lists a direct proxy",
         [](FullWorld& w) {
             AddLine(w, "L1");
             EXPECT_TRUE(w.model->AddDirectProxySIP("P1", "auth", "proxy-secret", "realm",
                                                    "192.0.2.30", 5060, "3", 3001, "6158", false,
                                                    "", "", ""));
             QStringList lines = {"kept"}, proxies;
             EXPECT_TRUE(w.model->GetLineAll(lines));
             EXPECT_TRUE(w.model->GetDirectProxyAll(proxies));
             EXPECT_EQ(lines, (QStringList{"kept", "L1"}));
             EXPECT_EQ(proxies, QStringList{"P1"});
             TKivDirectProxy proxy;
             EXPECT_TRUE(w.model->GetDirectProxyDetails("p1", proxy));
             EXPECT_EQ(proxy.m_sToPeerName, "6158");
             EXPECT_EQ(proxy.m_nProxyPort, 5060);
         }},
        {"a direct proxy added with its reject flag has a rejecting route",
         [](FullWorld& w) {
             EXPECT_TRUE(w.model->AddDirectProxySIP("P1", "auth", "pw", "realm", "192.0.2.30", 5060,
                                                    "3", 3001, "6158", true, "", "", ""));
             const TLineRouteDetails* route = w.model->RouteTable().FindDirectProxyRoute("P1");
             ASSERT_NE(route, nullptr);
             EXPECT_TRUE(route->m_bRejected);
         }},
        {"Initialize sets the registered-user count back to 0",
         [](FullWorld& w) {
             EXPECT_TRUE(w.model->AddUser("6158", "pw", "3", false, "", "", -1, ""));
             w.Raise(DISPID_OnRegisterUserSuccess,
                     {Str("6158"), Str("127.0.0.1"), I4(5062), I4(1)});
             EXPECT_EQ(w.model->GetRegUserCount(), 1);
             EXPECT_TRUE(w.model->Initialize("", "127.0.0.1", 5060, "", 6000));
             EXPECT_EQ(w.model->GetRegUserCount(), 0);
         }},
        {"a room added before Stop is still listed after Start",
         [](FullWorld& w) {
             EXPECT_TRUE(w.model->AddRoom("Sales", "500"));
             w.model->UnInitialize();
             EXPECT_TRUE(w.model->Initialize("", "127.0.0.1", 5060, "", 6000));
             QStringList rooms;
             EXPECT_TRUE(w.model->GetRoomAll(rooms));
             EXPECT_EQ(rooms, QStringList{"Sales"});
             EXPECT_EQ(w.engine->CallsOf("OpenConferenceRoom").size(), 1u);
         }},
        {"ActivateREC without registering adds the recording line and marks recording active",
         [](FullWorld& w) {
             EXPECT_TRUE(w.model->ActivateREC("rec-login", "rec-secret", "192.0.2.40", false));
             EXPECT_EQ(w.TakeCalls(),
                       (QStringList{"RemoveLine(LineServerREC)",
                                    "AddLine(LineServerREC, rec-login, rec-login, rec-login, "
                                    "rec-secret, 192.0.2.40, 192.0.2.40, , 32041)"}));
             EXPECT_TRUE(w.model->IsActivatedREC());
             EXPECT_EQ(w.model->LiveLineRecords(), 0u);
             EXPECT_EQ(w.model->RouteTable().LineRouteCount(), 0u);
         }},
        {"ActivateREC with registering registers for 1800 seconds",
         [](FullWorld& w) {
             w.engine->SetResult("RegisterLine", 0);
             EXPECT_FALSE(w.model->ActivateREC("rec-login", "rec-secret", "192.0.2.40", true));
             EXPECT_EQ(w.engine->CallsOf("RegisterLine")[0].args,
                       (QStringList{"LineServerREC", "1800"}));
             EXPECT_TRUE(w.model->IsActivatedREC());
             w.model->DeactivateREC();
             EXPECT_FALSE(w.model->IsActivatedREC());
             EXPECT_EQ(w.engine->CallsOf("UnRegisterLine")[0].args, QStringList{"LineServerREC"});
         }},
        {"a refused recording line stays removed and the flag keeps its value",
         [](FullWorld& w) {
             EXPECT_TRUE(w.model->ActivateREC("rec-login", "rec-secret", "192.0.2.40", false));
             w.objects.Refuse("AddLine");
             EXPECT_FALSE(w.model->ActivateREC("rec-login", "rec-secret", "192.0.2.41", true));
             EXPECT_EQ(w.objects.lines.count("lineserverrec"), 0u);
             EXPECT_TRUE(w.model->IsActivatedREC());
             EXPECT_TRUE(w.engine->CallsOf("RegisterLine").empty());
             w.model->DeactivateREC();
             EXPECT_FALSE(w.model->ActivateREC("rec-login", "rec-secret", "192.0.2.41", true));
             EXPECT_FALSE(w.model->IsActivatedREC());
         }},
        {"a dial tone that fails to load leaves -1 and no engine call plays it",
         [](FullWorld& w) {
             w.engine->SetResult("LoadWaveFile", 5);
             EXPECT_TRUE(w.model->LoadMusicDialTone("tone.wav"));
             EXPECT_EQ(w.model->GetMusicDialToneId(), 5);
             w.engine->SetResult("LoadWaveFile", -1);
             EXPECT_FALSE(w.model->LoadMusicDialTone("missing.wav"));
             EXPECT_EQ(w.model->GetMusicDialToneId(), -1);
             EXPECT_EQ(w.TakeCalls(), (QStringList{"LoadWaveFile(tone.wav)", "UnLoadWaveFile(5)",
                                                   "LoadWaveFile(missing.wav)"}));
             EXPECT_TRUE(w.model->DialToneToCallSession(true, 9));
             EXPECT_TRUE(w.TakeCalls().isEmpty());
         }},
        {"a loaded dial tone is played by its identifier",
         [](FullWorld& w) {
             w.engine->SetResult("LoadWaveFile", 5);
             EXPECT_TRUE(w.model->LoadMusicDialTone("tone.wav"));
             w.engine->SetResult("DialToneToCallSession", 0);
             EXPECT_FALSE(w.model->DialToneToCallSession(false, 9));
             EXPECT_EQ(w.engine->CallsOf("DialToneToCallSession")[0].args,
                       (QStringList{"0", "9", "5"}));
             w.engine->SetResult("LoadWaveFile", 6);
             EXPECT_TRUE(w.model->LoadMusicCallPark("park.wav"));
             EXPECT_EQ(w.model->GetCallParkMusicId(), 6);
             w.model->UnLoadMusicCallPark();
             EXPECT_EQ(w.model->GetCallParkMusicId(), -1);
         }},
        {"with recording active an accepted call connects to the recording server",
         [](FullWorld& w) {
             EXPECT_TRUE(w.model->ActivateREC("rec-login", "rec-secret", "192.0.2.40", false));
             w.TakeCalls();
             EXPECT_TRUE(w.model->AcceptCallSession(12, "Ann", "6158", "8123", 3001, "8123"));
             EXPECT_EQ(w.TakeCalls(),
                       (QStringList{"AcceptCallSession(12, Ann, 6158, 8123, 3001, 8123, 20)",
                                    "ConnectToServerREC(12, 0, Ann, 6158, 8123, 3002, "
                                    "LineServerREC, 30)"}));
             w.engine->SetResult("ConnectToServerREC", 0);
             EXPECT_FALSE(w.model->AcceptCallSession(12, "Ann", "6158", "8123", 3001, "8123"));
         }},
        {"without recording an accepted call goes no further; a refused one is false",
         [](FullWorld& w) {
             EXPECT_TRUE(w.model->AcceptCallSession(12, "Ann", "6158", "8123", 3001, "8123"));
             EXPECT_TRUE(w.model->ActivateREC("rec-login", "rec-secret", "192.0.2.40", false));
             w.TakeCalls();
             w.engine->SetResult("AcceptCallSession", 0);
             EXPECT_FALSE(w.model->AcceptCallSession(12, "Ann", "6158", "8123", 3001, "8123"));
             EXPECT_EQ(w.TakeCalls(),
                       QStringList{"AcceptCallSession(12, Ann, 6158, 8123, 3001, 8123, 20)"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FullWorld world;
        c.run(world);
    }
}

TEST(ModelOperationsTest, RegistriesGoFirstAndTheEnginesAnswerIsTheResult) {
    struct Case {
        const char* what;
        const char* engine_method;
        int64_t engine_answer;
        std::function<bool(TCaldrin&)> run;
        bool result;
        std::function<void(TCaldrin&)> check;
    };
    const Case cases[] = {
        {"a room the engine refuses stays in the registry", "OpenConferenceRoom", 0,
         [](TCaldrin& m) { return m.AddRoom("Sales", "500"); }, false,
         [](TCaldrin& m) { EXPECT_TRUE(m.IsRoomNoExist("500")); }},
        {"a room number taken twice is refused without opening", "OpenConferenceRoom", 1,
         [](TCaldrin& m) { return m.AddRoom("Sales", "500") && !m.AddRoom("Support", "500"); },
         true, [](TCaldrin& m) { EXPECT_EQ(m.GetRoomName("500"), "Sales"); }},
        {"a queue the engine refuses stays listed", "AddQueue", 0,
         [](TCaldrin& m) { return m.AddQueue("Sales"); }, false,
         [](TCaldrin& m) {
             QStringList names;
             m.GetQueueList(names);
             EXPECT_EQ(names, QStringList{"Sales"});
         }},
        {"a queue agent twice: the registry refuses, the engine decides", "AddQueueAgent", 1,
         [](TCaldrin& m) {
             m.AddQueue("Sales");
             return m.AddQueueAgent("Sales", "6158") && m.AddQueueAgent("Sales", "6158");
         },
         true,
         [](TCaldrin& m) {
             int32_t mode = 0, type = 0;
             QStringList agents;
             EXPECT_TRUE(m.GetQueueDetails("Sales", mode, type, agents));
             EXPECT_EQ(agents, QStringList{"6158"});
         }},
        {"a ring-group mode the engine refuses is still stored", "SetRingGroupProcessMode", 0,
         [](TCaldrin& m) {
             m.AddRingGroup("Ring");
             return m.SetRingGroupProcessMode("Ring", 7, 0);
         },
         false,
         [](TCaldrin& m) {
             int32_t mode = 0, type = 0;
             QStringList agents = {"kept"};
             EXPECT_FALSE(m.GetRingGroupDetails("Ring", mode, type, agents));
             EXPECT_EQ(mode, 7);
             EXPECT_EQ(agents, QStringList{"kept"});
         }},
        {"a pick-up member the engine refuses is still listed", "AddCallPickUpGroupMember", 0,
         [](TCaldrin& m) {
             m.AddCallPickUpGroup("Floor1");
             return m.AddCallPickUpGroupMember("Floor1", "6158");
         },
         false, [](TCaldrin& m) { EXPECT_EQ(m.GetCallPickUpGroupName("6158"), "Floor1"); }},
        {"a removed queue agent leaves the others", "RemoveQueueAgent", 1,
         [](TCaldrin& m) {
             m.AddQueue("Q");
             m.AddQueueAgent("Q", "6158");
             m.AddQueueAgent("Q", "6159");
             m.RemoveQueueAgent("Q", "6158");
             return true;
         },
         true,
         [](TCaldrin& m) {
             int32_t mode = 0, type = 0;
             QStringList agents;
             m.GetQueueDetails("Q", mode, type, agents);
             EXPECT_EQ(agents, QStringList{"6159"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FullWorld w;
        w.engine->SetResult(c.engine_method, c.engine_answer);
        EXPECT_EQ(c.run(*w.model), c.result);
        c.check(*w.model);
    }

    // Each operation reaches the engine once, after the registry.
    FullWorld w;
    w.model->AddRingGroup("Ring");
    w.model->AddRingGroupAgent("Ring", "6158");
    w.model->RemoveRingGroupAgent("Ring", "6158");
    w.model->RemoveRingGroup("Ring");
    w.model->AddCallPickUpGroup("Floor1");
    w.model->RemoveCallPickUpGroupMember("Floor1", "6158");
    w.model->RemoveCallPickUpGroup("Floor1");
    w.model->SetQueueProcessMode("Q", 2, 1);
    w.model->RemoveQueue("Q");
    w.model->RemoveRoom("Sales");
    EXPECT_EQ(
        w.TakeCalls(),
        (QStringList{"AddRingGroup(Ring)", "AddRingGroupAgent(Ring, 6158)",
                     "RemoveRingGroupAgent(Ring, 6158)", "RemoveRingGroup(Ring)",
                     "AddCallPickUpGroup(Floor1)", "RemoveCallPickUpGroupMember(Floor1, 6158)",
                     "RemoveCallPickUpGroup(Floor1)", "SetQueueProcessMode(Q, 2, 1)",
                     "RemoveQueue(Q)", "CloseConferenceRoom(Sales)"}));
}

TEST(ModelOperationsTest, TheReducedEditionHasNoQueuesRingGroupsPickUpOrParkMusic) {
    FullWorld w(kiv::KivEdition::Reduced());
    QStringList list = {"kept"};
    int32_t mode = 5, type = 5;
    EXPECT_FALSE(w.model->AddQueue("Q"));
    EXPECT_FALSE(w.model->AddQueueAgent("Q", "6158"));
    EXPECT_FALSE(w.model->SetQueueProcessMode("Q", 1, 1));
    w.model->RemoveQueue("Q");
    w.model->RemoveQueueAgent("Q", "6158");
    EXPECT_FALSE(w.model->GetQueueList(list));
    EXPECT_FALSE(w.model->GetQueueDetails("Q", mode, type, list));
    EXPECT_FALSE(w.model->AddRingGroup("R"));
    EXPECT_FALSE(w.model->AddRingGroupAgent("R", "6158"));
    EXPECT_FALSE(w.model->SetRingGroupProcessMode("R", 1, 1));
    w.model->RemoveRingGroup("R");
    w.model->RemoveRingGroupAgent("R", "6158");
    EXPECT_FALSE(w.model->GetRingGroupList(list));
    EXPECT_FALSE(w.model->GetRingGroupAgentList("R", list));
    EXPECT_FALSE(w.model->GetRingGroupDetails("R", mode, type, list));
    EXPECT_FALSE(w.model->AddCallPickUpGroup("P"));
    EXPECT_FALSE(w.model->AddCallPickUpGroupMember("P", "6158"));
    w.model->RemoveCallPickUpGroup("P");
    w.model->RemoveCallPickUpGroupMember("P", "6158");
    EXPECT_FALSE(w.model->GetPickGroupList(list));
    EXPECT_FALSE(w.model->GetPickUpGroupAgentList("P", list));
    EXPECT_EQ(w.model->GetCallPickUpGroupName("6158"), "");
    EXPECT_FALSE(w.model->LoadMusicCallPark("park.wav"));
    EXPECT_EQ(w.model->GetCallParkMusicId(), -1);
    EXPECT_EQ(list, QStringList{"kept"});
    EXPECT_EQ(mode, 5);
    EXPECT_TRUE(w.engine->calls.empty());

    // What the reduced program keeps works as in the full one.
    EXPECT_TRUE(w.model->AddRoom("Sales", "500"));
    w.engine->SetResult("LoadWaveFile", 4);
    EXPECT_TRUE(w.model->LoadMusicDialTone("tone.wav"));
}

TEST_F(FullModelTest, LiveRecordsFollowTheEnginesObjectsThroughAddsRemovesAndReAdds) {
    TCaldrin& m = *w_->model;
    const auto engine_objects = [&] {
        return w_->objects.users.size() + w_->objects.lines.size() + w_->objects.proxies.size();
    };
    const auto live = [&] {
        return m.LiveUserRecords() + m.LiveLineRecords() + m.LiveDirectProxyRecords();
    };
    const auto proxy = [&](const QString& name) {
        return m.AddDirectProxySIP(name, "auth", "pw", "realm", "192.0.2.30", 5060, "3", 3001,
                                   "6158", false, "", "", "");
    };
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"adds",
         [&] {
             m.AddUser("6158", "pw", "3", false, "", "", -1, "");
             m.AddUser("6159", "pw", "3", false, "", "", -1, "");
             AddLine(*w_, "L1");
             AddLine(*w_, "L2");
             proxy("P1");
             proxy("P2");
         }},
        {"removes",
         [&] {
             m.RemoveUser("6158");
             m.RemoveLine("l1");
             m.RemoveDirectProxySIP("P1");
         }},
        {"re-adds",
         [&] {
             m.AddUser("6158", "pw", "3", true, "", "", -1, "");
             AddLine(*w_, "L1");
             AddLine(*w_, "L2");
             proxy("p2");
             proxy("P1");
         }},
        {"refusals",
         [&] {
             w_->objects.Refuse("AddUser");
             w_->objects.Refuse("AddLine");
             w_->objects.Refuse("AddDirectProxySIP");
             m.AddUser("6160", "pw", "3", false, "", "", -1, "");
             m.RemoveLine("L2");
             m.AddLine("L2", "", "", "", "", "", "", "", false, -1, "", false, false, "", "", "");
             proxy("P3");
         }},
        {"the recording line takes the place of a line of its name",
         [&] {
             w_->objects.Refuse("AddLine", false);
             w_->objects.Refuse("AddUser", false);
             AddLine(*w_, "lineserverrec");
             m.ActivateREC("rec", "pw", "192.0.2.40", false);
         }},
        {"stop", [&] { m.UnInitialize(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        // The recording line is the engine's only object without a record.
        const size_t recording = w_->objects.lines.count("lineserverrec") &&
                                 w_->objects.lines.at("lineserverrec").name == "LineServerREC";
        EXPECT_EQ(live(), engine_objects() - recording);
    }
}

TEST_F(FullModelTest, AValueTheModelNoLongerKnowsFindsNoRecord) {
    TCaldrin& m = *w_->model;
    ASSERT_TRUE(m.AddUser("6158", "pw", "3", true, "", "", -1, ""));
    const int64_t handle = w_->objects.users.at("6158").data;
    EXPECT_NE(handle, 0);
    m.RemoveUser("6158");

    // The engine still answering the old value (or any value of its own)
    // leads nowhere: the login counts as unknown.
    for (int64_t stale : {handle, handle + 1, int64_t{1}, int64_t{-1}, int64_t{0x7FFF}}) {
        SCOPED_TRACE(stale);
        w_->objects.users["6158"] = kiv::test::EngineObjects::Object{"6158", stale};
        EXPECT_FALSE(m.IsUserExist("6158"));
        EXPECT_FALSE(m.IsUserBlocked("6158"));
        TKivUser user;
        EXPECT_FALSE(m.GetUserDetails("6158", user));
    }
    // A line's handle on a user finds nothing either.
    AddLine(*w_, "L1");
    w_->objects.users["6158"].data = w_->objects.lines.at("l1").data;
    EXPECT_FALSE(m.IsUserExist("6158"));
}

TEST_F(FullModelTest, NoLineOnAnySinkCarriesAPassword) {
    TCaldrin& m = *w_->model;
    const QStringList passwords = {"Us3r-Pa55", "L1ne-Pa55", "Pr0xy-Pa55", "R3c-Pa55"};
    ASSERT_TRUE(m.AddUser("6158", passwords[0], "32014", false, "", "", -1, ""));
    ASSERT_TRUE(m.AddLine("L1", "Line one", "2947", "2947", passwords[1], "realm", "192.0.2.20",
                          "0", true, -1, "", false, false, "", "", ""));
    ASSERT_TRUE(m.AddDirectProxySIP("P1", "auth", passwords[2], "realm", "192.0.2.30", 5060, "3",
                                    -1, "", false, "", "", ""));
    ASSERT_TRUE(m.ActivateREC("rec", passwords[3], "192.0.2.40", true));
    w_->Raise(DISPID_OnRegisterUser,
              {Str("6158"), Str("realm"), Str("phone"), Str("127.0.0.1"), I4(5062), I4(1)});
    w_->Raise(DISPID_OnRegisterUserSuccess, {Str("6158"), Str("127.0.0.1"), I4(5062), I4(1)});
    w_->Raise(DISPID_OnRegisterUserFailed, {Str("6158"), Str("127.0.0.1"), I4(5062), I4(2)});
    w_->Raise(DISPID_OnUnRegisterUser, {Str("6158")});
    for (const QString& line : {QString("L1"), QString("LineServerREC")}) {
        w_->Raise(DISPID_OnLineRegisterTrying, {Str(line)});
        w_->Raise(DISPID_OnLineRegisterFailed, {Str(line), I4(403), Str("Forbidden")});
        w_->Raise(DISPID_OnLineRegisterSuccess, {Str(line)});
        w_->Raise(DISPID_OnLineUnRegisterTrying, {Str(line)});
        w_->Raise(DISPID_OnLineUnRegisterFailed, {Str(line), I4(408), Str("Timeout")});
        w_->Raise(DISPID_OnLineUnRegisterSuccess, {Str(line)});
    }
    w_->Raise(DISPID_OnServerFailedREC, {I4(3), I4(0), I4(401), Str("Unauthorized")});
    w_->Raise(DISPID_OnKivErrorLog, {Str("AddLine"), I4(247), Str("Line exists")});
    w_->objects.Flush();

    const QStringList all = w_->sinks.All();
    EXPECT_GE(w_->sinks.status.size(), 7);
    EXPECT_GE(w_->sinks.recording.size(), 7);
    EXPECT_FALSE(w_->sinks.errors.isEmpty());
    for (const QString& line : all) {
        for (const QString& password : passwords) {
            EXPECT_FALSE(line.contains(password)) << line.toStdString();
        }
    }
}

}  // namespace
