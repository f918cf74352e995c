#include "frontends/native/GeneralDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

#include "frontends/native/KivTolvane.h"

CGeneralDlg::CGeneralDlg(CKivTolvane& client, kiv::Prompt& prompt,
                         kiv::GeneralFigureSources figures, QWidget* parent)
    : CaldrinPage(parent),
      client_(client),
      prompt_(prompt),
      memory_(std::move(figures.memory)),
      m_objCpuUsage(std::make_unique<CCpuUsage>(std::move(figures.cpu), figures.processors)),
      hold_(new QLineEdit(this)),
      dial_tone_(new QLineEdit(this)),
      listen_ip_(new QLineEdit(this)),
      listen_port_(new QLineEdit(this)),
      status_(new QLabel(this)),
      calls_(new QLabel(QStringLiteral("0"), this)),
      users_(new QLabel(QStringLiteral("0"), this)),
      cpu_(new QLabel(QStringLiteral("0"), this)),
      memory_figure_(new QLabel(QStringLiteral("0"), this)),
      timer_(new QTimer(this)) {
    hold_->setObjectName(kiv::ControlId(1071));
    dial_tone_->setObjectName(kiv::ControlId(1080));
    listen_ip_->setObjectName(kiv::ControlId(1066));
    listen_port_->setObjectName(kiv::ControlId(1067));
    kiv::DigitsOnly(listen_port_);
    status_->setObjectName(kiv::ControlId(1098));
    calls_->setObjectName(kiv::ControlId(1100));
    users_->setObjectName(kiv::ControlId(1101));
    cpu_->setObjectName(kiv::ControlId(1102));
    memory_figure_->setObjectName(kiv::ControlId(1103));
    auto* start = new QPushButton(QStringLiteral("Start"), this);
    auto* stop = new QPushButton(QStringLiteral("Stop"), this);
    start->setObjectName(kiv::ControlId(1096));
    stop->setObjectName(kiv::ControlId(1097));

    auto* server = new QGroupBox(QStringLiteral("SIP Server Settings"), this);
    auto* server_grid = new QGridLayout(server);
    server_grid->addWidget(new QLabel(QStringLiteral("Listen IP:"), server), 0, 0);
    server_grid->addWidget(listen_ip_, 0, 1);
    server_grid->addWidget(new QLabel(QStringLiteral("Listen Port:"), server), 1, 0);
    server_grid->addWidget(listen_port_, 1, 1);
    server_grid->setColumnStretch(1, 1);

    auto* waves = new QGroupBox(QStringLiteral("Play wave file(s)"), this);
    auto* wave_grid = new QGridLayout(waves);
    wave_grid->addWidget(new QLabel(QStringLiteral("Play wave on hold:"), waves), 0, 0);
    wave_grid->addWidget(hold_, 0, 1);
    wave_grid->addWidget(new QLabel(QStringLiteral("Dial tone wave file:"), waves), 1, 0);
    wave_grid->addWidget(dial_tone_, 1, 1);
    wave_grid->setColumnStretch(1, 1);

    auto* state = new QGroupBox(QStringLiteral("SIP Server Status"), this);
    auto* state_layout = new QHBoxLayout(state);
    state_layout->addWidget(status_, 1);
    state_layout->addWidget(start);
    state_layout->addWidget(stop);

    auto* statistics = new QGroupBox(QStringLiteral("Statistics"), this);
    auto* figures_grid = new QGridLayout(statistics);
    const std::pair<const char*, QLabel*> rows[] = {
        {"Total Calls:", calls_},
        {"Total Users:", users_},
        {"CPU Usage (%) :", cpu_},
        {"Available Memory (K) :", memory_figure_},
    };
    int row = 0;
    for (const auto& [label, value] : rows) {
        figures_grid->addWidget(new QLabel(QString::fromLatin1(label), statistics), row, 0);
        figures_grid->addWidget(value, row, 1);
        ++row;
    }
    figures_grid->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(server);
    layout->addWidget(waves);
    layout->addWidget(state);
    layout->addWidget(statistics);
    layout->addStretch();

    connect(start, &QPushButton::clicked, this, [this] { OnBnClickedStart(); });
    connect(stop, &QPushButton::clicked, this, [this] { OnBnClickedStop(); });
    timer_->setInterval(kStatisticsPeriodMs);
    connect(timer_, &QTimer::timeout, this, [this] { OnTimer(); });

    client_.GetServerSettings(m_sListenIP, m_nListenPort);
    m_sHoldWave = client_.GetMusicHold();
    m_sDialToneWave = client_.GetMusicDialTone();
    ShowForm();
}

CGeneralDlg::~CGeneralDlg() = default;

void CGeneralDlg::ReadForm() {
    m_sHoldWave = hold_->text();
    m_sDialToneWave = dial_tone_->text();
    m_sListenIP = listen_ip_->text();
    kiv::ReadInteger(listen_port_, m_nListenPort, prompt_);
}

void CGeneralDlg::ShowForm() {
    hold_->setText(m_sHoldWave);
    dial_tone_->setText(m_sDialToneWave);
    listen_ip_->setText(m_sListenIP);
    listen_port_->setText(QString::number(m_nListenPort));
    status_->setText(m_sStatus);
}

void CGeneralDlg::OnBnClickedStart() {
    // A port that is not an integer has been refused; Start goes on with the
    // port read before.
    ReadForm();
    client_.UnInitialize();
    if (client_.StartServer(m_sListenIP, m_nListenPort)) {
        m_sStatus = QStringLiteral("SIP SERVER IS RUNNING.");
        client_.LoadMusicHold(m_sHoldWave);
        client_.LoadMusicDialTone(m_sDialToneWave);
        client_.VoiceSessionLost(true, 20);
        client_.VideoCOMM(true);
        if (!timer_->isActive()) timer_->start();
    } else {
        m_sStatus = QStringLiteral("UNABLE TO START SIP SERVER (SEE ERROR LOG).");
    }
    ShowForm();
}

void CGeneralDlg::OnBnClickedStop() {
    ReadForm();
    client_.UnLoadMusicHold();
    client_.UnLoadMusicDialTone();
    client_.UnInitialize();
    m_sStatus = QStringLiteral("SIP SERVER IS NOT RUNNING.");
    ShowForm();
}

void CGeneralDlg::OnTimer() {
    const int32_t calls = client_.GetCallCount();
    calls_->setText(QString::number(calls));
    freed_memory_.OnCount(calls);
    users_->setText(QString::number(client_.GetRegUserCount()));
    cpu_->setText(QString::number(m_objCpuUsage->GetUsage()));
    const std::optional<int64_t> memory = kiv::AvailableMemoryMiB(memory_);
    memory_figure_->setText(QStringLiteral("%1 MB").arg(memory.value_or(0)));
}
