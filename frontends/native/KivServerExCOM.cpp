#include "frontends/native/KivServerExCOM.h"

#include <QStringList>
#include <utility>

namespace {

constexpr int32_t kLineExpiry = 1800;
constexpr int32_t kBusyLampExpiry = 30;
const QString kNotFound = QStringLiteral("Not Found");
// A name traversal ends at the first empty name; this bounds it against an
// engine that never gives one.
constexpr int32_t kMaxListed = 1 << 20;

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

CKivServerExCOM::CKivServerExCOM(kiv::EngineCreator creator, kiv::Prompt* prompt)
    : CKivServerCOM(std::move(creator), prompt),
      rooms_(std::make_unique<CKivRoomList>(this)),
      chat_(std::make_unique<CKivChat>(this)),
      routes_(std::make_unique<CKivCallSessionRoute>(this)) {}

CKivServerExCOM::~CKivServerExCOM() {
    UnInitialize();
    rooms_.reset();
    routes_.reset();
    chat_.reset();
}

bool CKivServerExCOM::Initialize(const QString& domainRealm, const QString& sipListenIp,
                                 int32_t sipListenPort, const QString& rtpListenIp,
                                 int32_t rtpListenPort) {
    if (!InitializeEngine(domainRealm, sipListenIp, sipListenPort, rtpListenIp, rtpListenPort)) {
        return false;
    }
    running_ = true;
    OnInitialized();
    return true;
}

void CKivServerExCOM::UnInitialize() {
    running_ = false;
    regUserCount_ = 0;
    rooms_->RemoveAll();
    routes_->RemoveAll();

    EngineClient::TrvsCallSessionStart();
    for (int32_t i = 0, n = EngineClient::GetCallSessionCount(); i < n; ++i) {
        const int32_t id = EngineClient::TrvsCallSessionNext();
        if (id != -1) sessions_.Take(EngineClient::GetCallSessionData(id));
    }
    EngineClient::TrvsUserStart();
    for (int32_t i = 0, n = EngineClient::GetUserCount(); i < n; ++i) {
        const QString login = EngineClient::TrvsUserNext();
        if (!login.isEmpty()) users_.Take(EngineClient::GetUserData(login));
    }
    EngineClient::TrvsLineStart();
    for (int32_t i = 0, n = EngineClient::GetLineCount(); i < n; ++i) {
        const QString line = EngineClient::TrvsLineNext();
        if (!line.isEmpty()) lines_.Take(EngineClient::GetLineData(line));
    }
    EngineClient::TrvsDirectProxyStart();
    int32_t listed = 0;
    for (QString proxy = EngineClient::TrvsDirectProxyNext();
         !proxy.isEmpty() && listed < kMaxListed;
         proxy = EngineClient::TrvsDirectProxyNext(), ++listed) {
        proxies_.Take(EngineClient::GetDirectProxyData(proxy));
    }
    // Records the engine did not list (its entry went some other way) go too.
    sessions_.Clear();
    users_.Clear();
    lines_.Clear();
    proxies_.Clear();

    EngineClient::UnInitialize();
}

template <class Next>
bool CKivServerExCOM::ListHolds(bool started, Next next, const QString& name) {
    if (!started) return false;
    int32_t count = 0;
    for (QString listed = next(); !listed.isEmpty() && count < kMaxListed;
         listed = next(), ++count) {
        if (SameName(listed, name)) return true;
    }
    return false;
}

bool CKivServerExCOM::IsUserExist(const QString& login) {
    return ListHolds(
        EngineClient::TrvsUserStart(), [this] { return EngineClient::TrvsUserNext(); }, login);
}

bool CKivServerExCOM::IsLineExist(const QString& line) {
    return ListHolds(
        EngineClient::TrvsLineStart(), [this] { return EngineClient::TrvsLineNext(); }, line);
}

bool CKivServerExCOM::IsDirectProxyExist(const QString& proxy) {
    return ListHolds(
        EngineClient::TrvsDirectProxyStart(),
        [this] { return EngineClient::TrvsDirectProxyNext(); }, proxy);
}

QString CKivServerExCOM::DirectProxyAt(const QString& proxyIp, int32_t proxyPort,
                                       const QString& except) {
    QStringList names;
    if (EngineClient::TrvsDirectProxyStart()) {
        for (QString name = EngineClient::TrvsDirectProxyNext();
             !name.isEmpty() && names.size() < kMaxListed;
             name = EngineClient::TrvsDirectProxyNext()) {
            names.append(name);
        }
    }
    for (const QString& name : names) {
        if (SameName(name, except)) continue;
        const CKivDirectProxy* proxy = DirectProxyRecord(name);
        if (proxy && proxy->proxyPort == proxyPort && SameName(proxy->proxyIp, proxyIp)) {
            return name;
        }
    }
    return QString();
}

bool CKivServerExCOM::AddUser(const QString& login, const QString& password,
                              const QString& codecList, int32_t blocked, const QString& userPrefix,
                              const QString& dialPrefix, int32_t toPeerType,
                              const QString& toPeerName) {
    if (!EngineClient::AddUser(login, password, codecList)) return false;
    auto record = std::make_unique<CKivUser>();
    record->password = password;
    record->codecList = codecList;
    record->blocked = blocked;
    record->userPrefix = userPrefix;
    record->dialPrefix = dialPrefix;
    record->toPeerType = toPeerType;
    record->toPeerName = toPeerName;
    const int64_t handle = users_.Add(std::move(record));
    if (!EngineClient::SetUserData(login, handle)) users_.Take(handle);
    return true;
}

bool CKivServerExCOM::RemoveUser(const QString& login) {
    if (!IsUserExist(login)) return false;
    const int64_t handle = EngineClient::GetUserData(login);
    if (const CKivUser* user = users_.Find(handle); user && user->registered && regUserCount_ > 0) {
        --regUserCount_;
    }
    users_.Take(handle);
    EngineClient::RemoveUser(login);
    return true;
}

bool CKivServerExCOM::AddLine(const QString& line, const QString& displayName,
                              const QString& userName, const QString& authUser,
                              const QString& authPassword, const QString& domainRealm,
                              const QString& sipProxy, const QString& codecList,
                              int32_t registerLine, int32_t toPeerType, const QString& toPeerName,
                              int32_t rejected, const QString& roomName) {
    if (!EngineClient::AddLine(line, displayName, userName, authUser, authPassword, domainRealm,
                               sipProxy, QString(), codecList)) {
        return false;
    }
    auto record = std::make_unique<CKivLine>();
    record->displayName = displayName;
    record->userName = userName;
    record->authUser = authUser;
    record->authPassword = authPassword;
    record->domainRealm = domainRealm;
    record->sipProxy = sipProxy;
    record->codecList = codecList;
    record->toPeerName = toPeerName;
    record->roomName = roomName;
    record->registerLine = registerLine;
    record->rejected = rejected;
    record->toPeerType = toPeerType;
    const int64_t handle = lines_.Add(std::move(record));
    if (!EngineClient::SetLineData(line, handle)) lines_.Take(handle);
    if (registerLine != 0) EngineClient::RegisterLine(line, kLineExpiry);
    return true;
}

bool CKivServerExCOM::RemoveLine(const QString& line) {
    if (!IsLineExist(line)) return false;
    lines_.Take(EngineClient::GetLineData(line));
    EngineClient::RemoveLine(line);
    return true;
}

bool CKivServerExCOM::AddDirectProxySIP(const QString& proxy, const QString& authLogin,
                                        const QString& authPassword, const QString& domainRealm,
                                        const QString& proxyIp, int32_t proxyPort,
                                        const QString& codecList, int32_t toPeerType,
                                        const QString& toPeerName, int32_t rejected,
                                        const QString& roomName) {
    if (!EngineClient::AddDirectProxySIP(proxy, authLogin, authPassword, domainRealm, proxyIp,
                                         proxyPort, codecList)) {
        return false;
    }
    auto record = std::make_unique<CKivDirectProxy>();
    record->authLogin = authLogin;
    record->authPassword = authPassword;
    record->toPeerName = toPeerName;
    record->domainRealm = domainRealm;
    record->proxyIp = proxyIp;
    record->codecList = codecList;
    record->roomName = roomName;
    record->proxyPort = proxyPort;
    record->toPeerType = toPeerType;
    record->rejected = rejected;
    const int64_t handle = proxies_.Add(std::move(record));
    if (!EngineClient::SetDirectProxyData(proxy, handle)) proxies_.Take(handle);
    return true;
}

bool CKivServerExCOM::RemoveDirectProxySIP(const QString& proxy) {
    if (!IsDirectProxyExist(proxy)) return false;
    proxies_.Take(EngineClient::GetDirectProxyData(proxy));
    EngineClient::RemoveDirectProxySIP(proxy);
    return true;
}

bool CKivServerExCOM::LoadMusicDialTone(const QString& fileName) {
    UnLoadMusicDialTone();
    dialToneWave_ = EngineClient::LoadWaveFile(fileName);
    return dialToneWave_ != -1;
}

void CKivServerExCOM::UnLoadMusicDialTone() {
    if (dialToneWave_ == -1) return;
    EngineClient::UnLoadWaveFile(dialToneWave_);
    dialToneWave_ = -1;
}

bool CKivServerExCOM::DialToneToCallSession(bool enable, int32_t sessionId) {
    if (dialToneWave_ == -1) return true;
    return EngineClient::DialToneToCallSession(enable, sessionId, dialToneWave_);
}

CKivUser* CKivServerExCOM::FindUser(const QString& login) {
    return users_.Find(EngineClient::GetUserData(login));
}

CKivLine* CKivServerExCOM::FindLine(const QString& line) {
    return lines_.Find(EngineClient::GetLineData(line));
}

CKivCallSession* CKivServerExCOM::FindSession(int32_t sessionId) {
    return sessions_.Find(EngineClient::GetCallSessionData(sessionId));
}

const CKivUser* CKivServerExCOM::UserRecord(const QString& login) {
    return FindUser(login);
}

const CKivLine* CKivServerExCOM::LineRecord(const QString& line) {
    return FindLine(line);
}

const CKivDirectProxy* CKivServerExCOM::DirectProxyRecord(const QString& proxy) {
    return proxies_.Find(EngineClient::GetDirectProxyData(proxy));
}

const CKivCallSession* CKivServerExCOM::CallSessionObject(int32_t sessionId) {
    return FindSession(sessionId);
}

// Events.

void CKivServerExCOM::OnRegisterUser(const QString& UserLogin, const QString&, const QString&,
                                     const QString&, int32_t, int32_t RegId) {
    const CKivUser* user = FindUser(UserLogin);
    if (!user || user->blocked) {
        EngineClient::RejectRegister(RegId, 404, kNotFound);
        return;
    }
    EngineClient::AuthRegister(RegId);
    OnStatusLog(QStringLiteral("%1 %2").arg(UserLogin, QStringLiteral("user trying to register.")));
}

void CKivServerExCOM::OnRegisterUserSuccess(const QString& UserLogin, const QString&, int32_t,
                                            int32_t) {
    CKivUser* user = FindUser(UserLogin);
    if (!user) return;
    if (!user->registered) ++regUserCount_;
    user->registered = 1;
    OnStatusLog(
        QStringLiteral("%1 %2").arg(UserLogin, QStringLiteral("user success to register.")));
}

void CKivServerExCOM::OnRegisterUserFailed(const QString& UserLogin, const QString&, int32_t,
                                           int32_t) {
    if (!FindUser(UserLogin)) return;
    OnStatusLog(QStringLiteral("%1 %2").arg(UserLogin, QStringLiteral("user failed to register.")));
}

void CKivServerExCOM::OnUnRegisterUser(const QString& UserLogin) {
    CKivUser* user = FindUser(UserLogin);
    if (!user) return;
    if (user->registered) --regUserCount_;
    user->registered = 0;
    OnStatusLog(
        QStringLiteral("%1 %2").arg(UserLogin, QStringLiteral("user unregistered successfully.")));
}

void CKivServerExCOM::OnIncomingCall(int32_t SessionId, const QString& CallerName,
                                     const QString& CallerId, const QString& DialNo,
                                     int32_t FromPeerType, const QString& FromPeerName,
                                     const QString&, const QString&, int32_t) {
    CallRouteDecision decision;
    decision.callerName = CallerName;
    decision.callerId = CallerId;
    LineRouteInfo peer;
    bool peerRoute = false;
    switch (FromPeerType) {
        case kiv::kPeerUser:
            if (rooms_->IsRoomNoExist(DialNo)) {
                decision.roomName = rooms_->GetRoomName(DialNo);
            } else {
                const kiv::DialDecision dial = routes_->GetUserRouteInfo(FromPeerName, DialNo);
                decision.number = dial.dial_no;
                decision.toPeerType = dial.to_peer_type;
                decision.toPeerName = dial.to_peer_name;
            }
            break;
        case kiv::kPeerLine:
            peerRoute = routes_->GetLineRouteInfo(FromPeerName, peer);
            break;
        case kiv::kPeerDirectProxy:
            peerRoute = routes_->GetProxyRouteInfo(FromPeerName, peer);
            break;
        default:
            break;
    }
    if (peerRoute) {
        decision.toPeerType = peer.toPeerType;
        decision.toPeerName = peer.toPeerName;
        decision.roomName = peer.roomName;
        decision.number = peer.toPeerName;
        if (peer.rejected) {
            EngineClient::RejectCallSession(SessionId, 404, kNotFound);
            return;
        }
    }
    DialToneToCallSession(true, SessionId);
    if (CKivCallSession* session = FindSession(SessionId)) {
        session->OnIncomingCall(SessionId, decision);
    }
}

void CKivServerExCOM::OnCallSessionFailed(int32_t SessionId, int32_t, int32_t StatusCode,
                                          const QString& ReasonPhrase) {
    if (CKivCallSession* session = FindSession(SessionId)) {
        session->OnCallSessionStatus(SessionId, StatusCode, ReasonPhrase);
    }
}

void CKivServerExCOM::OnCallSessionConnecting(int32_t SessionId, int32_t, int32_t StatusCode,
                                              const QString& ReasonPhrase) {
    if (CKivCallSession* session = FindSession(SessionId)) {
        session->OnCallSessionStatus(SessionId, StatusCode, ReasonPhrase);
    }
}

void CKivServerExCOM::OnCallSessionConnected(int32_t SessionId) {
    if (CKivCallSession* session = FindSession(SessionId))
        session->OnCallSessionConnected(SessionId);
}

void CKivServerExCOM::OnCallSessionCreated(int32_t SessionId, int32_t) {
    const int64_t handle = sessions_.Add(std::make_unique<CKivCallSession>(this));
    if (!EngineClient::SetCallSessionData(SessionId, handle)) sessions_.Take(handle);
}

void CKivServerExCOM::OnCallSessionClosed(int32_t SessionId, int32_t, int32_t) {
    sessions_.Take(EngineClient::GetCallSessionData(SessionId));
}

void CKivServerExCOM::OnCallSessionOnHold(int32_t SessionId, int32_t) {
    if (CKivCallSession* session = FindSession(SessionId)) session->OnCallSessionOnHold(SessionId);
}

void CKivServerExCOM::OnCallSessionOffHold(int32_t SessionId, int32_t) {
    if (CKivCallSession* session = FindSession(SessionId)) session->OnCallSessionOffHold(SessionId);
}

void CKivServerExCOM::OnCallSessionTransferBlind(int32_t TransfererSessionId, int32_t,
                                                 const QString&, const QString& Transferee,
                                                 const QString& TransferTo) {
    if (CKivCallSession* session = FindSession(TransfererSessionId)) {
        session->OnCallSessionTransferBlind(TransfererSessionId, Transferee, TransferTo);
    }
}

void CKivServerExCOM::OnCallSessionTransferConsult(int32_t TransfererSessionId, int32_t,
                                                   int32_t TransferToSessionId, int32_t,
                                                   const QString&, const QString&, const QString&) {
    if (CKivCallSession* session = FindSession(TransfererSessionId)) {
        session->OnCallSessionTransferConsult(TransfererSessionId, TransferToSessionId);
    }
}

void CKivServerExCOM::OnLineRegisterTrying(const QString& LineName) {
    if (!FindLine(LineName)) return;
    OnStatusLog(
        QStringLiteral("'%1' %2").arg(LineName, QStringLiteral("line trying to register.")));
}

void CKivServerExCOM::OnLineRegisterFailed(const QString& LineName, int32_t,
                                           const QString& ReasonPhrase) {
    if (!FindLine(LineName)) return;
    OnStatusLog(QStringLiteral("'%1' Register Failed: %2").arg(LineName, ReasonPhrase));
}

void CKivServerExCOM::OnLineRegisterSuccess(const QString& LineName) {
    if (!FindLine(LineName)) return;
    OnStatusLog(
        QStringLiteral("'%1' %2").arg(LineName, QStringLiteral("line success to register.")));
}

void CKivServerExCOM::OnChatMessageText(int32_t ChatMsgId, const QString&, const QString& MsgTo,
                                        const QString&, int32_t, const QString&, const QString&,
                                        int32_t) {
    chat_->OnChatMessage(ChatMsgId, MsgTo);
}

void CKivServerExCOM::OnChatMessageTyping(int32_t ChatMsgId, const QString&, const QString& MsgTo,
                                          bool, int32_t, const QString&, const QString&, int32_t) {
    chat_->OnChatMessage(ChatMsgId, MsgTo);
}

void CKivServerExCOM::OnChatStatusSubscribe(int32_t SubscrbId, const QString& MsgFrom,
                                            const QString& MsgTo, int32_t, const QString&,
                                            const QString&, int32_t) {
    chat_->OnChatStatusSubscribe(SubscrbId, MsgFrom, MsgTo);
}

void CKivServerExCOM::OnDetectedDigitDTMF(int32_t SessionId, int32_t ChannelId,
                                          const QString& DigitDTMF) {
    if (CKivCallSession* session = FindSession(SessionId)) {
        session->OnDetectedDigitDTMF(SessionId, ChannelId, DigitDTMF);
    }
}

void CKivServerExCOM::OnCallSessionRecordedPCM(int32_t SessionId, int32_t ChannelId,
                                               int64_t DataPCM, int32_t SizePCM, int32_t TypePCM) {
    if (CKivCallSession* session = FindSession(SessionId)) {
        session->OnCallSessionRecordedPCM(SessionId, ChannelId, DataPCM, SizePCM, TypePCM);
    }
}

void CKivServerExCOM::OnBusyLampSubscribe(int32_t SubscrbId, const QString&, const QString&,
                                          const QString&, int32_t) {
    EngineClient::BusyLampSubscribeAccept(SubscrbId, true, kBusyLampExpiry);
}

void CKivServerExCOM::OnKivErrorLog(const QString& FuncName, int32_t ErrorCode,
                                    const QString& ErrorMsg) {
    if (refusals_.Take(FuncName, ErrorCode)) return;
    OnErrorLog(QStringLiteral("[Method: %1] [Error Msg: %2] [Code: %3]")
                   .arg(FuncName, ErrorMsg, QString::number(ErrorCode)));
}

void CKivServerExCOM::OnBusyLampSendStatus(const QString& FromUserName, const QString& ToUserName,
                                           int32_t StateId) {
    EngineClient::BusyLampSendStatus(FromUserName, ToUserName, StateId);
}
