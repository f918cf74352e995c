// The records the program keeps for the user accounts, lines and direct
// proxies the operator adds (what was entered on the page), and the chat
// handler. The user and line records also answer their account's
// registration events; they reach the program only through the narrow
// PeerRecordContext, so they can be tested alone. No status line is ever made
// from a password.
#pragma once

#include <QString>
#include <cstdint>

#include "frontends/common/DialPlan.h"

namespace kiv {

// What the records may ask of the program.
class PeerRecordContext {
  public:
    virtual void RefuseRegistration(int32_t nRegId) = 0;     // 404 "Not Found"
    virtual void ChallengeRegistration(int32_t nRegId) = 0;  // AuthRegister
    virtual void StatusLine(const QString& sStatus) = 0;
    virtual void DeliverChatMessage(int32_t nChatMsgId, const QString& sMsgTo) = 0;
    virtual void AcceptChatSubscription(int32_t nSubscrbId, const QString& sMsgFrom,
                                        const QString& sMsgTo) = 0;

  protected:
    ~PeerRecordContext() = default;
};

}  // namespace kiv

class TKivUser {
  public:
    QString m_sLogin;
    QString m_sPassword;
    QString m_sCodecList;
    QString m_sUserPrefix;
    QString m_sDialPrefix;
    QString m_sToPeerName;
    bool m_bBlocked = false;
    bool m_bIsRegistered = false;
    int32_t m_nToPeerType = kiv::kPeerNone;

    // Every field but the registration mark.
    bool SetData(const QString& sLogin, const QString& sPassword, const QString& sCodecList,
                 bool bBlocked, const QString& sUserPrefix, const QString& sDialPrefix,
                 int32_t nToPeerType, const QString& sToPeerName);
    void SetUserRegister(bool bRegister) { m_bIsRegistered = bRegister; }
    bool IsUserRegistered() const { return m_bIsRegistered; }
    bool IsUserBlocked() const { return m_bBlocked; }

    // A blocked account is refused; another is challenged.
    void OnRegisterUser(kiv::PeerRecordContext& context, const QString& sUserLogin, int32_t nRegId);
    void OnRegisterUserSuccess(kiv::PeerRecordContext& context, const QString& sUserLogin);
    void OnRegisterUserFailed(kiv::PeerRecordContext& context, const QString& sUserLogin);
    void OnUnRegisterUser(kiv::PeerRecordContext& context, const QString& sUserLogin);
};

class TKivLine {
  public:
    QString m_sLineName;
    QString m_sDisplayName;
    QString m_sUserName;
    QString m_sAuthUser;
    QString m_sAuthPwd;
    QString m_sDomainRealm;
    QString m_sProxySIP;
    QString m_sCodecList;
    QString m_sToPeerName;
    QString m_sRoomName;
    bool m_bRegister = false;
    bool m_bBlocked = false;
    QString m_sRingGroupName;
    QString m_sQueueName;
    int32_t m_nToPeerType = kiv::kPeerNone;

    bool IsRegister() const { return m_bRegister; }
    void SetRegister(bool bRegister) { m_bRegister = bRegister; }

    void OnLineRegisterTrying(kiv::PeerRecordContext& context, const QString& sLineName);
    void OnLineRegisterFailed(kiv::PeerRecordContext& context, const QString& sLineName,
                              int32_t nStatusCode, const QString& sReasonPhrase);
    void OnLineRegisterSuccess(kiv::PeerRecordContext& context, const QString& sLineName);
};

class TKivDirectProxy {
  public:
    QString m_sProxyName;
    QString m_sAuthLogin;
    QString m_sAuthPwd;
    QString m_sToPeerName;
    QString m_sDomainRealm;
    QString m_sProxyIP;
    QString m_sCodecList;
    QString m_sRoomName;
    QString m_sRingGroup;
    QString m_sQueueName;
    int32_t m_nProxyPort = 0;
    int32_t m_nToPeerType = kiv::kPeerNone;
    bool m_bBlocked = false;  // the proxy's incoming calls are rejected
};

// Delivers every chat message and typing notice to the login named in its
// To, and accepts every presence subscription towards that login, whoever
// sent it.
class TKivChat {
  public:
    void OnChatMessageText(kiv::PeerRecordContext& context, int32_t nChatMsgId,
                           const QString& sMsgTo);
    void OnChatMessageTyping(kiv::PeerRecordContext& context, int32_t nChatMsgId,
                             const QString& sMsgTo);
    void OnChatStatusSubscribe(kiv::PeerRecordContext& context, int32_t nSubscrbId,
                               const QString& sMsgFrom, const QString& sMsgTo);
};
