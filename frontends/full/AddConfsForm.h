// TAddConfsForm: the Room page of Project. The operator opens conference
// rooms, each with a name and a room number that logins dial to join it. The
// page has no refresh on activation: its name list holds the rooms added on
// this page, and a name typed or chosen shows the room's number when the
// engine client knows the room.
#pragma once

#include <QString>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class TCaldrin;

namespace kiv {
class Prompt;
}

class TAddConfsForm : public QWidget {
    Q_OBJECT

  public:
    // client and prompt are not owned and outlive the page.
    TAddConfsForm(TCaldrin* client, kiv::Prompt* prompt, QWidget* parent = nullptr);

  public slots:
    void AddRoom_Click();
    void RemoveConf_Click();
    void ComboRoomName_SelectedIndexChanged();

  private:
    bool AddRoomChecks();

    TCaldrin* m_pNerlowSIP;
    kiv::Prompt* m_pPrompt;

    QComboBox* ComboRoomName;
    QLineEdit* EditRoomNo;
    QPushButton* btnAddRoom;
    QPushButton* btnRemoveRoom;
};
