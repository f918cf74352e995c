#include "frontends/full/RingGroupForm.h"

#include "frontends/full/Caldrin.h"

namespace {

kiv::GroupFormOptions RingGroupOptions() {
    kiv::GroupFormOptions o;
    o.form_name = "RingGroupForm";
    o.name_combo = "ComboRingGroupName";
    o.mode_combo = "ComboProcessMode";
    o.free_radio = "RBTN_free";
    o.any_radio = "RBTN_Any";
    o.login_combo = "ComboLogin";
    o.agent_list = "ListRingGroupAgent";
    o.agent_add = "BtnAddAgent";
    o.agent_remove = "BtnRemoveAgent";
    o.agent_clear = "BtnClearAgent";
    o.group_add = "BtnAddRingGroup";
    o.group_remove = "BtnRemoveRingGroup";
    o.group_clear = "BtnClearRingGroup";
    o.name_group_caption = nullptr;
    o.type_group_caption = "Process Type:";
    o.agent_group_caption = "Ring Group agents";
    o.modes = {{"Ring All", 0},         {"Hunt Random", 1},     {"Round Robin", 2},
               {"Least Call Count", 3}, {"Least Talk Time", 4}, {"Longest Waiting", 5},
               {"Prioritized Hunt", 6}};
    o.name_missing = QStringLiteral("Please enter RingGroup Name.");
    o.mode_missing = QStringLiteral("Please select Process Mode");
    o.type_missing = QStringLiteral("Please select Process Mode Type Free/Any");
    o.added = QStringLiteral("RingGroup created successfully\"");
    o.add_failed = QStringLiteral("Ring Group could not be added.");
    o.removed = QStringLiteral("Ring Group Removed Successfully!");
    o.not_found = QStringLiteral("Ring Group %1 does not exist.");
    return o;
}

}  // namespace

TRingGroupForm::TRingGroupForm(TCaldrin* client, kiv::Prompt* prompt, QWidget* parent)
    : GroupForm(RingGroupOptions(), client, prompt, parent) {}

void TRingGroupForm::GroupList(QStringList& names) {
    m_pNerlowSIP->GetRingGroupList(names);
}

bool TRingGroupForm::GroupDetails(const QString& name, int32_t& mode, int32_t& type,
                                  QStringList& agents) {
    return m_pNerlowSIP->GetRingGroupDetails(name, mode, type, agents);
}

void TRingGroupForm::RemoveGroup(const QString& name) {
    m_pNerlowSIP->RemoveRingGroup(name);
}

bool TRingGroupForm::AddGroup(const QString& name) {
    return m_pNerlowSIP->AddRingGroup(name);
}

void TRingGroupForm::AddAgent(const QString& name, const QString& agent) {
    m_pNerlowSIP->AddRingGroupAgent(name, agent);
}

void TRingGroupForm::SetProcessMode(const QString& name, int32_t mode, int32_t type) {
    m_pNerlowSIP->SetRingGroupProcessMode(name, mode, type);
}
