#include "frontends/full/AddConfsForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "frontends/common/FieldRules.h"
#include "frontends/common/Prompt.h"
#include "frontends/full/Caldrin.h"
#include "frontends/full/EngineErrorBoundary.h"
#include "frontends/full/PageControls.h"

using kiv::Named;

namespace {

bool OnlyDigits(const QString& text) {
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

}  // namespace

TAddConfsForm::TAddConfsForm(TCaldrin* client, kiv::Prompt* prompt, QWidget* parent)
    : QWidget(parent),
      m_pNerlowSIP(client),
      m_pPrompt(prompt),
      ComboRoomName(kiv::EditableCombo("ComboRoomName", this)),
      EditRoomNo(Named(new QLineEdit(this), "EditRoomNo")),
      btnAddRoom(Named(new QPushButton(QStringLiteral("Add Room"), this), "btnAddRoom")),
      btnRemoveRoom(Named(new QPushButton(QStringLiteral("Remove Room"), this), "btnRemoveRoom")) {
    setObjectName(QStringLiteral("AddConfsForm"));
    kiv::DigitsOnly(EditRoomNo);

    auto* room = Named(new QGroupBox(QStringLiteral("Conference Room"), this), "GroupBoxRoom");
    auto* grid = new QGridLayout(room);
    grid->addWidget(new QLabel(QStringLiteral("Room Name:"), room), 0, 0);
    grid->addWidget(ComboRoomName, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Room No:"), room), 1, 0);
    grid->addWidget(EditRoomNo, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnAddRoom);
    buttons->addWidget(btnRemoveRoom);
    grid->addLayout(buttons, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* help = Named(new QGroupBox(this), "GroupBoxHelp");
    auto* helpLayout = new QVBoxLayout(help);
    const QStringList notes = {
        QStringLiteral("+ Conference room allows multiple users to listen/speak simultaneously."),
        QStringLiteral(
            "+ Any number of users can join a room by dialing call to the desired room number."),
        QStringLiteral("+ An incoming call or call through direct proxy can also be routed to a "
                       "desired room number.")};
    if (client->Edition().room_single_note) {
        auto* label = Named(new QLabel(notes.join(QStringLiteral("\n\n")), help), "LabelRoomNote");
        label->setWordWrap(true);
        helpLayout->addWidget(label);
    } else {
        for (const QString& text : notes) {
            auto* label = new QLabel(text, help);
            label->setWordWrap(true);
            helpLayout->addWidget(label);
        }
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(room);
    layout->addWidget(help);
    layout->addStretch();

    connect(btnAddRoom, &QPushButton::clicked, this, &TAddConfsForm::AddRoom_Click);
    connect(btnRemoveRoom, &QPushButton::clicked, this, &TAddConfsForm::RemoveConf_Click);
    connect(ComboRoomName, &QComboBox::currentTextChanged, this,
            &TAddConfsForm::ComboRoomName_SelectedIndexChanged);
}

void TAddConfsForm::ComboRoomName_SelectedIndexChanged() {
    QString number;
    if (m_pNerlowSIP->GetRoomDetails(ComboRoomName->currentText().trimmed(), number)) {
        EditRoomNo->setText(number);
    }
}

bool TAddConfsForm::AddRoomChecks() {
    QString failure;
    if (ComboRoomName->currentText().trimmed().isEmpty()) {
        failure = QStringLiteral("RoomName can not be empty.");
    } else if (EditRoomNo->text().trimmed().isEmpty()) {
        failure = QStringLiteral("RoomNo can not be empty.");
    } else if (!OnlyDigits(EditRoomNo->text())) {
        failure = QStringLiteral(
            "RoomNo should contain only numerals 0 through 9. For example: 12, 324323, 800122, "
            "2109756 etc.");
    }
    if (failure.isEmpty()) return true;
    m_pPrompt->Tell(failure);
    return false;
}

void TAddConfsForm::AddRoom_Click() {
    if (!AddRoomChecks()) return;
    kiv::RunGuarded(*m_pPrompt, [this] {
        const QString name = ComboRoomName->currentText().trimmed();
        if (!m_pNerlowSIP->AddRoom(name, EditRoomNo->text().trimmed())) {
            m_pPrompt->Tell(QStringLiteral("Room could not be added."));
            return;
        }
        kiv::AppendToList(ComboRoomName, name, false);
        m_pPrompt->Tell(QStringLiteral("Room added successfully."));
    });
}

void TAddConfsForm::RemoveConf_Click() {
    // The name as Add stores it. Only a room the client holds is removed and
    // said to be; the engine is not asked to close a room it never opened.
    const QString name = ComboRoomName->currentText().trimmed();
    QString number;
    if (name.isEmpty()) {
        m_pPrompt->Tell(QStringLiteral("RoomName can not be empty."));
        return;
    }
    if (!m_pNerlowSIP->GetRoomDetails(name, number)) {
        m_pPrompt->Tell(QStringLiteral("Room %1 does not exist.").arg(name));
        return;
    }
    kiv::RunGuarded(*m_pPrompt, [&] { m_pNerlowSIP->RemoveRoom(name); });
    const int index = kiv::FindIgnoringCase(ComboRoomName, name);
    if (index >= 0) {
        const QSignalBlocker quiet(ComboRoomName);
        ComboRoomName->removeItem(index);
        kiv::SetTypedText(ComboRoomName, name);
    }
    m_pPrompt->Tell(QStringLiteral("Room Removed."));
}
