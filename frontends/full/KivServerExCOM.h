// TKivServerExCOM: the full program's model over its engine client.
//
// It keeps, for one run and in memory only:
//  - a record of its own for every user account, line and direct proxy the
//    operator added, and a per-call object for every call session, each
//    attached to the engine's object as a handle in its custom data
//    (RecordTable), so an event naming an engine object leads to the record;
//  - the route table that decides where incoming calls go;
//  - the registries of rooms, queues, ring groups and pick-up groups, each
//    updated first and the engine second, the engine's answer being the
//    operation's result (AddRoom opens the engine room only when the registry
//    took the room, and is true only when both did);
//  - the count of registered logins, the SIP recording line, the dial tone
//    and the call-park music.
// It acts on the engine's events (registrations, line status, chat, incoming
// calls, per-call events, busy lamp, error reports). Its status and error
// lines and the recording line's events go through overridable operations
// that do nothing here (TCaldrin sends them to its sinks).
//
// Records are released as soon as the engine can no longer report their
// object: on removal, when the engine refuses the object, when a new record
// takes a name's place, and when the engine is stopped (it forgets every user,
// line, direct proxy and call then). A per-call object is released once its
// session's closing has been handled.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "frontends/common/ExpectedRefusals.h"
#include "frontends/full/KivCallSessionEvents.h"
#include "frontends/full/KivCallSessionRoute.h"
#include "frontends/full/KivEdition.h"
#include "frontends/full/KivGroupLists.h"
#include "frontends/full/KivPeerRecords.h"
#include "frontends/full/KivRecordTable.h"
#include "frontends/full/KivRoomList.h"
#include "frontends/full/KivServerCOM.h"

// Where an incoming call goes, as the route lookup finds it.
struct TKivFromPeerRoute {
    QString sToPeerName;
    QString sDialToNo;
    QString sRoomName;
    QString sRingGroupName;
    QString sQueueName;
    int32_t nToPeerType = kiv::kPeerNone;
    bool bRejected = false;

    bool operator==(const TKivFromPeerRoute&) const = default;
};

class TKivServerExCOM : public TKivServerCOM, private kiv::PeerRecordContext {
  public:
    static constexpr const char* kLineREC = "LineServerREC";
    static constexpr const char* kCodecListREC = "32041";
    static constexpr int32_t kAcceptRingTimeout = 20;
    static constexpr int32_t kTimeoutREC = 30;
    static constexpr int32_t kBusyLampExpires = 30;

    // calls: makes the per-call objects; without one the model makes the
    // program's own (TKivCallSession) for its edition.
    explicit TKivServerExCOM(kiv::EngineCreator creator = kiv::ClassRegistryEngineCreator(),
                             kiv::KivEdition edition = kiv::KivEdition::Full(),
                             kiv::CallSessionFactory* calls = nullptr);
    ~TKivServerExCOM() override;

    const kiv::KivEdition& Edition() const { return m_objEdition; }

    // Life cycle.
    bool Initialize(const QString& sDomainRealm, const QString& sSIPListenIP,
                    int32_t nSIPListenPort, const QString& sRTPListenIP, int32_t nRTPListenPort);
    void UnInitialize();
    int32_t GetRegUserCount() const { return m_nRegisteredUserCount; }

    // Users.
    // Adds the login, or replaces the login of that name the program holds.
    // A replacement is all or nothing: when the engine refuses the new
    // values, the login comes back as it was, with its record and route
    // (a phone registered to it registers again).
    bool AddUser(const QString& sLogin, const QString& sPassword, const QString& sCodecList,
                 bool bBlocked, const QString& sUserPrefix, const QString& sDialPrefix,
                 int32_t nToPeerType, const QString& sToPeerName);
    // True when the program held the login and removed it.
    bool RemoveUser(const QString& sLogin);
    // Whether the program holds a login of the name (its record); the engine
    // is not asked.
    bool HoldsUser(const QString& sLogin) const;
    // Asks the engine to remove the login whether or not the program holds
    // its record, and drops the record and route it has; the login's custom
    // data is not looked up, so a login the engine lacks reports once.
    void RemoveUserByName(const QString& sLogin);
    bool IsUserExist(const QString& sLogin);
    bool IsUserBlocked(const QString& sLogin);
    void GetUserAll(QStringList& objLoginList);
    // A copy of the login's record; false, and nothing copied, without one.
    bool GetUserDetails(const QString& sLogin, TKivUser& objDetails);

    // Lines.
    bool AddLine(const QString& sLineName, const QString& sDisplayName, const QString& sUserName,
                 const QString& sAuthUser, const QString& sAuthPwd, const QString& sDomainRealm,
                 const QString& sProxySIP, const QString& sCodecList, bool bRegister,
                 int32_t nToPeerType, const QString& sToPeerName, bool bBlocked, bool bRejected,
                 const QString& sRoomName, const QString& sQueueName,
                 const QString& sRingGroupName);
    // True when the program held the line (its record) and removed it.
    bool RemoveLine(const QString& sLineName);
    bool GetLineAll(QStringList& objLineList);
    bool GetLineDetails(const QString& sLineName, TKivLine& objDetails);

    // Direct proxies. bBlocked: the proxy's incoming calls are rejected.
    bool AddDirectProxySIP(const QString& sProxyName, const QString& sAuthLogin,
                           const QString& sAuthPwd, const QString& sDomainRealm,
                           const QString& sProxyIP, int32_t nProxyPort, const QString& sCodecList,
                           int32_t nToPeerType, const QString& sToPeerName, bool bBlocked,
                           const QString& sRoomName, const QString& sRingGroupName,
                           const QString& sQueueName);
    void RemoveDirectProxySIP(const QString& sProxyName);
    bool GetDirectProxyAll(QStringList& pProxyList);
    bool GetDirectProxyDetails(const QString& sProxyName, TKivDirectProxy& objDetails);

    // Calls.
    bool AcceptCallSession(int32_t nSessionId, const QString& sCallerName, const QString& sCallerId,
                           const QString& sDialNo, int32_t nToPeerType, const QString& sToPeerName);
    bool DialToneToCallSession(bool bEnable, int32_t nSessionId);
    // The per-call object attached to the session, or null.
    kiv::CallSessionHandler* FindCallSession(int32_t nSessionId);

    // Rooms.
    bool AddRoom(const QString& sRoomName, const QString& sRoomNo);
    void RemoveRoom(const QString& sRoomName);
    QString GetRoomName(const QString& sRoomNo) const;
    bool GetRoomDetails(const QString& sRoomName, QString& sRoomNo) const;
    bool IsRoomNoExist(const QString& sRoomNo) const;
    bool GetRoomAll(QStringList& pRoomList) const;

    // Ring groups.
    bool AddRingGroup(const QString& sGroupName);
    void RemoveRingGroup(const QString& sGroupName);
    bool GetRingGroupList(QStringList& sRingGroupList) const;
    bool GetRingGroupAgentList(const QString& sGroupName, QStringList& sRingGroupAgentList) const;
    bool GetRingGroupDetails(const QString& sGroupName, int32_t& nModeId, int32_t& nModeType,
                             QStringList& sRingGroupAgentList) const;
    bool AddRingGroupAgent(const QString& sGroupName, const QString& sUserName);
    void RemoveRingGroupAgent(const QString& sGroupName, const QString& sUserName);
    bool SetRingGroupProcessMode(const QString& sGroupName, int32_t nModeId, int32_t nModeType);

    // Pick-up groups.
    bool AddCallPickUpGroup(const QString& sGroupName);
    void RemoveCallPickUpGroup(const QString& sGroupName);
    bool GetPickGroupList(QStringList& sPickGroupList) const;
    bool GetPickUpGroupAgentList(const QString& sGroupName, QStringList& sPickGroupAgentList) const;
    QString GetCallPickUpGroupName(const QString& sAgentName) const;
    bool AddCallPickUpGroupMember(const QString& sGroupName, const QString& sUserName);
    void RemoveCallPickUpGroupMember(const QString& sGroupName, const QString& sUserName);

    // Queues.
    bool AddQueue(const QString& sQueueName);
    void RemoveQueue(const QString& sQueueName);
    bool GetQueueList(QStringList& objStringList) const;
    bool GetQueueDetails(const QString& sQueueName, int32_t& nModeId, int32_t& nModetype,
                         QStringList& objAgentList) const;
    bool AddQueueAgent(const QString& sQueueName, const QString& sUserName);
    void RemoveQueueAgent(const QString& sQueueName, const QString& sUserName);
    bool SetQueueProcessMode(const QString& sQueueName, int32_t nModeId, int32_t nProcessModeType);

    // Routes.
    bool AddUserRoute(const QString& sUserName, const QString& sUserPrefix,
                      const QString& sDialPrefix, int32_t nToPeerType, const QString& sToPeerName);
    void RemoveUserRoute(const QString& sUserName);
    bool AddLineRoute(const QString& sLineName, int32_t nToPeerType, const QString& sToPeerName,
                      bool bRejected, const QString& sRoomName, const QString& sQueueName,
                      const QString& sRingGroupName);
    void RemoveLineRoute(const QString& sLineName);
    bool AddDirectProxyRoute(const QString& sProxyName, int32_t nToPeerType,
                             const QString& sToPeerName, bool bRejected, const QString& sRoomName,
                             const QString& sQueueName, const QString& sRingGroupName);
    void RemoveDirectProxyRoute(const QString& sProxyName);
    bool GetUserRouteInfo(const QString& sUserName, const QString& sUserDialedNo, QString& sDialNo,
                          int32_t& nToPeerType, QString& sToPeerName) const;
    bool GetLineRouteInfo(const QString& sLineName, int32_t& nToPeerType, QString& sToPeerName,
                          bool& bRejected, QString& sRoomName, QString& sQueueName,
                          QString& sRingGroupName) const;
    bool GetProxyRouteInfo(const QString& sProxyName, int32_t& nToPeerType, QString& sToPeerName,
                           bool& bRejected, QString& sRoomName, QString& sQueueName,
                           QString& sRingGroupName) const;
    const TKivCallSessionRoute& RouteTable() const { return m_objRouteCallSIP; }
    // The route of an incoming call by the caller's peer type; fills only
    // what the route gives, so start from a default TKivFromPeerRoute.
    bool GetFromPeerRouteInfo(int32_t nFromPeerType, const QString& sDialNo,
                              const QString& sFromPeerName, TKivFromPeerRoute& objRoute) const;

    // The SIP recording line.
    static bool IsLineREC(const QString& sLineName);
    bool ActivateREC(const QString& sAuthLogin, const QString& sAuthPwd, const QString& sProxySIP,
                     bool bRegister);
    void DeactivateREC();
    bool IsActivatedREC() const { return m_bIsActivatedREC; }

    // Music.
    bool LoadMusicDialTone(const QString& sFileName);
    void UnLoadMusicDialTone();
    int32_t GetMusicDialToneId() const { return m_nDialToneId; }
    bool LoadMusicCallPark(const QString& sFileName);
    void UnLoadMusicCallPark();
    int32_t GetCallParkMusicId() const { return m_nMusicCallParkId; }

    // Engine refusals the program has dealt with: their error events are
    // not logged (the relay of a leg's status that met the connect).
    kiv::ExpectedRefusals& Refusals() { return m_objRefusals; }

    // Records alive now.
    size_t LiveUserRecords() const { return m_objUsers.Count(); }
    size_t LiveLineRecords() const { return m_objLines.Count(); }
    size_t LiveDirectProxyRecords() const { return m_objDirectProxies.Count(); }
    size_t LiveCallSessions() const { return m_objCallSessions.Count(); }

  protected:
    // Empty here; the final client sends them on.
    virtual void OnLineRegisterTryingREC(const QString&) {}
    virtual void OnLineRegisterFailedREC(const QString&, int32_t, const QString&) {}
    virtual void OnLineRegisterSuccessREC(const QString&) {}
    virtual void OnLineUnRegisterTryingREC(const QString&) {}
    virtual void OnLineUnRegisterFailedREC(const QString&, int32_t, const QString&) {}
    virtual void OnLineUnRegisterSuccessREC(const QString&) {}
    virtual void OnStatusLog(const QString&) {}
    virtual void OnErrorLog(const QString&) {}

    // Event handling.
    void OnRegisterUser(const QString& UserLogin, const QString& Domain,
                        const QString& UserAgentName, const QString& FromIP, int32_t FromPort,
                        int32_t RegId) override;
    void OnRegisterUserSuccess(const QString& UserLogin, const QString& FromIP, int32_t FromPort,
                               int32_t RegId) override;
    void OnRegisterUserFailed(const QString& UserLogin, const QString& FromIP, int32_t FromPort,
                              int32_t RegId) override;
    void OnUnRegisterUser(const QString& UserLogin) override;
    void OnIncomingCall(int32_t SessionId, const QString& CallerName, const QString& CallerId,
                        const QString& DialNo, int32_t FromPeerType, const QString& FromPeerName,
                        const QString& UserAgentName, const QString& FromIP,
                        int32_t FromPort) override;
    void OnLineRegisterTrying(const QString& LineName) override;
    void OnLineRegisterFailed(const QString& LineName, int32_t StatusCode,
                              const QString& ReasonPhrase) override;
    void OnLineRegisterSuccess(const QString& LineName) override;
    void OnLineUnRegisterTrying(const QString& LineName) override;
    void OnLineUnRegisterFailed(const QString& LineName, int32_t StatusCode,
                                const QString& ReasonPhrase) override;
    void OnLineUnRegisterSuccess(const QString& LineName) override;
    void OnChatMessageText(int32_t ChatMsgId, const QString& MsgFrom, const QString& MsgTo,
                           const QString& MsgText, int32_t FromPeerType,
                           const QString& FromPeerName, const QString& FromIP,
                           int32_t FromPort) override;
    void OnChatMessageTyping(int32_t ChatMsgId, const QString& MsgFrom, const QString& MsgTo,
                             bool IsTypingStart, int32_t FromPeerType, const QString& FromPeerName,
                             const QString& FromIP, int32_t FromPort) override;
    void OnChatStatusSubscribe(int32_t SubscrbId, const QString& MsgFrom, const QString& MsgTo,
                               int32_t FromPeerType, const QString& FromPeerName,
                               const QString& FromIP, int32_t FromPort) override;
    void OnCallSessionCreated(int32_t SessionId, int32_t ReasonCode) override;
    void OnCallSessionFailed(int32_t SessionId, int32_t ChannelId, int32_t StatusCode,
                             const QString& ReasonPhrase) override;
    void OnCallSessionConnected(int32_t SessionId) override;
    void OnCallSessionClosed(int32_t SessionId, int32_t ChannelId, int32_t ReasonCode) override;
    void OnCallSessionOnHold(int32_t SessionId, int32_t ChannelId) override;
    void OnCallSessionOffHold(int32_t SessionId, int32_t ChannelId) override;
    void OnCallSessionTransferBlind(int32_t TransfererSessionId, int32_t TransfererChannelId,
                                    const QString& Transferer, const QString& Transferee,
                                    const QString& TransferTo) override;
    void OnCallSessionTransferConsult(int32_t TransfererSessionId, int32_t TransfererChannelId,
                                      int32_t TransferToSessionId, int32_t TransferToChannelId,
                                      const QString& Transferer, const QString& Transferee,
                                      const QString& TransferTo) override;
    void OnDetectedDigitDTMF(int32_t SessionId, int32_t ChannelId,
                             const QString& DigitDTMF) override;
    void OnCallSessionConnecting(int32_t SessionId, int32_t ChannelId, int32_t StatusCode,
                                 const QString& ReasonPhrase) override;
    void OnCallSessionLost(int32_t SessionId, int32_t ChannelId) override;
    void OnCallSessionHangup(int32_t SessionId, int32_t ChannelId) override;
    void OnCallSessionTimeout(int32_t SessionId, int32_t ChannelId) override;
    void OnCallSessionCancelled(int32_t SessionId) override;
    void OnCallSessionTransfering(int32_t SessionId, int32_t TransferType, int32_t ChannelId,
                                  int32_t StatusCode, const QString& ReasonPhrase) override;
    void OnCallSessionTransfered(int32_t SessionId, int32_t TransferType) override;
    void OnCallSessionDetectedAMD(int32_t SessionId, int32_t ChannelId, bool IsHuman) override;
    void OnAddCallSessionToQueueSuccess(const QString& QueueName, int32_t SessionId) override;
    void OnAddCallSessionToQueueFailed(const QString& QueueName, int32_t SessionId) override;
    void OnAddCallSessionToRingGroupSuccess(const QString& GroupName, int32_t SessionId) override;
    void OnAddCallSessionToRingGroupFailed(const QString& GroupName, int32_t SessionId) override;
    void OnBusyLampSubscribe(int32_t SubscrbId, const QString& UserName, const QString& ToUserName,
                             const QString& FromIP, int32_t FromPort) override;
    void OnBusyLampSendStatus(const QString& FromUserName, const QString& ToUserName,
                              int32_t StateId) override;
    void OnKivErrorLog(const QString& FuncName, int32_t ErrorCode,
                       const QString& ErrorMsg) override;

  private:
    // What the records ask of the program.
    void RefuseRegistration(int32_t nRegId) override;
    void ChallengeRegistration(int32_t nRegId) override;
    void StatusLine(const QString& sStatus) override { OnStatusLog(sStatus); }
    void DeliverChatMessage(int32_t nChatMsgId, const QString& sMsgTo) override;
    void AcceptChatSubscription(int32_t nSubscrbId, const QString& sMsgFrom,
                                const QString& sMsgTo) override;

    TKivUser* UserRecord(const QString& sLogin, int64_t* handle = nullptr);
    bool AddUserRecord(const TKivUser& objUser);
    TKivLine* LineRecord(const QString& sLineName, int64_t* handle = nullptr);
    // Releases every record of the engine objects, which the engine forgot.
    void ReleaseEngineRecords();

    kiv::KivEdition m_objEdition;
    kiv::ExpectedRefusals m_objRefusals;
    std::unique_ptr<kiv::CallSessionFactory> m_objOwnCallSessions;
    kiv::CallSessionFactory* m_pCallSessions;  // not owned, or m_objOwnCallSessions

    int32_t m_nRegisteredUserCount = 0;
    bool m_bIsActivatedREC = false;
    int32_t m_nMusicCallParkId = -1;
    int32_t m_nDialToneId = -1;

    TKivChat m_objKivChat;
    std::unique_ptr<TKivQueueList> m_objQueueList;
    std::unique_ptr<TKivPickUpList> m_objPickUpList;
    std::unique_ptr<TKivRingGroupList> m_objRingGroupList;
    TKivRoomList m_objConfRoomList;
    TKivCallSessionRoute m_objRouteCallSIP;

    kiv::RecordTable<TKivUser> m_objUsers{kiv::RecordKind::kUser};
    kiv::RecordTable<TKivLine> m_objLines{kiv::RecordKind::kLine};
    kiv::RecordTable<TKivDirectProxy> m_objDirectProxies{kiv::RecordKind::kDirectProxy};
    kiv::RecordTable<kiv::CallSessionHandler> m_objCallSessions{kiv::RecordKind::kCallSession};
};
