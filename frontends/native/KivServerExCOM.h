// CKivServerExCOM: the native program's run-time state over the engine
// binding, and what it does for each engine event.
//
// It keeps the running flag, the count of registered users, the dial-tone
// wave, the room list, the route table, the chat handler, and the records of
// the users, lines, direct proxies and call sessions it has given the engine.
// Those records live in the client's own tables; the engine holds only their
// handles as custom data, so a value read back after its record is gone finds
// nothing.
//
// The reset (UnInitialize) runs before every start, at every stop and when the
// client goes: it frees every record and empties the room list and the route
// table (their custom lists stay open), then uninitialises the engine.
//
// Status and error lines go to the hooks OnStatusLog and OnErrorLog; the
// replay after a start is the hook OnInitialized.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "frontends/common/ExpectedRefusals.h"
#include "frontends/native/HandleTable.h"
#include "frontends/native/KivCallSession.h"
#include "frontends/native/KivCallSessionRoute.h"
#include "frontends/native/KivChat.h"
#include "frontends/native/KivPeerRecords.h"
#include "frontends/native/KivRoomList.h"
#include "frontends/native/KivServerCOM.h"

class CKivServerExCOM : public CKivServerCOM {
  public:
    explicit CKivServerExCOM(kiv::EngineCreator creator = kiv::ClassRegistryEngineCreator(),
                             kiv::Prompt* prompt = nullptr);
    ~CKivServerExCOM() override;

    // The engine's Initialize; on success the client runs and OnInitialized
    // replays what it keeps.
    bool Initialize(const QString& domainRealm, const QString& sipListenIp, int32_t sipListenPort,
                    const QString& rtpListenIp, int32_t rtpListenPort);
    // The reset.
    void UnInitialize();
    bool IsInitialized() const { return running_; }

    bool AddUser(const QString& login, const QString& password, const QString& codecList,
                 int32_t blocked, const QString& userPrefix, const QString& dialPrefix,
                 int32_t toPeerType, const QString& toPeerName);
    // False, and nothing changed, for a login the engine does not hold
    // (letter case ignored, as the engine ignores it).
    bool RemoveUser(const QString& login);
    bool IsUserExist(const QString& login);

    bool AddLine(const QString& line, const QString& displayName, const QString& userName,
                 const QString& authUser, const QString& authPassword, const QString& domainRealm,
                 const QString& sipProxy, const QString& codecList, int32_t registerLine,
                 int32_t toPeerType, const QString& toPeerName, int32_t rejected,
                 const QString& roomName);
    bool RemoveLine(const QString& line);
    bool IsLineExist(const QString& line);

    bool AddDirectProxySIP(const QString& proxy, const QString& authLogin,
                           const QString& authPassword, const QString& domainRealm,
                           const QString& proxyIp, int32_t proxyPort, const QString& codecList,
                           int32_t toPeerType, const QString& toPeerName, int32_t rejected,
                           const QString& roomName);
    bool RemoveDirectProxySIP(const QString& proxy);
    bool IsDirectProxyExist(const QString& proxy);
    // Another direct proxy the engine holds at the address and port (it
    // holds one per address): its name, or empty.
    QString DirectProxyAt(const QString& proxyIp, int32_t proxyPort, const QString& except);

    bool AddRoom(const QString& name, const QString& number) {
        return rooms_->AddRoom(name, number);
    }
    void RemoveRoom(const QString& name) { rooms_->RemoveRoom(name); }

    CKivRoomList& Rooms() { return *rooms_; }
    CKivCallSessionRoute& Routes() { return *routes_; }

    bool LoadMusicDialTone(const QString& fileName);
    void UnLoadMusicDialTone();
    int32_t DialToneWave() const { return dialToneWave_; }
    // With no dial-tone wave: true, and the engine is not asked.
    bool DialToneToCallSession(bool enable, int32_t sessionId);
    int32_t GetCallCount() { return EngineClient::GetCallCount(); }
    int32_t GetRegUserCount() const { return regUserCount_; }

    // Engine refusals the client has dealt with: their error events are not
    // logged (the relay of a leg's status that met the connect).
    kiv::ExpectedRefusals& Refusals() { return refusals_; }

    // The records the client holds now.
    const CKivUser* UserRecord(const QString& login);
    const CKivLine* LineRecord(const QString& line);
    const CKivDirectProxy* DirectProxyRecord(const QString& proxy);
    const CKivCallSession* CallSessionObject(int32_t sessionId);
    size_t RecordCount() const {
        return users_.Size() + lines_.Size() + proxies_.Size() + sessions_.Size();
    }

    // Event handlers.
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
    void OnCallSessionFailed(int32_t SessionId, int32_t ChannelId, int32_t StatusCode,
                             const QString& ReasonPhrase) override;
    void OnCallSessionConnecting(int32_t SessionId, int32_t ChannelId, int32_t StatusCode,
                                 const QString& ReasonPhrase) override;
    void OnCallSessionConnected(int32_t SessionId) override;
    void OnCallSessionCreated(int32_t SessionId, int32_t ReasonCode) override;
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
    void OnLineRegisterTrying(const QString& LineName) override;
    void OnLineRegisterFailed(const QString& LineName, int32_t StatusCode,
                              const QString& ReasonPhrase) override;
    void OnLineRegisterSuccess(const QString& LineName) override;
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
    void OnDetectedDigitDTMF(int32_t SessionId, int32_t ChannelId,
                             const QString& DigitDTMF) override;
    void OnCallSessionRecordedPCM(int32_t SessionId, int32_t ChannelId, int64_t DataPCM,
                                  int32_t SizePCM, int32_t TypePCM) override;
    void OnBusyLampSubscribe(int32_t SubscrbId, const QString& UserName, const QString& ToUserName,
                             const QString& FromIP, int32_t FromPort) override;
    void OnKivErrorLog(const QString& FuncName, int32_t ErrorCode,
                       const QString& ErrorMsg) override;
    void OnBusyLampSendStatus(const QString& FromUserName, const QString& ToUserName,
                              int32_t StateId) override;

  protected:
    // After a successful start, with the client already running.
    virtual void OnInitialized() {}
    virtual void OnStatusLog(const QString&) {}
    virtual void OnErrorLog(const QString&) {}

  private:
    CKivUser* FindUser(const QString& login);
    CKivLine* FindLine(const QString& line);
    CKivCallSession* FindSession(int32_t sessionId);
    // Whether a name the engine lists matches, letter case ignored.
    template <class Next>
    bool ListHolds(bool started, Next next, const QString& name);

    // First: the members made after it may already call the engine, and a
    // failed call reaches OnKivErrorLog.
    kiv::ExpectedRefusals refusals_;
    std::unique_ptr<CKivRoomList> rooms_;
    std::unique_ptr<CKivChat> chat_;
    std::unique_ptr<CKivCallSessionRoute> routes_;
    int32_t dialToneWave_ = -1;
    bool running_ = false;
    int32_t regUserCount_ = 0;
    kiv::HandleTable<CKivUser> users_;
    kiv::HandleTable<CKivLine> lines_;
    kiv::HandleTable<CKivDirectProxy> proxies_;
    kiv::HandleTable<CKivCallSession> sessions_;
};
