// The ring groups' configuration: the group table with each group's process
// mode, and per group its agents with the figures the agent selection ranks
// them by (answered calls, talk time, last activity, priority).
//
// Group names match without regard to letter case (the key is the lower-cased
// name); agent names match exactly, letter case included, so bob and Bob are
// two agents. Walks over a group's agents go bucket by bucket (16 buckets of
// the name's hash) and, within a bucket, newest first: that order is the one
// the selection probes and indexes by.
//
// Failing operations leave a code of the error table in GetLastError: 247 an
// empty name, 252 a name already present, 253 an unknown group or agent.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/frame/OwningHash.h"

struct CRingGroupUserDetails {
    std::string name;
    uint32_t answered = 0;
    int64_t talk_time = 0;       // seconds of finished ring-group calls
    int64_t last_activity = -1;  // seconds since 1970; -1 until known
    int32_t priority = 0;        // larger rings first in prioritized hunt
};

struct CRingGroupDetails {
    // Agent names match exactly.
    class AgentTable : public kiv::OwningStringHash<CRingGroupUserDetails> {
      public:
        static constexpr uint32_t kBuckets = 16;
        AgentTable() : OwningHash(kBuckets) {}
        bool CompareKey(const char* a, const char* b) const override;
    };

    std::string name;  // as given to the last SetMode
    int32_t mode_id = -1;
    int32_t mode_type = -1;
    AgentTable agents;
};

// One agent as the selection sees it when a call is handed over.
struct RingGroupCandidate {
    std::string name;
    uint32_t answered = 0;
    int32_t priority = 0;
    int64_t talk_time = 0;
    int64_t waiting = 0;  // now minus last activity
};

namespace kiv {

class RingGroupTable {
  public:
    static constexpr uint32_t kBuckets = 256;
    static constexpr int32_t kBadParameter = 247;
    static constexpr int32_t kAlreadyExists = 252;
    static constexpr int32_t kDoesNotExist = 253;
    // The time of a user's last registration change (0 when unknown).
    using RegisterTimeFn = std::function<int64_t(const std::string& user)>;

    RingGroupTable() = default;
    RingGroupTable(const RingGroupTable&) = delete;
    RingGroupTable& operator=(const RingGroupTable&) = delete;

    int32_t GetLastError() const { return last_error_; }

    bool AddGroup(const std::string& group);
    void RemoveGroup(const std::string& group);
    bool HasGroup(const std::string& group) const { return Find(group) != nullptr; }
    bool AddAgent(const std::string& group, const std::string& agent);
    void RemoveAgent(const std::string& group, const std::string& agent);
    bool SetAgentPriority(const std::string& group, const std::string& agent, int32_t priority);
    bool SetMode(const std::string& group, int32_t mode_id, int32_t mode_type);
    bool GetMode(const std::string& group, int32_t& mode_id, int32_t& mode_type) const;
    int32_t GetAgentCount(const std::string& group) const;
    // The agent at the index of the walk order; empty when out of range.
    std::string GetAgentByIndex(const std::string& group, int32_t index) const;
    // Appends one candidate per agent in walk order; an agent whose last
    // activity is unknown takes its user's registration-change time first.
    bool ListAgents(const std::string& group, int64_t now, const RegisterTimeFn& register_time,
                    std::vector<RingGroupCandidate>& out);
    void CountAnswered(const std::string& group, const std::string& agent);
    void AddTalkTime(const std::string& group, const std::string& agent, int64_t seconds,
                     int64_t now);
    // The agent's record, or null (for statistics readers and tests).
    const CRingGroupUserDetails* FindAgent(const std::string& group,
                                           const std::string& agent) const;
    // The agent's record to write figures into (statistics carried over from
    // elsewhere, tests), or null.
    CRingGroupUserDetails* EditAgent(const std::string& group, const std::string& agent) {
        return FindAgentRecord(group, agent);
    }

  private:
    CRingGroupDetails* Find(const std::string& group) const;
    CRingGroupUserDetails* FindAgentRecord(const std::string& group,
                                           const std::string& agent) const;
    bool Fail(int32_t code) {
        last_error_ = code;
        return false;
    }

    kiv::OwningStringHash<CRingGroupDetails> groups_{kBuckets};
    int32_t last_error_ = 0;
};

}  // namespace kiv
