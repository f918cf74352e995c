// TCallPickUpForm: the Call PickUp page of Project. A pick-up group's
// members can answer a call ringing at another member by dialling "#5#" and
// that login. A group name with no members in the client leaves the page's
// member list as it is, so a list being prepared survives typing a new name;
// removing a group shows no message.
#pragma once

#include "frontends/full/GroupForm.h"

class TCallPickUpForm : public kiv::GroupForm {
    Q_OBJECT

  public:
    TCallPickUpForm(TCaldrin* client, kiv::Prompt* prompt, QWidget* parent = nullptr);

  protected:
    void GroupList(QStringList& names) override;
    bool GroupDetails(const QString& name, int32_t& mode, int32_t& type,
                      QStringList& agents) override;
    void RemoveGroup(const QString& name) override;
    bool AddGroup(const QString& name) override;
    void AddAgent(const QString& name, const QString& agent) override;
    void SetProcessMode(const QString&, int32_t, int32_t) override {}
    void ClearPage() override;
};
