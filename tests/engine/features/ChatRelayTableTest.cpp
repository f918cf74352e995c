// The chat relay table ages its held entries on its own clock: an entry the
// host has not answered goes once the SIP layer has answered and forgotten
// its MESSAGE, and the host's late accept then fails with 248.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "engine/features/ChatSIP.h"

namespace {

using std::chrono::seconds;

// The relay table with a clock the test moves and the reported ids recorded.
class ClockedChat : public CNerlowChatSIP {
  public:
    std::chrono::steady_clock::time_point now =
        std::chrono::steady_clock::time_point{} + seconds(1000);
    std::vector<int32_t> reported;

    void Arrive(int32_t msg_id) {
        OnChatMessageTextUser(msg_id, "alice", "alice", "bob", "hi", "127.0.0.1", 5060);
    }

  protected:
    std::chrono::steady_clock::time_point Now() const override { return now; }
    void ReportChatMessageText(int32_t chat_msg_id, const char*, const char*, const char*, int32_t,
                               const char*, const char*, int32_t) override {
        reported.push_back(chat_msg_id);
    }
};

TEST(ChatRelayTableTest, HeldEntryIsDroppedAfterSixtyFourSeconds) {
    ClockedChat chat;
    chat.Arrive(7);
    ASSERT_EQ(chat.reported, std::vector<int32_t>{7});
    ASSERT_EQ(chat.GetEntryCount(), 1u);

    // One second short of the lifetime the entry stays.
    chat.now += CNerlowChatSIP::kHeldLifetime - seconds(1);
    chat.Arrive(8);
    EXPECT_EQ(chat.GetEntryCount(), 2u);

    // At the lifetime it goes; the younger one stays.
    chat.now += seconds(1);
    chat.Arrive(9);
    EXPECT_EQ(chat.GetEntryCount(), 2u);
    EXPECT_EQ(chat.AcceptChatMessage(7, -1, ""), 0);
    EXPECT_EQ(chat.GetLastError(), CNerlowChatSIP::kUnknownMessage);

    // Without a new arrival the host's accept itself ages the table.
    chat.now += CNerlowChatSIP::kHeldLifetime;
    for (int32_t id : {8, 9}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(chat.AcceptChatMessage(id, -1, ""), 0);
        EXPECT_EQ(chat.GetLastError(), CNerlowChatSIP::kUnknownMessage);
    }
    EXPECT_EQ(chat.GetEntryCount(), 0u);

    // The same MESSAGE id arriving again after its entry went is a new entry.
    chat.Arrive(7);
    EXPECT_EQ(chat.reported, (std::vector<int32_t>{7, 8, 9, 7}));
    EXPECT_EQ(chat.GetEntryCount(), 1u);
}

}  // namespace
