#include "frontends/full/IncomingCallSection.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QRadioButton>

#include "frontends/common/DialPlan.h"
#include "frontends/full/Caldrin.h"
#include "frontends/full/PageControls.h"

namespace kiv {

IncomingCallSection::IncomingCallSection(const IncomingCallNames& names, const KivEdition& edition,
                                         QWidget* parent)
    : QWidget(parent),
      RadioRejectCall(
          Named(new QRadioButton(QStringLiteral("Reject Call"), this), "RadioRejectCall")),
      RadioConnectToUser(
          Named(new QRadioButton(QStringLiteral("Connect to user:"), this), "RadioConnectToUser")),
      RadioPutInConf(
          Named(new QRadioButton(QStringLiteral("Connect to room:"), this), "RadioPutInConf")),
      RadioQueue(
          Named(new QRadioButton(QStringLiteral("Connect to Queue:"), this), names.queue_radio)),
      RadioRingGroup(Named(new QRadioButton(QString::fromLatin1(names.ring_group_caption), this),
                           names.ring_group_radio)),
      ComboConnectToUser(DropDownList("ComboConnectToUser", this)),
      ComboPutInConf(DropDownList("ComboPutInConf", this)),
      ComboQueueName(DropDownList("comboQueueName", this)),
      ComboRingGroup(DropDownList("comboRingGroup", this)),
      Group(new QButtonGroup(this)) {
    Group->setObjectName(QStringLiteral("GroupIncomingCall"));
    for (QRadioButton* radio :
         {RadioRejectCall, RadioConnectToUser, RadioPutInConf, RadioQueue, RadioRingGroup}) {
        Group->addButton(radio);
    }
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(RadioRejectCall, 0, 0);
    grid->addWidget(RadioConnectToUser, 1, 0);
    grid->addWidget(ComboConnectToUser, 1, 1);
    grid->addWidget(RadioPutInConf, 2, 0);
    grid->addWidget(ComboPutInConf, 2, 1);
    grid->addWidget(RadioQueue, 3, 0);
    grid->addWidget(ComboQueueName, 3, 1);
    grid->addWidget(RadioRingGroup, 4, 0);
    grid->addWidget(ComboRingGroup, 4, 1);
    grid->setColumnStretch(1, 1);
    RadioQueue->setVisible(edition.queues);
    ComboQueueName->setVisible(edition.queues);
    RadioRingGroup->setVisible(edition.ring_groups);
    ComboRingGroup->setVisible(edition.ring_groups);
}

void IncomingCallSection::ShowUsers(TCaldrin& client) {
    QStringList names;
    client.GetUserAll(names);
    FillList(ComboConnectToUser, names, true);
    SelectFirst(ComboConnectToUser);
}

void IncomingCallSection::ShowConfs(TCaldrin& client, bool select_first_room) {
    QStringList names;
    client.GetRoomAll(names);
    FillList(ComboPutInConf, names, true);
    if (select_first_room) SelectFirst(ComboPutInConf);
}

void IncomingCallSection::ShowQueue(TCaldrin& client) {
    QStringList names;
    client.GetQueueList(names);
    FillList(ComboQueueName, names, true);
    SelectFirst(ComboQueueName);
}

void IncomingCallSection::ShowRingGroup(TCaldrin& client) {
    QStringList names;
    client.GetRingGroupList(names);
    FillList(ComboRingGroup, names, true);
    SelectFirst(ComboRingGroup);
}

void IncomingCallSection::UpdateIncomingCallSection(int32_t nToPeerType, const QString& sToPeerName,
                                                    bool bRejected, const QString& sRoomName,
                                                    const QString& sQueueName,
                                                    const QString& sRingGroupName) {
    if (bRejected) CheckReject();
    if (nToPeerType == kPeerUser) {
        if (!SelectText(ComboConnectToUser, sToPeerName)) {
            CheckReject();
            return;
        }
        CheckOnly(Group, RadioConnectToUser);
    }
    if (!sRoomName.isEmpty()) {
        if (!SelectText(ComboPutInConf, sRoomName)) {
            CheckReject();
            return;
        }
        CheckOnly(Group, RadioPutInConf);
    }
    if (!sQueueName.isEmpty()) {
        SelectText(ComboQueueName, sQueueName);
        CheckOnly(Group, RadioQueue);
    }
    if (!sRingGroupName.isEmpty()) {
        SelectText(ComboRingGroup, sRingGroupName);
        CheckOnly(Group, RadioRingGroup);
    }
}

void IncomingCallSection::CheckReject() {
    CheckOnly(Group, RadioRejectCall);
}

void IncomingCallSection::SelectFirstUserAndRoom() {
    SelectFirst(ComboConnectToUser);
    SelectFirst(ComboPutInConf);
}

void IncomingCallSection::SelectFirstQueueAndRingGroup() {
    SelectFirst(ComboQueueName);
    SelectFirst(ComboRingGroup);
}

IncomingCallChoice IncomingCallSection::Choice() const {
    IncomingCallChoice choice;
    choice.rejected = RadioRejectCall->isChecked();
    if (RadioConnectToUser->isChecked()) {
        choice.to_peer_type = kPeerUser;
        choice.to_peer_name = ComboConnectToUser->currentText();
    }
    if (RadioPutInConf->isChecked()) choice.room_name = ComboPutInConf->currentText();
    if (RadioQueue->isChecked()) choice.queue_name = ComboQueueName->currentText();
    if (RadioRingGroup->isChecked()) choice.ring_group_name = ComboRingGroup->currentText();
    return choice;
}

}  // namespace kiv
