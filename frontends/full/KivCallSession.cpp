#include "frontends/full/KivCallSession.h"

#include "frontends/full/KivServerExCOM.h"

namespace {

template <class T>
std::unique_ptr<T> HandlerIf(bool present, TKivServerExCOM& client) {
    return present ? std::make_unique<T>(client) : nullptr;
}

}  // namespace

TKivCallSession::TKivCallSession(TKivServerExCOM& client, const kiv::KivEdition& edition)
    : m_objClient(client),
      m_objKivCall(client),
      m_objKivTransfer(client),
      m_objKivQueue(HandlerIf<TKivQueue>(edition.queues, client)),
      m_objKivRingGroup(HandlerIf<TKivRingGroup>(edition.ring_groups, client)),
      m_objKivHold(client),
      m_objStealthListen(client),
      m_objCallParking(HandlerIf<TKivCallParking>(edition.call_parking, client)),
      m_objCallPickUp(HandlerIf<TKivCallPickUp>(edition.pick_up, client)),
      m_objKivRoom(client) {}

void TKivCallSession::OnIncomingCall(int32_t nSessionId, const QString& sCallerName,
                                     const QString& sCallerId, const QString& sDialNo,
                                     const QString& sRoomName, const QString& sQueueName,
                                     const QString& sRingGroupName, int32_t nFromPeerType,
                                     const QString& sFromPeerName, int32_t nToPeerType,
                                     const QString& sToPeerName, const QString&, const QString&,
                                     int32_t) {
    m_bIsCallSessionAddedToRoom = m_objKivRoom.OnIncomingCall(nSessionId, sRoomName);
    if (m_bIsCallSessionAddedToRoom) return;
    // A room that could not answer has refused the call already.
    const bool refused = !sRoomName.isEmpty();
    if (m_objKivQueue &&
        m_objKivQueue->OnIncomingCall(nSessionId, sCallerName, sCallerId, sQueueName)) {
        return;
    }
    if (m_objKivRingGroup &&
        m_objKivRingGroup->OnIncomingCall(nSessionId, sCallerName, sCallerId, sRingGroupName)) {
        return;
    }
    if (m_objCallParking && m_objCallParking->OnIncomingCall(nSessionId, sDialNo, nFromPeerType)) {
        return;
    }
    if (m_objCallPickUp &&
        m_objCallPickUp->OnIncomingCall(nSessionId, sDialNo, nFromPeerType, sFromPeerName)) {
        return;
    }
    if (m_objStealthListen.OnIncomingCall(nSessionId, sDialNo, nFromPeerType, sFromPeerName)) {
        return;
    }
    if (m_objKivCall.OnIncomingCall(nSessionId, sCallerName, sCallerId, sDialNo, nFromPeerType,
                                    sFromPeerName, nToPeerType, sToPeerName)) {
        return;
    }
    if (!refused) m_objClient.RejectCallSession(nSessionId, 404, QStringLiteral("Not Found"));
}

void TKivCallSession::OnCallSessionFailed(int32_t SessionId, int32_t ChannelId, int32_t StatusCode,
                                          const QString& ReasonPhrase) {
    m_objKivCall.OnCallSessionFailed(SessionId, ChannelId, StatusCode, ReasonPhrase);
}

void TKivCallSession::OnCallSessionConnected(int32_t SessionId) {
    m_objKivCall.OnCallSessionConnected(SessionId);
    if (m_bIsCallSessionAddedToRoom) m_objKivRoom.OnCallSessionConnected(SessionId);
}

void TKivCallSession::OnCallSessionOnHold(int32_t SessionId, int32_t) {
    m_objKivHold.OnCallSessionOnHold(SessionId);
}

void TKivCallSession::OnCallSessionOffHold(int32_t SessionId, int32_t) {
    m_objKivHold.OnCallSessionOffHold(SessionId);
}

void TKivCallSession::OnCallSessionTransferBlind(int32_t TransfererSessionId,
                                                 int32_t TransfererChannelId,
                                                 const QString& Transferer,
                                                 const QString& Transferee,
                                                 const QString& TransferTo) {
    if (m_objCallParking &&
        m_objCallParking->OnCallSessionTransferBlind(TransfererSessionId, TransfererChannelId,
                                                     Transferer, Transferee, TransferTo)) {
        return;
    }
    m_objKivTransfer.OnCallSessionTransferBlind(TransfererSessionId, Transferee, TransferTo);
}

void TKivCallSession::OnCallSessionTransferConsult(int32_t TransfererSessionId, int32_t,
                                                   int32_t TransferToSessionId, int32_t,
                                                   const QString&, const QString&, const QString&) {
    m_objKivTransfer.OnCallSessionTransferConsult(TransfererSessionId, TransferToSessionId);
}

void TKivCallSession::OnDetectedDigitDTMF(int32_t SessionId, int32_t ChannelId,
                                          const QString& DigitDTMF) {
    m_objKivDTMF.OnDetectedDigitDTMF(SessionId, ChannelId, DigitDTMF);
}

void TKivCallSession::OnCallSessionConnecting(int32_t SessionId, int32_t ChannelId,
                                              int32_t StatusCode, const QString& ReasonPhrase) {
    m_objKivCall.OnCallSessionConnecting(SessionId, ChannelId, StatusCode, ReasonPhrase);
}

void TKivCallSession::OnCallSessionDetectedAMD(int32_t SessionId, int32_t ChannelId, bool IsHuman) {
    m_objKivDetectedAMD.OnCallSessionDetectedAMD(SessionId, ChannelId, IsHuman);
}

bool TKivCallSession::AcceptCallSession(int32_t nSessionId, const QString& sCallerName,
                                        const QString& sCallerId, const QString& sDialNo,
                                        int32_t nToPeerType, const QString& sToPeerName) {
    return m_objKivCall.AcceptCallSession(nSessionId, sCallerName, sCallerId, sDialNo, nToPeerType,
                                          sToPeerName, TKivCall::kRingTimeout);
}

void TKivCallSession::CloseCallSession(int32_t nSessionId) {
    m_objClient.CloseCallSession(nSessionId);
}

std::unique_ptr<kiv::CallSessionHandler> TKivCallSessionFactory::MakeCallSession(int32_t) {
    return std::make_unique<TKivCallSession>(m_objClient, m_objEdition);
}
