#include "frontends/native/IncomingCallGroup.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QRadioButton>

#include "frontends/native/CaldrinPage.h"

namespace kiv {

IncomingCallGroup::IncomingCallGroup(const IncomingCallIds& ids, QWidget* parent)
    : QGroupBox(QStringLiteral(" Incoming call settings"), parent),
      group_(new QButtonGroup(this)),
      reject_(new QRadioButton(QStringLiteral("Reject the call."), this)),
      login_(new QRadioButton(QStringLiteral("Connect to Login"), this)),
      room_(new QRadioButton(QStringLiteral("Connect to Room"), this)),
      logins_(new QComboBox(this)),
      rooms_(new QComboBox(this)) {
    reject_->setObjectName(ControlId(ids.reject));
    login_->setObjectName(ControlId(ids.login));
    room_->setObjectName(ControlId(ids.room));
    logins_->setObjectName(ControlId(ids.login_list));
    rooms_->setObjectName(ControlId(ids.room_list));
    group_->addButton(reject_, kReject);
    group_->addButton(login_, kLogin);
    group_->addButton(room_, kRoom);
    reject_->setChecked(true);

    auto* layout = new QGridLayout(this);
    layout->addWidget(reject_, 0, 0);
    layout->addWidget(login_, 1, 0);
    layout->addWidget(logins_, 1, 1);
    layout->addWidget(room_, 2, 0);
    layout->addWidget(rooms_, 2, 1);
    layout->setColumnStretch(1, 1);
}

int32_t IncomingCallGroup::Choice() const {
    const int checked = group_->checkedId();
    return checked < 0 ? kReject : checked;
}

void IncomingCallGroup::SetChoice(int32_t choice) {
    QAbstractButton* button = group_->button(choice);
    if (button) button->setChecked(true);
}

QString IncomingCallGroup::LoginName() const {
    return logins_->currentIndex() >= 0 ? logins_->currentText() : QString();
}

QString IncomingCallGroup::RoomName() const {
    return rooms_->currentIndex() >= 0 ? rooms_->currentText() : QString();
}

void IncomingCallGroup::SelectLogin(const QString& name) {
    logins_->setCurrentIndex(FindName(logins_, name));
}

void IncomingCallGroup::SelectRoom(const QString& name) {
    rooms_->setCurrentIndex(FindName(rooms_, name));
}

void IncomingCallGroup::FillLogins(const QStringList& names) {
    FillNames(logins_, names, false);
}

void IncomingCallGroup::FillRooms(const QStringList& names) {
    FillNames(rooms_, names, true);
}

}  // namespace kiv
