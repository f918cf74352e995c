// kiv::IncomingCallGroup: the " Incoming call settings" group that the Line
// and Direct Proxy pages share: reject the call, connect it to a login, or
// connect it into a room, with a drop-down list of logins (in the client's
// order) and one of rooms (sorted).
#pragma once

#include <QGroupBox>
#include <QString>
#include <cstdint>

class QButtonGroup;
class QComboBox;
class QRadioButton;

namespace kiv {

// The control numbers of the group on a page.
struct IncomingCallIds {
    int reject;
    int login;
    int login_list;
    int room;
    int room_list;
};

class IncomingCallGroup : public QGroupBox {
  public:
    enum Choice : int32_t { kReject = 0, kLogin = 1, kRoom = 2 };

    IncomingCallGroup(const IncomingCallIds& ids, QWidget* parent = nullptr);

    int32_t Choice() const;
    void SetChoice(int32_t choice);
    // The selected login or room; empty with no entry selected.
    QString LoginName() const;
    QString RoomName() const;
    // Selects the entry equal to the name (letter case ignored), none when
    // no entry is.
    void SelectLogin(const QString& name);
    void SelectRoom(const QString& name);
    void FillLogins(const QStringList& names);
    void FillRooms(const QStringList& names);

  private:
    QButtonGroup* group_;
    QRadioButton* reject_;
    QRadioButton* login_;
    QRadioButton* room_;
    QComboBox* logins_;
    QComboBox* rooms_;
};

}  // namespace kiv
