// Ring groups: the host hands a call session to a named group of agents; the
// module rings the agents by the group's process mode until one answers,
// connects the caller with that agent and fires OnAddCallSessionToRingGroup-
// Success or -Failed (group name, caller's session id).
//
// CNerlowRingGroupRoot is the hub's listener of type 10: it keeps a record per
// session it handed out or was handed (group, agent rung, answer time) and the
// agent statistics that follow from answers and hang-ups. CNerlowRingGroup
// adds the group tables, the per-group selection state, the algorithm objects
// (one per offered call, see RingGroupAlgorithms.h) with the map from session
// to algorithm, and the requests. An algorithm object lives while a session is
// mapped to it; the last unmapping happens inside the object's own call chain,
// so its deletion is posted to the engine thread (CRingGroupWnd, message 1001).
// CKivRingGroup fires the two events through the engine core.
//
// The module reaches the hub through a kiv::CallSessionPort, reads time from a
// kiv::SecondsClock and draws from a kiv::RandomSource; a test hands in its own.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/features/CallSessionPort.h"
#include "engine/features/FeatureSeams.h"
#include "engine/features/NerlowCallSessionRoot.h"
#include "engine/features/RingGroupAlgorithms.h"
#include "engine/features/RingGroupTables.h"
#include "engine/frame/KivThreadUI.h"

class CSIPLayerExObject;

struct CNerlowRingGroupRootCallDetails {
    std::string group_name;  // as the host gave it
    std::string agent_name;  // the agent rung or dialled on this session
    int64_t answer_time = 0;
    int64_t end_time = 0;
    int32_t answered = 0;
};

class CNerlowRingGroupRoot : public CNerlowCallSessionRoot {
  public:
    CNerlowRingGroupRoot(const kiv::SecondsClock& clock);

    CNerlowRingGroupRootCallDetails* FindRecord(int32_t session) const;

  protected:
    // Creates the record, replacing one the session had.
    CNerlowRingGroupRootCallDetails& PutRecord(int32_t session, const std::string& group,
                                               const std::string& agent);
    // The record leaves the table; it is freed when the next one leaves.
    void ReleaseRecord(int32_t session);
    const kiv::SecondsClock& Clock() const { return clock_; }

  private:
    const kiv::SecondsClock& clock_;
    std::unordered_map<int32_t, std::unique_ptr<CNerlowRingGroupRootCallDetails>> records_;
    std::unique_ptr<CNerlowRingGroupRootCallDetails> released_record_;
};

class CNerlowRingGroup;

// Deletes released algorithm objects on the engine thread (message 1001) and
// resumes hunting once a failed agent leg has left the caller's session
// (message 1002, value: the caller's session).
class CRingGroupWnd final : public CKivRunnableUI {
  public:
    static constexpr int32_t kDeleteAlgo = 1001;
    static constexpr int32_t kResumeHunt = 1002;
    static constexpr int32_t kPendingLimit = 40000;

    explicit CRingGroupWnd(CNerlowRingGroup& owner);
    ~CRingGroupWnd() override;
    bool Attached() const { return attached_; }
    // No engine thread (tests): posts are kept until RunPosted.
    void AttachManual() { attached_ = manual_ = true; }
    void Post(int32_t id, void* data, int64_t value);
    // Runs the kept posts in order (manual attachment only).
    void RunPosted();
    void OnRunnable(int32_t id, void* data, int64_t value) override;

  private:
    struct Item {
        int32_t id;
        void* data;
        int64_t value;
    };
    CNerlowRingGroup& owner_;
    std::vector<Item> kept_;
    bool attached_ = false;
    bool manual_ = false;
};

// What a test may replace; null members take the system's.
struct RingGroupSeams {
    kiv::CallSessionPort* port = nullptr;
    const kiv::SecondsClock* clock = nullptr;
    kiv::RandomSource* random = nullptr;
    // Keep what is posted to the engine thread until RunPosted.
    bool manual_release = false;
};

class CNerlowRingGroup : public CNerlowRingGroupRoot, private RingGroupAlgoHost {
  public:
    static constexpr int32_t kNoEventHandler = 238;
    static constexpr int32_t kBadParameter = 247;
    static constexpr int32_t kAlreadyExists = 252;
    static constexpr int32_t kDoesNotExist = 253;
    static constexpr int32_t kPeerUser = 3001;
    static constexpr int32_t kRingTimeout = 30;
    static constexpr int32_t kCloseReason = 2009;

    explicit CNerlowRingGroup(const RingGroupSeams& seams = {});
    ~CNerlowRingGroup() override;

    int32_t GetLastError() const { return last_error_; }

    // ---- requests ----
    int32_t AddRingGroup(const char* group);
    void RemoveRingGroup(const char* group);
    int32_t AddRingGroupAgent(const char* group, const char* user);
    void RemoveRingGroupAgent(const char* group, const char* user);
    int32_t SetRingGroupProcessMode(const char* group, int32_t mode_id, int32_t mode_type);
    int32_t SetRingGroupAgentPriority(const char* group, const char* user, int32_t priority);
    int32_t AddCallSessionToRingGroup(const char* group, const char* caller_name,
                                      const char* caller_id, int32_t session);
    int32_t RemoveCallSessionFromRingGroup(int32_t session);

    // ---- hub notifications (listener type 10) ----
    void OnSessionConnecting(int32_t session, int32_t channel, int32_t status,
                             const char* reason) override;
    void OnSessionRedirected(int32_t session, int32_t channel, int32_t status, const char* reason,
                             const char* contact) override;
    void OnSessionFailed(int32_t session, int32_t channel, int32_t status,
                         const char* reason) override;
    void OnSessionConfirmed(int32_t session, int32_t channel) override;
    void OnSessionAnswered(int32_t session, int32_t other_channel) override;
    void OnSessionAckTimeout(int32_t session, int32_t channel) override;
    void OnSessionInviteTimeout(int32_t session, int32_t channel) override;
    void OnSessionHangup(int32_t session, int32_t channel) override;
    void OnSessionCallRemoved(int32_t session, int32_t channel, int32_t peer_type,
                              const char* peer_name) override;
    void OnSessionClosed(int32_t session, int32_t channel, int32_t reason) override;

    // ---- for tests and statistics readers ----
    const kiv::RingGroupTable& Groups() const { return groups_; }
    kiv::RingGroupTable& Groups() { return groups_; }
    int32_t LiveAlgorithmCount() const { return static_cast<int32_t>(algos_.size()); }
    int32_t ReleasedAlgorithmCount() const { return static_cast<int32_t>(released_.size()); }
    bool IsOffered(int32_t session) const { return mapped_.count(session) != 0; }
    // Runs what was posted under manual_release.
    void RunPosted() { wnd_.RunPosted(); }
    // Message 1001: deletes a released algorithm object.
    void DeleteReleased(void* algo);
    // Message 1002: the hunt of the session's offer goes on.
    void ResumeHunt(int32_t session);

  protected:
    // The events; CKivRingGroup fires them through the engine core.
    virtual void RingGroupSuccess(const std::string& /*group*/, int32_t /*session*/) {}
    virtual void RingGroupFailed(const std::string& /*group*/, int32_t /*session*/) {}

  private:
    // ---- RingGroupAlgoHost ----
    bool RingAgent(CRingGroupAgentAlgo& algo, const std::string& agent) override;
    int32_t DialAgent(CRingGroupAgentAlgo& algo, const std::string& agent) override;
    bool AnswerCaller(CRingGroupAgentAlgo& algo) override;
    void RelayStatus(CRingGroupAgentAlgo& algo, int32_t status, const char* reason) override;
    void PostResume(CRingGroupAgentAlgo& algo) override;
    void CloseAgentSession(int32_t session) override;
    bool MoveAgentLeg(CRingGroupAgentAlgo& algo, int32_t agent_session) override;
    void DropCallerLeg(CRingGroupAgentAlgo& algo, int32_t channel) override;
    bool IsCallerEstablished(CRingGroupAgentAlgo& algo) override;
    bool GetGroupMode(const std::string& group, int32_t& mode_id, int32_t& mode_type) override;
    int32_t GetAgentCount(const std::string& group) override;
    std::string GetAgentByIndex(const std::string& group, int32_t index) override;
    void ListCandidates(const std::string& group, std::vector<RingGroupCandidate>& out) override;
    bool IsUserRegistered(const std::string& user) override;
    int32_t GetUserCallCount(const std::string& user) override;
    kiv::RandomSource& Random() override { return *random_; }
    void FinishSuccess(CRingGroupAgentAlgo& algo) override;
    void FinishFailure(CRingGroupAgentAlgo& algo) override;

    CRingGroupAgentAlgo* Mapped(int32_t session) const;
    void Map(int32_t session, CRingGroupAgentAlgo& algo);
    // Drops the session's mapping and one reference; the last posts deletion.
    void Unmap(int32_t session);
    std::shared_ptr<CRingGroupAlgoData> GroupState(const std::string& group);
    int32_t Fail(int32_t code, int32_t fail_value = 0) {
        last_error_ = code;
        return fail_value;
    }

    std::unique_ptr<kiv::HubCallSessionPort> hub_port_;
    std::unique_ptr<kiv::SeededRandomSource> own_random_;
    kiv::CallSessionPort* port_;
    kiv::RandomSource* random_;
    kiv::RingGroupTable groups_;
    // Per lower-cased group name; calls of a removed group keep their copy.
    std::unordered_map<std::string, std::shared_ptr<CRingGroupAlgoData>> group_state_;
    std::unordered_map<CRingGroupAgentAlgo*, std::unique_ptr<CRingGroupAgentAlgo>> algos_;
    std::unordered_map<CRingGroupAgentAlgo*, std::unique_ptr<CRingGroupAgentAlgo>> released_;
    std::unordered_map<int32_t, CRingGroupAgentAlgo*> mapped_;
    int32_t last_error_ = 0;
    // Last, so it detaches before the objects it deletes go.
    CRingGroupWnd wnd_;
};

class CKivRingGroup final : public CNerlowRingGroup {
  public:
    using CNerlowRingGroup::CNerlowRingGroup;
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

  protected:
    void RingGroupSuccess(const std::string& group, int32_t session) override;
    void RingGroupFailed(const std::string& group, int32_t session) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
