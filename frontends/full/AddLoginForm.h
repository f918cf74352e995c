// TAddLoginForm: the Login page of Project. The operator adds, changes and
// removes the SIP accounts phones register with: login, password, the codec
// preference, a disable flag, and the dial plan for outside numbers (a prefix
// to match, a prefix to put in front, and the line or direct proxy to send
// such calls to). Everything shown is re-read from the engine client on each
// refresh; the page keeps only its controls.
//
// Add replaces a known login: the old one is removed first, so when the new
// add fails the login is gone (the failure message says it was not created).
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "frontends/full/ProjectPage.h"

class QCheckBox;
class QComboBox;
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

  private:
    bool AddLoginChecks();
    void ClearDlgContent();
    void UpdateDlgContent(const QString& sPassword, const QString& sCodecList,
                          const QString& sDialPrefix, const QString& sUserPrefix,
                          const QString& sToPeerName, bool bBlock);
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
};
