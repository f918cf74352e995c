#include "frontends/full/CallPickUpForm.h"

#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>

#include "frontends/full/Caldrin.h"
#include "frontends/full/PageControls.h"

namespace {

kiv::GroupFormOptions PickUpOptions() {
    kiv::GroupFormOptions o;
    o.form_name = "CallPickUpForm";
    o.name_combo = "CombopickupGroup";
    o.mode_combo = nullptr;
    o.free_radio = nullptr;
    o.any_radio = nullptr;
    o.login_combo = "comboLogin";
    o.agent_list = "listLogin";
    o.agent_add = "BTN_ADD_MEMBER";
    o.agent_remove = "BTN_REMOVE_MEMBER";
    o.agent_clear = "BTN_CLEAR_MEMBER";
    o.group_add = "BTN_ADD";
    o.group_remove = "BTN_REMOVE";
    o.group_clear = "BTN_CLEAR";
    o.name_group_caption = "Call PickUp Group";
    o.type_group_caption = nullptr;
    o.agent_group_caption = "PickUp Group Member";
    o.help = {QStringLiteral("+ Call pick-up functionality allows one to answer someone else's "
                             "call."),
              QStringLiteral("+ To pickup a ringing call of other login/ext, dial #5#Login     "
                             "e.g. #5#6158")};
    o.name_missing = QStringLiteral("Fill Group Name Field first.");
    o.added = QStringLiteral("PickUp Group created successfully\"");
    o.add_failed = QStringLiteral("CallPickGroup Not Added Successfully.");
    o.removed = QStringLiteral("PickUp Group Removed Successfully!");
    o.not_found = QStringLiteral("PickUp Group %1 does not exist.");
    return o;
}

}  // namespace

TCallPickUpForm::TCallPickUpForm(TCaldrin* client, kiv::Prompt* prompt, QWidget* parent)
    : GroupForm(PickUpOptions(), client, prompt, parent) {}

void TCallPickUpForm::GroupList(QStringList& names) {
    m_pNerlowSIP->GetPickGroupList(names);
}

bool TCallPickUpForm::GroupDetails(const QString& name, int32_t&, int32_t&, QStringList& agents) {
    m_pNerlowSIP->GetPickUpGroupAgentList(name, agents);
    return true;
}

void TCallPickUpForm::RemoveGroup(const QString& name) {
    m_pNerlowSIP->RemoveCallPickUpGroup(name);
}

bool TCallPickUpForm::AddGroup(const QString& name) {
    return m_pNerlowSIP->AddCallPickUpGroup(name);
}

void TCallPickUpForm::AddAgent(const QString& name, const QString& agent) {
    m_pNerlowSIP->AddCallPickUpGroupMember(name, agent);
}

void TCallPickUpForm::ClearPage() {
    {
        const QSignalBlocker quiet(ComboName);
        ComboName->setCurrentIndex(-1);
        kiv::SetTypedText(ComboName, QString());
    }
    ListAgents->clear();
}
