#include "engine/features/RingGroupSIP.h"

#include "engine/features/SIPLayerExObject.h"
#include "engine/frame/KivText.h"

namespace {

const char* Text(const char* s) {
    return s ? s : "";
}

}  // namespace

// ---- records ----

CNerlowRingGroupRoot::CNerlowRingGroupRoot(const kiv::SecondsClock& clock) : clock_(clock) {
    RegisterCallSessionRoot(kCallRootRingGroup);
}

CNerlowRingGroupRootCallDetails* CNerlowRingGroupRoot::FindRecord(int32_t session) const {
    auto it = records_.find(session);
    return it == records_.end() ? nullptr : it->second.get();
}

CNerlowRingGroupRootCallDetails& CNerlowRingGroupRoot::PutRecord(int32_t session,
                                                                 const std::string& group,
                                                                 const std::string& agent) {
    ReleaseRecord(session);
    auto record = std::make_unique<CNerlowRingGroupRootCallDetails>();
    record->group_name = group;
    record->agent_name = agent;
    CNerlowRingGroupRootCallDetails& stored = *record;
    records_[session] = std::move(record);
    return stored;
}

void CNerlowRingGroupRoot::ReleaseRecord(int32_t session) {
    auto it = records_.find(session);
    if (it == records_.end()) return;
    released_record_ = std::move(it->second);
    records_.erase(it);
}

// ---- deferred deletion ----

CRingGroupWnd::CRingGroupWnd(CNerlowRingGroup& owner) : owner_(owner) {
    attached_ = AttachToThread(kPendingLimit) && CKivThreadUI::Current() != nullptr;
}

CRingGroupWnd::~CRingGroupWnd() {
    Detach();
}

void CRingGroupWnd::Post(int32_t id, void* data, int64_t value) {
    if (manual_) {
        kept_.push_back({id, data, value});
        return;
    }
    // Refused (queue full): a released object then waits for the module's end.
    PostRunnable(id, data, value, false);
}

void CRingGroupWnd::RunPosted() {
    // Items may post more; bounded by what the items themselves add.
    for (size_t i = 0; i < kept_.size() && i < 100000; ++i) {
        const Item item = kept_[i];
        OnRunnable(item.id, item.data, item.value);
    }
    kept_.clear();
}

void CRingGroupWnd::OnRunnable(int32_t id, void* data, int64_t value) {
    if (id == kDeleteAlgo && data) owner_.DeleteReleased(data);
    if (id == kResumeHunt) owner_.ResumeHunt(static_cast<int32_t>(value));
}

// ---- module ----

CNerlowRingGroup::CNerlowRingGroup(const RingGroupSeams& seams)
    : CNerlowRingGroupRoot(seams.clock ? *seams.clock : kiv::SystemSecondsClock()), wnd_(*this) {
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
    if (seams.manual_release) wnd_.AttachManual();
}

CNerlowRingGroup::~CNerlowRingGroup() {
    wnd_.Detach();
    mapped_.clear();
    algos_.clear();
    released_.clear();
}

CRingGroupAgentAlgo* CNerlowRingGroup::Mapped(int32_t session) const {
    auto it = mapped_.find(session);
    return it == mapped_.end() ? nullptr : it->second;
}

void CNerlowRingGroup::Map(int32_t session, CRingGroupAgentAlgo& algo) {
    if (mapped_.count(session) != 0) return;
    mapped_[session] = &algo;
    ++algo.references;
}

void CNerlowRingGroup::Unmap(int32_t session) {
    auto it = mapped_.find(session);
    if (it == mapped_.end()) return;
    CRingGroupAgentAlgo* algo = it->second;
    mapped_.erase(it);
    if (--algo->references > 0) return;
    auto owned = algos_.find(algo);
    if (owned == algos_.end()) return;
    released_[algo] = std::move(owned->second);
    algos_.erase(owned);
    wnd_.Post(CRingGroupWnd::kDeleteAlgo, algo, 0);
}

void CNerlowRingGroup::DeleteReleased(void* algo) {
    released_.erase(static_cast<CRingGroupAgentAlgo*>(algo));
}

void CNerlowRingGroup::ResumeHunt(int32_t session) {
    // Looked up again: the offer may have ended meanwhile.
    if (CRingGroupAgentAlgo* algo = Mapped(session)) algo->Resume();
}

std::shared_ptr<CRingGroupAlgoData> CNerlowRingGroup::GroupState(const std::string& group) {
    std::shared_ptr<CRingGroupAlgoData>& state = group_state_[kiv::LowerCopy(group)];
    if (!state) state = std::make_shared<CRingGroupAlgoData>();
    return state;
}

// ---- requests ----

int32_t CNerlowRingGroup::AddRingGroup(const char* group) {
    return groups_.AddGroup(Text(group)) ? 1 : Fail(groups_.GetLastError());
}

void CNerlowRingGroup::RemoveRingGroup(const char* group) {
    groups_.RemoveGroup(Text(group));
    // Calls still offered keep their own reference to the state.
    group_state_.erase(kiv::LowerCopy(Text(group)));
}

int32_t CNerlowRingGroup::AddRingGroupAgent(const char* group, const char* user) {
    return groups_.AddAgent(Text(group), Text(user)) ? 1 : Fail(groups_.GetLastError());
}

void CNerlowRingGroup::RemoveRingGroupAgent(const char* group, const char* user) {
    groups_.RemoveAgent(Text(group), Text(user));
}

int32_t CNerlowRingGroup::SetRingGroupProcessMode(const char* group, int32_t mode_id,
                                                  int32_t mode_type) {
    if (mode_type != 0 && mode_type != 1) return Fail(kBadParameter);
    if (mode_id < CRingGroupAgentAlgo::kRingAll || mode_id > CRingGroupAgentAlgo::kPrioritizedHunt)
        return Fail(kBadParameter);
    return groups_.SetMode(Text(group), mode_id, mode_type) ? 1 : Fail(groups_.GetLastError());
}

int32_t CNerlowRingGroup::SetRingGroupAgentPriority(const char* group, const char* user,
                                                    int32_t priority) {
    return groups_.SetAgentPriority(Text(group), Text(user), priority)
               ? 1
               : Fail(groups_.GetLastError());
}

int32_t CNerlowRingGroup::AddCallSessionToRingGroup(const char* group, const char* caller_name,
                                                    const char* caller_id, int32_t session) {
    if (!wnd_.Attached()) return Fail(kNoEventHandler);
    if (Mapped(session)) return Fail(kAlreadyExists);
    const std::string name = Text(group);
    int32_t mode_id = -1;
    int32_t mode_type = -1;
    if (!groups_.GetMode(name, mode_id, mode_type)) return Fail(kBadParameter);
    std::unique_ptr<CRingGroupAgentAlgo> created =
        CRingGroupAgentAlgo::Create(mode_id, *this, GroupState(name), name);
    if (!created) return Fail(kBadParameter);
    CRingGroupAgentAlgo& algo = *created;
    algos_[&algo] = std::move(created);
    PutRecord(session, name, std::string());
    Map(session, algo);
    const bool started = algo.Start(session, Text(caller_name), Text(caller_id));
    if (started) return 1;
    return Fail(kDoesNotExist);
}

int32_t CNerlowRingGroup::RemoveCallSessionFromRingGroup(int32_t session) {
    CRingGroupAgentAlgo* algo = Mapped(session);
    if (!algo) return Fail(kDoesNotExist);
    algo->Stop();
    Unmap(session);
    return 1;
}

// ---- what the algorithms may do ----

bool CNerlowRingGroup::RingAgent(CRingGroupAgentAlgo& algo, const std::string& agent) {
    const int32_t caller = algo.CallerSession();
    if (!port_->AcceptSessionCall(caller, algo.CallerName().c_str(), algo.CallerId().c_str(),
                                  agent.c_str(), kPeerUser, agent.c_str(), kRingTimeout)) {
        last_error_ = port_->GetHubError();
        return false;
    }
    if (CNerlowRingGroupRootCallDetails* record = FindRecord(caller)) record->agent_name = agent;
    Map(caller, algo);
    return true;
}

int32_t CNerlowRingGroup::DialAgent(CRingGroupAgentAlgo& algo, const std::string& agent) {
    const int32_t session =
        port_->DialSessionCall(-1, algo.CallerName().c_str(), algo.CallerId().c_str(),
                               agent.c_str(), kPeerUser, agent.c_str(), kRingTimeout);
    if (session == -1) {
        last_error_ = port_->GetHubError();
        return -1;
    }
    PutRecord(session, algo.GroupName(), agent);
    Map(session, algo);
    return session;
}

bool CNerlowRingGroup::AnswerCaller(CRingGroupAgentAlgo& algo) {
    if (!port_->AnswerSessionCall(algo.CallerSession())) {
        last_error_ = port_->GetHubError();
        return false;
    }
    Map(algo.CallerSession(), algo);
    return true;
}

void CNerlowRingGroup::RelayStatus(CRingGroupAgentAlgo& algo, int32_t status, const char* reason) {
    port_->SendSessionStatus(algo.CallerSession(), status, reason, "");
}

void CNerlowRingGroup::PostResume(CRingGroupAgentAlgo& algo) {
    wnd_.Post(CRingGroupWnd::kResumeHunt, nullptr, algo.CallerSession());
}

void CNerlowRingGroup::CloseAgentSession(int32_t session) {
    port_->CloseSessionCall(session, 1, kCloseReason);
}

bool CNerlowRingGroup::MoveAgentLeg(CRingGroupAgentAlgo& algo, int32_t agent_session) {
    // The answered agent's figures follow its leg into the caller's session,
    // where the hang-up will be reported.
    CNerlowRingGroupRootCallDetails carried;
    if (const CNerlowRingGroupRootCallDetails* record = FindRecord(agent_session)) {
        carried = *record;
    }
    if (!port_->MoveSessionCall(agent_session, 1, algo.CallerSession())) {
        last_error_ = port_->GetHubError();
        return false;
    }
    if (CNerlowRingGroupRootCallDetails* caller = FindRecord(algo.CallerSession())) {
        caller->agent_name = carried.agent_name;
        caller->answered = carried.answered;
        caller->answer_time = carried.answer_time;
    }
    if (CNerlowRingGroupRootCallDetails* left = FindRecord(agent_session)) left->answered = 0;
    return true;
}

void CNerlowRingGroup::DropCallerLeg(CRingGroupAgentAlgo& algo, int32_t channel) {
    // The leg alone leaves: closing it in the caller's session would close the
    // caller too.
    const int32_t split = port_->SplitSession(algo.CallerSession(), channel);
    if (split != -1) port_->CloseSessionCall(split, channel, kCloseReason);
}

bool CNerlowRingGroup::IsCallerEstablished(CRingGroupAgentAlgo& algo) {
    return port_->IsSessionCallConnected(algo.CallerSession(), 0) == 1;
}

bool CNerlowRingGroup::GetGroupMode(const std::string& group, int32_t& mode_id,
                                    int32_t& mode_type) {
    return groups_.GetMode(group, mode_id, mode_type);
}

int32_t CNerlowRingGroup::GetAgentCount(const std::string& group) {
    return groups_.GetAgentCount(group);
}

std::string CNerlowRingGroup::GetAgentByIndex(const std::string& group, int32_t index) {
    return groups_.GetAgentByIndex(group, index);
}

void CNerlowRingGroup::ListCandidates(const std::string& group,
                                      std::vector<RingGroupCandidate>& out) {
    groups_.ListAgents(
        group, Clock().NowSeconds(),
        [this](const std::string& user) { return port_->GetUserRegisterTime(user.c_str()); }, out);
}

bool CNerlowRingGroup::IsUserRegistered(const std::string& user) {
    return port_->IsUserRegistered(user.c_str()) != 0;
}

int32_t CNerlowRingGroup::GetUserCallCount(const std::string& user) {
    return port_->GetUserCallCount(user.c_str());
}

void CNerlowRingGroup::FinishSuccess(CRingGroupAgentAlgo& algo) {
    RingGroupSuccess(algo.GroupName(), algo.CallerSession());
    if (Mapped(algo.CallerSession()) == &algo) Unmap(algo.CallerSession());
}

void CNerlowRingGroup::FinishFailure(CRingGroupAgentAlgo& algo) {
    RingGroupFailed(algo.GroupName(), algo.CallerSession());
    if (Mapped(algo.CallerSession()) == &algo) Unmap(algo.CallerSession());
}

// ---- notifications ----

void CNerlowRingGroup::OnSessionConnecting(int32_t session, int32_t channel, int32_t status,
                                           const char* reason) {
    if (!FindRecord(session)) return;
    if (CRingGroupAgentAlgo* algo = Mapped(session))
        algo->AgentProgress(session, channel, status, Text(reason));
}

void CNerlowRingGroup::OnSessionRedirected(int32_t session, int32_t channel, int32_t status,
                                           const char* reason, const char* /*contact*/) {
    if (!FindRecord(session)) return;
    if (CRingGroupAgentAlgo* algo = Mapped(session))
        algo->AgentRedirected(session, channel, status, Text(reason));
}

void CNerlowRingGroup::OnSessionFailed(int32_t session, int32_t channel, int32_t status,
                                       const char* reason) {
    if (!FindRecord(session)) return;
    if (CRingGroupAgentAlgo* algo = Mapped(session))
        algo->AgentRejected(session, channel, status, Text(reason));
}

void CNerlowRingGroup::OnSessionConfirmed(int32_t session, int32_t /*channel*/) {
    if (!FindRecord(session)) return;
    if (CRingGroupAgentAlgo* algo = Mapped(session)) algo->CallerConfirmed(session);
}

void CNerlowRingGroup::OnSessionAnswered(int32_t session, int32_t other_channel) {
    CNerlowRingGroupRootCallDetails* record = FindRecord(session);
    if (!record) return;
    record->answered = 1;
    if (record->answer_time == 0) {
        record->answer_time = Clock().NowSeconds();
    } else {
        record->end_time = Clock().NowSeconds();
    }
    // Copies: the algorithm may close sessions and so release this record.
    const std::string group = record->group_name;
    const std::string agent = record->agent_name;
    if (CRingGroupAgentAlgo* algo = Mapped(session)) algo->AgentAnswered(session, other_channel);
    groups_.CountAnswered(group, agent);
}

void CNerlowRingGroup::OnSessionAckTimeout(int32_t session, int32_t /*channel*/) {
    if (!FindRecord(session)) return;
    if (CRingGroupAgentAlgo* algo = Mapped(session)) algo->CallerTimeout(session);
}

void CNerlowRingGroup::OnSessionInviteTimeout(int32_t session, int32_t channel) {
    if (!FindRecord(session)) return;
    if (CRingGroupAgentAlgo* algo = Mapped(session)) algo->AgentNoAnswer(session, channel);
}

void CNerlowRingGroup::OnSessionHangup(int32_t session, int32_t /*channel*/) {
    CNerlowRingGroupRootCallDetails* record = FindRecord(session);
    if (!record || !record->answered) return;
    record->end_time = Clock().NowSeconds();
    // Counted once, whichever leg hangs up.
    record->answered = 0;
    groups_.AddTalkTime(record->group_name, record->agent_name,
                        record->end_time - record->answer_time, record->end_time);
}

void CNerlowRingGroup::OnSessionCallRemoved(int32_t session, int32_t channel, int32_t,
                                            const char*) {
    if (CRingGroupAgentAlgo* algo = Mapped(session)) algo->LegLeft(session, channel);
}

void CNerlowRingGroup::OnSessionClosed(int32_t session, int32_t /*channel*/, int32_t /*reason*/) {
    if (!FindRecord(session)) return;
    ReleaseRecord(session);
    if (CRingGroupAgentAlgo* algo = Mapped(session)) {
        algo->SessionRemoved(session);
        Unmap(session);
    }
}

// ---- events ----

void CKivRingGroup::RingGroupSuccess(const std::string& group, int32_t session) {
    if (core_) core_->OnAddCallSessionToRingGroupSuccess(group.c_str(), session);
}

void CKivRingGroup::RingGroupFailed(const std::string& group, int32_t session) {
    if (core_) core_->OnAddCallSessionToRingGroupFailed(group.c_str(), session);
}
