#include "engine/features/RingGroupAlgorithms.h"

#include <algorithm>

#include "engine/features/FeatureSeams.h"

namespace {

// The caller's own leg is channel 0; a ring on the caller's session takes the
// other one until a notice names it.
constexpr int32_t kAgentChannel = 1;

}  // namespace

std::unique_ptr<CRingGroupAgentAlgo> CRingGroupAgentAlgo::Create(
    int32_t mode_id, RingGroupAlgoHost& host, std::shared_ptr<CRingGroupAlgoData> data,
    const std::string& group) {
    switch (mode_id) {
        case kRingAll:
            return std::make_unique<CRingGroupAgentRingAll>(host, std::move(data), group);
        case kHuntRandom:
            return std::make_unique<CRingGroupAgentHuntRandom>(host, std::move(data), group);
        case kRoundRobin:
            return std::make_unique<CRingGroupAgentRoundRobin>(host, std::move(data), group);
        case kLeastAnswered:
        case kLeastTalkTime:
        case kLongestWaiting:
        case kPrioritizedHunt:
            return std::make_unique<CRingGroupAgentRanked>(mode_id, host, std::move(data), group);
        default:
            return nullptr;
    }
}

CRingGroupAgentAlgo::CRingGroupAgentAlgo(RingGroupAlgoHost& host,
                                         std::shared_ptr<CRingGroupAlgoData> data,
                                         const std::string& group)
    : host_(host), data_(std::move(data)), group_(group) {}

bool CRingGroupAgentAlgo::Start(int32_t session, const std::string& caller_name,
                                const std::string& caller_id) {
    caller_session_ = session;
    caller_name_ = caller_name;
    caller_id_ = caller_id;
    return true;
}

bool CRingGroupAgentAlgo::Qualifies(const std::string& agent) {
    if (agent.empty()) return false;
    int32_t mode_id = -1;
    int32_t mode_type = -1;
    if (!host_.GetGroupMode(group_, mode_id, mode_type)) return false;
    if (!host_.IsUserRegistered(agent)) return false;
    if (mode_type == 0 && host_.GetUserCallCount(agent) > 0) return false;
    return true;
}

void CRingGroupAgentAlgo::Success() {
    if (finished_) return;
    finished_ = true;
    host_.FinishSuccess(*this);
}

void CRingGroupAgentAlgo::Failure() {
    if (finished_) return;
    finished_ = true;
    host_.FinishFailure(*this);
}

// ---- hunting ----

bool CRingGroupAgentHunt::Start(int32_t session, const std::string& caller_name,
                                const std::string& caller_id) {
    CRingGroupAgentAlgo::Start(session, caller_name, caller_id);
    Fill();
    const bool rung = Next();
    return rung || !StartReportsRing();
}

void CRingGroupAgentHunt::Fill() {
    candidates_.clear();
    host_.ListCandidates(GroupName(), candidates_);
}

std::string CRingGroupAgentHunt::TakeAt(size_t index) {
    std::string name = candidates_[index].name;
    candidates_.erase(candidates_.begin() + static_cast<std::ptrdiff_t>(index));
    return name;
}

bool CRingGroupAgentHunt::Next() {
    if (Finished()) return false;
    std::string agent;
    while (Choose(agent)) {
        if (!Qualifies(agent)) continue;
        if (host_.RingAgent(*this, agent)) {
            ringing_ = true;
            ring_channel_ = kAgentChannel;
            return true;
        }
        // A ring that fails at once: the next candidate.
    }
    Failure();
    return false;
}

void CRingGroupAgentHunt::Stop() {
    // Withdrawn while an agent rings: that leg would ring on with nobody to
    // act on its answer.
    if (ringing_ && !answered_) {
        ringing_ = false;
        host_.DropCallerLeg(*this, ring_channel_);
    }
}

void CRingGroupAgentHunt::AgentAnswered(int32_t /*session*/, int32_t /*channel*/) {
    if (Finished()) return;
    answered_ = true;
    ringing_ = false;
    if (host_.IsCallerEstablished(*this)) {
        // The caller was answered before the hand-over: no ACK will follow.
        Success();
        return;
    }
    host_.AnswerCaller(*this);
}

void CRingGroupAgentHunt::AgentProgress(int32_t /*session*/, int32_t channel, int32_t status,
                                        const char* reason) {
    if (Finished()) return;
    if (channel != -1) ring_channel_ = channel;
    host_.RelayStatus(*this, status, reason);
}

void CRingGroupAgentHunt::AgentFailed(int32_t channel) {
    if (Finished()) return;
    ringing_ = false;
    waiting_leave_ = true;
    if (channel != -1) ring_channel_ = channel;
}

void CRingGroupAgentHunt::AgentRedirected(int32_t /*session*/, int32_t channel, int32_t,
                                          const char*) {
    AgentFailed(channel);
}

void CRingGroupAgentHunt::AgentRejected(int32_t /*session*/, int32_t channel, int32_t,
                                        const char*) {
    AgentFailed(channel);
}

void CRingGroupAgentHunt::AgentNoAnswer(int32_t /*session*/, int32_t channel) {
    AgentFailed(channel);
}

void CRingGroupAgentHunt::LegLeft(int32_t session, int32_t channel) {
    if (!waiting_leave_ || resume_posted_ || session != CallerSession() || channel != ring_channel_)
        return;
    // The channel is free only once the hub has finished with the leg.
    resume_posted_ = true;
    host_.PostResume(*this);
}

void CRingGroupAgentHunt::Resume() {
    resume_posted_ = false;
    if (!waiting_leave_) return;
    waiting_leave_ = false;
    Next();
}

void CRingGroupAgentHunt::CallerConfirmed(int32_t /*session*/) {
    Success();
}

void CRingGroupAgentHunt::CallerTimeout(int32_t /*session*/) {
    Failure();
}

bool CRingGroupAgentHuntRandom::Choose(std::string& agent) {
    const size_t n = candidates_.size();
    if (n == 0) return false;
    const size_t index = n == 1 ? 0 : host_.Random().NextRandom() % n;
    agent = TakeAt(index);
    return true;
}

void CRingGroupAgentRoundRobin::Fill() {
    indexes_.clear();
    const int32_t count = host_.GetAgentCount(GroupName());
    if (count <= 0) return;
    const uint32_t n = static_cast<uint32_t>(count);
    const uint32_t p = data_->round_robin_position;
    data_->round_robin_position = p + 1 < n ? p + 1 : 0;
    for (uint32_t i = p; i < n; ++i) indexes_.push_back(static_cast<int32_t>(i));
    for (uint32_t i = 0; i < std::min(p, n); ++i) indexes_.push_back(static_cast<int32_t>(i));
}

bool CRingGroupAgentRoundRobin::Choose(std::string& agent) {
    const int32_t count = host_.GetAgentCount(GroupName());
    if (count <= 0 || indexes_.empty()) return false;
    const int32_t index = indexes_.front();
    indexes_.pop_front();
    if (index >= count) return false;
    agent = host_.GetAgentByIndex(GroupName(), index);
    return true;
}

bool CRingGroupAgentRanked::Replaces(const RingGroupCandidate& later,
                                     const RingGroupCandidate& best) const {
    switch (mode_id_) {
        case kLeastAnswered:
            return later.answered < best.answered;
        case kLeastTalkTime:
            return later.talk_time <= best.talk_time;
        case kLongestWaiting:
            return later.waiting > best.waiting;
        default:
            return later.priority > best.priority;
    }
}

bool CRingGroupAgentRanked::Choose(std::string& agent) {
    if (candidates_.empty()) return false;
    size_t best = 0;
    for (size_t i = 1; i < candidates_.size(); ++i) {
        if (Replaces(candidates_[i], candidates_[best])) best = i;
    }
    agent = TakeAt(best);
    return true;
}

// ---- ring all ----

bool CRingGroupAgentRingAll::Start(int32_t session, const std::string& caller_name,
                                   const std::string& caller_id) {
    CRingGroupAgentAlgo::Start(session, caller_name, caller_id);
    host_.ListCandidates(GroupName(), candidates_);
    relayed_.fill(false);
    agent_sessions_.clear();
    for (const RingGroupCandidate& candidate : candidates_) {
        if (!Qualifies(candidate.name)) continue;
        const int32_t agent_session = host_.DialAgent(*this, candidate.name);
        if (agent_session != -1) agent_sessions_.push_back(agent_session);
    }
    candidates_.clear();
    // No agent call could be made: no notice will ever come.
    if (agent_sessions_.empty()) Failure();
    return true;
}

void CRingGroupAgentRingAll::CloseAll() {
    std::vector<int32_t> sessions;
    sessions.swap(agent_sessions_);
    for (int32_t session : sessions) host_.CloseAgentSession(session);
}

void CRingGroupAgentRingAll::Stop() {
    CloseAll();
}

void CRingGroupAgentRingAll::AgentProgress(int32_t /*session*/, int32_t /*channel*/, int32_t status,
                                           const char* reason) {
    if (Finished() || status < 100 || status > 199) return;
    bool& relayed = relayed_[static_cast<size_t>(status - 100)];
    if (relayed) return;
    relayed = true;
    host_.RelayStatus(*this, status, reason);
}

void CRingGroupAgentRingAll::AgentAnswered(int32_t session, int32_t /*channel*/) {
    if (Finished()) return;
    std::erase(agent_sessions_, session);
    CloseAll();
    const bool established = host_.IsCallerEstablished(*this);
    if (!established && !host_.AnswerCaller(*this)) return;
    if (!host_.MoveAgentLeg(*this, session)) {
        Failure();
        return;
    }
    if (established) Success();
}

void CRingGroupAgentRingAll::AgentEnded(int32_t session) {
    if (Finished()) return;
    const auto erased = std::erase(agent_sessions_, session);
    if (erased != 0 && agent_sessions_.empty()) Failure();
}

void CRingGroupAgentRingAll::AgentRedirected(int32_t session, int32_t, int32_t, const char*) {
    AgentEnded(session);
}

void CRingGroupAgentRingAll::AgentRejected(int32_t session, int32_t, int32_t, const char*) {
    AgentEnded(session);
}

void CRingGroupAgentRingAll::AgentNoAnswer(int32_t session, int32_t) {
    AgentEnded(session);
}

void CRingGroupAgentRingAll::CallerConfirmed(int32_t /*session*/) {
    Success();
}

void CRingGroupAgentRingAll::CallerTimeout(int32_t /*session*/) {
    if (Finished()) return;
    host_.DropCallerLeg(*this, kAgentChannel);
    Failure();
}

void CRingGroupAgentRingAll::SessionRemoved(int32_t session) {
    if (session == CallerSession()) CloseAll();
}
