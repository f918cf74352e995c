// The call pool alone, with a context that sends nothing: call ids from
// their random start, their wrap and the ids in use skipped after it; calls
// found by Call-ID exactly; ended calls out of the id table but still found
// by Call-ID; and a call the host removes while the pool ticks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/sip/SIPCallPool.h"

namespace {

class QuietContext : public kiv::SipServiceContext {
  public:
    void SendToAddress(const char*, uint32_t, uint16_t) override { ++sent; }
    void SendToHost(const char*, const char*, int32_t) override { ++sent; }
    const std::string& GetDomainRealm() const override { return realm; }
    uint32_t ResolveHost(const char*) override { return 0; }
    bool ChooseLocalAddress(uint32_t, kiv::SipLocalAddress&) override { return false; }
    const CUserObject* FindUser(const char*) override { return nullptr; }
    bool LineProxy(int32_t, std::string&) override { return false; }
    std::string realm = "127.0.0.1";
    int sent = 0;
};

class RecordedCallEvents : public kiv::SipCallEvents {
  public:
    void RaiseIncomingCall(const kiv::SipIncomingCall&) override {}
    void RaiseCallCancelled(int32_t id) override {
        cancelled.push_back(id);
        if (on_cancelled) on_cancelled(id);
    }
    void RaiseCallConnected(int32_t, const kiv::SipCallPeer&) override {}
    void RaiseIncomingCallConnected(int32_t, const kiv::SipCallPeer&) override {}
    void RaiseCallHangup(int32_t) override {}
    void RaiseCallConnecting(int32_t, int32_t, const char*) override {}
    void RaiseCallFailed(int32_t, int32_t, const char*) override {}
    void RaiseCallRedirected(int32_t, int32_t, const char*, const char*) override {}
    void RaiseCallOnHold(int32_t) override {}
    void RaiseCallOffHold(int32_t) override {}
    void RaiseCallTimeout(int32_t) override {}
    void RaiseIncomingCallTimeout(int32_t) override {}
    void RaiseCallEnded(int32_t, int32_t) override {}
    void RaiseCallRemoved(int32_t id) override { removed.push_back(id); }
    std::vector<int32_t> cancelled;
    std::vector<int32_t> removed;
    std::function<void(int32_t)> on_cancelled;
};

class SIPCallPoolTest : public ::testing::Test {
  protected:
    QuietContext context;
    RecordedCallEvents events;
    CSIPCallPool pool{context, events};
};

TEST_F(SIPCallPoolTest, IdsCountUpFromTheStartThenWrapAndSkipIdsInUse) {
    const uint32_t start = pool.Ids().Start();
    EXPECT_LE(start, 0xFFFFu);
    EXPECT_NE(start, 0u);
    CSIPCall* first = pool.CreateCall();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetId(), static_cast<int32_t>(start + 1));
    EXPECT_EQ(pool.NewCallId(), static_cast<int32_t>(start + 2));

    struct Case {
        const char* name;
        uint32_t next;
        bool wrapped;
        std::vector<int32_t> in_use;  // ids held by calls made before the draw
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"the largest id wraps to 1", kiv::IdCounter::kLimit - 1, false, {}, 1},
        {"before a wrap an id in use is not looked at", 99, false, {100}, 100},
        {"after a wrap ids in use are skipped", 99, true, {100, 101}, 102},
        {"skipping goes past the largest id",
         kiv::IdCounter::kLimit - 2,
         true,
         {static_cast<int32_t>(kiv::IdCounter::kLimit - 1)},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSIPCallPool fresh(context, events);
        for (int32_t id : c.in_use) {
            fresh.Ids().Set(static_cast<uint32_t>(id) - 1, false);
            ASSERT_EQ(fresh.CreateCall()->GetId(), id);
        }
        fresh.Ids().Set(c.next, c.wrapped);
        EXPECT_EQ(fresh.NewCallId(), c.expected);
        EXPECT_TRUE(fresh.Ids().Wrapped() || c.expected != 1);
    }
}

TEST_F(SIPCallPoolTest, NoIdIsLeftWhenFiftyThousandInARowAreInUse) {
    pool.Ids().Set(1000, false);
    for (int32_t i = 0; i < kiv::IdCounter::kProbes; ++i) ASSERT_TRUE(pool.CreateCall());
    // Each draw probes the next fifty thousand ids from where the counter stands.
    pool.Ids().Set(1000, true);
    EXPECT_EQ(pool.NewCallId(), -1);
    pool.Ids().Set(1000, true);
    EXPECT_EQ(pool.CreateCall(), nullptr);
    pool.Ids().Set(1000, true);
    bool created = true;
    EXPECT_EQ(pool.FindOrCreateCall("new@127.0.0.1", created), nullptr);
    EXPECT_FALSE(created);
    // One id freed: it is found again.
    pool.Remove(pool.FindById(1000 + 77));
    pool.Ids().Set(1000, true);
    EXPECT_EQ(pool.NewCallId(), 1077);
}

TEST_F(SIPCallPoolTest, AKnownCallIdFindsItsCallAndStillDrawsAnId) {
    bool created = false;
    kiv::SipCallEntry* call = pool.FindOrCreateCall("abc@127.0.0.1", created);
    ASSERT_TRUE(call && created);
    const uint32_t before = pool.Ids().Next();
    EXPECT_EQ(pool.FindOrCreateCall("abc@127.0.0.1", created), call);
    EXPECT_FALSE(created);
    EXPECT_EQ(pool.Ids().Next(), before + 1);
    // Call-IDs compare exactly.
    EXPECT_EQ(pool.FindCall("ABC@127.0.0.1"), nullptr);
    EXPECT_EQ(pool.GetCallCount(), 1);
}

TEST_F(SIPCallPoolTest, AnEndedCallLeavesTheIdTableButIsFoundByCallIdUntilRemoved) {
    CSIPCall* call = pool.CreateCall();
    const int32_t id = call->GetId();
    const std::string call_id = call->GetCallIdText();
    pool.MarkEnded(call);
    pool.MarkEnded(call);  // once
    EXPECT_EQ(pool.FindById(id), nullptr);
    EXPECT_EQ(pool.FindByCallId(call_id.c_str()), call);
    EXPECT_EQ(pool.FindCallIdByCallIdText(call_id.c_str()), -1);
    EXPECT_EQ(pool.GetCallCount(), 0);
    EXPECT_EQ(pool.GetEndedCount(), 1);
    pool.Remove(call);
    EXPECT_EQ(pool.FindByCallId(call_id.c_str()), nullptr);
    EXPECT_EQ(pool.GetEndedCount(), 0);
    EXPECT_EQ(events.removed, std::vector<int32_t>{id});
}

// A call whose timer raises an event on which the host removes it is
// deleted once the tick is over: the tick never runs on a deleted call
// (the sanitizers of the test build would see it).
TEST_F(SIPCallPoolTest, ACallRemovedWhileThePoolTicksIsDeletedAfterTheTick) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 3; ++i) {
        CSIPCall* call = pool.CreateCall();
        call->SetPeer(CSIPCall::kPeerUser, "alice", "");
        call->ArmTimeout(CSIPCall::kTickChallenge);
        ids.push_back(call->GetId());
    }
    events.on_cancelled = [&](int32_t id) {
        for (int32_t each : ids) pool.RemoveCallById(each);
        (void)id;
    };
    for (int i = 0; i < 6; ++i) pool.TickCalls();
    EXPECT_EQ(events.cancelled.size(), 1u);
    EXPECT_EQ(events.removed.size(), 3u);
    EXPECT_EQ(pool.GetCallCount(), 0);
    pool.TickCalls();
}

}  // namespace
