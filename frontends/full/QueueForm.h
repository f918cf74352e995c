// TQueueForm: the Queue page of Project. A queue holds calls until one of its
// agents takes them; its process mode says which agent gets the next call
// ("Hunt Random", "Round Robin", "Least Call Count", "Least Talk Time",
// "Longest Waiting", "Prioritized Hunt") and its type whether only agents in
// no call (Free) or any agent (Any) may get one. The page's top "Clear" does
// nothing.
#pragma once

#include "frontends/full/GroupForm.h"

class TQueueForm : public kiv::GroupForm {
    Q_OBJECT

  public:
    TQueueForm(TCaldrin* client, kiv::Prompt* prompt, QWidget* parent = nullptr);

  protected:
    void GroupList(QStringList& names) override;
    bool GroupDetails(const QString& name, int32_t& mode, int32_t& type,
                      QStringList& agents) override;
    void RemoveGroup(const QString& name) override;
    bool AddGroup(const QString& name) override;
    void AddAgent(const QString& name, const QString& agent) override;
    void SetProcessMode(const QString& name, int32_t mode, int32_t type) override;
    void ClearPage() override {}
};
