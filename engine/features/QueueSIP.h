// Queues: the host puts a call session into a named queue; the module answers
// the caller when needed, keeps the call in the queue's waiting line (the host
// plays to it, prompted by the wave events) and, at each firing of the queue
// timer (1001, every 5000 ms), offers the call at the head of each line to the
// agents its selection picks (see QueueAlgorithms.h), each agent as a separate
// call. An agent that answers has its leg moved into the caller's session;
// when the rung agents all fail or ring out, the call goes back to the head
// of its line. After a successful offer the next call of the same queue is
// offered at once (message 1000).
//
// CNerlowQueueRoot is the hub's listener of type 11 with the call records:
// the caller's session and every agent call dialled for it share one record.
// CNerlowQueue adds the tables, the waiting lines, the per-call selection
// objects, the per-queue selection state, the requests and the notifications.
// CQueueWnd holds the timer and the runnable. CKivQueue fires the events
// through the engine core; the five agent-connect events travel as one event
// with sub-types 0 (started) to 4 (success).
//
// The module reaches the hub through a kiv::CallSessionPort, reads time from a
// kiv::SecondsClock and draws from a kiv::RandomSource; a test hands in its
// own and drives the timer and the message itself.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/features/CallSessionPort.h"
#include "engine/features/FeatureSeams.h"
#include "engine/features/NerlowCallSessionRoot.h"
#include "engine/features/QueueAlgorithms.h"
#include "engine/frame/KivThreadUI.h"
#include "engine/frame/KivTimerUI.h"

class CSIPLayerExObject;

struct CNerlowQueueRootCallDetails {
    std::string caller_id;
    std::string caller_name;
    std::string queue_name;  // as the host gave it
    int32_t placement = 1;   // 1 joins the line at the tail, 0 at the head
    int32_t ring_timeout = 0;
    int64_t answer_time = 0;
    int64_t end_time = 0;
    int32_t answered = 0;
    int32_t caller_session = -1;  // -1 once the caller's session is gone
    // The queue answered the caller's leg and waits for its ACK.
    bool awaiting_confirm = false;
    std::string agent_name;  // the agent that answered
    // Agent session -> agent name, for the calls ringing for this caller.
    std::map<int32_t, std::string> agent_calls;
};

class CNerlowQueueRoot : public CNerlowCallSessionRoot {
  public:
    CNerlowQueueRoot();
    std::shared_ptr<CNerlowQueueRootCallDetails> FindRecord(int32_t session) const;
    int32_t RecordCount() const { return static_cast<int32_t>(records_.size()); }

  protected:
    void MapRecord(int32_t session, std::shared_ptr<CNerlowQueueRootCallDetails> record) {
        records_[session] = std::move(record);
    }
    void UnmapRecord(int32_t session) { records_.erase(session); }

  private:
    std::unordered_map<int32_t, std::shared_ptr<CNerlowQueueRootCallDetails>> records_;
};

class CNerlowQueue;

// Timer 1001 dispatches every queue with waiting calls; message 1000
// dispatches the queue named in the module's list of pending names.
class CQueueWnd final : public CKivTimerUI {
  public:
    static constexpr uint32_t kTimerId = 1001;
    static constexpr uint32_t kPeriodMs = 5000;
    static constexpr int32_t kDispatchQueue = 1000;
    static constexpr int32_t kPendingLimit = 40000;

    explicit CQueueWnd(CNerlowQueue& owner);
    ~CQueueWnd() override;
    // Starts the timer and the runnable on the calling thread and arms the
    // timer; manual: nothing runs by itself, the test fires both.
    void Begin(bool manual);
    void End();
    bool Armed() const { return armed_; }
    void OnTimer(uint32_t timer_id) override;
    // Queues the dispatch of the named queue.
    void PostDispatch(const std::string& queue);
    // Runs the pending dispatches in order (manual only); returns how many ran.
    int32_t RunPosted();
    int32_t PendingCount() const { return static_cast<int32_t>(pending_.size()); }

  private:
    class Runnable final : public CKivRunnableUI {
      public:
        explicit Runnable(CQueueWnd& wnd) : wnd_(wnd) {}
        void OnRunnable(int32_t id, void* data, int64_t value) override;

      private:
        CQueueWnd& wnd_;
    };
    void RunOne();

    CNerlowQueue& owner_;
    Runnable runnable_{*this};
    std::deque<std::string> pending_;
    bool armed_ = false;
    bool manual_ = false;
};

// What a test may replace; null members take the system's.
struct QueueSeams {
    kiv::CallSessionPort* port = nullptr;
    const kiv::SecondsClock* clock = nullptr;
    kiv::RandomSource* random = nullptr;
    // The test fires the timer and runs message 1000 itself.
    bool manual_timer = false;
};

class CNerlowQueue : public CNerlowQueueRoot, private QueueAlgoHost {
  public:
    static constexpr int32_t kBadParameter = 247;
    static constexpr int32_t kInvalidId = 251;
    static constexpr int32_t kDoesNotExist = 253;
    static constexpr int32_t kPeerUser = 3001;
    static constexpr int32_t kCloseReason = 2009;
    // Sub-types of the agent-connect event.
    static constexpr int32_t kAgentStarted = 0;
    static constexpr int32_t kAgentTrying = 1;
    static constexpr int32_t kAgentFailed = 2;
    static constexpr int32_t kAgentTimeout = 3;
    static constexpr int32_t kAgentSuccess = 4;

    explicit CNerlowQueue(const QueueSeams& seams = {});
    ~CNerlowQueue() override;

    int32_t GetLastError() const { return last_error_; }

    // ---- requests ----
    int32_t AddQueue(const char* queue);
    void RemoveQueue(const char* queue);
    int32_t AddQueueAgent(const char* queue, const char* user);
    void RemoveQueueAgent(const char* queue, const char* user);
    int32_t SetQueueAgentPriority(const char* queue, const char* user, int32_t priority);
    int32_t SetQueueAgentStatus(const char* queue, const char* agent, int32_t status_id);
    int32_t SetQueueProcessMode(const char* queue, int32_t mode_id, int32_t mode_type);
    int32_t AddCallSessionToQueue(const char* queue, const char* caller_name, const char* caller_id,
                                  int32_t session, int32_t timeout);
    int32_t RemoveCallSessionFromQueue(int32_t session);

    // ---- hub notifications (listener type 11) ----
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
    void OnSessionClosed(int32_t session, int32_t channel, int32_t reason) override;

    // ---- dispatch ----
    // Timer 1001: every queue with waiting calls, in line order.
    void DispatchAll();
    // Message 1000 and the timer: offers the head call of the queue.
    void DispatchQueue(const std::string& queue);
    // Fires timer 1001 / runs the pending messages 1000 (manual timer).
    void FireTimer() { wnd_.OnTimer(CQueueWnd::kTimerId); }
    int32_t RunPosted() { return wnd_.RunPosted(); }
    bool TimerArmed() const { return wnd_.Armed(); }

    // ---- for tests and statistics readers ----
    const kiv::QueueTable& Queues() const { return queues_; }
    kiv::QueueTable& Queues() { return queues_; }
    // The queue's waiting line, head first.
    std::vector<int32_t> WaitingLine(const std::string& queue) const;
    const CFindQueueAgent* AlgorithmOf(int32_t session) const;
    int32_t AlgorithmCount() const { return static_cast<int32_t>(algos_.size()); }
    std::shared_ptr<const CFindQueueAgentData> QueueState(const std::string& queue) const;
    // The queue's selection state, created when missing (tests set it up).
    CFindQueueAgentData& EditQueueState(const std::string& queue) { return *StateFor(queue); }

  protected:
    // The events; CKivQueue fires them through the engine core.
    virtual void QueueAdded(const std::string& /*queue*/, int32_t /*session*/) {}
    virtual void QueueAddFailed(const std::string& /*queue*/, int32_t /*session*/) {}
    virtual void QueueWaveStart(int32_t /*type*/, const std::string& /*queue*/,
                                int32_t /*session*/) {}
    virtual void QueueWaveStop(int32_t /*type*/, const std::string& /*queue*/,
                               int32_t /*session*/) {}
    virtual void QueueAgentConnect(const std::string& /*queue*/, const std::string& /*agent*/,
                                   int32_t /*sub_type*/, int32_t /*session*/, int32_t /*status*/,
                                   const std::string& /*reason*/) {}

  private:
    struct WaitingLineDetails {
        bool in_progress = false;
        std::deque<int32_t> sessions;
    };

    // ---- QueueAlgoHost ----
    int32_t GetAgentCount(const std::string& queue) override;
    bool GetAgentAt(const std::string& queue, int32_t index, std::string& name,
                    int32_t& status) override;
    void ListAgentStatus(const std::string& queue,
                         std::vector<std::pair<std::string, int32_t>>& out) override;
    void ListCandidates(const std::string& queue, std::vector<QueueCandidate>& out) override;
    bool IsUserRegistered(const std::string& user) override;
    int32_t GetUserCallCount(const std::string& user) override;
    kiv::RandomSource& Random() override { return *random_; }

    int32_t AddCaller(const std::string& queue, const std::string& caller_name,
                      const std::string& caller_id, int32_t session, int32_t timeout,
                      int32_t placement);
    void Join(int32_t session);
    void LeaveLine(int32_t session);
    void CloseAgentCalls(CNerlowQueueRootCallDetails& record);
    // The last agent call failed: the caller goes back to the head of its line.
    void ReturnCaller(const std::shared_ptr<CNerlowQueueRootCallDetails>& record);
    // An agent call ended without an answer (failed, redirected, rang out).
    void AgentCallEnded(int32_t session, int32_t sub_type, int32_t status, const char* reason);
    std::shared_ptr<CFindQueueAgentData> StateFor(const std::string& queue);
    int32_t Fail(int32_t code, int32_t fail_value = 0) {
        last_error_ = code;
        return fail_value;
    }

    std::unique_ptr<kiv::HubCallSessionPort> hub_port_;
    std::unique_ptr<kiv::SeededRandomSource> own_random_;
    kiv::CallSessionPort* port_;
    const kiv::SecondsClock& clock_;
    kiv::RandomSource* random_;
    kiv::QueueTable queues_;
    // Per lower-cased queue name; calls of a removed queue keep their copy.
    std::unordered_map<std::string, std::shared_ptr<CFindQueueAgentData>> state_;
    std::map<std::string, WaitingLineDetails> lines_;
    std::unordered_map<int32_t, std::unique_ptr<CFindQueueAgent>> algos_;
    int32_t last_error_ = 0;
    // Last, so it stops before the rest goes.
    CQueueWnd wnd_;
};

class CKivQueue final : public CNerlowQueue {
  public:
    using CNerlowQueue::CNerlowQueue;
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

  protected:
    void QueueAdded(const std::string& queue, int32_t session) override;
    void QueueAddFailed(const std::string& queue, int32_t session) override;
    void QueueWaveStart(int32_t type, const std::string& queue, int32_t session) override;
    void QueueWaveStop(int32_t type, const std::string& queue, int32_t session) override;
    void QueueAgentConnect(const std::string& queue, const std::string& agent, int32_t sub_type,
                           int32_t session, int32_t status, const std::string& reason) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
