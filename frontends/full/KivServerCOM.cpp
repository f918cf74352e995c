#include "frontends/full/KivServerCOM.h"

#include "frontends/common/AutomationValues.h"

namespace kiv {
namespace {

QString DescribeHresult(HRESULT hr) {
    switch (hr) {
        case REGDB_E_CLASSNOTREG:
            return QStringLiteral("Class not registered");
        case E_OUTOFMEMORY:
            return QStringLiteral("Not enough memory");
        case E_NOINTERFACE:
            return QStringLiteral("No such interface supported");
        default:
            return QStringLiteral("Operation failed");
    }
}

}  // namespace

EngineCallError::EngineCallError(const char* method, HRESULT hr)
    : FrontEndError(QStringLiteral("%1 (0x%2) in %3")
                        .arg(DescribeHresult(hr))
                        .arg(static_cast<uint32_t>(hr), 8, 16, QChar('0'))
                        .arg(QString::fromLatin1(method))),
      method_(QString::fromLatin1(method)),
      hr_(hr) {}

}  // namespace kiv

TKivServerCOM::TKivServerCOM(kiv::EngineCreator creator)
    : kiv::EngineClient(kiv::EngineCreation::kAtFirstCall, std::move(creator)) {}

bool TKivServerCOM::RegisterLine(const QString& sLineName) {
    return EngineClient::RegisterLine(sLineName, 1800);
}

void TKivServerCOM::RejectCallSession(int32_t nSessionId, int32_t nStatusCode,
                                      const QString& sReasonPhrase) {
    EngineClient::RejectCallSession(nSessionId, nStatusCode, sReasonPhrase);
}

void TKivServerCOM::CloseCallSession(int32_t nSessionId) {
    EngineClient::CloseCallSession(nSessionId);
}

int32_t TKivServerCOM::AddCallSessionToRingGroup(const QString& sGroupName,
                                                 const QString& sCallerName,
                                                 const QString& sCallerId, int32_t nSessionId) {
    // The typed client turns the answer into a bool; this wrapper hands the
    // automation value on as it came.
    IKivTolvane* engine = Connection().Engine();
    if (!engine) {
        OnEngineCallFailed("AddCallSessionToRingGroup", Connection().LastError());
        return 0;
    }
    const kiv::BstrArg group(sGroupName);
    const kiv::BstrArg caller(sCallerName);
    const kiv::BstrArg caller_id(sCallerId);
    VARIANT_BOOL result = VARIANT_FALSE;
    const HRESULT hr = engine->AddCallSessionToRingGroup(group.get(), caller.get(), caller_id.get(),
                                                         nSessionId, &result);
    if (FAILED(hr)) {
        OnEngineCallFailed("AddCallSessionToRingGroup", hr);
        return 0;
    }
    return result;
}

void TKivServerCOM::OnEngineCallFailed(const char* method, HRESULT hr) {
    throw kiv::EngineCallError(method, hr);
}
