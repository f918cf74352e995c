#include "frontends/full/QueueForm.h"

#include "frontends/full/Caldrin.h"

namespace {

kiv::GroupFormOptions QueueOptions() {
    kiv::GroupFormOptions o;
    o.form_name = "QueueForm";
    o.name_combo = "comboQueueName";
    o.mode_combo = "ComboQueueProcessMood";
    o.free_radio = "RadiobtnFree";
    o.any_radio = "RadiobtnAny";
    o.login_combo = "comboQueueAgents";
    o.agent_list = "ListQueueLogin";
    o.agent_add = "btnAddAgent";
    o.agent_remove = "btnRemoveAgent";
    o.agent_clear = "btnClearAgent";
    o.group_add = "btnAddQueue";
    o.group_remove = "btnRemoveQueue";
    o.group_clear = "btnClearDlg";
    o.name_group_caption = nullptr;
    o.type_group_caption = "Process Type";
    o.agent_group_caption = "Queue Agents";
    // The engine numbers its queue algorithms 0 random hunt, 1 fewest
    // answered, 2 least talk time, 3 longest waiting, 4 prioritized hunt,
    // 5 round-robin.
    o.modes = {{"Hunt Random", 0},     {"Round Robin", 5},     {"Least Call Count", 1},
               {"Least Talk Time", 2}, {"Longest Waiting", 3}, {"Prioritized Hunt", 4}};
    o.name_missing = QStringLiteral("Please enter Queue Name.");
    o.mode_missing = QStringLiteral("Please select Process Mode");
    o.type_missing = QStringLiteral("Please select Process Mode Type Free/Any");
    o.added = QStringLiteral("Queue created successfully\"");
    o.add_failed = QStringLiteral("Queue could not be added.");
    o.removed = QStringLiteral("Queue Removed Successfully!");
    o.not_found = QStringLiteral("Queue %1 does not exist.");
    return o;
}

}  // namespace

TQueueForm::TQueueForm(TCaldrin* client, kiv::Prompt* prompt, QWidget* parent)
    : GroupForm(QueueOptions(), client, prompt, parent) {}

void TQueueForm::GroupList(QStringList& names) {
    m_pNerlowSIP->GetQueueList(names);
}

bool TQueueForm::GroupDetails(const QString& name, int32_t& mode, int32_t& type,
                              QStringList& agents) {
    return m_pNerlowSIP->GetQueueDetails(name, mode, type, agents);
}

void TQueueForm::RemoveGroup(const QString& name) {
    m_pNerlowSIP->RemoveQueue(name);
}

bool TQueueForm::AddGroup(const QString& name) {
    return m_pNerlowSIP->AddQueue(name);
}

void TQueueForm::AddAgent(const QString& name, const QString& agent) {
    m_pNerlowSIP->AddQueueAgent(name, agent);
}

void TQueueForm::SetProcessMode(const QString& name, int32_t mode, int32_t type) {
    m_pNerlowSIP->SetQueueProcessMode(name, mode, type);
}
