#include "frontends/full/AddLineForm.h"

#include <QCheckBox>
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
#include "frontends/common/Prompt.h"
#include "frontends/full/Caldrin.h"
#include "frontends/full/EngineErrorBoundary.h"
#include "frontends/full/IncomingCallSection.h"
#include "frontends/full/PageControls.h"

using kiv::Named;

TAddLineForm::TAddLineForm(TCaldrin* client, kiv::Prompt* prompt, const kiv::KivEdition& edition,
                           QWidget* parent)
    : QWidget(parent),
      m_pNerlowSIP(client),
      m_pPrompt(prompt),
      ComboLine(kiv::EditableCombo("ComboLine", this)),
      EditUserName(Named(new QLineEdit(this), "EditUserName")),
      EditAuthUser(Named(new QLineEdit(this), "EditAuthUser")),
      EditPassword(Named(new QLineEdit(this), "EditPassword")),
      EditDisplayName(Named(new QLineEdit(this), "EditDisplayName")),
      EditDomainRealm(Named(new QLineEdit(this), "EditDomainRealm")),
      EditProxyIP(Named(new QLineEdit(this), "EditProxyIP")),
      CheckBoxRegLine(Named(new QCheckBox(QStringLiteral("Register"), this), "CheckBoxRegLine")),
      m_pCodecs(new kiv::CodecListWidget(kiv::FullCodecListOptions(), prompt, this)),
      m_pIncoming(new kiv::IncomingCallSection(
          {"rBtnQueue", "rBtnRingGroup", "Connect to Ring Group:"}, edition, this)),
      btnAddLine(Named(new QPushButton(QStringLiteral("Add Line"), this), "btnAddLine")),
      btnRemoveLine(Named(new QPushButton(QStringLiteral("Remove Line"), this), "btnRemoveLine")),
      btnClear(Named(new QPushButton(QStringLiteral("Clear"), this), "btnClear")) {
    setObjectName(QStringLiteral("AddLineForm"));
    EditPassword->setEchoMode(QLineEdit::Password);

    auto* details = Named(new QGroupBox(QStringLiteral("Line Details:"), this), "GroupBoxLine");
    auto* grid = new QGridLayout(details);
    const std::pair<const char*, QWidget*> rows[] = {
        {"LineName:", ComboLine},           {"User Name:", EditUserName},
        {"Auth User:", EditAuthUser},       {"Password:", EditPassword},
        {"Display Name:", EditDisplayName}, {"Domain / Realm:", EditDomainRealm},
        {"SIP Proxy:", EditProxyIP}};
    int row = 0;
    for (const auto& [caption, field] : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(caption), details), row, 0);
        grid->addWidget(field, row++, 1);
    }
    grid->addWidget(CheckBoxRegLine, row, 1);

    auto* codecs = Named(new QGroupBox(QStringLiteral("Codec Settings"), this), "GroupBoxCodecs");
    (new QVBoxLayout(codecs))->addWidget(m_pCodecs);
    auto* incoming =
        Named(new QGroupBox(QStringLiteral("Incoming Call Settings"), this), "GroupBoxIncoming");
    (new QVBoxLayout(incoming))->addWidget(m_pIncoming);

    auto* help = new QVBoxLayout;
    for (const char* text : {"- LINE allows to connect other SIP servers.",
                             "- It is also used to add PC to PHONE feature.",
                             "- Get SIP account from any ITSP (IP Telephony Service Provider).",
                             "- Use that account and add a LINE.",
                             "- From LOGIN tab, enable user calls routing to LINE."}) {
        auto* label = new QLabel(QString::fromLatin1(text), this);
        label->setWordWrap(true);
        help->addWidget(label);
    }
    help->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {btnAddLine, btnRemoveLine, btnClear}) buttons->addWidget(button);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(details, 0, 0);
    layout->addWidget(codecs, 1, 0);
    layout->addWidget(incoming, 0, 1);
    layout->addLayout(help, 1, 1);
    layout->addLayout(buttons, 2, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);

    connect(btnAddLine, &QPushButton::clicked, this, &TAddLineForm::AddLine_Click);
    connect(btnRemoveLine, &QPushButton::clicked, this, &TAddLineForm::RemoveLine_Click);
    connect(btnClear, &QPushButton::clicked, this, &TAddLineForm::ClearDlg_Click);
    connect(ComboLine, &QComboBox::currentTextChanged, this,
            &TAddLineForm::ComboLine_SelIndexChanged);
}

void TAddLineForm::Tell(const QString& text) {
    m_pPrompt->Tell(text);
}

void TAddLineForm::Guarded(const std::function<void()>& action) {
    kiv::RunGuarded(*m_pPrompt, action);
}

void TAddLineForm::OnSetActive() {
    m_pIncoming->ShowUsers(*m_pNerlowSIP);
    m_pIncoming->ShowConfs(*m_pNerlowSIP, true);
    m_pIncoming->ShowQueue(*m_pNerlowSIP);
    m_pIncoming->ShowRingGroup(*m_pNerlowSIP);
    ShowLines();
}

void TAddLineForm::ShowLines() {
    QStringList lines;
    m_pNerlowSIP->GetLineAll(lines);
    m_bShowingLines = true;
    kiv::FillList(ComboLine, lines, false);
    m_bShowingLines = false;
    if (lines.isEmpty()) {
        m_pIncoming->CheckReject();
        return;
    }
    ComboLine->setCurrentIndex(0);
    TKivLine line;
    if (m_pNerlowSIP->GetLineDetails(ComboLine->currentText(), line)) UpdateDlgContent(line);
}

void TAddLineForm::UpdateDlgContent(const TKivLine& line) {
    EditDisplayName->setText(line.m_sDisplayName);
    EditUserName->setText(line.m_sUserName);
    EditAuthUser->setText(line.m_sAuthUser);
    EditPassword->setText(line.m_sAuthPwd);
    EditDomainRealm->setText(line.m_sDomainRealm);
    EditProxyIP->setText(line.m_sProxySIP);
    CheckBoxRegLine->setChecked(line.m_bRegister);
    // The line's record keeps no reject choice; its route does.
    int32_t routeType = 0;
    QString routeName, room, queue, ringGroup;
    bool rejected = false;
    m_pNerlowSIP->GetLineRouteInfo(line.m_sLineName, routeType, routeName, rejected, room, queue,
                                   ringGroup);
    m_pIncoming->UpdateIncomingCallSection(line.m_nToPeerType, line.m_sToPeerName,
                                           line.m_bBlocked || rejected, line.m_sRoomName,
                                           line.m_sQueueName, line.m_sRingGroupName);
    m_pCodecs->ShowCodecList(line.m_sCodecList);
}

void TAddLineForm::ComboLine_SelIndexChanged() {
    if (m_bShowingLines || ComboLine->count() == 0) return;
    // Only a listed name is looked up: the engine reports every lookup of a
    // line it does not hold, and this runs on each typed character.
    const QString name = ComboLine->currentText();
    if (kiv::FindIgnoringCase(ComboLine, name) < 0) return;
    Guarded([&] {
        TKivLine line;
        const bool found = m_pNerlowSIP->GetLineDetails(name, line);
        if (!found && m_pNerlowSIP->Edition().line_shows_unrecorded) line.m_sLineName = name;
        if (found || m_pNerlowSIP->Edition().line_shows_unrecorded) UpdateDlgContent(line);
    });
}

bool TAddLineForm::AddLineChecks() {
    QString failure;
    if (ComboLine->currentText().isEmpty()) {
        failure = QStringLiteral("Please enter line name.");
    } else if (m_pCodecs->EnabledNames().isEmpty()) {
        failure = QStringLiteral("Please select a codec.");
    } else if (m_pIncoming->RadioConnectToUser->isChecked() &&
               m_pIncoming->ComboConnectToUser->currentIndex() < 0) {
        failure = QStringLiteral("Please select a user to forward the incoming call.");
    } else if (m_pIncoming->RadioPutInConf->isChecked() &&
               m_pIncoming->ComboPutInConf->currentIndex() < 0) {
        failure = QStringLiteral("Please select a conference room.");
    } else if (m_pIncoming->RadioQueue->isChecked() &&
               m_pIncoming->ComboQueueName->currentIndex() < 0) {
        failure = QStringLiteral("Please select a Queue Name.");
    } else if (m_pIncoming->RadioRingGroup->isChecked() &&
               m_pIncoming->ComboRingGroup->currentIndex() < 0) {
        failure = QStringLiteral("Please select a Ring Group Name.");
    }
    if (failure.isEmpty()) return true;
    Tell(failure);
    return false;
}

void TAddLineForm::AddLine_Click() {
    if (!AddLineChecks()) return;
    const QString name = ComboLine->currentText();
    if (kiv::FindIgnoringCase(ComboLine, name) >= 0) {
        Tell(QStringLiteral("Line alrady exists."));
        return;
    }
    Guarded([&] {
        const kiv::IncomingCallChoice choice = m_pIncoming->Choice();
        const bool reg = CheckBoxRegLine->isChecked();
        if (!m_pNerlowSIP->AddLine(
                name, EditDisplayName->text(), EditUserName->text(), EditAuthUser->text(),
                EditPassword->text(), EditDomainRealm->text(), EditProxyIP->text(),
                m_pCodecs->CodecList(), reg, choice.to_peer_type, choice.to_peer_name, false,
                choice.rejected, choice.room_name, choice.queue_name, choice.ring_group_name)) {
            Tell(QStringLiteral("Line not added."));
            return;
        }
        if (reg) m_pNerlowSIP->RegisterLine(name);
        kiv::AppendToList(ComboLine, name, false);
        Tell(QStringLiteral("Line created successfully."));
    });
}

void TAddLineForm::RemoveLine_Click() {
    const QString name = kiv::SelectedText(ComboLine);
    if (name.isEmpty()) {
        Tell(QStringLiteral("Please enter a line."));
        return;
    }
    Guarded([&] {
        if (m_pNerlowSIP->IsLineREC(name)) {
            // Listed by the engine, but the SIP REC page's.
            Tell(QStringLiteral("Line %1 is the SIP recording server's line; the SIP REC page "
                                "keeps it.")
                     .arg(name));
            return;
        }
        const bool removed = m_pNerlowSIP->RemoveLine(name);
        ComboLine->removeItem(ComboLine->currentIndex());
        // A listed line the program does not hold (the list is older than a
        // stop of the server) is no line to remove.
        Tell(removed ? QStringLiteral("Line removed successfully.")
                     : QStringLiteral("Line %1 does not exist.").arg(name));
        ClearDlgContent();
    });
}

void TAddLineForm::ClearDlg_Click() {
    ClearDlgContent();
}

void TAddLineForm::ClearDlgContent() {
    ComboLine->setCurrentIndex(-1);
    kiv::SetTypedText(ComboLine, QString());
    for (QLineEdit* edit : {EditUserName, EditAuthUser, EditPassword, EditDisplayName,
                            EditDomainRealm, EditProxyIP}) {
        edit->clear();
    }
    m_pIncoming->SelectFirstUserAndRoom();
    CheckBoxRegLine->setChecked(false);
    m_pIncoming->CheckReject();
    m_pCodecs->Clear();
}
