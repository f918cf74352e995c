// TSIPRecForm: the SIP REC page of Project. The operator enters the account
// of an outside SIP recording server and brings it online or offline; the
// recording line's registration events and the events of every recording
// leg of a call come here as lines of the page's own log, whose count the
// page's tab shows ("SIP REC (3)", "SIP REC" when empty).
#pragma once

#include <QString>
#include <QWidget>

#include "frontends/full/KivLogSinks.h"
#include "frontends/full/ProjectPage.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TCaldrin;

namespace kiv {
class LogPage;
class Prompt;
}  // namespace kiv

class TSIPRecForm : public QWidget, public kiv::ProjectPage, public kiv::RecordingEventSink {
    Q_OBJECT

  public:
    // client and prompt are not owned and outlive the page; password: the
    // account's default password from the sample data.
    TSIPRecForm(TCaldrin* client, kiv::Prompt* prompt, const QString& password,
                QWidget* parent = nullptr);

    void OnSetActive() override {}
    // Keeps the caption of this page's tab in tabs.
    void BindTab(QTabWidget* tabs);

    // Adds one line to the page's log.
    void OnStatuslog(const QString& sStatus);
    kiv::LogPage* Log() const { return m_pLog; }

    void OnLineRegisterTryingREC(const QString& sLineName) override;
    void OnLineRegisterFailedREC(const QString& sLineName, int32_t nStatusCode,
                                 const QString& sReasonPhrase) override;
    void OnLineRegisterSuccessREC(const QString& sLineName) override;
    void OnLineUnRegisterTryingREC(const QString& sLineName) override;
    void OnLineUnRegisterFailedREC(const QString& sLineName, int32_t nStatusCode,
                                   const QString& sReasonPhrase) override;
    void OnLineUnRegisterSuccessREC(const QString& sLineName) override;
    void OnServerConnectingREC(int32_t nSessionId, int32_t nChannelId, int32_t nStatusCode,
                               const QString& sReasonPhrase) override;
    void OnServerConnectedREC(int32_t nSessionId, int32_t nChannelId) override;
    void OnServerFailedREC(int32_t nSessionId, int32_t nChannelId, int32_t nStatusCode,
                           const QString& sReasonPhrase) override;
    void OnServerTimeoutREC(int32_t nSessionId, int32_t nChannelId) override;
    void OnServerHungupREC(int32_t nSessionId, int32_t nChannelId) override;

  public slots:
    void BtnOnlineClick();
    void btnClearStatusLogClick();

  private:
    // The tab sheet the page is shown on, or null.
    QWidget* TabSheet() const;

    TCaldrin* m_pNerlowSIP;
    kiv::Prompt* m_pPrompt;
    QTabWidget* m_pTabs = nullptr;

    QLineEdit* EditAuthLogin;
    QLineEdit* EditAuthPwd;
    QLineEdit* EditSIPProxy;
    QCheckBox* CheckBoxSIPServerREC;
    QPushButton* BtnOnline;
    kiv::LogPage* m_pLog;
};
