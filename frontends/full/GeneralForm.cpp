#include "frontends/full/GeneralForm.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>
#include <utility>

#include "frontends/common/ProgramFiles.h"
#include "frontends/common/Prompt.h"
#include "frontends/full/Caldrin.h"
#include "frontends/full/EngineErrorBoundary.h"

namespace {

const QString kRunning = QStringLiteral("SIP SERVER IS RUNNING.");
const QString kNotRunning = QStringLiteral("SIP SERVER IS NOT RUNNING.");
const QString kUnableToStart = QStringLiteral("UNABLE TO START SIP SERVER (SEE ERROR LOG).");
// The status texts of an edition with short_status_texts.
const QString kShortRunning = QStringLiteral("SERVER STARTED.");
const QString kShortNotRunning = QStringLiteral("SERVER NOT RUNNING");
const QString kShortUnableToStart = QStringLiteral("SERVER NOT STARTED.");

template <class W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The listen port as the operator typed it; a text that is not a whole
// number stops Start before any engine call.
int32_t PortFromText(const QString& text) {
    bool ok = false;
    const int32_t port = text.trimmed().toInt(&ok);
    if (!ok)
        throw kiv::FrontEndError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return port;
}

}  // namespace

TGeneralForm::TGeneralForm(TCaldrin* client, kiv::Prompt* prompt, QMap<int32_t, QString> passwords,
                           QWidget* parent)
    : QWidget(parent),
      m_pNerlowSIP(client),
      m_pPrompt(prompt),
      m_objPasswords(std::move(passwords)),
      EditListenIP(Named(new QLineEdit(this), "EditListenIP")),
      EditListenPort(Named(new QLineEdit(QStringLiteral("5060"), this), "EditListenPort")),
      EditPlayWaveHold(Named(new QLineEdit(QStringLiteral("Hold.wav"), this), "EditPlayWaveHold")),
      EditPlayWaveDialTone(
          Named(new QLineEdit(QStringLiteral("DialTone.wav"), this), "EditPlayWaveDialTone")),
      LabelServerStatus(Named(new QLabel(this), "LabelServerStatus")),
      btnStartTolvane(Named(new QPushButton(QStringLiteral("Start"), this), "btnStartTolvane")),
      btnStopTolvane(Named(new QPushButton(QStringLiteral("Stop"), this), "btnStopTolvane")),
      LabelTotalCalls(Named(new QLabel(QStringLiteral("Total Calls: 0"), this), "LabelTotalCalls")),
      LabelTotalUsers(Named(new QLabel(QStringLiteral("Total Users: 0"), this), "LabelTotalUsers")),
      LabelUsageCPU(Named(new QLabel(QStringLiteral("CPU Usage (%): 0"), this), "LabelUsageCPU")),
      LabelAvailabeMem(
          Named(new QLabel(QStringLiteral("Available Mem (K): 0"), this), "LabelAvailabeMem")),
      m_pTimerGeneral(Named(new QTimer(this), "TimerGeneral")) {
    setObjectName(QStringLiteral("GeneralForm"));

    auto* settings = Named(new QGroupBox(QStringLiteral("SIP Server Settings"), this), "GroupBox1");
    auto* settingsGrid = new QGridLayout(settings);
    settingsGrid->addWidget(new QLabel(QStringLiteral("Listen IP: "), settings), 0, 0);
    settingsGrid->addWidget(EditListenIP, 0, 1);
    settingsGrid->addWidget(new QLabel(QStringLiteral("Listen Port:"), settings), 1, 0);
    settingsGrid->addWidget(EditListenPort, 1, 1);

    auto* waves = Named(new QGroupBox(QStringLiteral("Play Wave Files"), this), "GroupBox2");
    auto* wavesGrid = new QGridLayout(waves);
    wavesGrid->addWidget(new QLabel(QStringLiteral("Playwave On Hold:"), waves), 0, 0);
    wavesGrid->addWidget(EditPlayWaveHold, 0, 1);
    wavesGrid->addWidget(new QLabel(QStringLiteral("Dial Tone Wave File:"), waves), 1, 0);
    wavesGrid->addWidget(EditPlayWaveDialTone, 1, 1);

    auto* status = Named(new QGroupBox(QStringLiteral("SIP Server Status"), this), "GroupBox3");
    auto* statusGrid = new QGridLayout(status);
    LabelServerStatus->setMinimumHeight(24);
    QFont bold = LabelServerStatus->font();
    bold.setBold(true);
    LabelServerStatus->setFont(bold);
    statusGrid->addWidget(LabelServerStatus, 0, 0, 1, 2);
    statusGrid->addWidget(btnStartTolvane, 1, 0);
    statusGrid->addWidget(btnStopTolvane, 1, 1);

    auto* stats = Named(new QGroupBox(QStringLiteral("Statistics"), this), "GroupBox4");
    auto* statsBox = new QVBoxLayout(stats);
    for (QLabel* label : {LabelTotalCalls, LabelTotalUsers, LabelUsageCPU, LabelAvailabeMem}) {
        statsBox->addWidget(label);
    }

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(16);
    grid->addWidget(settings, 0, 0);
    grid->addWidget(status, 0, 1);
    grid->addWidget(waves, 1, 0);
    grid->addWidget(stats, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);

    connect(btnStartTolvane, &QPushButton::clicked, this, &TGeneralForm::btnStartTolvaneClick);
    connect(btnStopTolvane, &QPushButton::clicked, this, &TGeneralForm::btnStopTolvaneClick);
    connect(m_pTimerGeneral, &QTimer::timeout, this, &TGeneralForm::TimerGeneral_Tick);
    m_pTimerGeneral->start(kStatsIntervalMs);
}

void TGeneralForm::RunOperatorAction(const std::function<void()>& action) {
    // An operator action tries again. While its own box may be open, and
    // after it has shown a failure, the timer does not show one as well.
    m_bTimerFailureShown = true;
    m_bTimerFailureShown = !kiv::RunGuarded(*m_pPrompt, action);
}

void TGeneralForm::btnStartTolvaneClick() {
    RunOperatorAction([this] {
        const QString address = EditListenIP->text();
        const int32_t port = PortFromText(EditListenPort->text());
        if (!m_pNerlowSIP->Initialize(address, address, port, address, -1)) {
            LabelServerStatus->setText(ShortTexts() ? kShortUnableToStart : kUnableToStart);
            return;
        }
        AddUsers();
        LabelServerStatus->setText(ShortTexts() ? kShortRunning : kRunning);
        // A wave named without a folder is the one beside the program.
        const QString hold = kiv::ProgramFilePath(EditPlayWaveHold->text());
        m_pNerlowSIP->LoadMusicHold(hold);
        m_pNerlowSIP->LoadMusicDialTone(kiv::ProgramFilePath(EditPlayWaveDialTone->text()));
        if (m_pNerlowSIP->Edition().park_music) m_pNerlowSIP->LoadMusicCallPark(hold);
        m_pTimerGeneral->start(kStatsIntervalMs);
    });
}

void TGeneralForm::btnStopTolvaneClick() {
    RunOperatorAction([this] { StopServer(); });
}

void TGeneralForm::StopServer() {
    // The timer and the status text follow the operator's intent even when
    // the engine cannot be reached.
    m_pTimerGeneral->stop();
    LabelServerStatus->setText(ShortTexts() ? kShortNotRunning : kNotRunning);
    m_pNerlowSIP->UnInitialize();
}

void TGeneralForm::StopServerOnClose() {
    if (!m_pNerlowSIP->Connection().IsConnected()) {
        m_pTimerGeneral->stop();
        LabelServerStatus->setText(ShortTexts() ? kShortNotRunning : kNotRunning);
        return;
    }
    btnStopTolvaneClick();
}

void TGeneralForm::AddUsers() {
    // The logins the engine holds now: an edition that replaces the sample
    // logins removes only those, as a remove of a login the engine does not
    // hold is reported as an error.
    QStringList held;
    if (m_pNerlowSIP->Edition().replace_sample_logins) m_pNerlowSIP->GetUserAll(held);
    for (int i = 0; i < kSampleLoginCount; ++i) {
        const int32_t login = kFirstSampleLogin + i;
        const QString password = m_objPasswords.value(login);
        // Without its password from the sample data a login is not added:
        // an account with an empty password would let anyone register it.
        if (password.isEmpty()) continue;
        if (held.contains(QString::number(login), Qt::CaseInsensitive)) {
            m_pNerlowSIP->RemoveUserByName(QString::number(login));
        }
        m_pNerlowSIP->AddUser(QString::number(login), password,
                              QString::fromLatin1(kSampleCodecList), false, QString(), QString(),
                              -1, QString());
    }
}

bool TGeneralForm::ShortTexts() const {
    return m_pNerlowSIP->Edition().short_status_texts;
}

void TGeneralForm::UpdateStats() {
    std::optional<QString> failure;
    try {
        const int32_t calls = m_pNerlowSIP->GetCallCount();
        LabelTotalCalls->setText(QStringLiteral("Total Calls: %1").arg(calls));
        m_objFreedMemory.OnCount(calls);
        LabelTotalUsers->setText(
            QStringLiteral("Total Users: %1").arg(m_pNerlowSIP->GetRegUserCount()));
    } catch (const kiv::FrontEndError& error) {
        failure = error.Text();
    }
    LabelUsageCPU->setText(QStringLiteral("CPU Usage (%) : %1").arg(m_pNerlowSIP->GetUsageCPU()));
    try {
        const int32_t memory = m_pNerlowSIP->GetAvailableMEM();
        LabelAvailabeMem->setText(QStringLiteral("Available Memory (M) : %1").arg(memory));
    } catch (const kiv::FrontEndError& error) {
        if (!failure) failure = error.Text();
    }
    if (failure) throw kiv::FrontEndError(*failure);
}

void TGeneralForm::TimerGeneral_Tick() {
    try {
        UpdateStats();
    } catch (const kiv::FrontEndError& error) {
        ReportTimerFailure(error.Text());
    } catch (const std::exception& error) {
        ReportTimerFailure(QString::fromUtf8(error.what()));
    }
}

void TGeneralForm::ReportTimerFailure(const QString& text) {
    if (m_bTimerFailureShown) return;
    m_bTimerFailureShown = true;
    if (m_pNerlowSIP->m_objErrorLogDlg) {
        m_pNerlowSIP->m_objErrorLogDlg->OnErrorLog(
            QStringLiteral("[Method: UpdateStats] [Error Msg: %1]").arg(text));
    }
    m_pPrompt->Tell(text, QStringLiteral("Error"), kiv::PromptIcon::kError);
}
