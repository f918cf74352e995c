#include "frontends/full/GroupForm.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <utility>

#include "frontends/common/Prompt.h"
#include "frontends/full/Caldrin.h"
#include "frontends/full/EngineErrorBoundary.h"
#include "frontends/full/PageControls.h"

namespace kiv {

namespace {

QPushButton* Button(const char* caption, const char* name, QWidget* parent) {
    return Named(new QPushButton(QString::fromLatin1(caption), parent), name);
}

}  // namespace

GroupForm::GroupForm(GroupFormOptions options, TCaldrin* client, Prompt* prompt, QWidget* parent)
    : QWidget(parent),
      m_pNerlowSIP(client),
      ComboName(EditableCombo(options.name_combo, this)),
      ComboLogin(DropDownList(options.login_combo, this)),
      ListAgents(Named(new QListWidget(this), options.agent_list)),
      m_objOptions(std::move(options)),
      m_pPrompt(prompt) {
    const GroupFormOptions& o = m_objOptions;
    setObjectName(QString::fromLatin1(o.form_name));
    ListAgents->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto* nameGroup = new QGroupBox(this);
    if (o.name_group_caption) nameGroup->setTitle(QString::fromLatin1(o.name_group_caption));
    auto* nameGrid = new QGridLayout(nameGroup);
    nameGrid->addWidget(new QLabel(QStringLiteral("Name:"), nameGroup), 0, 0);
    nameGrid->addWidget(ComboName, 0, 1);
    if (o.mode_combo) {
        ComboMode = DropDownList(o.mode_combo, nameGroup);
        RadioFree = Named(new QRadioButton(QStringLiteral("Free"), nameGroup), o.free_radio);
        RadioAny = Named(new QRadioButton(QStringLiteral("Any"), nameGroup), o.any_radio);
        TypeGroup = new QButtonGroup(this);
        TypeGroup->setObjectName(QStringLiteral("GroupProcessType"));
        TypeGroup->addButton(RadioFree);
        TypeGroup->addButton(RadioAny);
        nameGrid->addWidget(new QLabel(QStringLiteral("Process Mode:"), nameGroup), 1, 0);
        nameGrid->addWidget(ComboMode, 1, 1);
        auto* typeBox = new QGroupBox(QString::fromLatin1(o.type_group_caption), nameGroup);
        auto* typeRow = new QHBoxLayout(typeBox);
        typeRow->addWidget(RadioFree);
        typeRow->addWidget(RadioAny);
        typeRow->addStretch();
        nameGrid->addWidget(typeBox, 2, 0, 1, 2);
    }
    nameGrid->setColumnStretch(1, 1);

    auto* agentGroup = new QGroupBox(QString::fromLatin1(o.agent_group_caption), this);
    auto* agentGrid = new QGridLayout(agentGroup);
    agentGrid->addWidget(new QLabel(QStringLiteral("Login:"), agentGroup), 0, 0);
    agentGrid->addWidget(ComboLogin, 0, 1);
    agentGrid->addWidget(ListAgents, 1, 0, 1, 2);
    auto* agentButtons = new QVBoxLayout;
    QPushButton* addAgent = Button("Add", o.agent_add, agentGroup);
    QPushButton* removeAgent = Button("Remove", o.agent_remove, agentGroup);
    QPushButton* clearAgent = Button("Clear", o.agent_clear, agentGroup);
    for (QPushButton* b : {addAgent, removeAgent, clearAgent}) agentButtons->addWidget(b);
    agentButtons->addStretch();
    agentGrid->addLayout(agentButtons, 0, 2, 2, 1);
    agentGrid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* addGroup = Button("Add", o.group_add, this);
    QPushButton* removeGroup = Button("Remove", o.group_remove, this);
    QPushButton* clearGroup = Button("Clear", o.group_clear, this);
    for (QPushButton* b : {addGroup, removeGroup, clearGroup}) buttons->addWidget(b);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(nameGroup, 0, 0);
    layout->addWidget(agentGroup, 0, 1, 2, 1);
    auto* help = new QVBoxLayout;
    for (const QString& text : o.help) {
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        help->addWidget(label);
    }
    help->addStretch();
    layout->addLayout(help, 1, 0);
    layout->addLayout(buttons, 2, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(1, 1);

    // A choice from the list and every change of the typed text.
    connect(ComboName, &QComboBox::activated, this, &GroupForm::NameChange);
    connect(ComboName, &QComboBox::editTextChanged, this, &GroupForm::NameChange);
    connect(addGroup, &QPushButton::clicked, this, &GroupForm::AddGroupClick);
    connect(removeGroup, &QPushButton::clicked, this, &GroupForm::RemoveGroupClick);
    connect(clearGroup, &QPushButton::clicked, this, &GroupForm::ClearGroupClick);
    connect(addAgent, &QPushButton::clicked, this, &GroupForm::AddAgentClick);
    connect(removeAgent, &QPushButton::clicked, this, &GroupForm::RemoveAgentClick);
    connect(clearAgent, &QPushButton::clicked, this, &GroupForm::ClearAgentClick);
}

void GroupForm::Tell(const QString& text) {
    if (!text.isEmpty()) m_pPrompt->Tell(text);
}

void GroupForm::OnSetActive() {
    m_bFilling = true;
    QStringList names;
    GroupList(names);
    FillList(ComboName, names, false);
    SelectFirst(ComboName);
    m_bFilling = false;

    QStringList logins;
    m_pNerlowSIP->GetUserAll(logins);
    FillList(ComboLogin, logins, false);
    SelectFirst(ComboLogin);

    if (HasModes()) {
        ComboMode->clear();
        for (const ProcessMode& mode : m_objOptions.modes) {
            ComboMode->addItem(QString::fromLatin1(mode.name));
        }
        ComboMode->setCurrentIndex(0);
    }
}

int32_t GroupForm::GetProcessMood() const {
    const int position = ComboMode ? ComboMode->currentIndex() : -1;
    if (position < 0 || position >= static_cast<int>(m_objOptions.modes.size())) return -1;
    return m_objOptions.modes[position].engine_value;
}

int32_t GroupForm::GetModeType() const {
    if (RadioFree && RadioFree->isChecked()) return kProcessTypeFree;
    if (RadioAny && RadioAny->isChecked()) return kProcessTypeAny;
    return -1;
}

void GroupForm::ShowMode(int32_t mode, int32_t type) {
    int position = -1;
    for (size_t i = 0; i < m_objOptions.modes.size(); ++i) {
        if (m_objOptions.modes[i].engine_value == mode) position = static_cast<int>(i);
    }
    // A mode list not filled yet shows the stored mode once it is.
    if (ComboMode->count() == 0) {
        for (const ProcessMode& m : m_objOptions.modes)
            ComboMode->addItem(QString::fromLatin1(m.name));
    }
    ComboMode->setCurrentIndex(position);
    QRadioButton* checked = nullptr;
    if (type == kProcessTypeFree) checked = RadioFree;
    if (type == kProcessTypeAny) checked = RadioAny;
    CheckOnly(TypeGroup, checked);
}

void GroupForm::NameChange() {
    if (m_bFilling) return;
    const QString name = ComboName->currentText();
    if (name.isEmpty()) return;
    RunGuarded(*m_pPrompt, [&] {
        int32_t mode = -1;
        int32_t type = -1;
        QStringList agents;
        // The client's details answer false for a group without agents too;
        // a listed group is shown all the same, with its mode and no agents.
        if (!GroupDetails(name, mode, type, agents)) {
            QStringList names;
            GroupList(names);
            if (!names.contains(name)) return;
        }
        if (!HasModes() && agents.isEmpty()) return;
        ListAgents->clear();
        ListAgents->addItems(agents);
        if (HasModes()) ShowMode(mode, type);
    });
}

bool GroupForm::AddChecks() {
    QString failure;
    if (ComboName->currentText().isEmpty()) {
        failure = m_objOptions.name_missing;
    } else if (HasModes() && ComboMode->currentText().isEmpty()) {
        failure = m_objOptions.mode_missing;
    } else if (HasModes() && GetModeType() < 0) {
        failure = m_objOptions.type_missing;
    } else {
        return true;
    }
    Tell(failure);
    return false;
}

void GroupForm::AddGroupClick() {
    if (!AddChecks()) return;
    const QString name = ComboName->currentText();
    RunGuarded(*m_pPrompt, [&] {
        // Add replaces a group of the name; a new name has none to remove.
        if (IsKnown(name)) RemoveGroup(name);
        if (!AddGroup(name)) {
            Tell(m_objOptions.add_failed);
            return;
        }
        for (int i = 0; i < ListAgents->count(); ++i) AddAgent(name, ListAgents->item(i)->text());
        AppendToList(ComboName, name, false);
        if (HasModes()) SetProcessMode(name, GetProcessMood(), GetModeType());
        Tell(m_objOptions.added);
    });
}

bool GroupForm::IsKnown(const QString& name) {
    QStringList names;
    GroupList(names);
    return names.contains(name);
}

void GroupForm::RemoveGroupClick() {
    const QString name = ComboName->currentText();
    // Only a group the client holds is removed and said to be.
    bool known = false;
    RunGuarded(*m_pPrompt, [&] { known = IsKnown(name); });
    if (!known) {
        Tell(name.isEmpty() ? m_objOptions.name_missing : m_objOptions.not_found.arg(name));
        return;
    }
    const int selected = ComboName->currentIndex();
    const bool listed = selected >= 0 && ComboName->itemText(selected) == name;
    RunGuarded(*m_pPrompt, [&] { RemoveGroup(name); });
    if (HasModes()) {
        ClearDlgContent();
        if (listed) {
            const QSignalBlocker quiet(ComboName);
            ComboName->removeItem(selected);
            ComboName->setCurrentIndex(-1);
            SetTypedText(ComboName, QString());
        }
    } else {
        ListAgents->clear();
        const int index = ComboName->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (index >= 0) {
            const QSignalBlocker quiet(ComboName);
            ComboName->removeItem(index);
            SetTypedText(ComboName, name);
        }
    }
    Tell(m_objOptions.removed);
}

void GroupForm::ClearGroupClick() {
    ClearPage();
}

void GroupForm::ClearDlgContent() {
    {
        const QSignalBlocker quiet(ComboName);
        ComboName->setCurrentIndex(-1);
        SetTypedText(ComboName, QString());
    }
    if (ComboMode) ComboMode->setCurrentIndex(-1);
    ListAgents->clear();
}

void GroupForm::AddAgentClick() {
    ListAgents->addItem(ComboLogin->currentText());
}

void GroupForm::RemoveAgentClick() {
    for (int i = ListAgents->count() - 1; i >= 0; --i) {
        if (ListAgents->item(i)->isSelected()) delete ListAgents->takeItem(i);
    }
}

void GroupForm::ClearAgentClick() {
    ListAgents->clear();
}

}  // namespace kiv
