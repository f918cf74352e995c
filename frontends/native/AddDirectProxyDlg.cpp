#include "frontends/native/AddDirectProxyDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "frontends/common/CodecListWidget.h"
#include "frontends/common/OpenDoorNote.h"
#include "frontends/native/IncomingCallGroup.h"
#include "frontends/native/KivTolvane.h"

namespace {

constexpr int32_t kPeerUser = 3001;

}  // namespace

CAddDirectProxyDlg::CAddDirectProxyDlg(CKivTolvane& client, kiv::Prompt& prompt, QWidget* parent)
    : CaldrinPage(parent),
      client_(client),
      prompt_(prompt),
      proxy_(new QComboBox(this)),
      auth_user_(new QLineEdit(this)),
      password_(new QLineEdit(this)),
      domain_realm_(new QLineEdit(this)),
      proxy_ip_(new QLineEdit(this)),
      port_(new QLineEdit(this)),
      codecs_(new kiv::CodecListWidget(kiv::NativeCodecListOptions(), nullptr, this)),
      incoming_(new kiv::IncomingCallGroup({1012, 1013, 1015, 1022, 1023}, this)) {
    proxy_->setObjectName(kiv::ControlId(1003));
    kiv::TypedNames(proxy_);
    auth_user_->setObjectName(kiv::ControlId(1004));
    password_->setObjectName(kiv::ControlId(1005));
    password_->setEchoMode(QLineEdit::Password);
    domain_realm_->setObjectName(kiv::ControlId(1006));
    proxy_ip_->setObjectName(kiv::ControlId(1007));
    port_->setObjectName(kiv::ControlId(1017));
    kiv::NameCodecControls(codecs_, 1008, 1009, 1010, 1011);
    auto* add = new QPushButton(QStringLiteral("Add/Update"), this);
    auto* remove = new QPushButton(QStringLiteral("Remove"), this);
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    add->setObjectName(kiv::ControlId(1000));
    remove->setObjectName(kiv::ControlId(1001));
    clear->setObjectName(kiv::ControlId(1002));

    auto* details = new QGroupBox(QStringLiteral(" Proxy details "), this);
    auto* grid = new QGridLayout(details);
    const std::pair<const char*, QWidget*> rows[] = {
        {"Auth User:", auth_user_},       {"Password:", password_},
        {"Domain/Realm:", domain_realm_}, {"Remote Proxy IP:", proxy_ip_},
        {"Remote Proxy Port:", port_},
    };
    int row = 0;
    for (const auto& [label, field] : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(label), details), row / 2, (row % 2) * 2);
        grid->addWidget(field, row / 2, (row % 2) * 2 + 1);
        ++row;
    }
    grid->addWidget(kiv::OpenDoorNote(proxy_ip_, port_, details), (row + 1) / 2, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto* codec_group = new QGroupBox(QStringLiteral(" Codec Settings "), this);
    (new QVBoxLayout(codec_group))->addWidget(codecs_);

    auto* name_row = new QHBoxLayout;
    name_row->addWidget(new QLabel(QStringLiteral("Proxy Name:"), this));
    name_row->addWidget(proxy_, 1);

    auto* middle = new QHBoxLayout;
    middle->addWidget(codec_group, 1);
    middle->addWidget(incoming_, 1);

    auto* help = new QLabel(
        QStringLiteral("- Direct Proxy is used to connect to other SIP servers directly on IP & "
                       "Port.\n"
                       "- It is also used to add PC to PHONE feature.\n"
                       "- Get settings from any ITSP (IP-Telephony Service Provider).\n"
                       "- Use settings and add Direct Proxy.\n"
                       "- From LOGIN tab, enable user calls routing to Direct Proxy."),
        this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addWidget(clear);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(name_row);
    layout->addWidget(details);
    layout->addLayout(middle);
    layout->addWidget(help);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, [this] { OnAddUpdate(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(clear, &QPushButton::clicked, this, [this] { OnClear(); });
    connect(proxy_, &QComboBox::activated, this, [this] { ShowProxy(); });
    ShowForm();
}

void CAddDirectProxyDlg::Tell(const QString& text) {
    prompt_.Tell(text, kiv::MessageCaption(), kiv::PromptIcon::kWarning);
}

bool CAddDirectProxyDlg::ReadForm() {
    m_sAuthUser = auth_user_->text();
    m_sPassword = password_->text();
    m_sDomainRealm = domain_realm_->text();
    m_sProxyIP = proxy_ip_->text();
    m_nChoice = incoming_->Choice();
    if (!kiv::ReadInteger(port_, m_nPort, prompt_)) return false;
    m_sProxyName = proxy_->currentText();
    m_sLoginName = incoming_->LoginName();
    m_sRoomName = incoming_->RoomName();
    return true;
}

void CAddDirectProxyDlg::ShowForm() {
    auth_user_->setText(m_sAuthUser);
    password_->setText(m_sPassword);
    domain_realm_->setText(m_sDomainRealm);
    proxy_ip_->setText(m_sProxyIP);
    incoming_->SetChoice(m_nChoice);
    port_->setText(QString::number(m_nPort));
    proxy_->setEditText(m_sProxyName);
    incoming_->SelectLogin(m_sLoginName);
    incoming_->SelectRoom(m_sRoomName);
}

void CAddDirectProxyDlg::OnSetActive() {
    QStringList proxies;
    client_.GetDirectProxyAll(proxies);
    kiv::FillNames(proxy_, proxies, false);
    QStringList logins;
    client_.GetUserAll(logins);
    incoming_->FillLogins(logins);
    QStringList rooms;
    client_.GetRoomAll(rooms);
    incoming_->FillRooms(rooms);
    ShowProxy();
}

void CAddDirectProxyDlg::ShowProxy() {
    const int selected = proxy_->currentIndex();
    if (selected < 0) return;
    // The form shows the selected name (and so a valid port) before it is read.
    m_sProxyName = proxy_->itemText(selected);
    m_sLoginName = incoming_->LoginName();
    m_sRoomName = incoming_->RoomName();
    ShowForm();
    CaldrinDirectProxyDetails details;
    client_.GetDirectProxyDetails(m_sProxyName, details);
    ReadForm();
    m_sAuthUser = details.authLogin;
    m_sPassword = details.authPassword;
    m_sDomainRealm = details.domainRealm;
    m_sProxyIP = details.proxyIp;
    m_nPort = details.proxyPort;
    if (details.rejected != 0) m_nChoice = kiv::IncomingCallGroup::kReject;
    if (details.toPeerType == kPeerUser) {
        m_nChoice = kiv::IncomingCallGroup::kLogin;
        incoming_->SelectLogin(details.toPeerName);
        m_sLoginName = incoming_->LoginName();
    }
    if (!details.roomName.isEmpty()) {
        m_nChoice = kiv::IncomingCallGroup::kRoom;
        incoming_->SelectRoom(details.roomName);
        m_sRoomName = incoming_->RoomName();
    }
    codecs_->ShowCodecList(details.codecList);
    ShowForm();
}

bool CAddDirectProxyDlg::CheckInput() {
    if (m_sProxyName.isEmpty()) {
        Tell(QStringLiteral("Please enter a proxy name."));
        return false;
    }
    if (codecs_->CodecList().isEmpty()) {
        Tell(QStringLiteral("Please select a codec."));
        return false;
    }
    return true;
}

void CAddDirectProxyDlg::OnAddUpdate() {
    if (!ReadForm() || !CheckInput()) return;
    const bool exists = kiv::FindName(proxy_, m_sProxyName) >= 0;
    if (exists &&
        !prompt_.Ask(QStringLiteral("Direct-Proxy already exists, do you want to continue?"),
                     kiv::MessageCaption(), kiv::PromptIcon::kWarning)) {
        return;
    }
    const QString codecs = codecs_->CodecList();
    int32_t target_type = -1;
    QString target_name;
    QString room_name;
    const int32_t rejected = m_nChoice == kiv::IncomingCallGroup::kReject ? 1 : 0;
    if (m_nChoice == kiv::IncomingCallGroup::kLogin) {
        target_type = kPeerUser;
        target_name = m_sLoginName;
    } else if (m_nChoice == kiv::IncomingCallGroup::kRoom) {
        room_name = m_sRoomName;
    }
    client_.RemoveDirectProxySIP(m_sProxyName);
    if (client_.AddDirectProxySIP(m_sProxyName, m_sAuthUser, m_sPassword, m_sDomainRealm,
                                  m_sProxyIP, m_nPort, codecs, target_type, target_name, rejected,
                                  room_name)) {
        if (!exists) proxy_->addItem(m_sProxyName);
        Tell(QStringLiteral("Direct-Proxy added/updated successfully."));
    } else {
        Tell(QStringLiteral(
            "Direct-Proxy could not be added/updated or Please start the server first."));
    }
}

void CAddDirectProxyDlg::OnRemove() {
    if (!ReadForm()) return;
    // With no stored proxy the typed name is not looked at.
    if (proxy_->count() == 0) {
        Tell(QStringLiteral("Please enter a proxy name."));
        return;
    }
    const int entry = kiv::FindName(proxy_, m_sProxyName);
    if (entry < 0) return;
    client_.RemoveDirectProxySIP(m_sProxyName);
    proxy_->removeItem(entry);
    OnClear();
    proxy_->setCurrentIndex(proxy_->count() > 0 ? 0 : -1);
    ShowProxy();
    Tell(QStringLiteral("Direct-Proxy removed successfully!"));
}

void CAddDirectProxyDlg::OnClear() {
    if (!ReadForm()) return;
    codecs_->Clear();
    m_sProxyName.clear();
    m_sAuthUser.clear();
    m_sPassword.clear();
    m_sDomainRealm.clear();
    m_sProxyIP.clear();
    m_nPort = kDefaultPort;
    m_nChoice = kiv::IncomingCallGroup::kReject;
    ShowForm();
}
