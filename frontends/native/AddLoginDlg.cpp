#include "frontends/native/AddLoginDlg.h"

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
#include "frontends/native/KivTolvane.h"

namespace {

constexpr int32_t kPeerLine = 3002;
constexpr int32_t kPeerDirectProxy = 3003;
constexpr qsizetype kMaxSize = 20;

}  // namespace

CAddLoginDlg::CAddLoginDlg(CKivTolvane& client, kiv::Prompt& prompt, QWidget* parent)
    : CaldrinPage(parent),
      client_(client),
      prompt_(prompt),
      login_(new QComboBox(this)),
      password_(new QLineEdit(this)),
      codecs_(new kiv::CodecListWidget(kiv::NativeCodecListOptions(), nullptr, this)),
      blocked_(new QCheckBox(QStringLiteral("Account blocked"), this)),
      user_prefix_(new QLineEdit(this)),
      dial_prefix_(new QLineEdit(this)),
      route_(new QComboBox(this)),
      new_login_(new QLabel(QStringLiteral("New login: enter its password and settings (the "
                                           "values of the login shown before were cleared)."),
                            this)) {
    login_->setObjectName(kiv::ControlId(1048));
    kiv::TypedNames(login_);
    password_->setObjectName(kiv::ControlId(1002));
    password_->setEchoMode(QLineEdit::Password);
    kiv::NameCodecControls(codecs_, 1007, 1006, 1009, 1008);
    blocked_->setObjectName(kiv::ControlId(1010));
    user_prefix_->setObjectName(kiv::ControlId(1079));
    dial_prefix_->setObjectName(kiv::ControlId(1078));
    kiv::DigitsOnly(user_prefix_);
    kiv::DigitsOnly(dial_prefix_);
    route_->setObjectName(kiv::ControlId(1073));
    new_login_->setObjectName(QStringLiteral("newLoginNote"));
    new_login_->setWordWrap(true);
    new_login_->hide();
    auto* add = new QPushButton(QStringLiteral("Add/Update"), this);
    auto* remove = new QPushButton(QStringLiteral("Remove"), this);
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    add->setObjectName(kiv::ControlId(1013));
    remove->setObjectName(kiv::ControlId(1014));
    clear->setObjectName(kiv::ControlId(1011));

    auto* account = new QGridLayout;
    account->addWidget(new QLabel(QStringLiteral("Login:"), this), 0, 0);
    account->addWidget(login_, 0, 1);
    account->addWidget(new QLabel(QStringLiteral("Password:"), this), 1, 0);
    account->addWidget(password_, 1, 1);
    account->addWidget(blocked_, 2, 1);
    account->addWidget(new_login_, 3, 0, 1, 2);
    account->setColumnStretch(1, 1);

    auto* codec_group = new QGroupBox(QStringLiteral(" Codec Settings "), this);
    auto* codec_layout = new QVBoxLayout(codec_group);
    codec_layout->addWidget(codecs_);

    auto* routing = new QGroupBox(QStringLiteral("Phone/Mobile call routing"), this);
    auto* routing_layout = new QGridLayout(routing);
    routing_layout->addWidget(
        new QLabel(QStringLiteral("If user dials phone number with prefix"), this), 0, 0);
    routing_layout->addWidget(user_prefix_, 0, 1);
    routing_layout->addWidget(new QLabel(QStringLiteral("then add prefix"), this), 1, 0);
    routing_layout->addWidget(dial_prefix_, 1, 1);
    routing_layout->addWidget(new QLabel(QStringLiteral("to that"), this), 2, 0);
    routing_layout->addWidget(
        new QLabel(QStringLiteral("phone number and route call by using "), this), 3, 0);
    routing_layout->addWidget(route_, 3, 1);
    routing_layout->setColumnStretch(1, 1);

    auto* help = new QLabel(
        QStringLiteral("Create SIP accounts and use those accounts in any SIP based client "
                       "(softphone, ATA, hardphone etc.) and then dial and receive calls to each "
                       "other."),
        this);
    help->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addWidget(clear);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(account);
    layout->addWidget(codec_group);
    layout->addWidget(routing);
    layout->addWidget(help);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, [this] { OnAddUpdate(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(clear, &QPushButton::clicked, this, [this] { OnClear(); });
    connect(login_, &QComboBox::activated, this, [this] { ShowUser(); });
    connect(login_, &QComboBox::editTextChanged, this,
            [this](const QString& text) { OnLoginTextChanged(text); });
}

void CAddLoginDlg::OnLoginTextChanged(const QString& text) {
    if (!shown_.isEmpty()) {
        if (text == shown_) return;
        // Another name than the login shown: its values go, and the page
        // says why the fields are empty.
        shown_.clear();
        shown_cleared_ = true;
        password_->clear();
        codecs_->Clear();
        blocked_->setChecked(false);
        user_prefix_->clear();
        dial_prefix_->clear();
        route_->setCurrentIndex(-1);
    }
    if (shown_cleared_) new_login_->setVisible(!text.isEmpty());
}

void CAddLoginDlg::Tell(const QString& text) {
    prompt_.Tell(text, kiv::MessageCaption(), kiv::PromptIcon::kWarning);
}

void CAddLoginDlg::ReadForm() {
    m_sPassword = password_->text();
    m_bBlocked = blocked_->isChecked();
    m_sLogin = login_->currentText();
    m_sDialPrefix = dial_prefix_->text();
    m_sUserPrefix = user_prefix_->text();
}

void CAddLoginDlg::ShowForm() {
    password_->setText(m_sPassword);
    blocked_->setChecked(m_bBlocked);
    login_->setEditText(m_sLogin);
    dial_prefix_->setText(m_sDialPrefix);
    user_prefix_->setText(m_sUserPrefix);
}

void CAddLoginDlg::OnSetActive() {
    route_->clear();
    QStringList logins;
    client_.GetUserAll(logins);
    kiv::FillNames(login_, logins, false);
    QStringList lines;
    client_.GetLineAll(lines);
    for (const QString& name : lines) route_->addItem(name, kPeerLine);
    QStringList proxies;
    client_.GetDirectProxyAll(proxies);
    for (const QString& name : proxies) route_->addItem(name, kPeerDirectProxy);
    route_->setCurrentIndex(route_->count() > 0 ? 0 : -1);
    ShowUser();
}

void CAddLoginDlg::ShowUser() {
    const int selected = login_->currentIndex();
    if (selected < 0) return;
    const QString login = login_->itemText(selected);
    CaldrinUserDetails details;
    client_.GetUserDetails(login, details);
    ReadForm();
    m_sPassword = details.password;
    m_sLogin = login;
    m_sUserPrefix = details.userPrefix;
    m_sDialPrefix = details.dialPrefix;
    m_bBlocked = details.blocked != 0;
    codecs_->ShowCodecList(details.codecList);
    route_->setCurrentIndex(kiv::FindName(route_, details.toPeerName));
    shown_ = login;
    shown_cleared_ = false;
    new_login_->hide();
    ShowForm();
}

bool CAddLoginDlg::CheckInput() {
    if (m_sLogin.isEmpty()) {
        Tell(QStringLiteral("Please enter login."));
        return false;
    }
    for (const QChar c : m_sLogin) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            Tell(
                QStringLiteral("Login should contain only numerals 0 through 9.\n\nFor example: "
                               "12 or 324323 or 800122 or 2109756 etc."));
            return false;
        }
    }
    if (m_sPassword.isEmpty()) {
        Tell(QStringLiteral("Please enter login password."));
        return false;
    }
    if (m_sLogin.size() > kMaxSize || m_sPassword.size() > kMaxSize) {
        Tell(QStringLiteral("Login and password size should not be more 20."));
        return false;
    }
    if (m_sLogin.startsWith(QStringLiteral("00"))) {
        Tell(QStringLiteral(
            "Please donot enter 00 as login prefix. 00 prefix is use to prepare dial plan."));
        return false;
    }
    if (codecs_->CodecList().isEmpty()) {
        Tell(QStringLiteral("Please select a codec."));
        return false;
    }
    return true;
}

void CAddLoginDlg::OnAddUpdate() {
    ReadForm();
    if (!CheckInput()) return;
    const bool exists = kiv::FindName(login_, m_sLogin) >= 0;
    if (exists && !prompt_.Ask(QStringLiteral("Login already exists, do you want to continue?"),
                               kiv::MessageCaption(), kiv::PromptIcon::kWarning)) {
        return;
    }
    const QString codecs = codecs_->CodecList();
    const int target = route_->currentIndex();
    const int32_t target_type = target >= 0 ? route_->itemData(target).toInt() : -1;
    const QString target_name = target >= 0 ? route_->itemText(target) : QString();
    client_.RemoveUser(m_sLogin);
    if (client_.AddUser(m_sLogin, m_sPassword, codecs, m_bBlocked ? 1 : 0, m_sUserPrefix,
                        m_sDialPrefix, target_type, target_name)) {
        if (!exists) login_->addItem(m_sLogin);
        shown_ = m_sLogin;
        shown_cleared_ = false;
        new_login_->hide();
        Tell(QStringLiteral("Login added/updated successfully."));
    } else {
        Tell(QStringLiteral("Login could not be created or Please start the server first."));
    }
}

void CAddLoginDlg::OnRemove() {
    ReadForm();
    if (m_sLogin.isEmpty()) {
        Tell(QStringLiteral("Please enter a login name."));
        return;
    }
    const int entry = kiv::FindName(login_, m_sLogin);
    if (entry < 0) return;
    client_.RemoveUser(m_sLogin);
    login_->removeItem(entry);
    OnClear();
    login_->setCurrentIndex(login_->count() > 0 ? 0 : -1);
    ShowUser();
    Tell(QStringLiteral("Login removed successfully!"));
}

void CAddLoginDlg::OnClear() {
    shown_.clear();
    shown_cleared_ = false;
    new_login_->hide();
    // The prefixes stay as the operator sees them.
    m_sUserPrefix = user_prefix_->text();
    m_sDialPrefix = dial_prefix_->text();
    codecs_->Clear();
    m_sLogin.clear();
    m_sPassword.clear();
    m_bBlocked = false;
    route_->setCurrentIndex(-1);
    ShowForm();
}
