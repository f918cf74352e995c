// The seven ways a ring group chooses and rings its agents, one object per
// call handed to a group: ring all (0) dials every qualifying agent as a
// separate call at once; the hunting modes ring one agent at a time on the
// caller's own session, in random order (1), from a rotating start position
// (2), fewest answered first (3), least talk time first (4), longest waiting
// first (5) or highest priority first (6).
//
// An object reaches calls, the group's tables and the finishing events only
// through RingGroupAlgoHost, the ring-group module's operations, so the
// selection can be driven by a fake module or hub in a test. The module
// forwards to the object every notification on a session mapped to it.
//
// Hunting never stalls: after an agent's reject, ring-out or redirect the next
// agent is rung only once the failed leg has left the caller's session (the
// hub reports the failure before it closes the leg, and the channel is not
// free until then); a ring that fails at once moves on to the next candidate;
// when none is left the offer fails.
//
// Engine thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/features/RingGroupTables.h"

namespace kiv {
class RandomSource;
}

// The state shared by the calls of one group while the group lives (and while
// calls of a removed group still run): round robin's next start position.
struct CRingGroupAlgoData {
    uint32_t round_robin_position = 0;
};

class CRingGroupAgentAlgo;

// What the ring-group module offers its algorithms. Every call-level action
// acts for the algorithm's caller session.
class RingGroupAlgoHost {
  public:
    virtual ~RingGroupAlgoHost() = default;

    // Rings the agent as a further leg of the caller's session.
    virtual bool RingAgent(CRingGroupAgentAlgo& algo, const std::string& agent) = 0;
    // Dials the agent as a separate call; the new session id or -1.
    virtual int32_t DialAgent(CRingGroupAgentAlgo& algo, const std::string& agent) = 0;
    virtual bool AnswerCaller(CRingGroupAgentAlgo& algo) = 0;
    virtual void RelayStatus(CRingGroupAgentAlgo& algo, int32_t status, const char* reason) = 0;
    // Has Resume called on the algorithm from the engine thread once the
    // current notice has returned (the hub finishes taking a leg out of its
    // session after telling the modules).
    virtual void PostResume(CRingGroupAgentAlgo& algo) = 0;
    // Closes the session holding an agent call (close reason 2009).
    virtual void CloseAgentSession(int32_t session) = 0;
    // Moves channel 1 of the agent's session into the caller's session.
    virtual bool MoveAgentLeg(CRingGroupAgentAlgo& algo, int32_t agent_session) = 0;
    // Splits the channel off the caller's session and closes it (2009).
    virtual void DropCallerLeg(CRingGroupAgentAlgo& algo, int32_t channel) = 0;
    virtual bool IsCallerEstablished(CRingGroupAgentAlgo& algo) = 0;

    virtual bool GetGroupMode(const std::string& group, int32_t& mode_id, int32_t& mode_type) = 0;
    virtual int32_t GetAgentCount(const std::string& group) = 0;
    virtual std::string GetAgentByIndex(const std::string& group, int32_t index) = 0;
    virtual void ListCandidates(const std::string& group, std::vector<RingGroupCandidate>& out) = 0;
    virtual bool IsUserRegistered(const std::string& user) = 0;
    virtual int32_t GetUserCallCount(const std::string& user) = 0;
    virtual kiv::RandomSource& Random() = 0;

    virtual void FinishSuccess(CRingGroupAgentAlgo& algo) = 0;
    virtual void FinishFailure(CRingGroupAgentAlgo& algo) = 0;
};

class CRingGroupAgentAlgo {
  public:
    static constexpr int32_t kRingAll = 0;
    static constexpr int32_t kHuntRandom = 1;
    static constexpr int32_t kRoundRobin = 2;
    static constexpr int32_t kLeastAnswered = 3;
    static constexpr int32_t kLeastTalkTime = 4;
    static constexpr int32_t kLongestWaiting = 5;
    static constexpr int32_t kPrioritizedHunt = 6;

    // The object for a mode, or null when mode_id is not 0 to 6.
    static std::unique_ptr<CRingGroupAgentAlgo> Create(int32_t mode_id, RingGroupAlgoHost& host,
                                                       std::shared_ptr<CRingGroupAlgoData> data,
                                                       const std::string& group);

    CRingGroupAgentAlgo(RingGroupAlgoHost& host, std::shared_ptr<CRingGroupAlgoData> data,
                        const std::string& group);
    virtual ~CRingGroupAgentAlgo() = default;
    CRingGroupAgentAlgo(const CRingGroupAgentAlgo&) = delete;
    CRingGroupAgentAlgo& operator=(const CRingGroupAgentAlgo&) = delete;

    // Starts the offer; false when nothing could be rung (round robin reports
    // it to the host, the other modes succeed and fail later by event).
    virtual bool Start(int32_t session, const std::string& caller_name,
                       const std::string& caller_id);
    // The offer is withdrawn by the host.
    virtual void Stop() {}
    virtual void AgentAnswered(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void AgentProgress(int32_t /*session*/, int32_t /*channel*/, int32_t /*status*/,
                               const char* /*reason*/) {}
    virtual void AgentRedirected(int32_t /*session*/, int32_t /*channel*/, int32_t /*status*/,
                                 const char* /*reason*/) {}
    virtual void AgentRejected(int32_t /*session*/, int32_t /*channel*/, int32_t /*status*/,
                               const char* /*reason*/) {}
    virtual void AgentNoAnswer(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void CallerConfirmed(int32_t /*session*/) {}
    virtual void CallerTimeout(int32_t /*session*/) {}
    // A leg is leaving a mapped session (closed or moved away).
    virtual void LegLeft(int32_t /*session*/, int32_t /*channel*/) {}
    // What PostResume asked for.
    virtual void Resume() {}
    virtual void SessionRemoved(int32_t /*session*/) {}

    int32_t CallerSession() const { return caller_session_; }
    const std::string& CallerName() const { return caller_name_; }
    const std::string& CallerId() const { return caller_id_; }
    const std::string& GroupName() const { return group_; }
    bool Finished() const { return finished_; }
    // Session mappings held by the module.
    int32_t references = 0;

  protected:
    // An agent qualifies when registered and, under ModeType 0, in no call;
    // nobody qualifies once the group's mode cannot be read.
    bool Qualifies(const std::string& agent);
    void Success();
    void Failure();

    RingGroupAlgoHost& host_;
    std::shared_ptr<CRingGroupAlgoData> data_;

  private:
    int32_t caller_session_ = -1;
    std::string caller_name_;
    std::string caller_id_;
    std::string group_;
    bool finished_ = false;
};

// Modes 1 to 6: one agent at a time on the caller's session.
class CRingGroupAgentHunt : public CRingGroupAgentAlgo {
  public:
    using CRingGroupAgentAlgo::CRingGroupAgentAlgo;

    bool Start(int32_t session, const std::string& caller_name,
               const std::string& caller_id) override;
    void Stop() override;
    void AgentAnswered(int32_t session, int32_t channel) override;
    void AgentProgress(int32_t session, int32_t channel, int32_t status,
                       const char* reason) override;
    void AgentRedirected(int32_t session, int32_t channel, int32_t status,
                         const char* reason) override;
    void AgentRejected(int32_t session, int32_t channel, int32_t status,
                       const char* reason) override;
    void AgentNoAnswer(int32_t session, int32_t channel) override;
    void CallerConfirmed(int32_t session) override;
    void CallerTimeout(int32_t session) override;
    void LegLeft(int32_t session, int32_t channel) override;
    void Resume() override;

  protected:
    // Round robin reports a start that rang nobody; the others succeed here
    // and report the failure by event.
    virtual bool StartReportsRing() const { return false; }
    // Fills the probe list at the start.
    virtual void Fill();
    // Takes the next agent off the probe list; false when none can be chosen.
    virtual bool Choose(std::string& agent) = 0;
    // Rings the next qualifying agent; on none left, Failure.
    bool Next();
    // The failed agent leg must leave before the next agent is rung.
    void AgentFailed(int32_t channel);
    std::string TakeAt(size_t index);

    std::vector<RingGroupCandidate> candidates_;

  private:
    bool ringing_ = false;        // an agent leg of ours is on the caller's session
    int32_t ring_channel_ = -1;   // its channel, once known
    bool waiting_leave_ = false;  // a failed agent leg has yet to leave
    bool resume_posted_ = false;
    bool answered_ = false;
};

class CRingGroupAgentHuntRandom final : public CRingGroupAgentHunt {
  public:
    using CRingGroupAgentHunt::CRingGroupAgentHunt;

  protected:
    bool Choose(std::string& agent) override;
};

class CRingGroupAgentRoundRobin final : public CRingGroupAgentHunt {
  public:
    using CRingGroupAgentHunt::CRingGroupAgentHunt;

  protected:
    bool StartReportsRing() const override { return true; }
    void Fill() override;
    bool Choose(std::string& agent) override;

  private:
    std::deque<int32_t> indexes_;
};

// Modes 3 to 6: the best candidate by one figure.
class CRingGroupAgentRanked final : public CRingGroupAgentHunt {
  public:
    CRingGroupAgentRanked(int32_t mode_id, RingGroupAlgoHost& host,
                          std::shared_ptr<CRingGroupAlgoData> data, const std::string& group)
        : CRingGroupAgentHunt(host, std::move(data), group), mode_id_(mode_id) {}

  protected:
    bool Choose(std::string& agent) override;

  private:
    // True when the later candidate replaces the best so far.
    bool Replaces(const RingGroupCandidate& later, const RingGroupCandidate& best) const;
    int32_t mode_id_;
};

class CRingGroupAgentRingAll final : public CRingGroupAgentAlgo {
  public:
    using CRingGroupAgentAlgo::CRingGroupAgentAlgo;

    bool Start(int32_t session, const std::string& caller_name,
               const std::string& caller_id) override;
    void Stop() override;
    void AgentAnswered(int32_t session, int32_t channel) override;
    void AgentProgress(int32_t session, int32_t channel, int32_t status,
                       const char* reason) override;
    void AgentRedirected(int32_t session, int32_t channel, int32_t status,
                         const char* reason) override;
    void AgentRejected(int32_t session, int32_t channel, int32_t status,
                       const char* reason) override;
    void AgentNoAnswer(int32_t session, int32_t channel) override;
    void CallerConfirmed(int32_t session) override;
    void CallerTimeout(int32_t session) override;
    void SessionRemoved(int32_t session) override;

  private:
    void AgentEnded(int32_t session);
    void CloseAll();

    std::vector<RingGroupCandidate> candidates_;
    std::vector<int32_t> agent_sessions_;
    std::array<bool, 100> relayed_{};
};
