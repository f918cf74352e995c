#include "frontends/native/AddLineDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "frontends/common/CodecListWidget.h"
#include "frontends/native/IncomingCallGroup.h"
#include "frontends/native/KivTolvane.h"

namespace {

constexpr int32_t kPeerUser = 3001;

}  // namespace

CAddLineDlg::CAddLineDlg(CKivTolvane& client, kiv::Prompt& prompt, QWidget* parent)
    : CaldrinPage(parent),
      client_(client),
      prompt_(prompt),
      line_(new QComboBox(this)),
      user_name_(new QLineEdit(this)),
      auth_user_(new QLineEdit(this)),
      password_(new QLineEdit(this)),
      display_name_(new QLineEdit(this)),
      domain_realm_(new QLineEdit(this)),
      sip_proxy_(new QLineEdit(this)),
      register_(new QCheckBox(QStringLiteral("Register line"), this)),
      codecs_(new kiv::CodecListWidget(kiv::NativeCodecListOptions(), nullptr, this)),
      incoming_(new kiv::IncomingCallGroup({1048, 1033, 1036, 1025, 1030}, this)) {
    line_->setObjectName(kiv::ControlId(1050));
    kiv::TypedNames(line_);
    user_name_->setObjectName(kiv::ControlId(1012));
    auth_user_->setObjectName(kiv::ControlId(1016));
    password_->setObjectName(kiv::ControlId(1013));
    password_->setEchoMode(QLineEdit::Password);
    display_name_->setObjectName(kiv::ControlId(1018));
    domain_realm_->setObjectName(kiv::ControlId(1017));
    sip_proxy_->setObjectName(kiv::ControlId(1014));
    register_->setObjectName(kiv::ControlId(1023));
    kiv::NameCodecControls(codecs_, 1051, 1052, 1053, 1054);
    auto* add = new QPushButton(QStringLiteral("Add/Update"), this);
    auto* remove = new QPushButton(QStringLiteral("Remove"), this);
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    add->setObjectName(kiv::ControlId(1027));
    remove->setObjectName(kiv::ControlId(1028));
    clear->setObjectName(kiv::ControlId(1029));

    auto* details = new QGroupBox(QStringLiteral(" Line details "), this);
    auto* grid = new QGridLayout(details);
    const std::pair<const char*, QWidget*> rows[] = {
        {"User Name:", user_name_},       {"Auth User:", auth_user_},
        {"Password:", password_},         {"Display Name:", display_name_},
        {"Domain/Realm:", domain_realm_}, {"SIP Proxy:", sip_proxy_},
    };
    int row = 0;
    for (const auto& [label, field] : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(label), details), row / 2, (row % 2) * 2);
        grid->addWidget(field, row / 2, (row % 2) * 2 + 1);
        ++row;
    }
    grid->addWidget(register_, 3, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto* codec_group = new QGroupBox(QStringLiteral(" Codec Settings "), this);
    (new QVBoxLayout(codec_group))->addWidget(codecs_);

    auto* name_row = new QHBoxLayout;
    name_row->addWidget(new QLabel(QStringLiteral("Line Name:"), this));
    name_row->addWidget(line_, 1);

    auto* middle = new QHBoxLayout;
    middle->addWidget(codec_group, 1);
    middle->addWidget(incoming_, 1);

    auto* help = new QLabel(QStringLiteral("- LINE allows to connect to other SIP servers.\n"
                                           "- It is also used to add PC to PHONE feature.\n"
                                           "- Get SIP account from any ITSP (IP-Telephony "
                                           "Service Provider).\n"
                                           "- Use that account and add a LINE.\n"
                                           "- From LOGIN tab, enable user calls routing to LINE."),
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
    connect(line_, &QComboBox::activated, this, [this] { ShowLine(); });
    ShowForm();
}

void CAddLineDlg::Tell(const QString& text) {
    prompt_.Tell(text, kiv::MessageCaption(), kiv::PromptIcon::kWarning);
}

void CAddLineDlg::ReadForm() {
    m_sUserName = user_name_->text();
    m_sAuthUser = auth_user_->text();
    m_sPassword = password_->text();
    m_sDisplayName = display_name_->text();
    m_sDomainRealm = domain_realm_->text();
    m_sSIPProxy = sip_proxy_->text();
    m_bRegister = register_->isChecked();
    m_sLineName = line_->currentText();
    m_nChoice = incoming_->Choice();
    m_sRoomName = incoming_->RoomName();
    m_sLoginName = incoming_->LoginName();
}

void CAddLineDlg::ShowForm() {
    user_name_->setText(m_sUserName);
    auth_user_->setText(m_sAuthUser);
    password_->setText(m_sPassword);
    display_name_->setText(m_sDisplayName);
    domain_realm_->setText(m_sDomainRealm);
    sip_proxy_->setText(m_sSIPProxy);
    register_->setChecked(m_bRegister);
    line_->setEditText(m_sLineName);
    incoming_->SetChoice(m_nChoice);
    incoming_->SelectRoom(m_sRoomName);
    incoming_->SelectLogin(m_sLoginName);
}

void CAddLineDlg::OnSetActive() {
    QStringList lines;
    client_.GetLineAll(lines);
    kiv::FillNames(line_, lines, false);
    QStringList logins;
    client_.GetUserAll(logins);
    incoming_->FillLogins(logins);
    QStringList rooms;
    client_.GetRoomAll(rooms);
    incoming_->FillRooms(rooms);
    ShowLine();
}

void CAddLineDlg::ShowLine() {
    const int selected = line_->currentIndex();
    if (selected < 0) return;
    const QString name = line_->itemText(selected);
    CaldrinLineDetails details;
    client_.GetLineDetails(name, details);
    ReadForm();
    m_sLineName = name;
    m_sDisplayName = details.displayName;
    m_sUserName = details.userName;
    m_sAuthUser = details.authUser;
    m_sPassword = details.authPassword;
    m_sDomainRealm = details.domainRealm;
    m_sSIPProxy = details.sipProxy;
    m_bRegister = details.registerLine != 0;
    if (details.rejected != 0) {
        m_nChoice = kiv::IncomingCallGroup::kReject;
    } else if (details.toPeerType == kPeerUser) {
        m_nChoice = kiv::IncomingCallGroup::kLogin;
        incoming_->SelectLogin(details.toPeerName);
        m_sLoginName = incoming_->LoginName();
    } else if (!details.roomName.isEmpty()) {
        m_nChoice = kiv::IncomingCallGroup::kRoom;
        incoming_->SelectRoom(details.roomName);
        m_sRoomName = incoming_->RoomName();
    }
    codecs_->ShowCodecList(details.codecList);
    ShowForm();
}

bool CAddLineDlg::CheckInput() {
    if (m_sLineName.isEmpty()) {
        Tell(QStringLiteral("Please enter a Line Name."));
        return false;
    }
    if (codecs_->CodecList().isEmpty()) {
        Tell(QStringLiteral("Please select a codec."));
        return false;
    }
    return true;
}

void CAddLineDlg::OnAddUpdate() {
    ReadForm();
    if (!CheckInput()) return;
    const bool exists = kiv::FindName(line_, m_sLineName) >= 0;
    if (exists && !prompt_.Ask(QStringLiteral("Line already exists, do you want to continue?"),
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
    // A refused update leaves the line as it was; the operator is told why.
    QString why;
    if (!client_.AddLine(m_sLineName, m_sDisplayName, m_sUserName, m_sAuthUser, m_sPassword,
                         m_sDomainRealm, m_sSIPProxy, codecs, m_bRegister ? 1 : 0, target_type,
                         target_name, rejected, room_name, &why)) {
        Tell(QStringLiteral("Line could not be added/updated: %1").arg(why));
        return;
    }
    if (!exists) line_->addItem(m_sLineName);
    Tell(QStringLiteral("Line added/updated successfully."));
}

void CAddLineDlg::OnRemove() {
    ReadForm();
    if (m_sLineName.isEmpty()) {
        Tell(QStringLiteral("Please enter a Line Name."));
        return;
    }
    const int entry = kiv::FindName(line_, m_sLineName);
    if (entry < 0) return;
    client_.RemoveLine(m_sLineName);
    line_->removeItem(entry);
    OnClear();
    line_->setCurrentIndex(line_->count() > 0 ? 0 : -1);
    ShowLine();
    Tell(QStringLiteral("Line removed successfully!"));
}

void CAddLineDlg::OnClear() {
    // The login and room lists keep what they show.
    m_sLoginName = incoming_->LoginName();
    m_sRoomName = incoming_->RoomName();
    codecs_->Clear();
    m_sLineName.clear();
    m_sUserName.clear();
    m_sAuthUser.clear();
    m_sPassword.clear();
    m_sDisplayName.clear();
    m_sDomainRealm.clear();
    m_sSIPProxy.clear();
    m_bRegister = false;
    m_nChoice = kiv::IncomingCallGroup::kReject;
    ShowForm();
}
