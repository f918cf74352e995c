// The room, queue, ring-group and pick-up registries: their keys (rooms
// without regard to case, the others exactly), refusals and listings.
#include <gtest/gtest.h>

#include <functional>

#include "frontends/full/KivGroupLists.h"
#include "frontends/full/KivRoomList.h"

namespace {

TEST(RoomListTest, RoomsByNameAndNumber) {
    TKivRoomList rooms;
    EXPECT_TRUE(rooms.AddRoom("Sales", "500"));
    // A taken number or name is refused and changes nothing.
    EXPECT_FALSE(rooms.AddRoom("Support", "500"));
    EXPECT_FALSE(rooms.AddRoom("SALES", "501"));
    QStringList all = {"kept"};
    EXPECT_TRUE(rooms.GetRoomAll(all));
    EXPECT_EQ(all, (QStringList{"kept", "Sales"}));
    EXPECT_FALSE(rooms.IsRoomNoExist("501"));
    EXPECT_EQ(rooms.GetRoomName("500"), "Sales");
    QString number;
    EXPECT_TRUE(rooms.GetRoomDetails("sales", number));
    EXPECT_EQ(number, "500");

    // Removed under another case: gone by name and by number.
    rooms.RemoveRoom("SALES");
    EXPECT_FALSE(rooms.IsRoomNoExist("500"));
    EXPECT_EQ(rooms.GetRoomName("500"), "");
    EXPECT_TRUE(rooms.AddRoom("Support", "500"));
}

TEST(GroupListsTest, EdgeCasesOfTheGroupRegistries) {
    struct Case {
        const char* what;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"queue names are exact",
         [] {
             TKivQueueList queues;
             EXPECT_TRUE(queues.AddQueue("Sales"));
             EXPECT_FALSE(queues.AddQueue("Sales"));
             EXPECT_TRUE(queues.AddQueue("SALES"));
             EXPECT_FALSE(queues.AddQueueAgent("sales", "6158"));
             QStringList names;
             queues.GetQueueNameList(names);
             EXPECT_EQ(names, (QStringList{"SALES", "Sales"}));
         }},
        {"removing a queue agent removes exactly that agent",
         [] {
             TKivQueueList queues;
             queues.AddQueue("Q");
             EXPECT_TRUE(queues.AddQueueAgent("Q", "6158"));
             EXPECT_FALSE(queues.AddQueueAgent("Q", "6158"));
             EXPECT_TRUE(queues.AddQueueAgent("Q", "6159"));
             EXPECT_TRUE(queues.AddQueueAgent("Q", "Ann"));
             queues.RemoveQueueAgent("Q", "ann");
             queues.RemoveQueueAgent("Q", "6159");
             queues.SetQueueProcessMode("Q", 3, 1);
             int32_t mode = 0, type = 0;
             QStringList agents;
             EXPECT_TRUE(queues.GetQueueAgentDetails("Q", mode, type, agents));
             EXPECT_EQ(agents, (QStringList{"6158", "Ann"}));
             EXPECT_EQ(mode, 3);
             EXPECT_EQ(type, 1);
         }},
        {"an empty ring group lists false and leaves the list untouched",
         [] {
             TKivRingGroupList groups;
             groups.AddRingGroup("Ring");
             QStringList list = {"kept"};
             EXPECT_FALSE(groups.GetRingGroupAgentList("Ring", list));
             int32_t mode = 9, type = 9;
             EXPECT_TRUE(groups.SetRingGroupProcessMode("Ring", 2, 0));
             EXPECT_FALSE(groups.GetRingGroupDetails("Ring", mode, type, list));
             EXPECT_EQ(list, QStringList{"kept"});
             EXPECT_EQ(mode, 2);
             EXPECT_FALSE(groups.SetRingGroupProcessMode("ring", 2, 0));
             EXPECT_FALSE(groups.AddRingGroupMember("Unknown", "6158"));
         }},
        {"the same pick-up group added twice keeps its members",
         [] {
             TKivPickUpList groups;
             QStringList none;
             EXPECT_FALSE(groups.GetPickUpGroupList(none));
             EXPECT_TRUE(groups.AddPickUp("Floor1"));
             EXPECT_TRUE(groups.AddPickUpAgent("Floor1", "6158"));
             EXPECT_TRUE(groups.AddPickUp("Floor1"));
             QStringList members;
             EXPECT_TRUE(groups.GetPickUpGroupAgentList("Floor1", members));
             EXPECT_EQ(members, QStringList{"6158"});
             QStringList names;
             EXPECT_TRUE(groups.GetPickUpGroupList(names));
             EXPECT_EQ(names, QStringList{"Floor1"});
         }},
        {"a login in no pick-up group has no group name",
         [] {
             TKivPickUpList groups;
             groups.AddPickUp("Floor1");
             groups.AddPickUp("Floor2");
             groups.AddPickUpAgent("Floor2", "6158");
             EXPECT_EQ(groups.GetCallPickUpGroupName("6159"), "");
             EXPECT_EQ(groups.GetCallPickUpGroupName("6158"), "Floor2");
             groups.RemovePickUpAgent("Floor2", "6158");
             EXPECT_EQ(groups.GetCallPickUpGroupName("6158"), "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

}  // namespace
