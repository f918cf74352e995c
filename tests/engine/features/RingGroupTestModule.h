// The ring-group module as the in-process tests drive it: a fake hub, a
// scripted clock and random source, deletions kept until the test runs them,
// and the two events recorded in order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/features/RingGroupSIP.h"
#include "tests/engine/features/support/FakeCallSessionHub.h"
#include "tests/engine/features/support/ScriptedSeams.h"

namespace kiv::test {

struct RingGroupEvent {
    bool success;
    std::string group;
    int32_t session;
    bool operator==(const RingGroupEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const RingGroupEvent& e) {
    return os << (e.success ? "Success(" : "Failed(") << e.group << ", " << e.session << ")";
}

class RecordingRingGroup final : public CNerlowRingGroup {
  public:
    using CNerlowRingGroup::CNerlowRingGroup;
    std::vector<RingGroupEvent> events;

  protected:
    void RingGroupSuccess(const std::string& group, int32_t session) override {
        events.push_back({true, group, session});
    }
    void RingGroupFailed(const std::string& group, int32_t session) override {
        events.push_back({false, group, session});
    }
};

class RingGroupModuleFixture : public ::testing::Test {
  protected:
    static constexpr int32_t kCaller = 7;
    static constexpr int32_t kUser = 3001;

    RingGroupSeams Seams() {
        RingGroupSeams seams;
        seams.port = &hub_;
        seams.clock = &clock_;
        seams.random = &random_;
        seams.manual_release = true;
        return seams;
    }
    // A group with a mode and its agents, each a registered user by default.
    void MakeGroup(const std::string& group, int32_t mode_id, int32_t mode_type,
                   const std::vector<std::string>& agents) {
        ASSERT_EQ(module_.AddRingGroup(group.c_str()), 1);
        ASSERT_EQ(module_.SetRingGroupProcessMode(group.c_str(), mode_id, mode_type), 1);
        for (const std::string& agent : agents) {
            ASSERT_EQ(module_.AddRingGroupAgent(group.c_str(), agent.c_str()), 1);
            if (hub_.users.count(agent) == 0) hub_.AddUser(agent);
        }
    }
    // The hub's notices of a failed agent leg on the caller's session: the
    // failure, then the leg leaving the session.
    void RejectRing(int32_t session, const std::string& agent, int32_t status = 486) {
        if (status >= 300 && status < 400) {
            module_.OnSessionRedirected(session, 1, status, "Moved", "sip:x@127.0.0.1");
        } else if (status == 408) {
            module_.OnSessionInviteTimeout(session, 1);
        } else {
            module_.OnSessionFailed(session, 1, status, "Busy Here");
        }
        module_.OnSessionCallRemoved(session, 1, kUser, agent.c_str());
        // The next ring runs from the engine thread, after the hub is done.
        module_.RunPosted();
    }
    // A separate agent call that ends unanswered and leaves with its session.
    void RejectDialled(int32_t agent_session, const std::string& agent) {
        module_.OnSessionFailed(agent_session, 1, 486, "Busy Here");
        module_.OnSessionCallRemoved(agent_session, 1, kUser, agent.c_str());
        module_.OnSessionClosed(agent_session, 1, 2006);
    }

    FakeCallSessionHub hub_;
    ScriptedClock clock_;
    ScriptedRandom random_;
    RecordingRingGroup module_{Seams()};
};

}  // namespace kiv::test
