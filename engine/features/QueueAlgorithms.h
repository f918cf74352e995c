// Queues' configuration and agent selection.
//
// kiv::QueueTable keeps the queues (names match exactly, letter case
// included) with their process mode and, per queue, the agents (names match
// exactly) with their status and the figures the selection ranks them by.
// Walks over a queue's agents go bucket by bucket (16 buckets of the name's
// hash) and, within a bucket, newest first: the order the selection probes.
//
// CFindQueueAgent is the selection of one waiting call, made for the queue's
// ModeId and ModeType when the call starts waiting: random hunt (0), fewest
// answered (1), least talk time (2), longest waiting (3), prioritized hunt (4)
// and round robin (5) choose one agent; ring all (6) every qualifying agent.
// FindAgent returns the agents to ring at this offer (empty: nobody). What a mode
// remembers between offers lives per queue in CFindQueueAgentData, shared by
// the calls of that queue (and of every queue whose name differs from it only
// in letter case): round robin's next position and the agents offered a call
// since the list was last emptied (modes 0 to 4), compared without regard to
// letter case.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/frame/OwningHash.h"

namespace kiv {
class RandomSource;
}

struct CQueueAgentDetails {
    std::string name;
    uint32_t answered = 0;
    int64_t talk_time = 0;  // seconds of finished queue calls
    int64_t last_end = -1;  // seconds since 1970 of the last call's end; -1 unknown
    int32_t priority = 0;   // larger is preferred
    int32_t status = 1;     // 1 available, 0 unavailable
};

// Names match exactly.
class CQueueExactHash : public kiv::OwningStringHash<CQueueAgentDetails> {
  public:
    static constexpr uint32_t kBuckets = 16;
    CQueueExactHash() : OwningHash(kBuckets) {}
    bool CompareKey(const char* a, const char* b) const override;
};

struct CQueueDetails {
    std::string name;
    int32_t mode_id = 5;
    int32_t mode_type = 0;
    CQueueExactHash agents;
};

// One agent as the selection sees it at an offer.
struct QueueCandidate {
    std::string name;
    int64_t talk_time = 0;
    int64_t waiting = 0;  // now minus the last call's end
    uint32_t answered = 0;
    int32_t priority = 0;
    int32_t status = 1;
};

namespace kiv {

class QueueTable {
  public:
    static constexpr int32_t kBadParameter = 247;
    static constexpr int32_t kDoesNotExist = 253;
    // The time of a user's last registration change (0 when unknown).
    using RegisterTimeFn = int64_t (*)(const void* context, const std::string& user);

    QueueTable();
    ~QueueTable();
    QueueTable(const QueueTable&) = delete;
    QueueTable& operator=(const QueueTable&) = delete;

    int32_t GetLastError() const { return last_error_; }

    // An existing queue stays as it is.
    void AddQueue(const std::string& queue);
    void RemoveQueue(const std::string& queue);
    bool HasQueue(const std::string& queue) const { return Find(queue) != nullptr; }
    bool AddAgent(const std::string& queue, const std::string& agent);
    void RemoveAgent(const std::string& queue, const std::string& agent);
    bool SetAgentPriority(const std::string& queue, const std::string& agent, int32_t priority);
    // status: 1 available, 0 unavailable.
    bool SetAgentStatus(const std::string& queue, const std::string& agent, int32_t status);
    bool SetMode(const std::string& queue, int32_t mode_id, int32_t mode_type);
    bool GetMode(const std::string& queue, int32_t& mode_id, int32_t& mode_type) const;
    int32_t GetAgentCount(const std::string& queue) const;
    // The agent at the index of the walk order with its status; false out of range.
    bool GetAgentAt(const std::string& queue, int32_t index, std::string& name,
                    int32_t& status) const;
    // Appends (name, status) per agent in walk order.
    void ListAgentStatus(const std::string& queue,
                         std::vector<std::pair<std::string, int32_t>>& out) const;
    // Appends one candidate per agent in walk order; an agent whose last call's
    // end is unknown takes its user's registration-change time first.
    void ListAgents(const std::string& queue, int64_t now, const RegisterTimeFn& register_time,
                    const void* context, std::vector<QueueCandidate>& out);
    void CountAnswered(const std::string& queue, const std::string& agent);
    void AddTalkTime(const std::string& queue, const std::string& agent, int64_t seconds,
                     int64_t now);
    const CQueueAgentDetails* FindAgent(const std::string& queue, const std::string& agent) const;
    CQueueAgentDetails* EditAgent(const std::string& queue, const std::string& agent);

  private:
    class QueueHash : public kiv::OwningStringHash<CQueueDetails> {
      public:
        QueueHash() : OwningHash(16) {}
        bool CompareKey(const char* a, const char* b) const override;
    };
    CQueueDetails* Find(const std::string& queue) const { return queues_.Find(queue); }
    bool Fail(int32_t code) {
        last_error_ = code;
        return false;
    }

    QueueHash queues_;
    int32_t last_error_ = 0;
};

}  // namespace kiv

// Per queue, shared by the calls of the queue.
struct CFindQueueAgentData {
    uint32_t round_robin_position = 0;
    // Agents offered a call since the list was last emptied (modes 0 to 4),
    // upper-cased.
    std::vector<std::string> tried;
};

// What the selection reads from the queue module.
class QueueAlgoHost {
  public:
    virtual ~QueueAlgoHost() = default;
    virtual int32_t GetAgentCount(const std::string& queue) = 0;
    virtual bool GetAgentAt(const std::string& queue, int32_t index, std::string& name,
                            int32_t& status) = 0;
    // Every agent of the queue with its status, in walk order.
    virtual void ListAgentStatus(const std::string& queue,
                                 std::vector<std::pair<std::string, int32_t>>& out) = 0;
    virtual void ListCandidates(const std::string& queue, std::vector<QueueCandidate>& out) = 0;
    virtual bool IsUserRegistered(const std::string& user) = 0;
    virtual int32_t GetUserCallCount(const std::string& user) = 0;
    virtual kiv::RandomSource& Random() = 0;
};

class CFindQueueAgent {
  public:
    static constexpr int32_t kRandomHunt = 0;
    static constexpr int32_t kFewestAnswered = 1;
    static constexpr int32_t kLeastTalkTime = 2;
    static constexpr int32_t kLongestWaiting = 3;
    static constexpr int32_t kPrioritizedHunt = 4;
    static constexpr int32_t kRoundRobin = 5;
    static constexpr int32_t kRingAll = 6;

    // Null for a ModeId outside 0 to 6.
    static std::unique_ptr<CFindQueueAgent> Create(int32_t mode_id, int32_t mode_type,
                                                   const std::string& queue, int32_t caller,
                                                   std::shared_ptr<CFindQueueAgentData> state);
    virtual ~CFindQueueAgent() = default;

    // The agents to ring at this offer; empty when nobody qualifies.
    virtual std::vector<std::string> FindAgent(QueueAlgoHost& host) = 0;

    int32_t ModeId() const { return mode_id_; }
    int32_t ModeType() const { return mode_type_; }
    const std::string& QueueName() const { return queue_; }
    int32_t CallerSession() const { return caller_; }
    const CFindQueueAgentData& State() const { return *state_; }

    CFindQueueAgent(int32_t mode_id, int32_t mode_type, const std::string& queue, int32_t caller,
                    std::shared_ptr<CFindQueueAgentData> state)
        : mode_id_(mode_id),
          mode_type_(mode_type),
          queue_(queue),
          caller_(caller),
          state_(std::move(state)) {}

  protected:
    // Name set, registered, free (ModeType 0) and available.
    bool Qualifies(QueueAlgoHost& host, const std::string& agent, int32_t status) const;
    CFindQueueAgentData& Data() { return *state_; }

  private:
    int32_t mode_id_;
    int32_t mode_type_;
    std::string queue_;
    int32_t caller_;
    std::shared_ptr<CFindQueueAgentData> state_;
};
