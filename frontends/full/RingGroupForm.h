// TRingGroupForm: the Ring Group page of Project. A ring group offers a call
// to its agents by its process mode ("Ring All", "Hunt Random", "Round
// Robin", "Least Call Count", "Least Talk Time", "Longest Waiting",
// "Prioritized Hunt", numbered as the engine numbers them) and type (Free:
// only agents in no call; Any). The top "Clear" empties the page.
#pragma once

#include "frontends/full/GroupForm.h"

class TRingGroupForm : public kiv::GroupForm {
    Q_OBJECT

  public:
    TRingGroupForm(TCaldrin* client, kiv::Prompt* prompt, QWidget* parent = nullptr);

  protected:
    void GroupList(QStringList& names) override;
    bool GroupDetails(const QString& name, int32_t& mode, int32_t& type,
                      QStringList& agents) override;
    void RemoveGroup(const QString& name) override;
    bool AddGroup(const QString& name) override;
    void AddAgent(const QString& name, const QString& agent) override;
    void SetProcessMode(const QString& name, int32_t mode, int32_t type) override;
    void ClearPage() override { ClearDlgContent(); }
};
