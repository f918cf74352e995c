#include "engine/features/RingGroupTables.h"

#include <cstring>
#include <memory>

#include "engine/frame/KivText.h"

bool CRingGroupDetails::AgentTable::CompareKey(const char* a, const char* b) const {
    return std::strcmp(a, b) == 0;
}

namespace kiv {

CRingGroupDetails* RingGroupTable::Find(const std::string& group) const {
    return groups_.Find(LowerCopy(group));
}

CRingGroupUserDetails* RingGroupTable::FindAgentRecord(const std::string& group,
                                                       const std::string& agent) const {
    CRingGroupDetails* details = Find(group);
    return details ? details->agents.Find(agent) : nullptr;
}

const CRingGroupUserDetails* RingGroupTable::FindAgent(const std::string& group,
                                                       const std::string& agent) const {
    return FindAgentRecord(group, agent);
}

bool RingGroupTable::AddGroup(const std::string& group) {
    if (group.empty()) return Fail(kBadParameter);
    if (Find(group)) return Fail(kAlreadyExists);
    groups_.Add(LowerCopy(group), std::make_unique<CRingGroupDetails>());
    return true;
}

void RingGroupTable::RemoveGroup(const std::string& group) {
    groups_.Remove(LowerCopy(group));
}

bool RingGroupTable::AddAgent(const std::string& group, const std::string& agent) {
    CRingGroupDetails* details = Find(group);
    if (!details) return Fail(kDoesNotExist);
    if (agent.empty()) return Fail(kBadParameter);
    if (details->agents.Contains(agent)) return Fail(kAlreadyExists);
    auto record = std::make_unique<CRingGroupUserDetails>();
    record->name = agent;
    details->agents.Add(agent, std::move(record));
    return true;
}

void RingGroupTable::RemoveAgent(const std::string& group, const std::string& agent) {
    if (CRingGroupDetails* details = Find(group)) details->agents.Remove(agent);
}

bool RingGroupTable::SetAgentPriority(const std::string& group, const std::string& agent,
                                      int32_t priority) {
    CRingGroupDetails* details = Find(group);
    if (!details) return Fail(kDoesNotExist);
    CRingGroupUserDetails* record = details->agents.Find(agent);
    if (!record) return Fail(kDoesNotExist);
    record->priority = priority;
    return true;
}

bool RingGroupTable::SetMode(const std::string& group, int32_t mode_id, int32_t mode_type) {
    CRingGroupDetails* details = Find(group);
    if (!details) return Fail(kDoesNotExist);
    details->name = group;
    details->mode_id = mode_id;
    details->mode_type = mode_type;
    return true;
}

bool RingGroupTable::GetMode(const std::string& group, int32_t& mode_id, int32_t& mode_type) const {
    const CRingGroupDetails* details = Find(group);
    if (!details) return false;
    mode_id = details->mode_id;
    mode_type = details->mode_type;
    return true;
}

int32_t RingGroupTable::GetAgentCount(const std::string& group) const {
    const CRingGroupDetails* details = Find(group);
    return details ? details->agents.GetCount() : 0;
}

std::string RingGroupTable::GetAgentByIndex(const std::string& group, int32_t index) const {
    const CRingGroupDetails* details = Find(group);
    if (!details || index < 0 || index >= details->agents.GetCount()) return std::string();
    std::string found;
    int32_t at = 0;
    details->agents.ForEach([&](const std::string&, const CRingGroupUserDetails& agent) {
        if (at++ == index) found = agent.name;
    });
    return found;
}

bool RingGroupTable::ListAgents(const std::string& group, int64_t now,
                                const RegisterTimeFn& register_time,
                                std::vector<RingGroupCandidate>& out) {
    CRingGroupDetails* details = Find(group);
    if (!details) return false;
    details->agents.ForEach([&](const std::string&, CRingGroupUserDetails& agent) {
        if (agent.last_activity == -1) agent.last_activity = register_time(agent.name);
        out.push_back(RingGroupCandidate{.name = agent.name,
                                         .answered = agent.answered,
                                         .priority = agent.priority,
                                         .talk_time = agent.talk_time,
                                         .waiting = now - agent.last_activity});
    });
    return true;
}

void RingGroupTable::CountAnswered(const std::string& group, const std::string& agent) {
    if (CRingGroupUserDetails* record = FindAgentRecord(group, agent)) ++record->answered;
}

void RingGroupTable::AddTalkTime(const std::string& group, const std::string& agent,
                                 int64_t seconds, int64_t now) {
    CRingGroupUserDetails* record = FindAgentRecord(group, agent);
    if (!record) return;
    record->talk_time += seconds;
    record->last_activity = now;
}

}  // namespace kiv
