#include "frontends/common/ExpectedRefusals.h"

#include "frontends/common/EngineClient.h"

namespace kiv {

namespace {

const QString kRelayMethod = QStringLiteral("CallSessionSendStatusResponse");

}  // namespace

void ExpectedRefusals::Expect(const QString& method, int32_t code) {
    if (waiting_ >= kMaxExpected) return;
    ++expected_[{method, code}];
    ++waiting_;
}

bool ExpectedRefusals::Take(const QString& method, int32_t code) {
    const auto it = expected_.find({method, code});
    if (it == expected_.end()) return false;
    if (--it->second == 0) expected_.erase(it);
    --waiting_;
    return true;
}

bool RelayCallStatus(EngineClient& engine, ExpectedRefusals& refusals, int32_t sessionId,
                     int32_t statusCode, const QString& reasonPhrase) {
    if (engine.CallSessionSendStatusResponse(sessionId, statusCode, reasonPhrase, QString())) {
        return true;
    }
    const int32_t code = engine.GetKivErrorCode();
    const bool provisional = statusCode >= 100 && statusCode <= 199;
    // A provisional status can also find the session already gone (a call
    // answered at once and ended while its ringing was on its way here): the
    // caller has its answer, and nothing is left to relay.
    if (code != ExpectedRefusals::kConnectedSession &&
        !(provisional && (code == ExpectedRefusals::kLegRefusedResponse ||
                          code == ExpectedRefusals::kUnknownSession))) {
        return true;
    }
    refusals.Expect(kRelayMethod, code);
    return false;
}

}  // namespace kiv
