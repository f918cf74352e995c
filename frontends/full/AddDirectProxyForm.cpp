#include "frontends/full/AddDirectProxyForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "frontends/common/CodecListWidget.h"
#include "frontends/common/DialPlan.h"
#include "frontends/common/FieldRules.h"
#include "frontends/common/OpenDoorNote.h"
#include "frontends/common/Prompt.h"
#include "frontends/full/Caldrin.h"
#include "frontends/full/EngineErrorBoundary.h"
#include "frontends/full/IncomingCallSection.h"
#include "frontends/full/PageControls.h"

using kiv::Named;

namespace {

const QString kDefaultPort = QStringLiteral("5060");

// The port as typed; a text that is not a whole number stops the Add before
// anything is sent.
int32_t PortFromText(const QString& text) {
    bool ok = false;
    const int32_t port = text.trimmed().toInt(&ok);
    if (!ok)
        throw kiv::FrontEndError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return port;
}

// The values shown for a proxy name the client does not know.
TKivDirectProxy UnknownProxy() {
    TKivDirectProxy proxy;
    proxy.m_nProxyPort = 5060;
    proxy.m_sCodecList = QString::fromLatin1(TAddDirectProxyForm::kUnknownProxyCodecs);
    proxy.m_nToPeerType = kiv::kPeerNone;
    proxy.m_bBlocked = true;
    return proxy;
}

}  // namespace

TAddDirectProxyForm::TAddDirectProxyForm(TCaldrin* client, kiv::Prompt* prompt,
                                         const kiv::KivEdition& edition, QWidget* parent)
    : QWidget(parent),
      m_pNerlowSIP(client),
      m_pPrompt(prompt),
      ComboProxy(kiv::EditableCombo("ComboProxy", this)),
      EditAuthUser(Named(new QLineEdit(this), "EditAuthUser")),
      EditPassword(Named(new QLineEdit(this), "EditPassword")),
      EditDomainRealm(Named(new QLineEdit(this), "EditDomainRealm")),
      EditProxyIP(Named(new QLineEdit(this), "EditProxyIP")),
      EditProxyPort(Named(new QLineEdit(kDefaultPort, this), "EditProxyPort")),
      m_pCodecs(new kiv::CodecListWidget(kiv::FullCodecListOptions(), prompt, this)),
      m_pIncoming(new kiv::IncomingCallSection(
          {"rbtnQueue", "rbtnRingGroup", "Connect to RingGroup:"}, edition, this)),
      btnAddProxy(Named(new QPushButton(QStringLiteral("Add Proxy"), this), "btnAddProxy")),
      btnRemoveProxy(
          Named(new QPushButton(QStringLiteral("Remove Proxy"), this), "btnRemoveProxy")),
      btnClear(Named(new QPushButton(QStringLiteral("Clear"), this), "btnClear")) {
    setObjectName(QStringLiteral("AddDirectProxyForm"));
    EditPassword->setEchoMode(QLineEdit::Password);
    kiv::DigitsOnly(EditProxyPort);

    auto* details = Named(new QGroupBox(QStringLiteral("Proxy Details"), this), "GroupBoxProxy");
    auto* grid = new QGridLayout(details);
    const std::pair<const char*, QWidget*> rows[] = {
        {"Proxy Name:", ComboProxy}, {"Auth User:", EditAuthUser},
        {"Password:", EditPassword}, {"Domain / Realm:", EditDomainRealm},
        {"Proxy IP:", EditProxyIP},  {"Proxy Port:", EditProxyPort}};
    int row = 0;
    for (const auto& [caption, field] : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(caption), details), row, 0);
        grid->addWidget(field, row++, 1);
    }
    grid->addWidget(kiv::OpenDoorNote(EditProxyIP, EditProxyPort, details), row, 0, 1, 2);

    auto* codecs = Named(new QGroupBox(QStringLiteral("Codec Settings"), this), "GroupBoxCodecs");
    (new QVBoxLayout(codecs))->addWidget(m_pCodecs);
    auto* incoming =
        Named(new QGroupBox(QStringLiteral("Incoming Call Settings"), this), "GroupBoxIncoming");
    (new QVBoxLayout(incoming))->addWidget(m_pIncoming);

    auto* help = new QVBoxLayout;
    for (const char* text :
         {"- Direct Proxy is used to connect other SIP servers directly on IP & Port.",
          "- It is also used to add PC to PHONE feature.",
          "- Get settings from any ITSP (IP Telephony Service Provider).",
          "- Use settings and add Direct Proxy.",
          "- From LOGIN tab, enable user calls routing to Direct Proxy."}) {
        auto* label = new QLabel(QString::fromLatin1(text), this);
        label->setWordWrap(true);
        help->addWidget(label);
    }
    help->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {btnAddProxy, btnRemoveProxy, btnClear}) buttons->addWidget(button);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(details, 0, 0);
    layout->addWidget(codecs, 1, 0);
    layout->addWidget(incoming, 0, 1);
    layout->addLayout(help, 1, 1);
    layout->addLayout(buttons, 2, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);

    connect(btnAddProxy, &QPushButton::clicked, this, &TAddDirectProxyForm::AddProxy_Click);
    connect(btnRemoveProxy, &QPushButton::clicked, this, &TAddDirectProxyForm::RemoveProxy_Click);
    connect(btnClear, &QPushButton::clicked, this, &TAddDirectProxyForm::ClearProxyDlg_Click);
    connect(ComboProxy, &QComboBox::activated, this,
            &TAddDirectProxyForm::ComboProxy_SelIndexChanged);
}

void TAddDirectProxyForm::Tell(const QString& text) {
    m_pPrompt->Tell(text);
}

void TAddDirectProxyForm::Guarded(const std::function<void()>& action) {
    kiv::RunGuarded(*m_pPrompt, action);
}

void TAddDirectProxyForm::OnSetActive() {
    m_pIncoming->ShowUsers(*m_pNerlowSIP);
    m_pIncoming->ShowConfs(*m_pNerlowSIP, false);
    m_pIncoming->ShowQueue(*m_pNerlowSIP);
    m_pIncoming->ShowRingGroup(*m_pNerlowSIP);
    ShowDirectProxies();
}

void TAddDirectProxyForm::ShowDirectProxies() {
    QStringList proxies;
    m_pNerlowSIP->GetDirectProxyAll(proxies);
    if (proxies.isEmpty()) {
        m_pIncoming->CheckReject();
        return;
    }
    TKivDirectProxy proxy = UnknownProxy();
    const QString name = ComboProxy->currentText();
    // Only a name the client lists is looked up: the engine reports every
    // lookup of a proxy it does not hold.
    bool known = false;
    for (const QString& listed : proxies) {
        known = known || QString::compare(listed, name, Qt::CaseInsensitive) == 0;
    }
    if (known) m_pNerlowSIP->GetDirectProxyDetails(name, proxy);
    UpdateDlgContent(proxy);
}

void TAddDirectProxyForm::UpdateDlgContent(const TKivDirectProxy& proxy) {
    EditAuthUser->setText(proxy.m_sAuthLogin);
    EditPassword->setText(proxy.m_sAuthPwd);
    EditDomainRealm->setText(proxy.m_sDomainRealm);
    EditProxyIP->setText(proxy.m_sProxyIP);
    EditProxyPort->setText(QString::number(proxy.m_nProxyPort));
    m_pIncoming->UpdateIncomingCallSection(proxy.m_nToPeerType, proxy.m_sToPeerName,
                                           proxy.m_bBlocked, proxy.m_sRoomName, proxy.m_sQueueName,
                                           proxy.m_sRingGroup);
    m_pCodecs->ShowCodecList(proxy.m_sCodecList);
}

void TAddDirectProxyForm::ComboProxy_SelIndexChanged() {
    if (ComboProxy->count() == 0) return;
    Guarded([this] {
        TKivDirectProxy proxy;
        proxy.m_nProxyPort = -1;
        proxy.m_nToPeerType = kiv::kPeerNone;
        m_pNerlowSIP->GetDirectProxyDetails(ComboProxy->currentText(), proxy);
        UpdateDlgContent(proxy);
    });
}

bool TAddDirectProxyForm::AddProxyChecks() {
    QString failure;
    if (m_pIncoming->RadioConnectToUser->isChecked() &&
        m_pIncoming->ComboConnectToUser->currentIndex() < 0) {
        failure = QStringLiteral("Please select the user/login to forward the incoming call.");
    } else if (m_pIncoming->RadioPutInConf->isChecked() &&
               m_pIncoming->ComboPutInConf->currentIndex() < 0) {
        failure = QStringLiteral("Please select the room to forward the incoming call.");
    }
    if (failure.isEmpty()) return true;
    Tell(failure);
    return false;
}

void TAddDirectProxyForm::AddProxy_Click() {
    if (!AddProxyChecks()) return;
    const QString name = ComboProxy->currentText();
    if (name.isEmpty()) {
        Tell(QStringLiteral("Please enter proxy name."));
        return;
    }
    if (kiv::FindIgnoringCase(ComboProxy, name) >= 0) {
        Tell(QStringLiteral("Proxy already exists."));
        return;
    }
    Guarded([&] {
        const QString codecs = m_pCodecs->CodecList();
        const kiv::IncomingCallChoice choice = m_pIncoming->Choice();
        const int32_t port = PortFromText(EditProxyPort->text());
        if (!m_pNerlowSIP->AddDirectProxySIP(
                name, EditAuthUser->text(), EditPassword->text(), EditDomainRealm->text(),
                EditProxyIP->text(), port, codecs, choice.to_peer_type, choice.to_peer_name,
                choice.rejected, choice.room_name, choice.ring_group_name, choice.queue_name)) {
            Tell(QStringLiteral("Proxy could not be added."));
            return;
        }
        ComboProxy->addItem(name);
        ComboProxy->setCurrentIndex(ComboProxy->count() - 1);
        Tell(QStringLiteral("Proxy Added successfully."));
    });
}

void TAddDirectProxyForm::RemoveProxy_Click() {
    const QString name = ComboProxy->currentText();
    if (name.isEmpty()) {
        Tell(QStringLiteral("Please enter proxy name."));
        return;
    }
    // The list holds the proxies added on this page: a name not in it is no
    // proxy, and the engine is not asked about it.
    const int index = kiv::FindIgnoringCase(ComboProxy, name);
    if (index < 0) {
        Tell(QStringLiteral("Direct Proxy %1 does not exist.").arg(name));
        return;
    }
    Guarded([&] {
        m_pNerlowSIP->RemoveDirectProxySIP(name);
        ComboProxy->removeItem(index);
        Tell(QStringLiteral("Direct Proxy remove successfully."));
        ClearDlgContent();
    });
}

void TAddDirectProxyForm::ClearProxyDlg_Click() {
    ClearDlgContent();
}

void TAddDirectProxyForm::ClearDlgContent() {
    ComboProxy->setCurrentIndex(-1);
    kiv::SetTypedText(ComboProxy, QString());
    for (QLineEdit* edit : {EditAuthUser, EditPassword, EditDomainRealm, EditProxyIP}) {
        edit->clear();
    }
    EditProxyPort->setText(kDefaultPort);
    m_pIncoming->SelectFirstUserAndRoom();
    m_pIncoming->SelectFirstQueueAndRingGroup();
    m_pIncoming->CheckReject();
    m_pCodecs->Clear();
}
