#include "engine/features/QueueSIP.h"

#include <algorithm>

#include "engine/features/SIPLayerExObject.h"
#include "engine/frame/KivText.h"

namespace {

const char* Text(const char* s) {
    return s ? s : "";
}

}  // namespace

// ---- records ----

CNerlowQueueRoot::CNerlowQueueRoot() {
    RegisterCallSessionRoot(kCallRootQueue);
}

std::shared_ptr<CNerlowQueueRootCallDetails> CNerlowQueueRoot::FindRecord(int32_t session) const {
    auto it = records_.find(session);
    return it == records_.end() ? nullptr : it->second;
}

// ---- timer and message ----

CQueueWnd::CQueueWnd(CNerlowQueue& owner) : owner_(owner) {}

CQueueWnd::~CQueueWnd() {
    End();
}

void CQueueWnd::Begin(bool manual) {
    manual_ = manual;
    if (manual) return;
    if (!Start()) return;
    if (!runnable_.AttachToThread(kPendingLimit)) {
        Stop();
        return;
    }
    SetTimer(kTimerId, kPeriodMs);
    armed_ = true;
}

void CQueueWnd::End() {
    if (armed_) {
        KillTimer(kTimerId);
        Stop();
        runnable_.Detach();
        armed_ = false;
    }
    pending_.clear();
}

void CQueueWnd::OnTimer(uint32_t timer_id) {
    if (timer_id == kTimerId) owner_.DispatchAll();
}

void CQueueWnd::PostDispatch(const std::string& queue) {
    if (!manual_ && !armed_) return;
    pending_.push_back(queue);
    // The name waits in pending_; a refused post leaves it for the next one.
    if (!manual_) runnable_.PostRunnable(kDispatchQueue, nullptr, 0, false);
}

void CQueueWnd::RunOne() {
    if (pending_.empty()) return;
    const std::string queue = pending_.front();
    pending_.pop_front();
    owner_.DispatchQueue(queue);
}

int32_t CQueueWnd::RunPosted() {
    int32_t ran = 0;
    // Each dispatch may post one more; bounded.
    while (!pending_.empty() && ran < 100000) {
        RunOne();
        ++ran;
    }
    return ran;
}

void CQueueWnd::Runnable::OnRunnable(int32_t id, void* /*data*/, int64_t /*value*/) {
    if (id == kDispatchQueue) wnd_.RunOne();
}

// ---- module ----

CNerlowQueue::CNerlowQueue(const QueueSeams& seams)
    : clock_(seams.clock ? *seams.clock : kiv::SystemSecondsClock()), wnd_(*this) {
    if (seams.port) {
        port_ = seams.port;
    } else {
        hub_port_ = std::make_unique<kiv::HubCallSessionPort>(this);
        port_ = hub_port_.get();
    }
    if (seams.random) {
        random_ = seams.random;
    } else {
        own_random_ = std::make_unique<kiv::SeededRandomSource>();
        random_ = own_random_.get();
    }
    wnd_.Begin(seams.manual_timer);
}

CNerlowQueue::~CNerlowQueue() {
    wnd_.End();
    algos_.clear();
}

std::vector<int32_t> CNerlowQueue::WaitingLine(const std::string& queue) const {
    auto it = lines_.find(queue);
    if (it == lines_.end()) return {};
    return {it->second.sessions.begin(), it->second.sessions.end()};
}

const CFindQueueAgent* CNerlowQueue::AlgorithmOf(int32_t session) const {
    auto it = algos_.find(session);
    return it == algos_.end() ? nullptr : it->second.get();
}

std::shared_ptr<const CFindQueueAgentData> CNerlowQueue::QueueState(
    const std::string& queue) const {
    auto it = state_.find(kiv::LowerCopy(queue));
    return it == state_.end() ? nullptr : it->second;
}

std::shared_ptr<CFindQueueAgentData> CNerlowQueue::StateFor(const std::string& queue) {
    std::shared_ptr<CFindQueueAgentData>& state = state_[kiv::LowerCopy(queue)];
    if (!state) state = std::make_shared<CFindQueueAgentData>();
    return state;
}

// ---- requests ----

int32_t CNerlowQueue::AddQueue(const char* queue) {
    queues_.AddQueue(Text(queue));
    return 1;
}

void CNerlowQueue::RemoveQueue(const char* queue) {
    queues_.RemoveQueue(Text(queue));
    // Waiting calls keep their own reference to the state.
    state_.erase(kiv::LowerCopy(Text(queue)));
}

int32_t CNerlowQueue::AddQueueAgent(const char* queue, const char* user) {
    return queues_.AddAgent(Text(queue), Text(user)) ? 1 : Fail(queues_.GetLastError());
}

void CNerlowQueue::RemoveQueueAgent(const char* queue, const char* user) {
    queues_.RemoveAgent(Text(queue), Text(user));
}

int32_t CNerlowQueue::SetQueueAgentPriority(const char* queue, const char* user, int32_t priority) {
    return queues_.SetAgentPriority(Text(queue), Text(user), priority)
               ? 1
               : Fail(queues_.GetLastError());
}

int32_t CNerlowQueue::SetQueueAgentStatus(const char* queue, const char* agent, int32_t status_id) {
    if (status_id != 0 && status_id != 1) return Fail(kBadParameter);
    // StatusId 0 makes the agent available (stored 1), 1 unavailable (stored 0).
    return queues_.SetAgentStatus(Text(queue), Text(agent), status_id == 0 ? 1 : 0)
               ? 1
               : Fail(queues_.GetLastError());
}

int32_t CNerlowQueue::SetQueueProcessMode(const char* queue, int32_t mode_id, int32_t mode_type) {
    if (mode_type != 0 && mode_type != 1) return Fail(kBadParameter);
    if (mode_id < CFindQueueAgent::kRandomHunt || mode_id > CFindQueueAgent::kRingAll)
        return Fail(kBadParameter);
    return queues_.SetMode(Text(queue), mode_id, mode_type) ? 1 : Fail(queues_.GetLastError());
}

int32_t CNerlowQueue::AddCallSessionToQueue(const char* queue, const char* caller_name,
                                            const char* caller_id, int32_t session,
                                            int32_t timeout) {
    return AddCaller(Text(queue), Text(caller_name), Text(caller_id), session, timeout, 1);
}

int32_t CNerlowQueue::AddCaller(const std::string& queue, const std::string& caller_name,
                                const std::string& caller_id, int32_t session, int32_t timeout,
                                int32_t placement) {
    if (!queues_.HasQueue(queue)) return Fail(kDoesNotExist);
    RemoveCallSessionFromQueue(session);
    const bool established = port_->IsSessionCallConnected(session, 0) == 1;
    if (!established && !port_->AnswerSessionCall(session)) {
        // An unknown session has no unanswered incoming call either: both give 251.
        const int32_t hub_error = port_->GetHubError();
        return Fail(hub_error == kDoesNotExist ? kInvalidId : hub_error);
    }
    auto record = std::make_shared<CNerlowQueueRootCallDetails>();
    record->caller_id = caller_id;
    record->caller_name = caller_name;
    record->queue_name = queue;
    record->placement = placement;
    record->ring_timeout = timeout;
    record->caller_session = session;
    record->awaiting_confirm = !established;
    MapRecord(session, record);
    if (established) Join(session);
    return 1;
}

int32_t CNerlowQueue::RemoveCallSessionFromQueue(int32_t session) {
    std::shared_ptr<CNerlowQueueRootCallDetails> record = FindRecord(session);
    bool had_algo = false;
    if (record) {
        had_algo = algos_.count(session) != 0;
        LeaveLine(session);
    }
    algos_.erase(session);
    if (record) {
        UnmapRecord(session);
        record->caller_session = -1;
        CloseAgentCalls(*record);
        if (!record->queue_name.empty() && had_algo) QueueWaveStop(0, record->queue_name, session);
    }
    return 1;
}

// ---- waiting lines ----

void CNerlowQueue::Join(int32_t session) {
    std::shared_ptr<CNerlowQueueRootCallDetails> record = FindRecord(session);
    if (!record) return;
    record->awaiting_confirm = false;
    const std::string queue = record->queue_name;
    WaitingLineDetails& line = lines_[queue];
    if (record->placement == 0) {
        line.sessions.push_front(session);
    } else {
        line.sessions.push_back(session);
    }
    if (algos_.count(session) != 0) {
        QueueWaveStart(0, queue, session);
        return;
    }
    int32_t mode_id = -1;
    int32_t mode_type = -1;
    if (!queues_.GetMode(queue, mode_id, mode_type)) return;
    std::unique_ptr<CFindQueueAgent> algo =
        CFindQueueAgent::Create(mode_id, mode_type, queue, session, StateFor(queue));
    if (!algo) return;
    algos_[session] = std::move(algo);
    QueueAdded(queue, session);
    QueueWaveStart(0, queue, session);
}

void CNerlowQueue::LeaveLine(int32_t session) {
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
        std::deque<int32_t>& sessions = it->second.sessions;
        auto at = std::find(sessions.begin(), sessions.end(), session);
        if (at == sessions.end()) continue;
        sessions.erase(at);
        if (sessions.empty() && !it->second.in_progress) lines_.erase(it);
        return;
    }
}

void CNerlowQueue::CloseAgentCalls(CNerlowQueueRootCallDetails& record) {
    const std::map<int32_t, std::string> calls = record.agent_calls;
    for (const auto& [agent_session, agent] : calls)
        port_->CloseSessionCall(agent_session, 1, kCloseReason);
}

// ---- dispatch ----

void CNerlowQueue::DispatchAll() {
    std::vector<std::string> names;
    for (const auto& [name, line] : lines_)
        if (!line.sessions.empty()) names.push_back(name);
    for (const std::string& name : names) DispatchQueue(name);
}

void CNerlowQueue::DispatchQueue(const std::string& queue) {
    auto line_it = lines_.find(queue);
    if (line_it == lines_.end() || line_it->second.in_progress) return;
    if (line_it->second.sessions.empty()) return;
    const int32_t caller = line_it->second.sessions.front();
    auto algo_it = algos_.find(caller);
    if (algo_it == algos_.end()) return;
    line_it->second.in_progress = true;
    const std::vector<std::string> agents = algo_it->second->FindAgent(*this);
    line_it = lines_.find(queue);
    if (line_it == lines_.end()) return;
    line_it->second.in_progress = false;
    std::deque<int32_t>& sessions = line_it->second.sessions;
    if (agents.empty() || std::find(sessions.begin(), sessions.end(), caller) == sessions.end())
        return;
    std::shared_ptr<CNerlowQueueRootCallDetails> record = FindRecord(caller);
    if (!record) return;
    std::vector<std::pair<int32_t, std::string>> dialled;
    for (const std::string& agent : agents) {
        const int32_t agent_session =
            port_->DialSessionCall(-1, record->caller_name.c_str(), record->caller_id.c_str(),
                                   agent.c_str(), kPeerUser, agent.c_str(), record->ring_timeout);
        if (agent_session == -1) continue;
        record->agent_calls[agent_session] = agent;
        MapRecord(agent_session, record);
        dialled.emplace_back(agent_session, agent);
    }
    if (dialled.empty()) return;
    LeaveLine(caller);
    QueueWaveStop(0, queue, caller);
    QueueWaveStart(1, queue, caller);
    for (const auto& [agent_session, agent] : dialled)
        QueueAgentConnect(queue, agent, kAgentStarted, caller, 0, std::string());
    wnd_.PostDispatch(queue);
}

// ---- what the selection reads ----

int32_t CNerlowQueue::GetAgentCount(const std::string& queue) {
    return queues_.GetAgentCount(queue);
}

bool CNerlowQueue::GetAgentAt(const std::string& queue, int32_t index, std::string& name,
                              int32_t& status) {
    return queues_.GetAgentAt(queue, index, name, status);
}

void CNerlowQueue::ListAgentStatus(const std::string& queue,
                                   std::vector<std::pair<std::string, int32_t>>& out) {
    queues_.ListAgentStatus(queue, out);
}

void CNerlowQueue::ListCandidates(const std::string& queue, std::vector<QueueCandidate>& out) {
    queues_.ListAgents(
        queue, clock_.NowSeconds(),
        [](const void* context, const std::string& user) {
            return static_cast<const kiv::CallSessionPort*>(context)->GetUserRegisterTime(
                user.c_str());
        },
        port_, out);
}

bool CNerlowQueue::IsUserRegistered(const std::string& user) {
    return port_->IsUserRegistered(user.c_str()) != 0;
}

int32_t CNerlowQueue::GetUserCallCount(const std::string& user) {
    return port_->GetUserCallCount(user.c_str());
}

// ---- notifications ----

void CNerlowQueue::OnSessionConnecting(int32_t session, int32_t /*channel*/, int32_t status,
                                       const char* reason) {
    std::shared_ptr<CNerlowQueueRootCallDetails> record = FindRecord(session);
    if (!record || record->queue_name.empty()) return;
    auto agent = record->agent_calls.find(session);
    if (agent == record->agent_calls.end() || record->caller_session == -1) return;
    QueueAgentConnect(record->queue_name, agent->second, kAgentTrying, record->caller_session,
                      status, Text(reason));
}

void CNerlowQueue::AgentCallEnded(int32_t session, int32_t sub_type, int32_t status,
                                  const char* reason) {
    std::shared_ptr<CNerlowQueueRootCallDetails> record = FindRecord(session);
    if (!record) return;
    auto agent_it = record->agent_calls.find(session);
    if (agent_it == record->agent_calls.end()) return;
    const std::string agent = agent_it->second;
    record->agent_calls.erase(agent_it);
    // While other agents still ring, their outcome decides.
    if (!record->agent_calls.empty() || record->caller_session == -1) return;
    const int32_t caller = record->caller_session;
    const std::string queue = record->queue_name;
    ReturnCaller(record);
    QueueAgentConnect(queue, agent, sub_type, caller, status, Text(reason));
}

void CNerlowQueue::ReturnCaller(const std::shared_ptr<CNerlowQueueRootCallDetails>& record) {
    const int32_t caller = record->caller_session;
    QueueWaveStop(1, record->queue_name, caller);
    const CNerlowQueueRootCallDetails copy = *record;
    if (!queues_.HasQueue(copy.queue_name)) return;
    RemoveCallSessionFromQueue(caller);
    AddCaller(copy.queue_name, copy.caller_name, copy.caller_id, caller, copy.ring_timeout, 0);
}

void CNerlowQueue::OnSessionRedirected(int32_t session, int32_t /*channel*/, int32_t status,
                                       const char* reason, const char* /*contact*/) {
    // A redirect ends the agent call like a rejection: the caller waits again.
    AgentCallEnded(session, kAgentFailed, status, reason);
}

void CNerlowQueue::OnSessionFailed(int32_t session, int32_t /*channel*/, int32_t status,
                                   const char* reason) {
    AgentCallEnded(session, kAgentFailed, status, reason);
}

void CNerlowQueue::OnSessionInviteTimeout(int32_t session, int32_t /*channel*/) {
    AgentCallEnded(session, kAgentTimeout, 0, "");
}

void CNerlowQueue::OnSessionConfirmed(int32_t session, int32_t /*channel*/) {
    std::shared_ptr<CNerlowQueueRootCallDetails> record = FindRecord(session);
    if (!record || record->caller_session != session || !record->awaiting_confirm) return;
    Join(session);
}

void CNerlowQueue::OnSessionAckTimeout(int32_t session, int32_t /*channel*/) {
    std::shared_ptr<CNerlowQueueRootCallDetails> record = FindRecord(session);
    if (!record || record->caller_session != session || !record->awaiting_confirm) return;
    record->awaiting_confirm = false;
    QueueAddFailed(record->queue_name, session);
}

void CNerlowQueue::OnSessionAnswered(int32_t session, int32_t /*other_channel*/) {
    std::shared_ptr<CNerlowQueueRootCallDetails> record = FindRecord(session);
    if (!record) return;
    auto agent_it = record->agent_calls.find(session);
    if (agent_it == record->agent_calls.end() || record->caller_session == -1) return;
    const std::string agent = agent_it->second;
    const std::string queue = record->queue_name;
    const int32_t caller = record->caller_session;
    record->agent_calls.erase(agent_it);
    CloseAgentCalls(*record);
    if (!port_->MoveSessionCall(session, 1, caller)) {
        // Nobody is connected: the agent call goes and the caller waits again.
        port_->CloseSessionCall(session, 1, kCloseReason);
        record->agent_calls.clear();
        ReturnCaller(record);
        QueueAgentConnect(queue, agent, kAgentFailed, caller, 500, "Server Internal Error");
        return;
    }
    record->agent_name = agent;
    record->answered = 1;
    if (record->answer_time == 0) {
        record->answer_time = clock_.NowSeconds();
    } else {
        record->end_time = clock_.NowSeconds();
    }
    QueueWaveStop(1, queue, caller);
    algos_.erase(caller);
    QueueAgentConnect(queue, agent, kAgentSuccess, caller, 0, std::string());
    queues_.CountAnswered(queue, agent);
}

void CNerlowQueue::OnSessionHangup(int32_t session, int32_t /*channel*/) {
    std::shared_ptr<CNerlowQueueRootCallDetails> record = FindRecord(session);
    if (!record || !record->answered) return;
    record->end_time = clock_.NowSeconds();
    // Counted once, whichever leg hangs up.
    record->answered = 0;
    queues_.AddTalkTime(record->queue_name, record->agent_name,
                        record->end_time - record->answer_time, record->end_time);
}

void CNerlowQueue::OnSessionClosed(int32_t session, int32_t /*channel*/, int32_t /*reason*/) {
    std::shared_ptr<CNerlowQueueRootCallDetails> record = FindRecord(session);
    if (!record) return;
    UnmapRecord(session);
    if (record->caller_session == session) {
        CloseAgentCalls(*record);
        algos_.erase(session);
        LeaveLine(session);
        record->caller_session = -1;
    } else {
        record->agent_calls.erase(session);
    }
}

// ---- events ----

void CKivQueue::QueueAdded(const std::string& queue, int32_t session) {
    if (core_) core_->OnAddCallSessionToQueueSuccess(queue.c_str(), session);
}

void CKivQueue::QueueAddFailed(const std::string& queue, int32_t session) {
    if (core_) core_->OnAddCallSessionToQueueFailed(queue.c_str(), session);
}

void CKivQueue::QueueWaveStart(int32_t type, const std::string& queue, int32_t session) {
    if (core_) core_->OnQueuePlayWaveStart(type, queue.c_str(), session);
}

void CKivQueue::QueueWaveStop(int32_t type, const std::string& queue, int32_t session) {
    if (core_) core_->OnQueuePlayWaveStop(type, queue.c_str(), session);
}

void CKivQueue::QueueAgentConnect(const std::string& queue, const std::string& agent,
                                  int32_t sub_type, int32_t session, int32_t status,
                                  const std::string& reason) {
    if (core_)
        core_->OnQueueAgentConnect(queue.c_str(), agent.c_str(), sub_type, session, status,
                                   reason.c_str());
}
