// TCaldrin: the full program's engine client as its main window uses it, the
// last class of the chain. It sends the model's status and error lines and the
// recording line's and recording connections' events to the sinks the window
// sets, and supplies the memory and CPU figures of the General page.
//
// The sinks are not owned; the window sets them right after making its pages
// and before the engine runs, so no event can come before them. A sink that is
// not set drops what it would have received.
#pragma once

#include "frontends/common/CpuUsage.h"
#include "frontends/common/SystemMemory.h"
#include "frontends/full/KivLogSinks.h"
#include "frontends/full/KivServerExCOM.h"

namespace kiv {

// Where the memory and CPU figures come from; tests replace the readers.
struct SystemFigureSources {
    MemInfoReader memory = ProcMemInfoReader();
    CCpuUsage::Sampler cpu = CCpuUsage::ProcSampler();
    int32_t processors = CCpuUsage::OnlineProcessors();
};

}  // namespace kiv

class TCaldrin : public TKivServerExCOM {
  public:
    explicit TCaldrin(kiv::EngineCreator creator = kiv::ClassRegistryEngineCreator(),
                      kiv::KivEdition edition = kiv::KivEdition::Full(),
                      kiv::CallSessionFactory* calls = nullptr,
                      kiv::SystemFigureSources figures = kiv::SystemFigureSources());

    kiv::StatusLineSink* m_objStatusLogDlg = nullptr;
    kiv::ErrorLineSink* m_objErrorLogDlg = nullptr;
    kiv::RecordingEventSink* m_objSIPRecDlg = nullptr;

    // Available physical memory in whole MiB; throws kiv::FrontEndError when
    // the system cannot tell.
    int32_t GetAvailableMEM() const;
    // The program's CPU usage in per cent since the previous call.
    int32_t GetUsageCPU() { return m_objCpuUsage.GetUsage(); }

  protected:
    void OnServerConnectingREC(int32_t SessionId, int32_t ChannelId, int32_t StatusCode,
                               const QString& ReasonPhrase) override;
    void OnServerConnectedREC(int32_t SessionId, int32_t ChannelId) override;
    void OnServerFailedREC(int32_t SessionId, int32_t ChannelId, int32_t StatusCode,
                           const QString& ReasonPhrase) override;
    void OnServerTimeoutREC(int32_t SessionId, int32_t ChannelId) override;
    void OnServerHungupREC(int32_t SessionId, int32_t ChannelId) override;
    void OnLineRegisterTryingREC(const QString& sLineName) override;
    void OnLineRegisterFailedREC(const QString& sLineName, int32_t nStatusCode,
                                 const QString& sReasonPhrase) override;
    void OnLineRegisterSuccessREC(const QString& sLineName) override;
    void OnLineUnRegisterTryingREC(const QString& sLineName) override;
    void OnLineUnRegisterFailedREC(const QString& sLineName, int32_t nStatusCode,
                                   const QString& sReasonPhrase) override;
    void OnLineUnRegisterSuccessREC(const QString& sLineName) override;
    void OnStatusLog(const QString& sStatus) override;
    void OnErrorLog(const QString& sError) override;

  private:
    kiv::MemInfoReader m_objMemInfo;
    CCpuUsage m_objCpuUsage;
};
