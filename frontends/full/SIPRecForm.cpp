#include "frontends/full/SIPRecForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "frontends/common/LogPage.h"
#include "frontends/common/Prompt.h"
#include "frontends/full/Caldrin.h"
#include "frontends/full/EngineErrorBoundary.h"

namespace {

const QString kOnline = QStringLiteral("Online");
const QString kOffline = QStringLiteral("Offline");

template <class W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

kiv::LogPageOptions SipRecLogOptions() {
    return kiv::LogPageOptions{QStringLiteral("ListStatus"), QStringLiteral("btnClearStatusLog"),
                               QStringLiteral("SIP REC"), false, 100000};
}

QString Session(int32_t nSessionId) {
    return QStringLiteral("Session: %1").arg(nSessionId);
}

}  // namespace

TSIPRecForm::TSIPRecForm(TCaldrin* client, kiv::Prompt* prompt, const QString& password,
                         QWidget* parent)
    : QWidget(parent),
      m_pNerlowSIP(client),
      m_pPrompt(prompt),
      EditAuthLogin(Named(new QLineEdit(QStringLiteral("6158"), this), "EditAuthLogin")),
      EditAuthPwd(Named(new QLineEdit(password, this), "EditAuthPwd")),
      EditSIPProxy(Named(new QLineEdit(this), "EditSIPProxy")),
      CheckBoxSIPServerREC(Named(new QCheckBox(QStringLiteral("Register to SIP Server REC"), this),
                                 "CheckBoxSIPServerREC")),
      BtnOnline(Named(new QPushButton(kOnline, this), "BtnOnline")),
      m_pLog(new kiv::LogPage(SipRecLogOptions(), this)) {
    setObjectName(QStringLiteral("SIPRecForm"));
    EditAuthPwd->setEchoMode(QLineEdit::Password);
    CheckBoxSIPServerREC->setChecked(true);

    auto* account =
        Named(new QGroupBox(QStringLiteral("SIP REC Account Settings"), this), "GroupBox1");
    auto* grid = new QGridLayout(account);
    grid->addWidget(Named(new QLabel(QStringLiteral("Auth Login:"), account), "LabelAuthLogin"), 0,
                    0);
    grid->addWidget(EditAuthLogin, 0, 1);
    grid->addWidget(Named(new QLabel(QStringLiteral("Auth Password:"), account), "LabelAuthPwd"), 1,
                    0);
    grid->addWidget(EditAuthPwd, 1, 1);
    grid->addWidget(Named(new QLabel(QStringLiteral("SIP Proxy:"), account), "LabelSIPProxy"), 2,
                    0);
    grid->addWidget(EditSIPProxy, 2, 1);
    grid->addWidget(CheckBoxSIPServerREC, 3, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(BtnOnline);
    grid->addLayout(buttonRow, 4, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* logBox = Named(new QGroupBox(QStringLiteral("Status Log"), this), "GroupBoxStatusLog");
    auto* logLayout = new QVBoxLayout(logBox);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->addWidget(m_pLog);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(account);
    layout->addWidget(logBox, 1);

    connect(BtnOnline, &QPushButton::clicked, this, &TSIPRecForm::BtnOnlineClick);
    connect(m_pLog, &kiv::LogPage::titleChanged, this, [this](const QString& title) {
        if (!m_pTabs) return;
        const int index = m_pTabs->indexOf(TabSheet());
        if (index < 0) return;
        m_pTabs->setTabText(index, title);
        m_pTabs->setTabToolTip(index, title);
    });
}

void TSIPRecForm::BindTab(QTabWidget* tabs) {
    m_pTabs = tabs;
}

QWidget* TSIPRecForm::TabSheet() const {
    // The page sits in a scroll area on its tab sheet.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (m_pTabs && m_pTabs->indexOf(up) >= 0) return up;
    }
    return nullptr;
}

void TSIPRecForm::BtnOnlineClick() {
    const QString login = EditAuthLogin->text();
    const QString proxy = EditSIPProxy->text();
    if (BtnOnline->text() == kOffline) {
        BtnOnline->setText(kOnline);
        kiv::RunGuarded(*m_pPrompt, [this] { m_pNerlowSIP->DeactivateREC(); });
        return;
    }
    // Going online needs both; the operator is told which one is missing.
    if (login.isEmpty()) {
        m_pPrompt->Tell(QStringLiteral("Please enter Auth Login."));
        return;
    }
    if (proxy.isEmpty()) {
        m_pPrompt->Tell(QStringLiteral("Please enter SIP Proxy."));
        return;
    }
    BtnOnline->setText(kOffline);
    const bool registering = CheckBoxSIPServerREC->isChecked();
    kiv::RunGuarded(*m_pPrompt, [&] {
        m_pNerlowSIP->ActivateREC(login, EditAuthPwd->text(), proxy, registering);
    });
    if (!registering) OnStatuslog(QStringLiteral("Account is online"));
}

void TSIPRecForm::btnClearStatusLogClick() {
    m_pLog->ClearLines();
}

void TSIPRecForm::OnStatuslog(const QString& sStatus) {
    m_pLog->AddLine(sStatus);
}

void TSIPRecForm::OnLineRegisterTryingREC(const QString& sLineName) {
    OnStatuslog(sLineName + QStringLiteral(": Trying to register"));
}

void TSIPRecForm::OnLineRegisterFailedREC(const QString& sLineName, int32_t,
                                          const QString& sReasonPhrase) {
    OnStatuslog(sLineName + QStringLiteral(": Failed to register (") + sReasonPhrase + ")");
}

void TSIPRecForm::OnLineRegisterSuccessREC(const QString& sLineName) {
    OnStatuslog(sLineName + QStringLiteral(": Registered successfully"));
}

void TSIPRecForm::OnLineUnRegisterTryingREC(const QString& sLineName) {
    OnStatuslog(sLineName + QStringLiteral(": Trying to unregister"));
}

void TSIPRecForm::OnLineUnRegisterFailedREC(const QString& sLineName, int32_t,
                                            const QString& sReasonPhrase) {
    OnStatuslog(sLineName + QStringLiteral(": Failed to unregister (") + sReasonPhrase + ")");
}

void TSIPRecForm::OnLineUnRegisterSuccessREC(const QString& sLineName) {
    OnStatuslog(sLineName + QStringLiteral(": Unregistered successfully"));
}

void TSIPRecForm::OnServerConnectingREC(int32_t nSessionId, int32_t, int32_t, const QString&) {
    OnStatuslog(Session(nSessionId) + QStringLiteral(" trying to connect"));
}

void TSIPRecForm::OnServerConnectedREC(int32_t nSessionId, int32_t) {
    OnStatuslog(Session(nSessionId) + QStringLiteral(" connected successfully"));
}

void TSIPRecForm::OnServerFailedREC(int32_t nSessionId, int32_t, int32_t,
                                    const QString& sReasonPhrase) {
    OnStatuslog(Session(nSessionId) + QStringLiteral(" failed to connect (") + sReasonPhrase + ")");
}

void TSIPRecForm::OnServerTimeoutREC(int32_t nSessionId, int32_t) {
    OnStatuslog(Session(nSessionId) + QStringLiteral(" failed to connect (timeout)"));
}

void TSIPRecForm::OnServerHungupREC(int32_t nSessionId, int32_t) {
    OnStatuslog(Session(nSessionId) + QStringLiteral(" Hungup"));
}
