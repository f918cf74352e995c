// The native program's engine client: its binding and load check, the
// engine-level adds and removes with their records behind handles, the reset,
// the room list on the engine's custom lists, and what it does for each event.
#include <gtest/gtest.h>

#include "tests/frontends/native/support/ModelFixture.h"

namespace {

using kiv::caldrin_test::Call;
using kiv::caldrin_test::EventArg;
using kiv::caldrin_test::I4;
using kiv::caldrin_test::I8;
using kiv::caldrin_test::ModelFixture;
using kiv::caldrin_test::Str;
using Calls = std::vector<QStringList>;

class CaldrinClientTest : public ModelFixture {};

TEST_F(CaldrinClientTest, ConstructionOpensFiveListsThatOutliveTheResetAndCloseWithTheClient) {
    CKivTolvane& client = MakeClient();
    EXPECT_EQ(CallsSince(0), (Calls{
                                 Call("CustomListOpen", {"256"}),
                                 Call("CustomListOpen", {"256"}),
                                 Call("CustomListOpen", {"256"}),
                                 Call("CustomListOpen", {"256"}),
                                 Call("CustomListOpen", {"256"}),
                             }));
    EXPECT_EQ(engine_->OpenLists(), 5u);
    const int32_t byName = client.Rooms().Map().ListByName();
    ASSERT_TRUE(Start());
    client.UnInitialize();
    EXPECT_EQ(engine_->OpenLists(), 5u);
    EXPECT_EQ(client.Rooms().Map().ListByName(), byName);
    EXPECT_EQ(engine_->CallsOf("CustomListOpen").size(), 5u);

    client_.reset();
    EXPECT_EQ(engine_->OpenLists(), 0u);
    EXPECT_EQ(engine_->CallsOf("CustomListClose").size(), 5u);
}

TEST_F(CaldrinClientTest, BindingHappensOnceAtConstruction) {
    creation_error_ = REGDB_E_CLASSNOTREG;
    CKivTolvane& client = MakeClient();
    EXPECT_FALSE(client.IsLoaded());
    creation_error_ = S_OK;  // registered afterwards: not tried again
    EXPECT_FALSE(Start());
    EXPECT_FALSE(client.IsLoaded());
    EXPECT_EQ(engine_->Created(), 0);
    EXPECT_EQ(client.Connection().Attempts(), 1);
}

TEST_F(CaldrinClientTest, AStartWithoutEngineAddsOneLoadFailureLinePerCallAndShowsTheBoxOnce) {
    // The calls a reset makes, counted on an engine that is there.
    CKivTolvane& counted = MakeClient();
    const size_t mark = Mark();
    counted.UnInitialize();
    const size_t resetCalls = CallsSince(mark).size();
    ASSERT_GT(resetCalls, 0u);

    creation_error_ = REGDB_E_CLASSNOTREG;
    CKivTolvane& client = MakeClient();
    errors_.lines.clear();
    prompt_.boxes.clear();
    EXPECT_FALSE(Start());
    EXPECT_FALSE(client.IsInitialized());

    // The reset's calls, Initialize and the RTP port range.
    const QString line = QStringLiteral("[Method: ] [Error Msg: %1] [Code: -1]")
                             .arg(CKivServerCOM::LoadFailureText());
    EXPECT_EQ(errors_.lines.size(), static_cast<qsizetype>(resetCalls + 2));
    for (const QString& logged : errors_.lines) EXPECT_EQ(logged, line);
    ASSERT_EQ(prompt_.boxes.size(), 1u);
    EXPECT_EQ(prompt_.boxes[0].text, CKivServerCOM::LoadFailureText());
    EXPECT_EQ(prompt_.boxes[0].buttons, kiv::PromptButtons::kOk);
    EXPECT_TRUE(CKivServerCOM::LoadFailureText().contains(QStringLiteral("\n\n e.g. regsvr32")));
}

TEST_F(CaldrinClientTest, EngineLevelAddsAttachHandlesAndRemovesFreeThem) {
    CKivTolvane& client = MakeClient();
    ASSERT_TRUE(Start());
    CKivServerExCOM& engineLevel = client;

    // A line with register 0 is not registered; with 1 it is, for 1800 s; the
    // engine always gets an empty outbound proxy.
    size_t mark = Mark();
    ASSERT_TRUE(engineLevel.AddLine("L0", "D", "U", "A", "P", "R", "S", "3", 0, -1, "", 0, ""));
    ASSERT_TRUE(engineLevel.AddLine("L1", "D", "U", "A", "P", "R", "S", "3", 1, -1, "", 0, ""));
    EXPECT_EQ(CallsSince(mark, {"AddLine", "RegisterLine"}),
              (Calls{Call("AddLine", {"L0", "D", "U", "A", "P", "R", "S", "", "3"}),
                     Call("AddLine", {"L1", "D", "U", "A", "P", "R", "S", "", "3"}),
                     Call("RegisterLine", {"L1", "1800"})}));

    ASSERT_TRUE(engineLevel.AddUser("7000", "1111", "3", 1, "", "", -1, ""));
    ASSERT_TRUE(
        engineLevel.AddDirectProxySIP("P1", "a", "b", "r", "10.0.0.1", 5062, "3", -1, "", 0, ""));
    // The custom data are small handles of the model's tables, not addresses.
    const int64_t userHandle = *engine_->users.DataOf("7000");
    const int64_t lineHandle = *engine_->lines.DataOf("L1");
    const int64_t proxyHandle = *engine_->proxies.DataOf("P1");
    for (int64_t handle : {userHandle, lineHandle, proxyHandle}) {
        EXPECT_GT(handle, 0);
        EXPECT_LT(handle, 1 << 20);
    }
    ASSERT_NE(client.UserRecord("7000"), nullptr);
    EXPECT_EQ(client.UserRecord("7000")->blocked, 1);
    EXPECT_EQ(client.LineRecord("l1")->registerLine, 1);
    EXPECT_EQ(client.DirectProxyRecord("P1")->proxyPort, 5062);

    // A refused add keeps no record.
    const size_t records = client.RecordCount();
    EXPECT_FALSE(engineLevel.AddUser("7000", "1111", "3", 0, "", "", -1, ""));
    EXPECT_EQ(client.RecordCount(), records);

    // Removal of a name the engine does not hold changes nothing.
    mark = Mark();
    EXPECT_FALSE(engineLevel.RemoveUser("7001"));
    EXPECT_FALSE(engineLevel.RemoveLine("L7"));
    EXPECT_FALSE(engineLevel.RemoveDirectProxySIP("P7"));
    EXPECT_TRUE(CallsSince(mark, {"RemoveUser", "RemoveLine", "RemoveDirectProxySIP"}).empty());

    // Names are compared without regard to case, as the engine compares them.
    EXPECT_TRUE(engineLevel.RemoveUser("7000"));
    EXPECT_TRUE(engineLevel.RemoveLine("l1"));
    EXPECT_TRUE(engineLevel.RemoveDirectProxySIP("p1"));
    EXPECT_EQ(client.RecordCount(), records - 3);
    EXPECT_FALSE(engine_->users.Has("7000"));
    EXPECT_FALSE(engine_->lines.Has("L1"));
    EXPECT_FALSE(engine_->proxies.Has("P1"));
}

TEST_F(CaldrinClientTest, AStaleHandleFromTheEngineFindsNothing) {
    CKivTolvane& client = MakeClient();
    ASSERT_TRUE(Start());
    CKivServerExCOM& engineLevel = client;
    ASSERT_TRUE(engineLevel.AddUser("7000", "1111", "3", 0, "", "", -1, ""));
    const int64_t stale = *engine_->users.DataOf("7000");
    ASSERT_TRUE(engineLevel.RemoveUser("7000"));

    // An engine that still hands out the old value: the record is gone, the
    // registration is refused as for a user without one.
    engine_->users.Add("7000");
    *engine_->users.DataOf("7000") = stale;
    EXPECT_EQ(client.UserRecord("7000"), nullptr);
    const size_t mark = Mark();
    engine_->Raise(1, {Str("7000"), Str("d"), Str("ua"), Str("127.0.0.1"), I4(5070), I4(31)});
    EXPECT_EQ(CallsSince(mark, {"RejectRegister", "AuthRegister"}),
              (Calls{Call("RejectRegister", {"31", "404", "Not Found"})}));

    // The same for a room number whose value is stale in the engine's list.
    ASSERT_TRUE(client.AddRoom("Tmp", "4444"));
    const int32_t byNumber = client.Rooms().Map().ListByNumber();
    const int64_t staleRoom = engine_->lists[byNumber].values["4444"];
    client.RemoveRoom("Tmp");
    engine_->lists[byNumber].values["4444"] = staleRoom;
    EXPECT_FALSE(client.Rooms().IsRoomNoExist("4444"));
    EXPECT_EQ(client.Rooms().GetRoomName("4444"), QString());
}

TEST_F(CaldrinClientTest, TheResetLeavesNoUserInTheEngineAndNoRecordInTheModel) {
    CKivTolvane& client = MakeClient();
    ASSERT_TRUE(Start());
    engine_->CreateSession(501);
    ASSERT_GT(engine_->users.Count(), 0);
    ASSERT_GT(client.RecordCount(), 0u);
    ASSERT_GT(client.Routes().Size(), 0u);

    client.UnInitialize();
    EXPECT_FALSE(client.IsInitialized());
    EXPECT_EQ(engine_->users.Count(), 0);
    EXPECT_EQ(client.RecordCount(), 0u);
    EXPECT_EQ(client.Routes().Size(), 0u);
    EXPECT_EQ(client.Rooms().Map().Size(), 0u);
    EXPECT_EQ(client.GetRegUserCount(), 0);
    for (const auto& [id, list] : engine_->lists) EXPECT_TRUE(list.values.empty()) << id;
}

TEST_F(CaldrinClientTest, ASessionObjectLivesFromCreatedToClosed) {
    CKivTolvane& client = MakeClient();
    ASSERT_TRUE(Start());
    const size_t records = client.RecordCount();
    engine_->CreateSession(77);
    ASSERT_NE(client.CallSessionObject(77), nullptr);
    EXPECT_GT(engine_->sessions[77], 0);
    EXPECT_EQ(client.RecordCount(), records + 1);
    engine_->CloseSession(77);
    EXPECT_EQ(client.RecordCount(), records);

    // An event for a session that has no object is not acted upon.
    const size_t mark = Mark();
    engine_->Raise(7, {I4(77)});
    engine_->Raise(9, {I4(77), I4(0)});
    EXPECT_TRUE(
        CallsSince(mark, {"AddCallSessionToConferenceRoom", "AcceptOnHoldRequest"}).empty());
}

TEST_F(CaldrinClientTest, DialToneWaveIsLoadedOnceAndOnlyUsedWhenLoaded) {
    CKivTolvane& client = MakeClient();
    size_t mark = Mark();
    EXPECT_TRUE(client.CKivServerExCOM::DialToneToCallSession(true, 5));
    EXPECT_TRUE(CallsSince(mark).empty());

    engine_->QueueResult("LoadWaveFile", 11);
    engine_->QueueResult("LoadWaveFile", 12);
    EXPECT_TRUE(client.CKivServerExCOM::LoadMusicDialTone("a.wav"));
    EXPECT_TRUE(client.CKivServerExCOM::LoadMusicDialTone("b.wav"));
    EXPECT_EQ(client.DialToneWave(), 12);
    mark = Mark();
    EXPECT_TRUE(client.CKivServerExCOM::DialToneToCallSession(true, 5));
    EXPECT_EQ(CallsSince(mark), (Calls{Call("DialToneToCallSession", {"-1", "5", "12"})}));
    EXPECT_EQ(CallsSince(0, {"LoadWaveFile", "UnLoadWaveFile"}),
              (Calls{Call("LoadWaveFile", {"a.wav"}), Call("UnLoadWaveFile", {"11"}),
                     Call("LoadWaveFile", {"b.wav"})}));

    engine_->QueueResult("LoadWaveFile", -1);
    EXPECT_FALSE(client.CKivServerExCOM::LoadMusicDialTone("missing.wav"));
    EXPECT_EQ(client.DialToneWave(), -1);
}

// Event -> engine calls and log lines, in order, on a started client (the
// sample users 6158.. and the line "Line"), with a blocked user 7000.
struct EventRow {
    const char* what;
    DISPID dispid;
    std::vector<EventArg> args;
    Calls calls;
    QStringList status;
    QStringList errors;
    int32_t registered;
};

TEST_F(CaldrinClientTest, EventsAreAnsweredAsTheTableSays) {
    CKivTolvane& client = MakeClient();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(client.AddUser("7000", "1111", "3", 1, "", "", -1, ""));
    const std::vector<std::string> actions = {
        "RejectRegister",          "AuthRegister",
        "AcceptChatMessage",       "AcceptChatStatusSubscribe",
        "BusyLampSubscribeAccept", "BusyLampSendStatus"};
    const auto reg = [](const char* login, int32_t id) {
        return std::vector<EventArg>{Str(login),       Str("127.0.0.1"), Str("ua"),
                                     Str("127.0.0.1"), I4(5070),         I4(id)};
    };
    const auto regDone = [](const char* login) {
        return std::vector<EventArg>{Str(login), Str("127.0.0.1"), I4(5070), I4(1)};
    };
    const std::vector<EventRow> rows = {
        {"register without record",
         1,
         reg("9999", 11),
         {Call("RejectRegister", {"11", "404", "Not Found"})},
         {},
         {},
         0},
        {"register blocked",
         1,
         reg("7000", 12),
         {Call("RejectRegister", {"12", "404", "Not Found"})},
         {},
         {},
         0},
        {"register",
         1,
         reg("6158", 13),
         {Call("AuthRegister", {"13"})},
         {"6158 user trying to register."},
         {},
         0},
        {"success", 2, regDone("6158"), {}, {"6158 user success to register."}, {}, 1},
        {"success again", 2, regDone("6158"), {}, {"6158 user success to register."}, {}, 1},
        {"second user", 2, regDone("6159"), {}, {"6159 user success to register."}, {}, 2},
        {"failed", 3, regDone("6160"), {}, {"6160 user failed to register."}, {}, 2},
        {"unregister", 4, {Str("6158")}, {}, {"6158 user unregistered successfully."}, {}, 1},
        {"unregister again", 4, {Str("6158")}, {}, {"6158 user unregistered successfully."}, {}, 1},
        {"success without record", 2, regDone("9999"), {}, {}, {}, 1},
        {"line trying", 13, {Str("Line")}, {}, {"'Line' line trying to register."}, {}, 1},
        {"line failed",
         14,
         {Str("Line"), I4(403), Str("Forbidden")},
         {},
         {"'Line' Register Failed: Forbidden"},
         {},
         1},
        {"line success", 15, {Str("Line")}, {}, {"'Line' line success to register."}, {}, 1},
        {"unknown line", 13, {Str("Nope")}, {}, {}, {}, 1},
        {"chat text",
         19,
         {I4(21), Str("6158"), Str("6159"), Str("hi"), I4(3001), Str("6158"), Str("127.0.0.1"),
          I4(5070)},
         {Call("AcceptChatMessage", {"21", "3001", "6159"})},
         {},
         {},
         1},
        {"chat typing",
         20,
         {I4(22), Str("6158"), Str("6159"), kiv::caldrin_test::Flag(true), I4(3001), Str("6158"),
          Str("127.0.0.1"), I4(5070)},
         {Call("AcceptChatMessage", {"22", "3001", "6159"})},
         {},
         {},
         1},
        {"presence subscription",
         21,
         {I4(23), Str("6158"), Str("6159"), I4(3001), Str("6158"), Str("127.0.0.1"), I4(5070)},
         {Call("AcceptChatStatusSubscribe", {"23", "6158", "6159", "3001", "6159"})},
         {},
         {},
         1},
        {"busy lamp subscription",
         46,
         {I4(24), Str("6158"), Str("6159"), Str("127.0.0.1"), I4(5070)},
         {Call("BusyLampSubscribeAccept", {"24", "-1", "30"})},
         {},
         {},
         1},
        {"busy lamp relay (above 55)",
         62,
         {Str("6158"), Str("6159"), I4(2)},
         {Call("BusyLampSendStatus", {"6158", "6159", "2"})},
         {},
         {},
         1},
        {"error log",
         52,
         {Str("AddUser"), I4(215), Str("User already exists")},
         {},
         {},
         {"[Method: AddUser] [Error Msg: User already exists] [Code: 215]"},
         1},
        {"tick", 28, {I4(9005)}, {}, {}, {}, 1},
        {"recorded audio without session", 50, {I4(4), I4(0), I8(0), I4(0), I4(0)}, {}, {}, {}, 1},
    };
    for (const EventRow& row : rows) {
        SCOPED_TRACE(row.what);
        status_.lines.clear();
        errors_.lines.clear();
        const size_t mark = Mark();
        engine_->Raise(row.dispid, row.args);
        EXPECT_EQ(CallsSince(mark, actions), row.calls);
        EXPECT_EQ(status_.lines, row.status);
        EXPECT_EQ(errors_.lines, row.errors);
        EXPECT_EQ(client.GetRegUserCount(), row.registered);
    }
}

TEST_F(CaldrinClientTest, RoomListRefusesATakenNumberAndKeepsTheOtherRoom) {
    CKivTolvane& client = MakeClient();
    ASSERT_TRUE(Start());
    CKivRoomList& rooms = client.Rooms();
    ASSERT_TRUE(rooms.AddRoom("Alpha", "100"));
    EXPECT_FALSE(rooms.AddRoom("Beta", "100"));
    EXPECT_FALSE(rooms.AddRoom("ALPHA", "200"));
    EXPECT_EQ(rooms.GetRoomName("100"), "Alpha");
    EXPECT_EQ(rooms.Map().FindByName("Beta"), nullptr);
    EXPECT_TRUE(engine_->rooms.count("alpha"));
    EXPECT_FALSE(engine_->rooms.count("beta"));
    EXPECT_EQ(rooms.GetRoomName("999"), QString());

    // Keys are lower-cased in both lists.
    EXPECT_TRUE(engine_->lists[rooms.Map().ListByName()].values.count("alpha"));
    ASSERT_TRUE(rooms.AddRoom("Gamma", "Ab1"));
    EXPECT_TRUE(engine_->lists[rooms.Map().ListByNumber()].values.count("ab1"));
    EXPECT_TRUE(rooms.IsRoomNoExist("AB1"));
}

TEST_F(CaldrinClientTest, RoomListTakesTheEntryBackWhenTheEngineRefusesTheRoom) {
    CKivTolvane& client = MakeClient();
    ASSERT_TRUE(Start());
    CKivRoomList& rooms = client.Rooms();
    const size_t before = rooms.Map().Size();
    engine_->QueueResult("OpenConferenceRoom", 0);
    EXPECT_FALSE(rooms.AddRoom("Delta", "300"));
    EXPECT_FALSE(rooms.IsRoomNoExist("300"));
    EXPECT_EQ(rooms.Map().FindByName("Delta"), nullptr);
    EXPECT_EQ(rooms.Map().Size(), before);
    EXPECT_FALSE(engine_->lists[rooms.Map().ListByName()].values.count("delta"));
    EXPECT_FALSE(engine_->lists[rooms.Map().ListByNumber()].values.count("300"));
    // The store-backed add stores nothing then.
    engine_->QueueResult("OpenConferenceRoom", 0);
    EXPECT_FALSE(client.AddRoom("Delta", "300"));
    QStringList names;
    client.GetRoomAll(names);
    EXPECT_FALSE(names.contains("Delta"));
}

TEST_F(CaldrinClientTest, RoomListRemovalClosesTheEngineRoomFirst) {
    CKivTolvane& client = MakeClient();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(client.Rooms().AddRoom("Alpha", "100"));
    const size_t mark = Mark();
    client.Rooms().RemoveRoom("alpha");
    const Calls calls = CallsSince(mark, {"CloseConferenceRoom", "CustomListRemoveData"});
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], Call("CloseConferenceRoom", {"alpha"}));
    EXPECT_EQ(calls[1][0], "CustomListRemoveData");
    EXPECT_FALSE(client.Rooms().IsRoomNoExist("100"));
}

TEST_F(CaldrinClientTest, AfterAResetNoNumberIsARoomUntilTheReplay) {
    CKivTolvane& client = MakeClient();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(client.Rooms().IsRoomNoExist("8888"));
    client.UnInitialize();
    EXPECT_FALSE(client.Rooms().IsRoomNoExist("8888"));
    EXPECT_EQ(client.Rooms().GetRoomName("8888"), QString());
    ASSERT_TRUE(client.StartServer("127.0.0.1", 5060));
    EXPECT_EQ(client.Rooms().GetRoomName("8888"), "Room-TechTalk");
}

}  // namespace
