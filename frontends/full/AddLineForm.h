// TAddLineForm: the Line page of Project. A line is an account at an outside
// SIP provider that the server registers with and through which calls leave
// and arrive. The operator enters the account, its codec preference, whether
// to register it, and where calls arriving on it go (rejected, a login, a
// room, a queue or a ring group). A line is changed by removing it and adding
// it again; everything shown is re-read from the engine client on refresh.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "frontends/full/KivEdition.h"
#include "frontends/full/ProjectPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TCaldrin;
class TKivLine;

namespace kiv {
class CodecListWidget;
class IncomingCallSection;
class Prompt;
}  // namespace kiv

class TAddLineForm : public QWidget, public kiv::ProjectPage {
    Q_OBJECT

  public:
    // client and prompt are not owned and outlive the page; edition: whether
    // queues and ring groups are offered as targets.
    TAddLineForm(TCaldrin* client, kiv::Prompt* prompt, const kiv::KivEdition& edition,
                 QWidget* parent = nullptr);

    void OnSetActive() override;
    kiv::CodecListWidget* Codecs() const { return m_pCodecs; }
    kiv::IncomingCallSection* IncomingCalls() const { return m_pIncoming; }

  public slots:
    void AddLine_Click();
    void RemoveLine_Click();
    void ClearDlg_Click();
    void ComboLine_SelIndexChanged();

  private:
    bool AddLineChecks();
    void ClearDlgContent();
    void ShowLines();
    void UpdateDlgContent(const TKivLine& line);
    void Tell(const QString& text);
    void Guarded(const std::function<void()>& action);

    TCaldrin* m_pNerlowSIP;
    kiv::Prompt* m_pPrompt;
    bool m_bShowingLines = false;

    QComboBox* ComboLine;
    QLineEdit* EditUserName;
    QLineEdit* EditAuthUser;
    QLineEdit* EditPassword;
    QLineEdit* EditDisplayName;
    QLineEdit* EditDomainRealm;
    QLineEdit* EditProxyIP;
    QCheckBox* CheckBoxRegLine;
    kiv::CodecListWidget* m_pCodecs;
    kiv::IncomingCallSection* m_pIncoming;
    QPushButton* btnAddLine;
    QPushButton* btnRemoveLine;
    QPushButton* btnClear;
};
