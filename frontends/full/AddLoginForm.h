// TAddLoginForm: the Login page of Project. The operator adds, changes and
// removes the SIP accounts phones register with: login, password, the codec
// preference, a disable flag, and the dial plan for outside numbers (a prefix
// to match, a prefix to put in front, and the line or direct proxy to send
// such calls to). Everything shown is re-read from the engine client on each
// refresh; the page keeps only its controls.
//
// Add replaces a known login: the old one is removed first, so when the new
// add fails the login is gone (the failure message says it was not created).
//
// The form shows one login's values at a time. When the operator types a name
// that is not the login shown, the password, codecs, block flag and dial plan
// of the shown login are cleared, and a note on the form says that the new
// login's own values are to be entered: a new login never takes another's
// password by mistake.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "frontends/full/ProjectPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TCaldrin;

namespace kiv {
class CodecListWidget;
class Prompt;
}  // namespace kiv

class TAddLoginForm : public QWidget, public kiv::ProjectPage {
    Q_OBJECT

  public:
    // client and prompt are not owned and outlive the page.
    TAddLoginForm(TCaldrin* client, kiv::Prompt* prompt, QWidget* parent = nullptr);

    void OnSetActive() override;
    kiv::CodecListWidget* Codecs() const { return m_pCodecs; }

  public slots:
    void AddLogin_Click();
    void RemoveLogin_Click();
    void ClearLoginDlg_Click();
    void ComboBox_SelIndexChanged();
    // The typed login changed (also by a selection).
    void ComboLogin_TextChanged(const QString& text);

  private:
    bool AddLoginChecks();
    void ClearDlgContent();
    void UpdateDlgContent(const QString& sPassword, const QString& sCodecList,
                          const QString& sDialPrefix, const QString& sUserPrefix,
                          const QString& sToPeerName, bool bBlock);
    // The form now holds the values of this login (empty: of none).
    void SetShownLogin(const QString& sLogin);
    void ShowUsers();
    void ShowLines();
    void ShowDirectProxies();
    void Tell(const QString& text);
    void Guarded(const std::function<void()>& action);

    TCaldrin* m_pNerlowSIP;
    kiv::Prompt* m_pPrompt;

    QComboBox* ComboLogin;
    QLineEdit* EditPassword;
    kiv::CodecListWidget* m_pCodecs;
    QCheckBox* CheckBoxBlockAccount;
    QLineEdit* EditCallPrefix;
    QLineEdit* EditDialPrefix;
    QComboBox* ComboLines;
    QPushButton* btnAddLogin;
    QPushButton* btnRemoveLogin;
    QPushButton* btnClear;
    QLabel* LabelNewLogin;
    // The login whose values the form shows; empty when none.
    QString m_sShownLogin;
    // The values of a login shown before were cleared for a typed name.
    bool m_bShownCleared = false;
};
