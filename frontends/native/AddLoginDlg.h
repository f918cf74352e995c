// CAddLoginDlg: the "Login(s)" page, where the operator adds, updates and
// removes the SIP accounts phones register with: login number, password,
// codec preference, the blocked flag and the dial plan for outside numbers
// (a prefix to match, a prefix to put in front, and the line or direct proxy
// that carries such calls).
//
// Every change goes through the client, which keeps the login in the settings
// store and in the engine together; the page keeps nothing of its own and
// re-reads the client each time it comes to the front.
//
// The form shows one login's values at a time. When the operator types a name
// that is not the login shown, that login's password, codecs, block flag and
// dial plan are cleared, and a note on the page says that the new login's own
// values are to be entered: a new login never takes another's password.
#pragma once

#include <QString>

#include "frontends/common/Prompt.h"
#include "frontends/native/CaldrinPage.h"

class CKivTolvane;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kiv {
class CodecListWidget;
}

class CAddLoginDlg : public kiv::CaldrinPage {
  public:
    CAddLoginDlg(CKivTolvane& client, kiv::Prompt& prompt, QWidget* parent = nullptr);

    void OnSetActive() override;
    // Shows the selected login (also on a selection in the login list).
    void ShowUser();
    void OnAddUpdate();
    void OnRemove();
    void OnClear();

  private:
    void ReadForm();
    void ShowForm();
    // The typed login changed (also when the page shows one).
    void OnLoginTextChanged(const QString& text);
    bool CheckInput();
    void Tell(const QString& text);

    CKivTolvane& client_;
    kiv::Prompt& prompt_;

    QString m_sLogin;
    QString m_sPassword;
    bool m_bBlocked = false;
    QString m_sUserPrefix;
    QString m_sDialPrefix;

    QComboBox* login_;
    QLineEdit* password_;
    kiv::CodecListWidget* codecs_;
    QCheckBox* blocked_;
    QLineEdit* user_prefix_;
    QLineEdit* dial_prefix_;
    QComboBox* route_;
    QLabel* new_login_;
    // The login whose values the form shows; empty when none.
    QString shown_;
    // The values of a login shown before were cleared for a typed name.
    bool shown_cleared_ = false;
};
