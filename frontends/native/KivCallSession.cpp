#include "frontends/native/KivCallSession.h"

#include "frontends/common/DialPlan.h"
#include "frontends/native/KivServerExCOM.h"

namespace {
// How a room call is heard in its room.
constexpr int32_t kRoomVoiceType = 100;
}  // namespace

bool CKivCallSession::AcceptCall(int32_t sessionId, const QString& callerName,
                                 const QString& callerId, const QString& number, int32_t toPeerType,
                                 const QString& toPeerName) {
    if (client_->AcceptCallSession(sessionId, callerName, callerId, number, toPeerType, toPeerName,
                                   kRingTimeout)) {
        return true;
    }
    client_->RejectCallSession(sessionId, 404, QStringLiteral("Not Found"));
    return false;
}

bool CKivCallSession::OnIncomingCall(int32_t sessionId, const CallRouteDecision& decision) {
    m_strRoomName = decision.roomName;
    if (IsRoomCall()) {
        // The engine answers the call itself; it joins the room once connected.
        return AcceptCall(sessionId, QString(), QString(), QString(), kiv::kPeerNone, QString());
    }
    const bool toLine = decision.toPeerType == kiv::kPeerLine;
    if (!AcceptCall(sessionId, toLine ? QString() : decision.callerName,
                    toLine ? QString() : decision.callerId, decision.number, decision.toPeerType,
                    decision.toPeerName)) {
        return false;
    }
    client_->DialToneToCallSession(true, sessionId);
    return true;
}

void CKivCallSession::OnCallSessionStatus(int32_t sessionId, int32_t statusCode,
                                          const QString& reasonPhrase) {
    // A status that meets the connect on its way is refused by the engine,
    // which is no error: the caller has its answer.
    kiv::RelayCallStatus(*client_, client_->Refusals(), sessionId, statusCode, reasonPhrase);
}

void CKivCallSession::OnCallSessionConnected(int32_t sessionId) {
    if (IsRoomCall())
        client_->AddCallSessionToConferenceRoom(m_strRoomName, sessionId, kRoomVoiceType);
}

void CKivCallSession::OnCallSessionOnHold(int32_t sessionId) {
    if (!IsRoomCall()) client_->AcceptOnHoldRequest(sessionId);
}

void CKivCallSession::OnCallSessionOffHold(int32_t sessionId) {
    if (!IsRoomCall()) client_->AcceptOffHoldRequest(sessionId);
}

void CKivCallSession::OnCallSessionTransferBlind(int32_t transfererSessionId,
                                                 const QString& transferee,
                                                 const QString& transferTo) {
    if (IsRoomCall()) {
        client_->RejectTransfer(transfererSessionId);
        return;
    }
    client_->AcceptTransferBlind(transfererSessionId, transferee, transferee, transferTo,
                                 kiv::kPeerUser, transferTo, kRingTimeout);
}

void CKivCallSession::OnCallSessionTransferConsult(int32_t transfererSessionId,
                                                   int32_t transferToSessionId) {
    if (IsRoomCall()) {
        client_->RejectTransfer(transfererSessionId);
        return;
    }
    client_->AcceptTransferConsult(transfererSessionId, transferToSessionId);
}
