#include "frontends/native/AddConferenceDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "frontends/native/KivTolvane.h"

CAddConferenceDlg::CAddConferenceDlg(CKivTolvane& client, kiv::Prompt& prompt, QWidget* parent)
    : CaldrinPage(parent),
      client_(client),
      prompt_(prompt),
      room_(new QComboBox(this)),
      number_(new QLineEdit(this)) {
    room_->setObjectName(kiv::ControlId(1028));
    kiv::TypedNames(room_);
    number_->setObjectName(kiv::ControlId(1018));
    kiv::DigitsOnly(number_);
    auto* add = new QPushButton(QStringLiteral("Add/Update"), this);
    auto* remove = new QPushButton(QStringLiteral("Remove"), this);
    add->setObjectName(kiv::ControlId(1026));
    remove->setObjectName(kiv::ControlId(1027));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Room Name:"), this), 0, 0);
    grid->addWidget(room_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Room No:"), this), 1, 0);
    grid->addWidget(number_, 1, 1);
    grid->setColumnStretch(1, 1);

    auto* help = new QLabel(
        QStringLiteral("+ Conference room allows multiple users to listen/speak "
                       "simultaneously.\n"
                       "+ Any number of users can join a room by dialing call to the desired room "
                       "number.\n"
                       "+ An incoming call from direct proxy or line can also be routed to a "
                       "desired room number."),
        this);
    help->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(add);
    buttons->addWidget(remove);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(help);
    layout->addStretch();

    connect(add, &QPushButton::clicked, this, [this] { OnAddUpdate(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(room_, &QComboBox::activated, this, [this] { ShowRoom(); });
}

void CAddConferenceDlg::Tell(const QString& text) {
    prompt_.Tell(text, kiv::MessageCaption(), kiv::PromptIcon::kInformation);
}

void CAddConferenceDlg::ReadForm() {
    m_sRoomNo = number_->text();
    m_sRoomName = room_->currentText();
}

void CAddConferenceDlg::ShowForm() {
    number_->setText(m_sRoomNo);
    room_->setEditText(m_sRoomName);
}

void CAddConferenceDlg::OnSetActive() {
    QStringList rooms;
    client_.GetRoomAll(rooms);
    kiv::FillNames(room_, rooms, true);
    ShowRoom();
}

void CAddConferenceDlg::ShowRoom() {
    const int selected = room_->currentIndex();
    if (selected < 0) return;
    const QString name = room_->itemText(selected);
    QString number;
    if (name.isEmpty() || !client_.GetRoomDetails(name, number)) return;
    m_sRoomName = name;
    m_sRoomNo = number;
    ShowForm();
}

bool CAddConferenceDlg::CheckInput() {
    if (m_sRoomName.isEmpty()) {
        Tell(QStringLiteral("Room Name can't be empty."));
        return false;
    }
    if (m_sRoomNo.isEmpty()) {
        Tell(QStringLiteral("Room No can't be empty."));
        return false;
    }
    return true;
}

void CAddConferenceDlg::OnAddUpdate() {
    ReadForm();
    if (!CheckInput()) return;
    const bool exists = kiv::FindName(room_, m_sRoomName) >= 0;
    if (exists && !prompt_.Ask(QStringLiteral("Room already exists, do you want to continue?"),
                               kiv::MessageCaption(), kiv::PromptIcon::kWarning)) {
        return;
    }
    // The client updates a room as a whole: a refused update leaves the room
    // as it was, and the operator is told why.
    QString why;
    if (!client_.AddRoom(m_sRoomName, m_sRoomNo, &why)) {
        Tell(QStringLiteral("Room could not be added/updated: %1").arg(why));
        return;
    }
    if (!exists) kiv::InsertSorted(room_, m_sRoomName);
    Tell(QStringLiteral("Room added/updated successfully."));
}

void CAddConferenceDlg::OnRemove() {
    ReadForm();
    if (m_sRoomName.isEmpty()) {
        Tell(QStringLiteral("Room Name can't be empty."));
        return;
    }
    const int entry = kiv::FindName(room_, m_sRoomName);
    if (entry < 0) return;
    client_.RemoveRoom(m_sRoomName);
    room_->removeItem(entry);
    m_sRoomName.clear();
    m_sRoomNo.clear();
    ShowForm();
    room_->setCurrentIndex(room_->count() > 0 ? 0 : -1);
    ShowRoom();
    Tell(QStringLiteral("Room removed successfully!"));
}
