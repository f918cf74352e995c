#include "frontends/full/KivPeerRecords.h"

bool TKivUser::SetData(const QString& sLogin, const QString& sPassword, const QString& sCodecList,
                       bool bBlocked, const QString& sUserPrefix, const QString& sDialPrefix,
                       int32_t nToPeerType, const QString& sToPeerName) {
    m_sLogin = sLogin;
    m_sPassword = sPassword;
    m_sCodecList = sCodecList;
    m_bBlocked = bBlocked;
    m_sUserPrefix = sUserPrefix;
    m_sDialPrefix = sDialPrefix;
    m_nToPeerType = nToPeerType;
    m_sToPeerName = sToPeerName;
    return true;
}

void TKivUser::OnRegisterUser(kiv::PeerRecordContext& context, const QString& sUserLogin,
                              int32_t nRegId) {
    if (m_bBlocked) {
        context.RefuseRegistration(nRegId);
        return;
    }
    context.ChallengeRegistration(nRegId);
    context.StatusLine(sUserLogin + QStringLiteral(" trying to register"));
}

void TKivUser::OnRegisterUserSuccess(kiv::PeerRecordContext& context, const QString& sUserLogin) {
    context.StatusLine(sUserLogin + QStringLiteral(" registered successfully"));
    m_bIsRegistered = true;
}

void TKivUser::OnRegisterUserFailed(kiv::PeerRecordContext& context, const QString& sUserLogin) {
    context.StatusLine(sUserLogin + QStringLiteral(" failed to register"));
}

void TKivUser::OnUnRegisterUser(kiv::PeerRecordContext& context, const QString& sUserLogin) {
    context.StatusLine(sUserLogin + QStringLiteral(" logged off."));
    m_bIsRegistered = false;
}

void TKivLine::OnLineRegisterTrying(kiv::PeerRecordContext& context, const QString& sLineName) {
    context.StatusLine(sLineName + QStringLiteral(": Trying to register"));
}

void TKivLine::OnLineRegisterFailed(kiv::PeerRecordContext& context, const QString& sLineName,
                                    int32_t, const QString& sReasonPhrase) {
    context.StatusLine(sLineName + QStringLiteral(": Failed to register (") + sReasonPhrase +
                       QStringLiteral(")"));
}

void TKivLine::OnLineRegisterSuccess(kiv::PeerRecordContext& context, const QString& sLineName) {
    context.StatusLine(sLineName + QStringLiteral(": Registered successfully"));
}

void TKivChat::OnChatMessageText(kiv::PeerRecordContext& context, int32_t nChatMsgId,
                                 const QString& sMsgTo) {
    context.DeliverChatMessage(nChatMsgId, sMsgTo);
}

void TKivChat::OnChatMessageTyping(kiv::PeerRecordContext& context, int32_t nChatMsgId,
                                   const QString& sMsgTo) {
    context.DeliverChatMessage(nChatMsgId, sMsgTo);
}

void TKivChat::OnChatStatusSubscribe(kiv::PeerRecordContext& context, int32_t nSubscrbId,
                                     const QString& sMsgFrom, const QString& sMsgTo) {
    context.AcceptChatSubscription(nSubscrbId, sMsgFrom, sMsgTo);
}
