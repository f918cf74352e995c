// TKivServerExCOM: what the model does with the engine's events.
#include "frontends/full/KivServerExCOM.h"

namespace {

const QString kNotFound = QStringLiteral("Not Found");
constexpr int32_t kRefusal = 404;

}  // namespace

// ---------------------------------------------------------------------------
// What the records ask of the program

void TKivServerExCOM::RefuseRegistration(int32_t nRegId) {
    RejectRegister(nRegId, kRefusal, kNotFound);
}

void TKivServerExCOM::ChallengeRegistration(int32_t nRegId) {
    AuthRegister(nRegId);
}

void TKivServerExCOM::DeliverChatMessage(int32_t nChatMsgId, const QString& sMsgTo) {
    AcceptChatMessage(nChatMsgId, kiv::kPeerUser, sMsgTo);
}

void TKivServerExCOM::AcceptChatSubscription(int32_t nSubscrbId, const QString& sMsgFrom,
                                             const QString& sMsgTo) {
    AcceptChatStatusSubscribe(nSubscrbId, sMsgFrom, sMsgTo, kiv::kPeerUser, sMsgTo);
}

// ---------------------------------------------------------------------------
// Registration of users

void TKivServerExCOM::OnRegisterUser(const QString& UserLogin, const QString&, const QString&,
                                     const QString&, int32_t, int32_t RegId) {
    if (TKivUser* user = UserRecord(UserLogin)) {
        user->OnRegisterUser(*this, UserLogin, RegId);
    } else {
        RefuseRegistration(RegId);
    }
}

void TKivServerExCOM::OnRegisterUserSuccess(const QString& UserLogin, const QString&, int32_t,
                                            int32_t) {
    TKivUser* user = UserRecord(UserLogin);
    if (!user) return;
    if (!user->IsUserRegistered()) ++m_nRegisteredUserCount;
    user->OnRegisterUserSuccess(*this, UserLogin);
}

void TKivServerExCOM::OnRegisterUserFailed(const QString& UserLogin, const QString&, int32_t,
                                           int32_t) {
    if (TKivUser* user = UserRecord(UserLogin)) user->OnRegisterUserFailed(*this, UserLogin);
}

void TKivServerExCOM::OnUnRegisterUser(const QString& UserLogin) {
    TKivUser* user = UserRecord(UserLogin);
    if (!user) return;
    if (user->IsUserRegistered()) --m_nRegisteredUserCount;
    user->OnUnRegisterUser(*this, UserLogin);
}

// ---------------------------------------------------------------------------
// Line status: the recording line's events go to the recording handlers only.

void TKivServerExCOM::OnLineRegisterTrying(const QString& LineName) {
    if (IsLineREC(LineName)) {
        OnLineRegisterTryingREC(LineName);
    } else if (TKivLine* line = LineRecord(LineName)) {
        line->OnLineRegisterTrying(*this, LineName);
    }
}

void TKivServerExCOM::OnLineRegisterFailed(const QString& LineName, int32_t StatusCode,
                                           const QString& ReasonPhrase) {
    if (IsLineREC(LineName)) {
        OnLineRegisterFailedREC(LineName, StatusCode, ReasonPhrase);
    } else if (TKivLine* line = LineRecord(LineName)) {
        line->OnLineRegisterFailed(*this, LineName, StatusCode, ReasonPhrase);
    }
}

void TKivServerExCOM::OnLineRegisterSuccess(const QString& LineName) {
    if (IsLineREC(LineName)) {
        OnLineRegisterSuccessREC(LineName);
    } else if (TKivLine* line = LineRecord(LineName)) {
        line->OnLineRegisterSuccess(*this, LineName);
    }
}

// An ordinary line shows nothing of its un-registration.
void TKivServerExCOM::OnLineUnRegisterTrying(const QString& LineName) {
    if (IsLineREC(LineName)) OnLineUnRegisterTryingREC(LineName);
}

void TKivServerExCOM::OnLineUnRegisterFailed(const QString& LineName, int32_t StatusCode,
                                             const QString& ReasonPhrase) {
    if (IsLineREC(LineName)) OnLineUnRegisterFailedREC(LineName, StatusCode, ReasonPhrase);
}

void TKivServerExCOM::OnLineUnRegisterSuccess(const QString& LineName) {
    if (IsLineREC(LineName)) OnLineUnRegisterSuccessREC(LineName);
}

// ---------------------------------------------------------------------------
// Chat

void TKivServerExCOM::OnChatMessageText(int32_t ChatMsgId, const QString&, const QString& MsgTo,
                                        const QString&, int32_t, const QString&, const QString&,
                                        int32_t) {
    m_objKivChat.OnChatMessageText(*this, ChatMsgId, MsgTo);
}

void TKivServerExCOM::OnChatMessageTyping(int32_t ChatMsgId, const QString&, const QString& MsgTo,
                                          bool, int32_t, const QString&, const QString&, int32_t) {
    m_objKivChat.OnChatMessageTyping(*this, ChatMsgId, MsgTo);
}

void TKivServerExCOM::OnChatStatusSubscribe(int32_t SubscrbId, const QString& MsgFrom,
                                            const QString& MsgTo, int32_t, const QString&,
                                            const QString&, int32_t) {
    m_objKivChat.OnChatStatusSubscribe(*this, SubscrbId, MsgFrom, MsgTo);
}

// ---------------------------------------------------------------------------
// Incoming calls

void TKivServerExCOM::OnIncomingCall(int32_t SessionId, const QString& CallerName,
                                     const QString& CallerId, const QString& DialNo,
                                     int32_t FromPeerType, const QString& FromPeerName,
                                     const QString& UserAgentName, const QString& FromIP,
                                     int32_t FromPort) {
    TKivFromPeerRoute route;
    GetFromPeerRouteInfo(FromPeerType, DialNo, FromPeerName, route);
    if (route.bRejected) {
        RejectCallSession(SessionId, kRefusal, kNotFound);
        return;
    }
    DialToneToCallSession(true, SessionId);
    kiv::CallSessionHandler* call = FindCallSession(SessionId);
    if (!call) return;
    const QString& number = route.sDialToNo.isEmpty() ? DialNo : route.sDialToNo;
    call->OnIncomingCall(SessionId, CallerName, CallerId, number, route.sRoomName, route.sQueueName,
                         route.sRingGroupName, FromPeerType, FromPeerName, route.nToPeerType,
                         route.sToPeerName, UserAgentName, FromIP, FromPort);
}

// ---------------------------------------------------------------------------
// Per-call objects

void TKivServerExCOM::OnCallSessionCreated(int32_t SessionId, int32_t) {
    if (!m_pCallSessions) return;
    std::unique_ptr<kiv::CallSessionHandler> call = m_pCallSessions->MakeCallSession(SessionId);
    if (!call) return;
    const int64_t handle = m_objCallSessions.Add(std::move(call));
    bool attached = false;
    try {
        attached = SetCallSessionData(SessionId, handle);
    } catch (...) {
        m_objCallSessions.Erase(handle);
        throw;
    }
    if (!attached) m_objCallSessions.Erase(handle);
}

void TKivServerExCOM::OnCallSessionClosed(int32_t SessionId, int32_t ChannelId,
                                          int32_t ReasonCode) {
    const int64_t handle = GetCallSessionData(SessionId);
    kiv::CallSessionHandler* call = m_objCallSessions.Find(handle);
    if (!call) return;
    try {
        call->OnCallSessionClosed(SessionId, ChannelId, ReasonCode);
    } catch (...) {
        m_objCallSessions.Erase(handle);
        throw;
    }
    m_objCallSessions.Erase(handle);
}

#define KIV_FORWARD_TO_CALL(session, handler, ...)                      \
    do {                                                                \
        if (kiv::CallSessionHandler* call = FindCallSession(session)) { \
            call->handler(__VA_ARGS__);                                 \
        }                                                               \
    } while (false)

void TKivServerExCOM::OnCallSessionFailed(int32_t SessionId, int32_t ChannelId, int32_t StatusCode,
                                          const QString& ReasonPhrase) {
    KIV_FORWARD_TO_CALL(SessionId, OnCallSessionFailed, SessionId, ChannelId, StatusCode,
                        ReasonPhrase);
}

void TKivServerExCOM::OnCallSessionConnected(int32_t SessionId) {
    KIV_FORWARD_TO_CALL(SessionId, OnCallSessionConnected, SessionId);
}

void TKivServerExCOM::OnCallSessionOnHold(int32_t SessionId, int32_t ChannelId) {
    KIV_FORWARD_TO_CALL(SessionId, OnCallSessionOnHold, SessionId, ChannelId);
}

void TKivServerExCOM::OnCallSessionOffHold(int32_t SessionId, int32_t ChannelId) {
    KIV_FORWARD_TO_CALL(SessionId, OnCallSessionOffHold, SessionId, ChannelId);
}

void TKivServerExCOM::OnCallSessionTransferBlind(int32_t TransfererSessionId,
                                                 int32_t TransfererChannelId,
                                                 const QString& Transferer,
                                                 const QString& Transferee,
                                                 const QString& TransferTo) {
    KIV_FORWARD_TO_CALL(TransfererSessionId, OnCallSessionTransferBlind, TransfererSessionId,
                        TransfererChannelId, Transferer, Transferee, TransferTo);
}

void TKivServerExCOM::OnCallSessionTransferConsult(
    int32_t TransfererSessionId, int32_t TransfererChannelId, int32_t TransferToSessionId,
    int32_t TransferToChannelId, const QString& Transferer, const QString& Transferee,
    const QString& TransferTo) {
    KIV_FORWARD_TO_CALL(TransfererSessionId, OnCallSessionTransferConsult, TransfererSessionId,
                        TransfererChannelId, TransferToSessionId, TransferToChannelId, Transferer,
                        Transferee, TransferTo);
}

void TKivServerExCOM::OnDetectedDigitDTMF(int32_t SessionId, int32_t ChannelId,
                                          const QString& DigitDTMF) {
    KIV_FORWARD_TO_CALL(SessionId, OnDetectedDigitDTMF, SessionId, ChannelId, DigitDTMF);
}

void TKivServerExCOM::OnCallSessionConnecting(int32_t SessionId, int32_t ChannelId,
                                              int32_t StatusCode, const QString& ReasonPhrase) {
    KIV_FORWARD_TO_CALL(SessionId, OnCallSessionConnecting, SessionId, ChannelId, StatusCode,
                        ReasonPhrase);
}

void TKivServerExCOM::OnCallSessionLost(int32_t SessionId, int32_t ChannelId) {
    KIV_FORWARD_TO_CALL(SessionId, OnCallSessionLost, SessionId, ChannelId);
}

void TKivServerExCOM::OnCallSessionHangup(int32_t SessionId, int32_t ChannelId) {
    KIV_FORWARD_TO_CALL(SessionId, OnCallSessionHangup, SessionId, ChannelId);
}

void TKivServerExCOM::OnCallSessionTimeout(int32_t SessionId, int32_t ChannelId) {
    KIV_FORWARD_TO_CALL(SessionId, OnCallSessionTimeout, SessionId, ChannelId);
}

void TKivServerExCOM::OnCallSessionCancelled(int32_t SessionId) {
    KIV_FORWARD_TO_CALL(SessionId, OnCallSessionCancelled, SessionId);
}

void TKivServerExCOM::OnCallSessionTransfering(int32_t SessionId, int32_t TransferType,
                                               int32_t ChannelId, int32_t StatusCode,
                                               const QString& ReasonPhrase) {
    KIV_FORWARD_TO_CALL(SessionId, OnCallSessionTransfering, SessionId, TransferType, ChannelId,
                        StatusCode, ReasonPhrase);
}

void TKivServerExCOM::OnCallSessionTransfered(int32_t SessionId, int32_t TransferType) {
    KIV_FORWARD_TO_CALL(SessionId, OnCallSessionTransfered, SessionId, TransferType);
}

void TKivServerExCOM::OnCallSessionDetectedAMD(int32_t SessionId, int32_t ChannelId, bool IsHuman) {
    KIV_FORWARD_TO_CALL(SessionId, OnCallSessionDetectedAMD, SessionId, ChannelId, IsHuman);
}

void TKivServerExCOM::OnAddCallSessionToQueueSuccess(const QString& QueueName, int32_t SessionId) {
    if (!m_objEdition.queues) return;  // an edition without them has no handler
    KIV_FORWARD_TO_CALL(SessionId, OnAddCallSessionToQueueSuccess, QueueName, SessionId);
}

void TKivServerExCOM::OnAddCallSessionToQueueFailed(const QString& QueueName, int32_t SessionId) {
    if (!m_objEdition.queues) return;  // an edition without them has no handler
    KIV_FORWARD_TO_CALL(SessionId, OnAddCallSessionToQueueFailed, QueueName, SessionId);
}

void TKivServerExCOM::OnAddCallSessionToRingGroupSuccess(const QString& GroupName,
                                                         int32_t SessionId) {
    if (!m_objEdition.ring_groups) return;  // an edition without them has no handler
    KIV_FORWARD_TO_CALL(SessionId, OnAddCallSessionToRingGroupSuccess, GroupName, SessionId);
}

void TKivServerExCOM::OnAddCallSessionToRingGroupFailed(const QString& GroupName,
                                                        int32_t SessionId) {
    if (!m_objEdition.ring_groups) return;  // an edition without them has no handler
    KIV_FORWARD_TO_CALL(SessionId, OnAddCallSessionToRingGroupFailed, GroupName, SessionId);
}

#undef KIV_FORWARD_TO_CALL

// ---------------------------------------------------------------------------
// Busy lamp and error reports

void TKivServerExCOM::OnBusyLampSubscribe(int32_t SubscrbId, const QString&, const QString&,
                                          const QString&, int32_t) {
    BusyLampSubscribeAccept(SubscrbId, true, kBusyLampExpires);
}

void TKivServerExCOM::OnBusyLampSendStatus(const QString& FromUserName, const QString& ToUserName,
                                           int32_t StateId) {
    BusyLampSendStatus(FromUserName, ToUserName, StateId);
}

void TKivServerExCOM::OnKivErrorLog(const QString& FuncName, int32_t ErrorCode,
                                    const QString& ErrorMsg) {
    if (m_objRefusals.Take(FuncName, ErrorCode)) return;
    OnErrorLog(QStringLiteral("[Method: ") + FuncName + QStringLiteral("] [Error Msg: ") +
               ErrorMsg + QStringLiteral("] [Code: ") + QString::number(ErrorCode) +
               QStringLiteral("]"));
}
