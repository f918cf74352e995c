// The store-backed client: the first start seeds the sample data from the
// delivered file, every later start replays the store into the engine, and
// nothing is read or written while the server is stopped.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/frontends/native/support/ModelFixture.h"

namespace {

using kiv::caldrin_test::Call;
using kiv::caldrin_test::ModelFixture;
using Calls = std::vector<QStringList>;

class CaldrinReplayTest : public ModelFixture {
  protected:
    QStringList StoredUsers() {
        std::vector<std::string> names;
        client_->Store().ListUsers(names);
        QStringList out;
        for (const std::string& name : names) out.append(QString::fromStdString(name));
        return out;
    }
};

QStringList SampleLogins() {
    QStringList out;
    for (int32_t login = 6158; login < 6168; ++login) out.append(QString::number(login));
    return out;
}

TEST_F(CaldrinReplayTest, TheFirstStartSeedsTheSampleDataFromTheDeliveredFile) {
    const kiv::SampleData samples = Samples();
    CKivTolvane& client = MakeClient();
    ASSERT_TRUE(Start());

    // The engine: ten users with the file's passwords, "Line" not registered,
    // the room.
    Calls users;
    for (const QString& login : SampleLogins()) {
        users.push_back(Call("AddUser", {login, samples.PasswordOf(login.toInt()), "32014"}));
    }
    EXPECT_EQ(CallsSince(0, {"AddUser"}), users);
    EXPECT_EQ(engine_->users.Names(), SampleLogins());
    const QString credential = samples.line_credential;
    const QString provider = samples.provider_address;
    EXPECT_EQ(CallsSince(0, {"AddLine", "RegisterLine"}),
              (Calls{Call("AddLine", {"Line", credential, credential, credential, credential,
                                      provider, provider, "", "01234"})}));
    EXPECT_EQ(engine_->rooms, (std::set<QString>{"room-techtalk"}));
    EXPECT_EQ(client.Rooms().GetRoomName("8888"), "Room-TechTalk");
    EXPECT_TRUE(errors_.lines.isEmpty()) << errors_.lines.join('\n').toStdString();

    // The store holds the same.
    QStringList names;
    ASSERT_TRUE(client.GetUserAll(names));
    EXPECT_EQ(names, SampleLogins());
    CaldrinUserDetails user;
    ASSERT_TRUE(client.GetUserDetails("6158", user));
    EXPECT_EQ(user.password, samples.PasswordOf(6158));
    EXPECT_EQ(user.codecList, "32014");
    EXPECT_EQ(user.toPeerType, -1);
    ASSERT_TRUE(client.GetLineAll(names));
    EXPECT_EQ(names, QStringList{"Line"});
    CaldrinLineDetails line;
    ASSERT_TRUE(client.GetLineDetails("Line", line));
    EXPECT_EQ(line.authPassword, credential);
    EXPECT_EQ(line.sipProxy, provider);
    EXPECT_EQ(line.registerLine, 0);
    ASSERT_TRUE(client.GetRoomAll(names));
    EXPECT_EQ(names, QStringList{"Room-TechTalk"});
    QString number;
    ASSERT_TRUE(client.GetRoomDetails("Room-TechTalk", number));
    EXPECT_EQ(number, "8888");

    // The RTP port range follows the start.
    EXPECT_EQ(CallsSince(0, {"Initialize", "SetListenPortRangeRTP"}),
              (Calls{Call("Initialize", {"127.0.0.1", "127.0.0.1", "5060", "127.0.0.1", "-1"}),
                     Call("SetListenPortRangeRTP", {"20000", "30000"})}));
}

TEST_F(CaldrinReplayTest, ASecondStartReplaysWithoutSeedingAndAddsNothingTwice) {
    CKivTolvane& client = MakeClient();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(
        client.AddDirectProxySIP("P1", "a", "b", "r", "10.0.0.1", 5062, "3", 3001, "6158", 0, ""));
    // The sample user 6158 removed: the replay does not bring it back.
    ASSERT_TRUE(client.RemoveUser("6158"));

    const size_t mark = Mark();
    ASSERT_TRUE(Start());
    QStringList expected = SampleLogins();
    expected.removeOne("6158");
    EXPECT_EQ(engine_->users.Names(), expected);
    EXPECT_EQ(CallsSince(mark, {"AddUser"}).size(), 9u);
    EXPECT_EQ(engine_->lines.Names(), QStringList{"Line"});
    EXPECT_EQ(engine_->proxies.Names(), QStringList{"P1"});
    EXPECT_EQ(engine_->rooms.size(), 1u);
    LineRouteInfo info;
    ASSERT_TRUE(client.Routes().GetProxyRouteInfo("p1", info));
    EXPECT_EQ(info.toPeerName, "6158");
    EXPECT_EQ(client.RecordCount(), 9u + 1u + 1u);

    // A new client on the same folders replays the same configuration.
    MakeClient();
    ASSERT_TRUE(Start());
    EXPECT_EQ(engine_->users.Names(), expected);
    EXPECT_EQ(engine_->proxies.Names(), QStringList{"P1"});
}

TEST_F(CaldrinReplayTest, ALineStoredToRegisterIsRegisteredAtEveryStart) {
    CKivTolvane& client = MakeClient();
    ASSERT_TRUE(Start());
    size_t mark = Mark();
    ASSERT_TRUE(client.AddLine("Reg", "d", "u", "a", "p", "r", "s", "3", 1, -1, "", 0, ""));
    EXPECT_EQ(CallsSince(mark, {"RegisterLine"}), (Calls{Call("RegisterLine", {"Reg", "1800"})}));
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        mark = Mark();
        ASSERT_TRUE(Start());
        EXPECT_EQ(CallsSince(mark, {"RegisterLine"}),
                  (Calls{Call("RegisterLine", {"Reg", "1800"})}));
    }
}

TEST_F(CaldrinReplayTest, AUserWithOnlyADialPrefixGetsARouteAndLosesItWhenBothAreEmptied) {
    CKivTolvane& client = MakeClient();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(client.AddUser("7001", "1234", "", 0, "", "0", 3002, "Line"));
    ASSERT_TRUE(Start());
    kiv::DialDecision decision = client.Routes().GetUserRouteInfo("7001", "55");
    EXPECT_EQ(decision, (kiv::DialDecision{"055", 3002, "Line"}));

    // The page's update: remove, then add with both prefixes empty.
    ASSERT_TRUE(client.RemoveUser("7001"));
    ASSERT_TRUE(client.AddUser("7001", "1234", "", 0, "", "", 3002, "Line"));
    EXPECT_EQ(client.Routes().GetUserRouteInfo("7001", "55"),
              (kiv::DialDecision{"55", 3001, "55"}));
    ASSERT_TRUE(Start());
    EXPECT_EQ(client.Routes().GetUserRouteInfo("7001", "55"),
              (kiv::DialDecision{"55", 3001, "55"}));
    // A user stored without prefixes has no route after the replay either.
    EXPECT_EQ(client.Routes().GetUserRouteInfo("6158", "9123"),
              (kiv::DialDecision{"9123", 3001, "9123"}));
}

TEST_F(CaldrinReplayTest, RemovingTheLastRoomDoesNotBringTheSampleRoomBack) {
    CKivTolvane& client = MakeClient();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(client.RemoveRoom("Room-TechTalk"));
    EXPECT_TRUE(engine_->rooms.empty());
    ASSERT_TRUE(Start());
    EXPECT_TRUE(engine_->rooms.empty());
    EXPECT_FALSE(client.Rooms().IsRoomNoExist("8888"));
    QStringList names{"stale"};
    ASSERT_TRUE(client.GetRoomAll(names));
    EXPECT_TRUE(names.isEmpty());
}

TEST_F(CaldrinReplayTest, WhileStoppedEveryStoreBackedOperationReturnsFalseAndListsNothing) {
    for (const bool startedBefore : {false, true}) {
        SCOPED_TRACE(startedBefore);
        CKivTolvane& client = MakeClient();
        if (startedBefore) {
            ASSERT_TRUE(Start());
            client.UnInitialize();
        }
        const bool seeded = client.Store().UsersExist();
        const size_t mark = Mark();
        EXPECT_FALSE(client.AddUser("7100", "1", "", 0, "", "", -1, ""));
        EXPECT_FALSE(client.RemoveUser("6158"));
        EXPECT_FALSE(client.AddLine("L", "", "", "", "", "", "", "", 1, -1, "", 0, ""));
        EXPECT_FALSE(client.RemoveLine("Line"));
        EXPECT_FALSE(client.AddDirectProxySIP("P", "", "", "", "", 5060, "", -1, "", 0, ""));
        EXPECT_FALSE(client.RemoveDirectProxySIP("P"));
        EXPECT_FALSE(client.AddRoom("R", "1"));
        EXPECT_FALSE(client.RemoveRoom("Room-TechTalk"));
        QStringList list{"untouched"};
        EXPECT_FALSE(client.GetUserAll(list));
        EXPECT_FALSE(client.GetLineAll(list));
        EXPECT_FALSE(client.GetDirectProxyAll(list));
        EXPECT_FALSE(client.GetRoomAll(list));
        EXPECT_EQ(list, QStringList{"untouched"});
        CaldrinUserDetails user;
        user.password = "untouched";
        EXPECT_FALSE(client.GetUserDetails("6158", user));
        EXPECT_EQ(user.password, "untouched");
        CaldrinLineDetails line;
        EXPECT_FALSE(client.GetLineDetails("Line", line));
        CaldrinDirectProxyDetails proxy;
        EXPECT_FALSE(client.GetDirectProxyDetails("P", proxy));
        QString number = "untouched";
        EXPECT_FALSE(client.GetRoomDetails("Room-TechTalk", number));
        EXPECT_EQ(number, "untouched");

        EXPECT_TRUE(CallsSince(mark).empty());
        EXPECT_EQ(client.Store().UsersExist(), seeded);
        std::vector<std::string> rooms;
        client.Store().ListRooms(rooms);
        EXPECT_EQ(rooms.size(), startedBefore ? 1u : 0u);
    }
}

TEST_F(CaldrinReplayTest, AMissingSampleFileSeedsNothingAndSaysSo) {
    CKivTolvane& client = MakeClient(QString::fromStdString(home_ / "no-such-sample-data.ini"));
    ASSERT_TRUE(Start());
    EXPECT_EQ(engine_->users.Count(), 0);
    EXPECT_EQ(engine_->lines.Count(), 0);
    EXPECT_TRUE(engine_->rooms.empty());
    EXPECT_FALSE(client.Store().UsersExist());
    EXPECT_FALSE(client.Store().RoomsExist());
    ASSERT_EQ(errors_.lines.size(), 1);
    EXPECT_TRUE(errors_.lines[0].startsWith("Sample data not loaded from"));
    EXPECT_TRUE(errors_.lines[0].contains("no-such-sample-data.ini"));
}

TEST_F(CaldrinReplayTest, UpdatingALineUnderAnotherLetterCaseReplacesItInEngineAndStore) {
    CKivTolvane& client = MakeClient();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(engine_->lines.Has("Line"));
    // The page's update from the name "LINE".
    client.RemoveLine("LINE");
    EXPECT_FALSE(engine_->lines.Has("Line"));
    ASSERT_TRUE(client.AddLine("LINE", "d", "u", "a", "p", "r", "s", "3", 0, 3001, "6160", 0, ""));
    EXPECT_EQ(engine_->lines.Names(), QStringList{"LINE"});
    QStringList names;
    ASSERT_TRUE(client.GetLineAll(names));
    EXPECT_EQ(names, QStringList{"LINE"});
    ASSERT_NE(client.LineRecord("LINE"), nullptr);
    EXPECT_EQ(client.LineRecord("LINE")->toPeerName, "6160");

    // Engine and store agree after the next start too.
    ASSERT_TRUE(Start());
    EXPECT_EQ(engine_->lines.Names(), QStringList{"LINE"});
    LineRouteInfo info;
    ASSERT_TRUE(client.Routes().GetLineRouteInfo("Line", info));
    EXPECT_EQ(info.toPeerName, "6160");
}

}  // namespace
