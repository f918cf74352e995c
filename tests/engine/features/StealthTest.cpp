// Stealth listening against a scripted hub: the module's joins are recorded
// instead of reaching the SIP layer, and calls join sessions by the hub's
// broadcast of OnSessionCallAdded, as the engine announces them.
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/features/NerlowServerRoot.h"
#include "engine/features/StealthSIP.h"

namespace {

constexpr int32_t kUser = 3001;
constexpr int32_t kLine = 3002;

struct Join {
    int32_t listener;
    int32_t session;
    int32_t voice_type;
    bool operator==(const Join& o) const {
        return std::tie(listener, session, voice_type) ==
               std::tie(o.listener, o.session, o.voice_type);
    }
};

std::ostream& operator<<(std::ostream& out, const Join& j) {
    return out << "{" << j.listener << " -> " << j.session << " as " << j.voice_type << "}";
}

class ScriptedStealth : public CNerlowStealth {
  public:
    std::vector<Join> joins;

    // A call of the peer joins session (the hub's announcement).
    void CallOf(int32_t session, int32_t peer_type, const char* name, int32_t channel = 0) {
        OnSessionCallAdded(0, session, channel, peer_type, name);
    }
    void Closed(int32_t session) { OnSessionClosed(session, 0, 2001); }
    std::vector<Join> TakeJoins() {
        std::vector<Join> out;
        out.swap(joins);
        return out;
    }

  protected:
    void JoinListener(int32_t listener, int32_t session, int32_t voice_type) override {
        joins.push_back({listener, session, voice_type});
    }
};

class StealthTest : public ::testing::Test {
  protected:
    void TearDown() override {
        stealth_.reset();
        EXPECT_EQ(CNerlowCallSessionRoot::CurrentHub(), nullptr);
        EXPECT_EQ(CNerlowServerRoot::CurrentRouter(), nullptr);
    }
    std::unique_ptr<ScriptedStealth> stealth_ = std::make_unique<ScriptedStealth>();
};

TEST_F(StealthTest, ListenersJoinEachCallOfTheirPeerFromRegistrationUntilTheyClose) {
    ScriptedStealth& s = *stealth_;
    using Joins = std::vector<Join>;
    // The supervisor (session 3001's listener 500) registers for "bob".
    EXPECT_EQ(s.AddStealthListener(500, kUser, "bob", 102), 1);
    EXPECT_TRUE(s.TakeJoins().empty());

    // Bob's call joins session 600: the listener hears it. The name matches
    // without regard to letter case; another user's call joins nobody.
    s.CallOf(600, kUser, "Bob");
    EXPECT_EQ(s.TakeJoins(), (Joins{{500, 600, 102}}));
    s.CallOf(700, kUser, "alice");
    s.CallOf(701, kLine, "bob");  // a line of that name is another peer
    EXPECT_TRUE(s.TakeJoins().empty());

    // A listener registered while bob's call is up joins it at once.
    EXPECT_EQ(s.AddStealthListener(501, kUser, "BOB", 101), 1);
    EXPECT_EQ(s.TakeJoins(), (Joins{{501, 600, 101}}));

    // While session 600 is captured, a further call of bob's makes every
    // listener join that call too.
    s.CallOf(601, kUser, "bob", 1);
    const Joins further = s.TakeJoins();
    EXPECT_EQ(std::set<int32_t>({further.at(0).listener, further.at(1).listener}),
              std::set<int32_t>({500, 501}));
    for (const Join& j : further) EXPECT_EQ(j.session, 601);

    // A second registration of listener 500 moves it to carol.
    EXPECT_EQ(s.AddStealthListener(500, kUser, "carol", 102), 1);
    EXPECT_TRUE(s.TakeJoins().empty());  // carol has no call
    s.CallOf(602, kUser, "bob");
    EXPECT_EQ(s.TakeJoins(), (Joins{{501, 602, 101}}));
    s.CallOf(603, kUser, "carol");
    EXPECT_EQ(s.TakeJoins(), (Joins{{500, 603, 102}}));

    // After listener 501's own session closes, bob's next call joins nobody.
    s.Closed(501);
    s.CallOf(604, kUser, "bob");
    EXPECT_TRUE(s.TakeJoins().empty());

    // The captured session closes: the next call of bob's is captured, and a
    // listener registered then joins it.
    s.Closed(600);
    s.CallOf(605, kUser, "bob");
    EXPECT_EQ(s.AddStealthListener(502, kUser, "bob", 102), 1);
    EXPECT_EQ(s.TakeJoins(), (Joins{{502, 605, 102}}));
}

TEST_F(StealthTest, WatchedPeersGoWhenTheyHaveNoListenerAndNoCapturedSession) {
    ScriptedStealth& s = *stealth_;
    EXPECT_EQ(s.AddStealthListener(500, kUser, "bob", 102), 1);
    EXPECT_EQ(s.Data().GetPeerCount(), 1);
    s.CallOf(600, kUser, "bob");
    s.CallOf(610, kUser, "dave");  // captured although nobody listens
    EXPECT_EQ(s.Data().GetPeerCount(), 2);
    s.Closed(610);
    EXPECT_EQ(s.Data().GetPeerCount(), 1);
    s.Closed(500);  // bob keeps his captured session
    EXPECT_EQ(s.Data().GetPeerCount(), 1);
    s.Closed(600);
    EXPECT_EQ(s.Data().GetPeerCount(), 0);
}

// More listeners than the 8,192 a join once took: every one joins.
TEST_F(StealthTest, EveryOneOfMoreThan8192ListenersJoins) {
    ScriptedStealth& s = *stealth_;
    constexpr int32_t kListeners = 8200;
    for (int32_t i = 0; i < kListeners; ++i) {
        ASSERT_EQ(s.AddStealthListener(100000 + i, kUser, "bob", 102), 1);
    }
    s.CallOf(600, kUser, "bob");
    const std::vector<Join> joins = s.TakeJoins();
    ASSERT_EQ(joins.size(), static_cast<size_t>(kListeners));
    std::set<int32_t> listeners;
    for (const Join& j : joins) {
        EXPECT_EQ(j.session, 600);
        listeners.insert(j.listener);
    }
    EXPECT_EQ(listeners.size(), static_cast<size_t>(kListeners));
    EXPECT_EQ(*listeners.begin(), 100000);
    EXPECT_EQ(*listeners.rbegin(), 100000 + kListeners - 1);
}

}  // namespace
