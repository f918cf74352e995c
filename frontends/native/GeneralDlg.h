// CGeneralDlg: the "General" page. It starts and stops the SIP server on the
// listen address and port it shows, loads the hold and dial-tone waves, and
// shows live statistics every two seconds from the first successful start on
// (the figures go on refreshing after Stop).
//
// The settings are read from the store when the page is made, whether the
// server runs or not. A listen port that is not an integer says so and Start
// goes on with the port read before.
#pragma once

#include <kiv/heap_return.h>

#include <QString>
#include <cstdint>
#include <memory>

#include "frontends/common/CpuUsage.h"
#include "frontends/common/Prompt.h"
#include "frontends/common/SystemMemory.h"
#include "frontends/native/CaldrinPage.h"

class CKivTolvane;
class QLabel;
class QLineEdit;
class QTimer;

namespace kiv {

// Where the processor and memory figures come from; tests replace them.
struct GeneralFigureSources {
    MemInfoReader memory = ProcMemInfoReader();
    CCpuUsage::Sampler cpu = CCpuUsage::ProcSampler();
    int32_t processors = CCpuUsage::OnlineProcessors();
};

}  // namespace kiv

class CGeneralDlg : public kiv::CaldrinPage {
  public:
    static constexpr int kStatisticsTimerId = 9005;
    static constexpr int kStatisticsPeriodMs = 2000;

    CGeneralDlg(CKivTolvane& client, kiv::Prompt& prompt,
                kiv::GeneralFigureSources figures = kiv::GeneralFigureSources(),
                QWidget* parent = nullptr);
    ~CGeneralDlg() override;

    void OnBnClickedStart();
    void OnBnClickedStop();
    // One refresh of the four figures (the statistics timer's tick).
    void OnTimer();
    const QTimer* StatisticsTimer() const { return timer_; }

  private:
    void ReadForm();
    void ShowForm();

    CKivTolvane& client_;
    kiv::Prompt& prompt_;
    kiv::MemInfoReader memory_;
    std::unique_ptr<CCpuUsage> m_objCpuUsage;
    // Memory freed after a peak of calls goes back to the system.
    kiv::HeapReturn freed_memory_{1};

    QString m_sHoldWave;
    QString m_sDialToneWave;
    QString m_sListenIP;
    int32_t m_nListenPort = 5060;
    QString m_sStatus;

    QLineEdit* hold_;
    QLineEdit* dial_tone_;
    QLineEdit* listen_ip_;
    QLineEdit* listen_port_;
    QLabel* status_;
    QLabel* calls_;
    QLabel* users_;
    QLabel* cpu_;
    QLabel* memory_figure_;
    QTimer* timer_;
};
