// The Room, Queue, Ring Group and Call PickUp pages as the operator uses
// them: checks, adding and removing, what a name shows, and the process
// modes and types sent in the engine's numbering and shown back.
#include "frontends/full/GroupForm.h"
#include "tests/frontends/full/support/ProjectPagesFixture.h"

namespace kiv::test {
namespace {

constexpr int kRoom = TMainForm::kRoom;
constexpr int kQueue = TMainForm::kQueue;
constexpr int kRing = TMainForm::kRingGroup;
constexpr int kPickUp = TMainForm::kCallPickUp;

using GroupPagesTest = ProjectPagesTest;

TEST_F(GroupPagesTest, RoomChecksShowTheirMessageAndSendNothing) {
    struct Case {
        const char* name;
        QString room;
        QString number;
        QString message;
    };
    const Case cases[] = {
        {"blanks only", "   ", "700", "RoomName can not be empty."},
        {"no number", "Sales", "  ", "RoomNo can not be empty."},
        {"a blank inside the number", "Sales", "7 00",
         "RoomNo should contain only numerals 0 through 9. For example: 12, 324323, 800122, "
         "2109756 etc."},
        {"a blank after the number", "Sales", "700 ",
         "RoomNo should contain only numerals 0 through 9. For example: 12, 324323, 800122, "
         "2109756 etc."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Type(Combo("ComboRoomName", kRoom), c.room);
        Edit("EditRoomNo", kRoom)->setText(c.number);
        engine_->calls.clear();
        Press("btnAddRoom", kRoom);
        EXPECT_EQ(TakeBoxes(), QStringList{c.message});
        EXPECT_EQ(TakeCalls({"OpenConferenceRoom"}), QStringList{});
    }
}

TEST_F(GroupPagesTest, RoomsAreAddedOnceShownByNameAndRemovedWithOneMessage) {
    Type(Combo("ComboRoomName", kRoom), " Sales ");
    Edit("EditRoomNo", kRoom)->setText("700");
    Press("btnAddRoom", kRoom);
    EXPECT_EQ(TakeBoxes(), QStringList{"Room added successfully."});
    EXPECT_EQ(TakeCalls({"OpenConferenceRoom"}), QStringList{"OpenConferenceRoom(Sales)"});
    QString number;
    ASSERT_TRUE(Client().GetRoomDetails("Sales", number));
    EXPECT_EQ(number, "700");

    Press("btnAddRoom", kRoom);
    EXPECT_EQ(TakeBoxes(), QStringList{"Room could not be added."});
    EXPECT_EQ(Items(Combo("ComboRoomName", kRoom)), QStringList{"Sales"});

    ASSERT_TRUE(Client().AddRoom("Support", "701"));
    Type(Combo("ComboRoomName", kRoom), "Support ");
    EXPECT_EQ(Edit("EditRoomNo", kRoom)->text(), "701");
    Type(Combo("ComboRoomName", kRoom), "Nobody");
    EXPECT_EQ(Edit("EditRoomNo", kRoom)->text(), "701");

    // Only a room there is is removed and said to be; the engine is not
    // asked about one it never opened.
    struct Removal {
        QString name;
        QString told;
        QStringList closed;
    };
    const Removal removals[] = {
        {"Nobody", "Room Nobody does not exist.", {}},
        {"  ", "RoomName can not be empty.", {}},
        {"sales", "Room Removed.", {"CloseConferenceRoom(sales)"}},
        {"sales", "Room sales does not exist.", {}},
    };
    for (const Removal& r : removals) {
        SCOPED_TRACE(r.name.toStdString());
        Type(Combo("ComboRoomName", kRoom), r.name);
        engine_->calls.clear();
        Press("btnRemoveRoom", kRoom);
        EXPECT_EQ(TakeBoxes(), QStringList{r.told});
        EXPECT_EQ(TakeCalls({"CloseConferenceRoom"}), r.closed);
    }
    EXPECT_TRUE(Items(Combo("ComboRoomName", kRoom)).isEmpty());
}

// The Room No. box takes digits only, typed or pasted.
TEST_F(GroupPagesTest, TheRoomNumberTakesDigitsOnly) {
    QLineEdit* number = Edit("EditRoomNo", kRoom);
    QTest::keyClicks(number, "7a0-0 b1");
    EXPECT_EQ(number->text(), "7001");
    number->clear();
    number->insert("12x4");  // as a paste does
    EXPECT_EQ(number->text(), "");
    number->insert("124");
    EXPECT_EQ(number->text(), "124");
}

struct GroupPage {
    int page;
    const char* name_combo;
    const char* mode_combo;
    const char* login_combo;
    const char* agent_list;
    const char* agent_add;
    const char* group_add;
    const char* group_remove;
    const char* free_radio;
    const char* any_radio;
    std::string add;
    std::string remove;
    std::string add_agent;
    QString added;
    QString removed;
    QString not_found;
};

const GroupPage kQueuePage = {kQueue,
                              "comboQueueName",
                              "ComboQueueProcessMood",
                              "comboQueueAgents",
                              "ListQueueLogin",
                              "btnAddAgent",
                              "btnAddQueue",
                              "btnRemoveQueue",
                              "RadiobtnFree",
                              "RadiobtnAny",
                              "AddQueue",
                              "RemoveQueue",
                              "AddQueueAgent",
                              "Queue created successfully\"",
                              "Queue Removed Successfully!",
                              "Queue Sales does not exist."};
const GroupPage kRingPage = {kRing,
                             "ComboRingGroupName",
                             "ComboProcessMode",
                             "ComboLogin",
                             "ListRingGroupAgent",
                             "BtnAddAgent",
                             "BtnAddRingGroup",
                             "BtnRemoveRingGroup",
                             "RBTN_free",
                             "RBTN_Any",
                             "AddRingGroup",
                             "RemoveRingGroup",
                             "AddRingGroupAgent",
                             "RingGroup created successfully\"",
                             "Ring Group Removed Successfully!",
                             "Ring Group Sales does not exist."};

class GroupPageTest : public ProjectPagesTest {
  protected:
    void AddLogins() {
        for (const char* login : {"4000", "4001"}) {
            ASSERT_TRUE(Client().AddUser(login, "pw", "01234", false, "", "", kPeerUser, ""));
        }
    }
    QStringList Calls(const GroupPage& g) {
        return TakeCalls({QString::fromStdString(g.add), QString::fromStdString(g.remove),
                          QString::fromStdString(g.add_agent)});
    }
    QString Call(const std::string& method, const QString& args) {
        return QString::fromStdString(method) + "(" + args + ")";
    }
};

TEST_F(GroupPageTest, QueueAndRingGroupPagesAddAgentsRecreateAndRemove) {
    AddLogins();
    for (const GroupPage& g : {kQueuePage, kRingPage}) {
        SCOPED_TRACE(g.name_combo);
        const int p = g.page;
        Show(p);
        EXPECT_EQ(Items(Combo(g.login_combo, p)), (QStringList{"4000", "4001"}));
        EXPECT_EQ(Combo(g.mode_combo, p)->currentIndex(), 0);

        // An empty agent list: the group without agents.
        Type(Combo(g.name_combo, p), "Empty");
        Radio(g.free_radio, p)->setChecked(true);
        engine_->calls.clear();
        Press(g.group_add, p);
        EXPECT_EQ(TakeBoxes(), QStringList{g.added});
        // A new group has nothing to replace: no remove that would miss.
        EXPECT_EQ(Calls(g), (QStringList{Call(g.add, "Empty")}));

        // The same login twice is sent twice; Add removes and re-creates.
        Type(Combo(g.name_combo, p), "Sales");
        Press(g.agent_add, p);
        Press(g.agent_add, p);
        Choose(Combo(g.login_combo, p), "4001");
        Press(g.agent_add, p);
        EXPECT_EQ(Items(List(g.agent_list, p)), (QStringList{"4000", "4000", "4001"}));
        Press(g.group_add, p);
        EXPECT_EQ(Calls(g), (QStringList{Call(g.add, "Sales"), Call(g.add_agent, "Sales, 4000"),
                                         Call(g.add_agent, "Sales, 4000"),
                                         Call(g.add_agent, "Sales, 4001")}));
        EXPECT_EQ(TakeBoxes(), QStringList{g.added});
        // Added again, the group is replaced.
        Press(g.group_add, p);
        EXPECT_EQ(Calls(g).mid(0, 2), (QStringList{Call(g.remove, "Sales"), Call(g.add, "Sales")}));
        EXPECT_EQ(TakeBoxes(), QStringList{g.added});

        // After a refresh the first group is selected, its agents not shown
        // until it is chosen again.
        Show(p);
        EXPECT_EQ(Combo(g.name_combo, p)->currentText(), "Empty");
        EXPECT_EQ(Items(List(g.agent_list, p)), (QStringList{"4000", "4000", "4001"}));
        Choose(Combo(g.name_combo, p), "Sales");
        EXPECT_EQ(Items(List(g.agent_list, p)), (QStringList{"4000", "4001"}));
        Choose(Combo(g.name_combo, p), "Empty");
        EXPECT_TRUE(Items(List(g.agent_list, p)).isEmpty());
        // A name the client does not know leaves the list being prepared.
        Press(g.agent_add, p);
        Type(Combo(g.name_combo, p), "Unknown");
        EXPECT_EQ(Items(List(g.agent_list, p)), QStringList{"4000"});

        // Remove empties the page and the list entry.
        Choose(Combo(g.name_combo, p), "Sales");
        Press(g.group_remove, p);
        EXPECT_EQ(TakeBoxes(), QStringList{g.removed});
        EXPECT_EQ(Calls(g), QStringList{Call(g.remove, "Sales")});
        EXPECT_EQ(Combo(g.name_combo, p)->currentText(), "");
        EXPECT_EQ(Combo(g.mode_combo, p)->currentText(), "");
        EXPECT_TRUE(Items(List(g.agent_list, p)).isEmpty());
        EXPECT_EQ(Items(Combo(g.name_combo, p)), QStringList{"Empty"});

        // A group there is not is not said to be removed.
        Type(Combo(g.name_combo, p), "Sales");
        Press(g.group_remove, p);
        EXPECT_EQ(TakeBoxes(), QStringList{g.not_found});
        EXPECT_EQ(Calls(g), QStringList{});
    }
}

TEST_F(GroupPageTest, QueueAndRingGroupChecksSendNothing) {
    for (const GroupPage& g : {kQueuePage, kRingPage}) {
        SCOPED_TRACE(g.name_combo);
        const int p = g.page;
        Show(p);
        const QString nameMissing = p == kQueue ? QStringLiteral("Please enter Queue Name.")
                                                : QStringLiteral("Please enter RingGroup Name.");
        engine_->calls.clear();
        Press(g.group_add, p);
        Type(Combo(g.name_combo, p), "Sales");
        Press(g.group_add, p);
        Radio(g.any_radio, p)->setChecked(true);
        Combo(g.mode_combo, p)->setCurrentIndex(-1);
        Press(g.group_add, p);
        EXPECT_EQ(TakeBoxes(), (QStringList{nameMissing, "Please select Process Mode Type Free/Any",
                                            "Please select Process Mode"}));
        EXPECT_EQ(Calls(g), QStringList{});
    }
}

TEST_F(GroupPageTest, ProcessModesAndTypesGoOutInTheEngineNumbersAndComeBack) {
    struct Mode {
        const GroupPage* page;
        const char* name;
        int32_t engine;
    };
    const Mode modes[] = {
        {&kQueuePage, "Hunt Random", 0},      {&kQueuePage, "Round Robin", 5},
        {&kQueuePage, "Least Call Count", 1}, {&kQueuePage, "Least Talk Time", 2},
        {&kQueuePage, "Longest Waiting", 3},  {&kQueuePage, "Prioritized Hunt", 4},
        {&kRingPage, "Ring All", 0},          {&kRingPage, "Hunt Random", 1},
        {&kRingPage, "Round Robin", 2},       {&kRingPage, "Least Call Count", 3},
        {&kRingPage, "Least Talk Time", 4},   {&kRingPage, "Longest Waiting", 5},
        {&kRingPage, "Prioritized Hunt", 6},
    };
    const std::pair<bool, int32_t> types[] = {{true, 0}, {false, 1}};
    for (const Mode& m : modes) {
        for (const auto& [free, type] : types) {
            const GroupPage& g = *m.page;
            const int p = g.page;
            SCOPED_TRACE(std::string(g.name_combo) + " " + m.name + (free ? " Free" : " Any"));
            Show(p);
            Type(Combo(g.name_combo, p), "G");
            Combo(g.mode_combo, p)->setCurrentText(m.name);
            ASSERT_EQ(Combo(g.mode_combo, p)->currentText(), m.name);
            Radio(free ? g.free_radio : g.any_radio, p)->setChecked(true);
            engine_->calls.clear();
            Press(g.group_add, p);
            const QString method =
                p == kQueue ? QStringLiteral("SetQueueProcessMode") : "SetRingGroupProcessMode";
            EXPECT_EQ(
                TakeCalls({method}),
                QStringList{QStringLiteral("%1(G, %2, %3)").arg(method).arg(m.engine).arg(type)});
            // Shown back by the same map.
            Show(p);
            Radio(free ? g.any_radio : g.free_radio, p)->setChecked(true);
            Choose(Combo(g.name_combo, p), "G");
            EXPECT_EQ(Combo(g.mode_combo, p)->currentText(), QString::fromLatin1(m.name));
            EXPECT_TRUE(Radio(free ? g.free_radio : g.any_radio, p)->isChecked());
            EXPECT_FALSE(Radio(free ? g.any_radio : g.free_radio, p)->isChecked());
            TakeBoxes();
        }
    }
}

TEST_F(GroupPageTest, TheTopClearEmptiesOnlyTheRingGroupPage) {
    Show(kQueue);
    Show(kRing);
    for (const GroupPage& g : {kQueuePage, kRingPage}) {
        Type(Combo(g.name_combo, g.page), "Sales");
        Press(g.agent_add, g.page);
    }
    Press("btnClearDlg", kQueue);
    EXPECT_EQ(Combo("comboQueueName", kQueue)->currentText(), "Sales");
    EXPECT_EQ(List("ListQueueLogin", kQueue)->count(), 1);
    Press("BtnClearRingGroup", kRing);
    EXPECT_EQ(Combo("ComboRingGroupName", kRing)->currentText(), "");
    EXPECT_EQ(Combo("ComboProcessMode", kRing)->currentText(), "");
    EXPECT_EQ(List("ListRingGroupAgent", kRing)->count(), 0);
}

TEST_F(GroupPageTest, AgentRemoveDeletesTheSelectedAndClearAll) {
    AddLogins();
    Show(kQueue);
    Press("btnAddAgent", kQueue);
    Choose(Combo("comboQueueAgents", kQueue), "4001");
    Press("btnAddAgent", kQueue);
    Press("btnAddAgent", kQueue);
    QListWidget* agents = List("ListQueueLogin", kQueue);
    agents->item(0)->setSelected(true);
    agents->item(2)->setSelected(true);
    Press("btnRemoveAgent", kQueue);
    EXPECT_EQ(Items(agents), QStringList{"4001"});
    Press("btnClearAgent", kQueue);
    EXPECT_TRUE(Items(agents).isEmpty());
}

TEST_F(GroupPageTest, ARefusedGroupSaysSoAndSendsNoAgents) {
    AddLogins();
    engine_->SetResult("AddQueue", 0);
    Show(kQueue);
    Type(Combo("comboQueueName", kQueue), "Sales");
    Radio("RadiobtnFree", kQueue)->setChecked(true);
    Press("btnAddAgent", kQueue);
    engine_->calls.clear();
    Press("btnAddQueue", kQueue);
    EXPECT_EQ(TakeBoxes(), QStringList{"Queue could not be added."});
    EXPECT_EQ(TakeCalls({"AddQueueAgent", "SetQueueProcessMode"}), QStringList{});
    EXPECT_TRUE(Items(Combo("comboQueueName", kQueue)).isEmpty());
}

TEST_F(GroupPageTest, CallPickUpListsOnceRemovesWithAMessageAndKeepsAPreparedList) {
    AddLogins();
    ASSERT_TRUE(Client().AddCallPickUpGroup("Desk"));
    ASSERT_TRUE(Client().AddCallPickUpGroupMember("Desk", "4000"));
    ASSERT_TRUE(Client().AddCallPickUpGroup("Floor"));
    Show(kPickUp);
    Show(kPickUp);
    EXPECT_EQ(Items(Combo("CombopickupGroup", kPickUp)), (QStringList{"Desk", "Floor"}));
    EXPECT_EQ(Items(Combo("comboLogin", kPickUp)), (QStringList{"4000", "4001"}));

    // A name without members keeps the list being prepared.
    Choose(Combo("comboLogin", kPickUp), "4001");
    Press("BTN_ADD_MEMBER", kPickUp);
    Type(Combo("CombopickupGroup", kPickUp), "New");
    Choose(Combo("CombopickupGroup", kPickUp), "Floor");
    EXPECT_EQ(Items(List("listLogin", kPickUp)), QStringList{"4001"});
    Choose(Combo("CombopickupGroup", kPickUp), "Desk");
    EXPECT_EQ(Items(List("listLogin", kPickUp)), QStringList{"4000"});

    Type(Combo("CombopickupGroup", kPickUp), "");
    Press("BTN_ADD", kPickUp);
    EXPECT_EQ(TakeBoxes(), QStringList{"Fill Group Name Field first."});

    Type(Combo("CombopickupGroup", kPickUp), "New");
    engine_->calls.clear();
    Press("BTN_ADD", kPickUp);
    EXPECT_EQ(TakeBoxes(), QStringList{"PickUp Group created successfully\""});
    EXPECT_EQ(
        TakeCalls({"RemoveCallPickUpGroup", "AddCallPickUpGroup", "AddCallPickUpGroupMember"}),
        (QStringList{"AddCallPickUpGroup(New)", "AddCallPickUpGroupMember(New, 4000)"}));

    Press("BTN_REMOVE", kPickUp);
    EXPECT_EQ(TakeBoxes(), QStringList{"PickUp Group Removed Successfully!"});
    EXPECT_EQ(TakeCalls({"RemoveCallPickUpGroup"}), QStringList{"RemoveCallPickUpGroup(New)"});
    EXPECT_TRUE(Items(List("listLogin", kPickUp)).isEmpty());
    EXPECT_EQ(Items(Combo("CombopickupGroup", kPickUp)), (QStringList{"Desk", "Floor"}));
    Press("BTN_REMOVE", kPickUp);
    EXPECT_EQ(TakeBoxes(), QStringList{"PickUp Group New does not exist."});
    EXPECT_EQ(TakeCalls({"RemoveCallPickUpGroup"}), QStringList{});

    Press("BTN_ADD_MEMBER", kPickUp);
    Press("BTN_CLEAR", kPickUp);
    EXPECT_EQ(Combo("CombopickupGroup", kPickUp)->currentText(), "");
    EXPECT_TRUE(Items(List("listLogin", kPickUp)).isEmpty());
}

}  // namespace
}  // namespace kiv::test
