#include "frontends/full/Caldrin.h"

#include <algorithm>
#include <cstdint>

TCaldrin::TCaldrin(kiv::EngineCreator creator, kiv::KivEdition edition,
                   kiv::CallSessionFactory* calls, kiv::SystemFigureSources figures)
    : TKivServerExCOM(std::move(creator), edition, calls),
      m_objMemInfo(std::move(figures.memory)),
      m_objCpuUsage(std::move(figures.cpu), figures.processors) {}

int32_t TCaldrin::GetAvailableMEM() const {
    const std::optional<int64_t> mib = kiv::AvailableMemoryMiB(m_objMemInfo);
    if (!mib) throw kiv::FrontEndError(QStringLiteral("The available memory cannot be read."));
    return static_cast<int32_t>(std::min<int64_t>(*mib, INT32_MAX));
}

void TCaldrin::OnServerConnectingREC(int32_t SessionId, int32_t ChannelId, int32_t StatusCode,
                                     const QString& ReasonPhrase) {
    if (m_objSIPRecDlg) {
        m_objSIPRecDlg->OnServerConnectingREC(SessionId, ChannelId, StatusCode, ReasonPhrase);
    }
}

void TCaldrin::OnServerConnectedREC(int32_t SessionId, int32_t ChannelId) {
    if (m_objSIPRecDlg) m_objSIPRecDlg->OnServerConnectedREC(SessionId, ChannelId);
}

void TCaldrin::OnServerFailedREC(int32_t SessionId, int32_t ChannelId, int32_t StatusCode,
                                 const QString& ReasonPhrase) {
    if (m_objSIPRecDlg) {
        m_objSIPRecDlg->OnServerFailedREC(SessionId, ChannelId, StatusCode, ReasonPhrase);
    }
}

void TCaldrin::OnServerTimeoutREC(int32_t SessionId, int32_t ChannelId) {
    if (m_objSIPRecDlg) m_objSIPRecDlg->OnServerTimeoutREC(SessionId, ChannelId);
}

void TCaldrin::OnServerHungupREC(int32_t SessionId, int32_t ChannelId) {
    if (m_objSIPRecDlg) m_objSIPRecDlg->OnServerHungupREC(SessionId, ChannelId);
}

void TCaldrin::OnLineRegisterTryingREC(const QString& sLineName) {
    if (m_objSIPRecDlg) m_objSIPRecDlg->OnLineRegisterTryingREC(sLineName);
}

void TCaldrin::OnLineRegisterFailedREC(const QString& sLineName, int32_t nStatusCode,
                                       const QString& sReasonPhrase) {
    if (m_objSIPRecDlg)
        m_objSIPRecDlg->OnLineRegisterFailedREC(sLineName, nStatusCode, sReasonPhrase);
}

void TCaldrin::OnLineRegisterSuccessREC(const QString& sLineName) {
    if (m_objSIPRecDlg) m_objSIPRecDlg->OnLineRegisterSuccessREC(sLineName);
}

void TCaldrin::OnLineUnRegisterTryingREC(const QString& sLineName) {
    if (m_objSIPRecDlg) m_objSIPRecDlg->OnLineUnRegisterTryingREC(sLineName);
}

void TCaldrin::OnLineUnRegisterFailedREC(const QString& sLineName, int32_t nStatusCode,
                                         const QString& sReasonPhrase) {
    if (m_objSIPRecDlg) {
        m_objSIPRecDlg->OnLineUnRegisterFailedREC(sLineName, nStatusCode, sReasonPhrase);
    }
}

void TCaldrin::OnLineUnRegisterSuccessREC(const QString& sLineName) {
    if (m_objSIPRecDlg) m_objSIPRecDlg->OnLineUnRegisterSuccessREC(sLineName);
}

void TCaldrin::OnStatusLog(const QString& sStatus) {
    if (m_objStatusLogDlg) m_objStatusLogDlg->OnStatusLog(sStatus);
}

void TCaldrin::OnErrorLog(const QString& sError) {
    if (m_objErrorLogDlg) m_objErrorLogDlg->OnErrorLog(sError);
}
