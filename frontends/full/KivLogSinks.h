// Where the program's model sends what it has to show: status lines, error
// lines, and the events of the SIP recording line and of the recording
// connections. The main window implements them with its pages; tests record
// them. A sink that is not set drops what it would have received.
#pragma once

#include <QString>
#include <cstdint>

namespace kiv {

class StatusLineSink {
  public:
    virtual void OnStatusLog(const QString& sStatus) = 0;

  protected:
    ~StatusLineSink() = default;
};

class ErrorLineSink {
  public:
    virtual void OnErrorLog(const QString& sError) = 0;

  protected:
    ~ErrorLineSink() = default;
};

class RecordingEventSink {
  public:
    virtual void OnLineRegisterTryingREC(const QString& sLineName) = 0;
    virtual void OnLineRegisterFailedREC(const QString& sLineName, int32_t nStatusCode,
                                         const QString& sReasonPhrase) = 0;
    virtual void OnLineRegisterSuccessREC(const QString& sLineName) = 0;
    virtual void OnLineUnRegisterTryingREC(const QString& sLineName) = 0;
    virtual void OnLineUnRegisterFailedREC(const QString& sLineName, int32_t nStatusCode,
                                           const QString& sReasonPhrase) = 0;
    virtual void OnLineUnRegisterSuccessREC(const QString& sLineName) = 0;
    virtual void OnServerConnectingREC(int32_t nSessionId, int32_t nChannelId, int32_t nStatusCode,
                                       const QString& sReasonPhrase) = 0;
    virtual void OnServerConnectedREC(int32_t nSessionId, int32_t nChannelId) = 0;
    virtual void OnServerFailedREC(int32_t nSessionId, int32_t nChannelId, int32_t nStatusCode,
                                   const QString& sReasonPhrase) = 0;
    virtual void OnServerTimeoutREC(int32_t nSessionId, int32_t nChannelId) = 0;
    virtual void OnServerHungupREC(int32_t nSessionId, int32_t nChannelId) = 0;

  protected:
    ~RecordingEventSink() = default;
};

}  // namespace kiv
