// TGeneralForm: the General page of Project. It starts and stops the SIP
// server on the listen address and port the operator enters, adds the eleven
// sample logins on every start, loads the hold, dial-tone and park waves (a
// name without a folder is the wave beside the program), and shows the
// server's state and four figures refreshed every 2 seconds.
//
// The statistics timer runs from the page's creation, so its first tick
// makes the engine object. A failure in a tick (no engine, an unreadable
// memory figure) is shown once, as one error box and one Error Log line; the
// next ticks stay quiet until the operator tries again with Start or Stop,
// and a figure that cannot be read keeps its last value.
#pragma once

#include <kiv/heap_return.h>

#include <QMap>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "frontends/full/ProjectPage.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TCaldrin;

namespace kiv {
class Prompt;
}

class TGeneralForm : public QWidget, public kiv::ProjectPage {
    Q_OBJECT

  public:
    static constexpr int kStatsIntervalMs = 2000;
    static constexpr int32_t kFirstSampleLogin = 6158;
    static constexpr int kSampleLoginCount = 11;
    static constexpr const char* kSampleCodecList = "32014";

    // client and prompt are not owned and outlive the page; passwords: the
    // sample logins' passwords by login.
    TGeneralForm(TCaldrin* client, kiv::Prompt* prompt, QMap<int32_t, QString> passwords,
                 QWidget* parent = nullptr);

    void OnSetActive() override {}

    // Stops the server (the Stop button; the main window on close).
    void StopServer();
    // Stops the server as the window closes: errors are shown as for Stop,
    // and an engine that was never made is not made just to be stopped.
    void StopServerOnClose();
    // Adds the sample logins (an edition with replace_sample_logins first
    // removes each one the engine holds).
    void AddUsers();
    // Refreshes the four figures; throws kiv::FrontEndError when one cannot
    // be read.
    void UpdateStats();

    QTimer* Timer() const { return m_pTimerGeneral; }

  public slots:
    void btnStartTolvaneClick();
    void btnStopTolvaneClick();
    void TimerGeneral_Tick();

  private:
    void RunOperatorAction(const std::function<void()>& action);
    void ReportTimerFailure(const QString& text);
    bool ShortTexts() const;

    TCaldrin* m_pNerlowSIP;
    kiv::Prompt* m_pPrompt;
    // Memory freed after a peak of calls goes back to the system.
    kiv::HeapReturn m_objFreedMemory{1};
    QMap<int32_t, QString> m_objPasswords;
    bool m_bTimerFailureShown = false;

    QLineEdit* EditListenIP;
    QLineEdit* EditListenPort;
    QLineEdit* EditPlayWaveHold;
    QLineEdit* EditPlayWaveDialTone;
    QLabel* LabelServerStatus;
    QPushButton* btnStartTolvane;
    QPushButton* btnStopTolvane;
    QLabel* LabelTotalCalls;
    QLabel* LabelTotalUsers;
    QLabel* LabelUsageCPU;
    QLabel* LabelAvailabeMem;
    QTimer* m_pTimerGeneral;
};
