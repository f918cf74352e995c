#include "frontends/full/KivCallHandlers.h"

#include <limits>

#include "frontends/full/KivServerExCOM.h"

namespace {

const QString kNotFound = QStringLiteral("Not Found");
constexpr int32_t kRefusal = 404;

}  // namespace

namespace kiv {

bool TakeStarCode(const QString& sNumber, const char* sCode, QString& sRest) {
    const QString code = QString::fromLatin1(sCode);
    QString number = sNumber.trimmed();
    if (!number.startsWith(code, Qt::CaseInsensitive)) return false;
    sRest = number.replace(code, QString(), Qt::CaseInsensitive).trimmed();
    return true;
}

bool ParseSlot(const QString& sText, int32_t& nSlot) {
    if (sText.isEmpty()) return false;
    for (QChar c : sText) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    bool ok = false;
    const qlonglong value = sText.toLongLong(&ok);
    if (!ok || value > std::numeric_limits<int32_t>::max()) return false;
    nSlot = static_cast<int32_t>(value);
    return true;
}

}  // namespace kiv

// ---------------------------------------------------------------------------
// Plain call

bool TKivCall::OnIncomingCall(int32_t nSessionId, QString sCallerName, QString sCallerId,
                              const QString& sDialNo, int32_t, const QString&, int32_t nToPeerType,
                              const QString& sToPeerName) {
    // Calls routed out on a line carry no caller name or id.
    if (nToPeerType == kiv::kPeerLine) {
        sCallerName.clear();
        sCallerId.clear();
    }
    if (sDialNo.isEmpty() || sToPeerName.isEmpty()) return false;
    AcceptCallSession(nSessionId, sCallerName, sCallerId, sDialNo, nToPeerType, sToPeerName,
                      kRingTimeout);
    return true;
}

bool TKivCall::AcceptCallSession(int32_t nSessionId, const QString& sCallerName,
                                 const QString& sCallerId, const QString& sDialNo,
                                 int32_t nToPeerType, const QString& sToPeerName, int32_t) {
    if (m_objClient.AcceptCallSession(nSessionId, sCallerName, sCallerId, sDialNo, nToPeerType,
                                      sToPeerName)) {
        return true;
    }
    m_objClient.RejectCallSession(nSessionId, kRefusal, kNotFound);
    return false;
}

void TKivCall::OnCallSessionConnecting(int32_t nSessionId, int32_t, int32_t nStatusCode,
                                       const QString& sReasonPhrase) {
    RelayStatus(nSessionId, nStatusCode, sReasonPhrase);
}

void TKivCall::OnCallSessionFailed(int32_t nSessionId, int32_t, int32_t nStatusCode,
                                   const QString& sReasonPhrase) {
    RelayStatus(nSessionId, nStatusCode, sReasonPhrase);
}

void TKivCall::OnCallSessionConnected(int32_t) {
    m_bConnected = true;
}

void TKivCall::RelayStatus(int32_t nSessionId, int32_t nStatusCode, const QString& sReasonPhrase) {
    if (m_bConnected) return;
    // The engine may have connected the session while the status was on its
    // way to this thread; it then refuses the relay, which is no error.
    if (!kiv::RelayCallStatus(m_objClient, m_objClient.Refusals(), nSessionId, nStatusCode,
                              sReasonPhrase)) {
        m_bConnected = true;
    }
}

// ---------------------------------------------------------------------------
// Transfer

void TKivTransfer::OnCallSessionTransferBlind(int32_t nTransfererSessionId,
                                              const QString& sTransferee,
                                              const QString& sTransferTo) {
    m_objClient.AcceptTransferBlind(nTransfererSessionId, sTransferee, sTransferee, sTransferTo,
                                    kiv::kPeerUser, sTransferTo, kRingTimeout);
}

void TKivTransfer::OnCallSessionTransferConsult(int32_t nTransfererSessionId,
                                                int32_t nTransferToSessionId) {
    m_objClient.AcceptTransferConsult(nTransfererSessionId, nTransferToSessionId);
}

// ---------------------------------------------------------------------------
// Queue and ring group

bool TKivQueue::OnIncomingCall(int32_t nSessionId, const QString& sCallerName,
                               const QString& sCallerId, const QString& sQueueName) {
    if (sQueueName.isEmpty()) return false;
    return m_objClient.AddCallSessionToQueue(sQueueName, sCallerName, sCallerId, nSessionId,
                                             kQueueTimeout);
}

bool TKivRingGroup::OnIncomingCall(int32_t nSessionId, const QString& sCallerName,
                                   const QString& sCallerId, const QString& sRingGroupName) {
    if (sRingGroupName.isEmpty()) return false;
    return m_objClient.AddCallSessionToRingGroup(sRingGroupName, sCallerName, sCallerId,
                                                 nSessionId) != 0;
}

// ---------------------------------------------------------------------------
// Hold

void TKivHold::OnCallSessionOnHold(int32_t nSessionId) {
    m_objClient.AcceptOnHoldRequest(nSessionId);
}

void TKivHold::OnCallSessionOffHold(int32_t nSessionId) {
    m_objClient.AcceptOffHoldRequest(nSessionId);
}

// ---------------------------------------------------------------------------
// Stealth listening: only a login may listen in, so a line or a direct proxy
// cannot be used to overhear a login's calls.

bool TKivStealth::IsStealthListnerCall(const QString& sDialNo) {
    QString rest;
    return kiv::TakeStarCode(sDialNo, "#1#", rest);
}

bool TKivStealth::OnIncomingCall(int32_t nSessionId, const QString& sDialNo, int32_t nFromPeerType,
                                 const QString&) {
    if (nFromPeerType != kiv::kPeerUser) return false;
    QString login;
    if (!kiv::TakeStarCode(sDialNo, "#1#", login)) return false;
    m_objClient.AcceptCallSession(nSessionId, QString(), QString(), QString(), kiv::kPeerNone,
                                  QString());
    m_objClient.AddStealthListener(nSessionId, kiv::kPeerUser, login, kVoiceType);
    return true;
}

// ---------------------------------------------------------------------------
// Call parking: only a login may take a parked call.

bool TKivCallParking::OnIncomingCall(int32_t nSessionId, const QString& sDialNo,
                                     int32_t nFromPeerType) {
    if (nFromPeerType != kiv::kPeerUser) return false;
    QString rest;
    int32_t slot = 0;
    if (!kiv::TakeStarCode(sDialNo, "#3#", rest) || !kiv::ParseSlot(rest, slot)) return false;
    m_objClient.ConnectToParkedCallSession(nSessionId, 0, slot);
    StopMusicCallPark(nSessionId);
    return true;
}

bool TKivCallParking::OnCallSessionTransferBlind(int32_t nTransfererSessionId,
                                                 int32_t nTransfererChannelId, const QString&,
                                                 const QString& sTransferee,
                                                 const QString& sTransferTo) {
    QString rest;
    int32_t slot = 0;
    if (!kiv::TakeStarCode(sTransferTo, "#2#", rest) || !kiv::ParseSlot(rest, slot)) return false;
    const int32_t leg = nTransfererChannelId == 0 ? 1 : 0;
    m_objClient.AcceptTransferBlind(nTransfererSessionId, sTransferee, sTransferee, QString(),
                                    kiv::kPeerNone, QString(), TKivTransfer::kRingTimeout);
    m_objClient.ParkCallSession(nTransfererSessionId, leg, slot);
    StartMusicCallPark(nTransfererSessionId, leg);
    return true;
}

void TKivCallParking::StartMusicCallPark(int32_t nSessionId, int32_t nChannelId) {
    const int32_t wave = m_objClient.GetCallParkMusicId();
    if (wave == -1) return;
    m_objClient.PlayWaveStartToCallSession(nSessionId, nChannelId, wave, true, 0);
}

// Both legs, with the current wave id even when none is loaded.
void TKivCallParking::StopMusicCallPark(int32_t nSessionId) {
    const int32_t wave = m_objClient.GetCallParkMusicId();
    m_objClient.PlayWaveStopToCallSession(nSessionId, 0, wave);
    m_objClient.PlayWaveStopToCallSession(nSessionId, 1, wave);
}

// ---------------------------------------------------------------------------
// Call pick-up

bool TKivCallPickUp::IsPickUpCall(const QString& sDialNo) {
    QString rest;
    return kiv::TakeStarCode(sDialNo, "#5#", rest);
}

bool TKivCallPickUp::OnIncomingCall(int32_t nSessionId, const QString& sDialNo,
                                    int32_t nFromPeerType, const QString&) {
    if (nFromPeerType != kiv::kPeerUser || !IsPickUpCall(sDialNo)) return false;
    return PickUpCall(nSessionId, sDialNo);
}

bool TKivCallPickUp::PickUpCall(int32_t nSessionId, const QString& sDialNo) {
    QString login;
    if (!kiv::TakeStarCode(sDialNo, "#5#", login)) return false;
    return m_objClient.PickUpCall(nSessionId, login);
}

// ---------------------------------------------------------------------------
// Conference room

bool TKivRoom::OnIncomingCall(int32_t nSessionId, const QString& sRoomName) {
    if (sRoomName.isEmpty()) return false;
    m_sRoomName = sRoomName;
    if (m_objClient.AcceptCallSession(nSessionId, QString(), QString(), QString(), kiv::kPeerNone,
                                      QString())) {
        return true;
    }
    m_objClient.RejectCallSession(nSessionId, kRefusal, kNotFound);
    return false;
}

void TKivRoom::OnCallSessionConnected(int32_t nSessionId) {
    m_objClient.AddCallSessionToConferenceRoom(m_sRoomName, nSessionId, kVoiceType);
}
