#include "frontends/full/KivGroupLists.h"

namespace {

template <class Map>
auto* FindGroup(Map& map, const QString& name) {
    auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

bool TKivAgentList::AddAgent(const QString& sAgentName) {
    return m_objAgents.emplace(sAgentName, sAgentName).second;
}

bool TKivAgentList::GetAllAgentName(QStringList& objAgentList) const {
    if (m_objAgents.empty()) return false;
    for (const auto& [key, name] : m_objAgents) objAgentList.append(name);
    return true;
}

bool TKivQueueList::AddQueue(const QString& sQueueName) {
    if (m_objQueueList.count(sQueueName)) return false;
    m_objQueueList[sQueueName].m_sQueueName = sQueueName;
    return true;
}

bool TKivQueueList::AddQueueAgent(const QString& sQueueName, const QString& sAgentName) {
    TKivQueueDetails* queue = FindGroup(m_objQueueList, sQueueName);
    return queue && queue->m_objQueueAgentList.AddAgent(sAgentName);
}

void TKivQueueList::RemoveQueueAgent(const QString& sQueueName, const QString& sAgentName) {
    if (TKivQueueDetails* queue = FindGroup(m_objQueueList, sQueueName)) {
        queue->m_objQueueAgentList.RemoveAgent(sAgentName);
    }
}

void TKivQueueList::SetQueueProcessMode(const QString& sQueueName, int32_t nModeId,
                                        int32_t nModeType) {
    if (TKivQueueDetails* queue = FindGroup(m_objQueueList, sQueueName)) {
        queue->m_nModeId = nModeId;
        queue->m_nProcessType = nModeType;
    }
}

bool TKivQueueList::GetQueueAgentDetails(const QString& sQueueName, int32_t& nModeId,
                                         int32_t& nProcessType,
                                         QStringList& sListQueueAgent) const {
    const TKivQueueDetails* queue = FindGroup(m_objQueueList, sQueueName);
    if (!queue) return false;
    nModeId = queue->m_nModeId;
    nProcessType = queue->m_nProcessType;
    return queue->m_objQueueAgentList.GetAllAgentName(sListQueueAgent);
}

bool TKivQueueList::GetQueueNameList(QStringList& sListQueueName) const {
    for (const auto& [name, queue] : m_objQueueList) sListQueueName.append(name);
    return true;
}

bool TKivRingGroupList::AddRingGroup(const QString& sRingGroupName) {
    if (m_objRingGroupList.count(sRingGroupName)) return false;
    m_objRingGroupList[sRingGroupName].m_sRingGroupName = sRingGroupName;
    return true;
}

bool TKivRingGroupList::AddRingGroupMember(const QString& sRingGroupName,
                                           const QString& sAgentName) {
    TKivRingGroupDetails* group = FindGroup(m_objRingGroupList, sRingGroupName);
    return group && group->m_objRingGroupAgentList.AddAgent(sAgentName);
}

void TKivRingGroupList::RemoveRingGroupAgent(const QString& sRingGroupName,
                                             const QString& sAgentName) {
    if (TKivRingGroupDetails* group = FindGroup(m_objRingGroupList, sRingGroupName)) {
        group->m_objRingGroupAgentList.RemoveAgent(sAgentName);
    }
}

bool TKivRingGroupList::SetRingGroupProcessMode(const QString& sGroupName, int32_t nModeId,
                                                int32_t nModeType) {
    TKivRingGroupDetails* group = FindGroup(m_objRingGroupList, sGroupName);
    if (!group) return false;
    group->m_nModeId = nModeId;
    group->m_nModeType = nModeType;
    return true;
}

bool TKivRingGroupList::GetRingGroupAgentList(const QString& sRingGroupName,
                                              QStringList& sListRingGroupAgent) const {
    const TKivRingGroupDetails* group = FindGroup(m_objRingGroupList, sRingGroupName);
    return group && group->m_objRingGroupAgentList.GetAllAgentName(sListRingGroupAgent);
}

bool TKivRingGroupList::GetRingGroupDetails(const QString& sRingGroupName, int32_t& nModeId,
                                            int32_t& nModeType,
                                            QStringList& sListRingGroupAgent) const {
    const TKivRingGroupDetails* group = FindGroup(m_objRingGroupList, sRingGroupName);
    if (!group) return false;
    nModeId = group->m_nModeId;
    nModeType = group->m_nModeType;
    return group->m_objRingGroupAgentList.GetAllAgentName(sListRingGroupAgent);
}

bool TKivRingGroupList::GetRingGroupNameList(QStringList& sListRingName) const {
    for (const auto& [name, group] : m_objRingGroupList) sListRingName.append(name);
    return true;
}

bool TKivPickUpList::AddPickUp(const QString& sPickUpGroupName) {
    m_objCallPickList[sPickUpGroupName].m_sCallPickGroupName = sPickUpGroupName;
    return true;
}

bool TKivPickUpList::AddPickUpAgent(const QString& sPickUpGroupName, const QString& sAgentName) {
    TKivCallPickDetails* group = FindGroup(m_objCallPickList, sPickUpGroupName);
    return group && group->m_objKivCallPickUpAgentList.AddAgent(sAgentName);
}

void TKivPickUpList::RemovePickUpAgent(const QString& sPickUpGroupName, const QString& sAgentName) {
    if (TKivCallPickDetails* group = FindGroup(m_objCallPickList, sPickUpGroupName)) {
        group->m_objKivCallPickUpAgentList.RemoveAgent(sAgentName);
    }
}

bool TKivPickUpList::GetPickUpGroupAgentList(const QString& sPickUpGroupName,
                                             QStringList& sListPickUpAgent) const {
    const TKivCallPickDetails* group = FindGroup(m_objCallPickList, sPickUpGroupName);
    return group && group->m_objKivCallPickUpAgentList.GetAllAgentName(sListPickUpAgent);
}

QString TKivPickUpList::GetCallPickUpGroupName(const QString& sAgentName) const {
    for (const auto& [name, group] : m_objCallPickList) {
        if (group.m_objKivCallPickUpAgentList.IsAgentExisted(sAgentName)) return name;
    }
    return QString();
}

bool TKivPickUpList::GetPickUpGroupList(QStringList& sListPickUpName) const {
    if (m_objCallPickList.empty()) return false;
    for (const auto& [name, group] : m_objCallPickList) sListPickUpName.append(name);
    return true;
}
