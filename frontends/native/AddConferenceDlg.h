// CAddConferenceDlg: the "Room(s)" page, where the operator adds, updates and
// removes conference rooms, each a name with the number phones dial to join
// it. Changes go through the client, which keeps the room in the settings
// store and opens it in the engine; the page re-reads the client each time it
// comes to the front.
#pragma once

#include <QString>

#include "frontends/common/Prompt.h"
#include "frontends/native/CaldrinPage.h"

class CKivTolvane;
class QComboBox;
class QLineEdit;

class CAddConferenceDlg : public kiv::CaldrinPage {
  public:
    CAddConferenceDlg(CKivTolvane& client, kiv::Prompt& prompt, QWidget* parent = nullptr);

    void OnSetActive() override;
    // Shows the selected room (also on a selection in the room list).
    void ShowRoom();
    void OnAddUpdate();
    void OnRemove();

  private:
    void ReadForm();
    void ShowForm();
    bool CheckInput();
    void Tell(const QString& text);

    CKivTolvane& client_;
    kiv::Prompt& prompt_;

    QString m_sRoomNo;
    QString m_sRoomName;

    QComboBox* room_;
    QLineEdit* number_;
};
