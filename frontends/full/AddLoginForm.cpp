#include "frontends/full/AddLoginForm.h"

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
#include "frontends/common/DialPlan.h"
#include "frontends/common/Prompt.h"
#include "frontends/full/Caldrin.h"
#include "frontends/full/EngineErrorBoundary.h"
#include "frontends/full/PageControls.h"

using kiv::Named;

namespace {

const QString kDigits = QStringLiteral("0123456789");
const QString kNewLoginNote = QStringLiteral(
    "New login: enter its password and settings (the values of the login shown before were "
    "cleared).");
constexpr int kMaxLength = 20;

bool OnlyDigits(const QString& text) {
    for (QChar c : text) {
        if (!kDigits.contains(c)) return false;
    }
    return true;
}

}  // namespace

TAddLoginForm::TAddLoginForm(TCaldrin* client, kiv::Prompt* prompt, QWidget* parent)
    : QWidget(parent),
      m_pNerlowSIP(client),
      m_pPrompt(prompt),
      ComboLogin(kiv::EditableCombo("ComboLogin", this)),
      EditPassword(Named(new QLineEdit(this), "EditPassword")),
      m_pCodecs(new kiv::CodecListWidget(kiv::FullCodecListOptions(), prompt, this)),
      CheckBoxBlockAccount(
          Named(new QCheckBox(QStringLiteral("Disable Account"), this), "CheckBoxBlockAccount")),
      EditCallPrefix(Named(new QLineEdit(this), "EditCallPrefix")),
      EditDialPrefix(Named(new QLineEdit(this), "EditDialPrefix")),
      ComboLines(kiv::DropDownList("ComboLines", this)),
      btnAddLogin(Named(new QPushButton(QStringLiteral("Add"), this), "btnAddLogin")),
      btnRemoveLogin(Named(new QPushButton(QStringLiteral("Remove"), this), "btnRemoveLogin")),
      btnClear(Named(new QPushButton(QStringLiteral("Clear"), this), "btnClear")),
      LabelNewLogin(Named(new QLabel(kNewLoginNote, this), "LabelNewLogin")) {
    setObjectName(QStringLiteral("AddLoginForm"));
    EditPassword->setEchoMode(QLineEdit::Password);
    LabelNewLogin->setWordWrap(true);
    LabelNewLogin->hide();

    auto* account = new QGridLayout;
    account->addWidget(new QLabel(QStringLiteral("Login:"), this), 0, 0);
    account->addWidget(ComboLogin, 0, 1);
    account->addWidget(new QLabel(QStringLiteral("Password:"), this), 1, 0);
    account->addWidget(EditPassword, 1, 1);
    account->addWidget(CheckBoxBlockAccount, 2, 1);
    account->addWidget(LabelNewLogin, 3, 0, 1, 2);

    auto* codecs = Named(new QGroupBox(QStringLiteral("Codec Settings"), this), "GroupBoxCodecs");
    auto* codecsLayout = new QVBoxLayout(codecs);
    codecsLayout->addWidget(m_pCodecs);

    auto* routing =
        Named(new QGroupBox(QStringLiteral("Phone/Mobile Call Routing"), this), "GroupBoxRouting");
    auto* routingGrid = new QGridLayout(routing);
    routingGrid->addWidget(
        new QLabel(QStringLiteral("If user dials phone number with prefix"), routing), 0, 0);
    routingGrid->addWidget(EditCallPrefix, 0, 1);
    routingGrid->addWidget(new QLabel(QStringLiteral("then add prefix"), routing), 1, 0);
    routingGrid->addWidget(EditDialPrefix, 1, 1);
    routingGrid->addWidget(
        new QLabel(QStringLiteral("to that phone number and route call by using "), routing), 2, 0);
    routingGrid->addWidget(ComboLines, 2, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {btnAddLogin, btnRemoveLogin, btnClear}) buttons->addWidget(button);

    auto* help = new QVBoxLayout;
    QStringList helpTexts;
    if (client->Edition().login_feature_help) {
        helpTexts
            << QStringLiteral("To park a call, transfer call to #2#ParkingSlotId     e.g. #2#123")
            << QStringLiteral("To connect a parked call, dial no #3#ParkingSlotId   e.g. #3#123")
            << QStringLiteral("To Listen an ext/login") << QStringLiteral("Dial #1#Login")
            << QStringLiteral("e.g. #1#8001");
    }
    helpTexts << QStringLiteral(
        "Create SIP accounts and use those accounts in any SIP based client (softphone, ATA, "
        "hardphone etc.) and then dial and receive calls to each other.");
    for (const QString& text : helpTexts) {
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        help->addWidget(label);
    }
    help->addStretch();

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addLayout(account, 0, 0);
    layout->addWidget(codecs, 1, 0);
    layout->addWidget(routing, 2, 0);
    layout->addLayout(buttons, 3, 0);
    layout->addLayout(help, 0, 1, 3, 1);
    layout->setColumnStretch(0, 3);
    layout->setColumnStretch(1, 2);
    layout->setRowStretch(4, 1);

    connect(btnAddLogin, &QPushButton::clicked, this, &TAddLoginForm::AddLogin_Click);
    connect(btnRemoveLogin, &QPushButton::clicked, this, &TAddLoginForm::RemoveLogin_Click);
    connect(btnClear, &QPushButton::clicked, this, &TAddLoginForm::ClearLoginDlg_Click);
    connect(ComboLogin, &QComboBox::activated, this, &TAddLoginForm::ComboBox_SelIndexChanged);
    connect(ComboLogin, &QComboBox::editTextChanged, this, &TAddLoginForm::ComboLogin_TextChanged);
}

void TAddLoginForm::Tell(const QString& text) {
    m_pPrompt->Tell(text);
}

void TAddLoginForm::Guarded(const std::function<void()>& action) {
    kiv::RunGuarded(*m_pPrompt, action);
}

void TAddLoginForm::OnSetActive() {
    kiv::FillList(ComboLogin, {}, true);
    ShowLines();
    ShowDirectProxies();
    ShowUsers();
}

void TAddLoginForm::ShowLines() {
    ComboLines->clear();
    QStringList lines;
    m_pNerlowSIP->GetLineAll(lines);
    for (const QString& line : lines) ComboLines->addItem(line, kiv::kPeerLine);
    ComboLines->setCurrentIndex(lines.isEmpty() ? -1 : 0);
}

void TAddLoginForm::ShowDirectProxies() {
    QStringList proxies;
    m_pNerlowSIP->GetDirectProxyAll(proxies);
    const int selected = ComboLines->currentIndex();
    for (const QString& proxy : proxies) ComboLines->addItem(proxy, kiv::kPeerDirectProxy);
    ComboLines->setCurrentIndex(selected);
}

void TAddLoginForm::ShowUsers() {
    QStringList logins;
    m_pNerlowSIP->GetUserAll(logins);
    kiv::FillList(ComboLogin, logins, true);
    if (logins.isEmpty()) return;
    ComboLogin->setCurrentIndex(0);
    TKivUser user;
    if (m_pNerlowSIP->GetUserDetails(ComboLogin->currentText(), user)) {
        UpdateDlgContent(user.m_sPassword, user.m_sCodecList, user.m_sDialPrefix,
                         user.m_sUserPrefix, user.m_sToPeerName, user.m_bBlocked);
        SetShownLogin(ComboLogin->currentText());
    }
}

void TAddLoginForm::SetShownLogin(const QString& sLogin) {
    m_sShownLogin = sLogin;
    m_bShownCleared = false;
    LabelNewLogin->hide();
}

void TAddLoginForm::ComboLogin_TextChanged(const QString& text) {
    if (!m_sShownLogin.isEmpty()) {
        if (text == m_sShownLogin) return;
        // Another name than the login shown: what the form holds is that
        // login's, so it goes, and the form says why the fields are empty.
        m_sShownLogin.clear();
        m_bShownCleared = true;
        EditPassword->clear();
        m_pCodecs->Clear();
        CheckBoxBlockAccount->setChecked(false);
        EditCallPrefix->clear();
        EditDialPrefix->clear();
        ComboLines->setCurrentIndex(-1);
    }
    if (m_bShownCleared) LabelNewLogin->setVisible(!text.isEmpty());
}

void TAddLoginForm::UpdateDlgContent(const QString& sPassword, const QString& sCodecList,
                                     const QString& sDialPrefix, const QString& sUserPrefix,
                                     const QString& sToPeerName, bool bBlock) {
    EditPassword->setText(sPassword);
    EditDialPrefix->setText(sDialPrefix);
    EditCallPrefix->setText(sUserPrefix);
    m_pCodecs->ShowCodecList(sCodecList);
    CheckBoxBlockAccount->setChecked(bBlock);
    kiv::SelectText(ComboLines, sToPeerName);
}

void TAddLoginForm::ComboBox_SelIndexChanged() {
    Guarded([this] {
        TKivUser user;
        user.m_sCodecList = QStringLiteral("01234");
        user.m_nToPeerType = kiv::kPeerNone;
        const bool known = m_pNerlowSIP->GetUserDetails(ComboLogin->currentText(), user);
        UpdateDlgContent(user.m_sPassword, user.m_sCodecList, user.m_sDialPrefix,
                         user.m_sUserPrefix, user.m_sToPeerName, user.m_bBlocked);
        SetShownLogin(known ? ComboLogin->currentText() : QString());
    });
}

bool TAddLoginForm::AddLoginChecks() {
    const QString login = ComboLogin->currentText();
    const QString password = EditPassword->text();
    QString failure;
    if (login.isEmpty()) {
        failure = QStringLiteral("Please enter login");
    } else if (!OnlyDigits(login)) {
        failure = QStringLiteral(
            "Login should contain only numerals 0 through 9. For example: 12, 324323, 800122, "
            "2109756 etc.");
    } else if (password.isEmpty()) {
        failure = QStringLiteral("Please enter password");
    } else if (login.size() > kMaxLength) {
        failure = QStringLiteral("Login length should be less than 20");
    } else if (password.size() > kMaxLength) {
        failure = QStringLiteral("Password length should be less than 20.");
    } else if (login.startsWith(QStringLiteral("00"))) {
        failure = QStringLiteral(
            "Please do not enter 00 as login prefix. 00 prefix is use to prepare dial plan.");
    } else if (m_pCodecs->EnabledNames().isEmpty()) {
        failure = QStringLiteral("Please select a codec.");
    }
    if (failure.isEmpty()) return true;
    Tell(failure);
    return false;
}

void TAddLoginForm::AddLogin_Click() {
    if (!AddLoginChecks()) return;
    Guarded([this] {
        const QString login = ComboLogin->currentText();
        int32_t toPeerType = kiv::kPeerUser;
        QString toPeerName;
        if (ComboLines->currentIndex() >= 0) {
            toPeerType = ComboLines->currentData().toInt();
            toPeerName = ComboLines->currentText();
        }
        m_pNerlowSIP->RemoveUser(login);
        if (!m_pNerlowSIP->AddUser(login, EditPassword->text(), m_pCodecs->CodecList(),
                                   CheckBoxBlockAccount->isChecked(), EditCallPrefix->text(),
                                   EditDialPrefix->text(), toPeerType, toPeerName)) {
            Tell(QStringLiteral("Login could not be created."));
            return;
        }
        kiv::AppendToList(ComboLogin, login, true);
        SetShownLogin(login);
        Tell(QStringLiteral("Login added successfully."));
    });
}

void TAddLoginForm::RemoveLogin_Click() {
    const QString login = kiv::SelectedText(ComboLogin);
    if (login.isEmpty()) {
        Tell(QStringLiteral("Please enter a login."));
        return;
    }
    Guarded([&] {
        m_pNerlowSIP->RemoveUser(login);
        const int index = ComboLogin->findText(ComboLogin->currentText(),
                                               Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (index >= 0) ComboLogin->removeItem(index);
        Tell(QStringLiteral("Login removed successfully."));
        ClearDlgContent();
    });
}

void TAddLoginForm::ClearLoginDlg_Click() {
    ClearDlgContent();
}

void TAddLoginForm::ClearDlgContent() {
    SetShownLogin(QString());
    ComboLogin->setCurrentIndex(-1);
    kiv::SetTypedText(ComboLogin, QString());
    EditPassword->clear();
    m_pCodecs->Clear();
    CheckBoxBlockAccount->setChecked(false);
}
