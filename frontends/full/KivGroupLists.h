// The queue, ring-group and pick-up group registries: what the operator set
// up in the engine, mirrored so the pages can list groups, members and modes.
// Group and agent names match exactly (letter case counts), as the engine
// matches them. The registries do not interpret mode values and do not check
// the engine; the model updates them first and the engine second.
//
// One agent set serves the three kinds of group.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>

// The agents of one group, by exact name.
class TKivAgentList {
  public:
    // False when the name is present already.
    bool AddAgent(const QString& sAgentName);
    void RemoveAgent(const QString& sAgentName) { m_objAgents.erase(sAgentName); }
    bool IsAgentExisted(const QString& sAgentName) const { return m_objAgents.count(sAgentName); }
    // False, and the list untouched, when the set is empty; else appends
    // every name.
    bool GetAllAgentName(QStringList& objAgentList) const;
    int32_t GetAgentCount() const { return static_cast<int32_t>(m_objAgents.size()); }

  private:
    std::map<QString, QString> m_objAgents;
};

struct TKivQueueDetails {
    TKivAgentList m_objQueueAgentList;
    QString m_sQueueName;
    int32_t m_nModeId = 0;
    int32_t m_nProcessType = 0;
};

struct TKivRingGroupDetails {
    TKivAgentList m_objRingGroupAgentList;
    QString m_sRingGroupName;
    int32_t m_nModeId = 0;
    int32_t m_nModeType = 0;
};

struct TKivCallPickDetails {
    TKivAgentList m_objKivCallPickUpAgentList;
    QString m_sCallPickGroupName;
};

class TKivQueueList {
  public:
    bool AddQueue(const QString& sQueueName);
    void RemoveQueue(const QString& sQueueName) { m_objQueueList.erase(sQueueName); }
    bool AddQueueAgent(const QString& sQueueName, const QString& sAgentName);
    void RemoveQueueAgent(const QString& sQueueName, const QString& sAgentName);
    void SetQueueProcessMode(const QString& sQueueName, int32_t nModeId, int32_t nModeType);
    bool GetQueueAgentDetails(const QString& sQueueName, int32_t& nModeId, int32_t& nProcessType,
                              QStringList& sListQueueAgent) const;
    bool GetQueueNameList(QStringList& sListQueueName) const;

  private:
    std::map<QString, TKivQueueDetails> m_objQueueList;
};

class TKivRingGroupList {
  public:
    bool AddRingGroup(const QString& sRingGroupName);
    void RemoveRingGroup(const QString& sRingGroupName) {
        m_objRingGroupList.erase(sRingGroupName);
    }
    bool AddRingGroupMember(const QString& sRingGroupName, const QString& sAgentName);
    void RemoveRingGroupAgent(const QString& sRingGroupName, const QString& sAgentName);
    bool SetRingGroupProcessMode(const QString& sGroupName, int32_t nModeId, int32_t nModeType);
    bool GetRingGroupAgentList(const QString& sRingGroupName,
                               QStringList& sListRingGroupAgent) const;
    bool GetRingGroupDetails(const QString& sRingGroupName, int32_t& nModeId, int32_t& nModeType,
                             QStringList& sListRingGroupAgent) const;
    bool GetRingGroupNameList(QStringList& sListRingName) const;

  private:
    std::map<QString, TKivRingGroupDetails> m_objRingGroupList;
};

class TKivPickUpList {
  public:
    // An existing group of the name is left as it is, with its members; true.
    bool AddPickUp(const QString& sPickUpGroupName);
    void RemovePickUp(const QString& sPickUpGroupName) {
        m_objCallPickList.erase(sPickUpGroupName);
    }
    bool AddPickUpAgent(const QString& sPickUpGroupName, const QString& sAgentName);
    void RemovePickUpAgent(const QString& sPickUpGroupName, const QString& sAgentName);
    bool GetPickUpGroupAgentList(const QString& sPickUpGroupName,
                                 QStringList& sListPickUpAgent) const;
    // The first group, in the registry's order, that has the agent; empty
    // when none has.
    QString GetCallPickUpGroupName(const QString& sAgentName) const;
    // False when there is no group; else appends every group name.
    bool GetPickUpGroupList(QStringList& sListPickUpName) const;

  private:
    std::map<QString, TKivCallPickDetails> m_objCallPickList;
};
