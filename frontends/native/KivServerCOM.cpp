#include "frontends/native/KivServerCOM.h"

#include <utility>

QString CKivServerCOM::LoadFailureText() {
    return QStringLiteral(
        "Unable to load Brennic.dll COM component. Run command prompt as administrator, register "
        "the COM using regsvr32 command and try again.\n\n e.g. regsvr32 Brennic.dll");
}

CKivServerCOM::CKivServerCOM(kiv::EngineCreator creator, kiv::Prompt* prompt)
    : EngineClient(kiv::EngineCreation::kAtConstruction, std::move(creator)), prompt_(prompt) {}

bool CKivServerCOM::IsLoaded() {
    if (Connection().IsConnected()) return true;
    OnKivErrorLog(QString(), -1, LoadFailureText());
    return false;
}

bool CKivServerCOM::InitializeEngine(const QString& domainRealm, const QString& sipListenIp,
                                     int32_t sipListenPort, const QString& rtpListenIp,
                                     int32_t rtpListenPort) {
    const bool loaded = Connection().IsConnected();
    const bool ok = EngineClient::Initialize(domainRealm, sipListenIp, sipListenPort, rtpListenIp,
                                             rtpListenPort);
    if (!loaded && prompt_) prompt_->Tell(LoadFailureText());
    return ok;
}

void CKivServerCOM::OnEngineCallFailed(const char* method, HRESULT hr) {
    if (!Connection().IsConnected()) {
        OnKivErrorLog(QString(), -1, LoadFailureText());
        return;
    }
    // A call the engine object itself failed, which it never does for a call
    // it knows: reported like the engine's own failures.
    OnKivErrorLog(QString::fromLatin1(method), static_cast<int32_t>(hr),
                  QStringLiteral("The engine call failed."));
}
