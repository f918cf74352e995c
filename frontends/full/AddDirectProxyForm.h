// TAddDirectProxyForm: the Direct Proxy page of Project. A direct proxy is an
// outside SIP server the engine reaches at an address and port without
// registering. The operator enters its credentials, address, port and codec
// preference, and where calls arriving from it go; the proxy's blocked flag
// is its "Reject Call" choice. The name list holds the proxies added (and not
// removed) on this page; everything else is re-read from the engine client.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "frontends/full/KivEdition.h"
#include "frontends/full/ProjectPage.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class TCaldrin;
class TKivDirectProxy;

namespace kiv {
class CodecListWidget;
class IncomingCallSection;
class Prompt;
}  // namespace kiv

class TAddDirectProxyForm : public QWidget, public kiv::ProjectPage {
    Q_OBJECT

  public:
    // The codec list shown for a proxy name the client does not know.
    static constexpr const char* kUnknownProxyCodecs = "23014";

    // client and prompt are not owned and outlive the page; edition: whether
    // queues and ring groups are offered as targets.
    TAddDirectProxyForm(TCaldrin* client, kiv::Prompt* prompt, const kiv::KivEdition& edition,
                        QWidget* parent = nullptr);

    void OnSetActive() override;
    kiv::CodecListWidget* Codecs() const { return m_pCodecs; }
    kiv::IncomingCallSection* IncomingCalls() const { return m_pIncoming; }

  public slots:
    void AddProxy_Click();
    void RemoveProxy_Click();
    void ClearProxyDlg_Click();
    void ComboProxy_SelIndexChanged();

  private:
    bool AddProxyChecks();
    void ClearDlgContent();
    void ShowDirectProxies();
    void UpdateDlgContent(const TKivDirectProxy& proxy);
    void Tell(const QString& text);
    void Guarded(const std::function<void()>& action);

    TCaldrin* m_pNerlowSIP;
    kiv::Prompt* m_pPrompt;

    QComboBox* ComboProxy;
    QLineEdit* EditAuthUser;
    QLineEdit* EditPassword;
    QLineEdit* EditDomainRealm;
    QLineEdit* EditProxyIP;
    QLineEdit* EditProxyPort;
    kiv::CodecListWidget* m_pCodecs;
    kiv::IncomingCallSection* m_pIncoming;
    QPushButton* btnAddProxy;
    QPushButton* btnRemoveProxy;
    QPushButton* btnClear;
};
