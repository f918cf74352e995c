// kiv::IncomingCallSection: the "Incoming Call Settings" group of the Line
// and Direct Proxy pages. Five radio buttons of one QButtonGroup say where a
// call arriving from the line or proxy goes: rejected, to a login, to a
// conference room, to a queue or to a ring group; the last four each have a
// drop-down list of names read from the engine client.
//
// An edition without queues or ring groups hides their choices (and their
// checks never apply, since their radios cannot be checked).
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

#include "frontends/full/KivEdition.h"

class QButtonGroup;
class QComboBox;
class QRadioButton;
class TCaldrin;

namespace kiv {

struct IncomingCallNames {
    const char* queue_radio;
    const char* ring_group_radio;
    const char* ring_group_caption;
};

// What the section sends with a line or proxy.
struct IncomingCallChoice {
    bool rejected = false;
    int32_t to_peer_type = 0;
    QString to_peer_name;
    QString room_name;
    QString queue_name;
    QString ring_group_name;
};

class IncomingCallSection : public QWidget {
    Q_OBJECT

  public:
    IncomingCallSection(const IncomingCallNames& names, const KivEdition& edition,
                        QWidget* parent = nullptr);

    // Refills the four lists from the client; the first entry is selected
    // in each, except the room list when select_first_room is false.
    void ShowUsers(TCaldrin& client);
    void ShowConfs(TCaldrin& client, bool select_first_room);
    void ShowQueue(TCaldrin& client);
    void ShowRingGroup(TCaldrin& client);

    // Shows a stored target: rejected first, then a login, a room, a queue, a
    // ring group; a login or room that is not listed shows "Reject Call".
    void UpdateIncomingCallSection(int32_t nToPeerType, const QString& sToPeerName, bool bRejected,
                                   const QString& sRoomName, const QString& sQueueName,
                                   const QString& sRingGroupName);

    void CheckReject();
    // The login and room lists select their first entry when not empty.
    void SelectFirstUserAndRoom();
    void SelectFirstQueueAndRingGroup();

    // The choice as sent: a login goes as peer type 3001 with its name, any
    // other choice as 0 with an empty name; each list's text only when its
    // radio is checked.
    IncomingCallChoice Choice() const;

    QRadioButton* RadioRejectCall;
    QRadioButton* RadioConnectToUser;
    QRadioButton* RadioPutInConf;
    QRadioButton* RadioQueue;
    QRadioButton* RadioRingGroup;
    QComboBox* ComboConnectToUser;
    QComboBox* ComboPutInConf;
    QComboBox* ComboQueueName;
    QComboBox* ComboRingGroup;
    QButtonGroup* Group;
};

}  // namespace kiv
