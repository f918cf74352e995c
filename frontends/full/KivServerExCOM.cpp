#include "frontends/full/KivServerExCOM.h"

#include "frontends/full/KivCallSession.h"

namespace {

QString Key(const QString& name) {
    return name.toLower();
}

// Attaches a new record through the engine's custom data (set): the record
// lives only when the engine took its handle.
template <class T, class Set>
bool AttachRecord(kiv::RecordTable<T>& table, int64_t handle, bool fresh, Set set) {
    bool attached = false;
    try {
        attached = set(handle);
    } catch (...) {
        if (fresh) table.Erase(handle);
        throw;
    }
    if (!attached && fresh) table.Erase(handle);
    return attached;
}

// Appends each name of an engine traversal until the engine answers empty.
template <class Start, class Next>
void Traverse(QStringList& out, Start start, Next next) {
    start();
    for (QString name = next(); !name.isEmpty(); name = next()) out.append(name);
}

}  // namespace

TKivServerExCOM::TKivServerExCOM(kiv::EngineCreator creator, kiv::KivEdition edition,
                                 kiv::CallSessionFactory* calls)
    : TKivServerCOM(std::move(creator)), m_objEdition(edition), m_pCallSessions(calls) {
    if (m_objEdition.queues) m_objQueueList = std::make_unique<TKivQueueList>();
    if (m_objEdition.pick_up) m_objPickUpList = std::make_unique<TKivPickUpList>();
    if (m_objEdition.ring_groups) m_objRingGroupList = std::make_unique<TKivRingGroupList>();
    if (!m_pCallSessions) {
        m_objOwnCallSessions = std::make_unique<TKivCallSessionFactory>(*this, m_objEdition);
        m_pCallSessions = m_objOwnCallSessions.get();
    }
}

TKivServerExCOM::~TKivServerExCOM() {
    // No event may reach the records while they go.
    Connection().Disconnect();
}

// ---------------------------------------------------------------------------
// Life cycle

bool TKivServerExCOM::Initialize(const QString& sDomainRealm, const QString& sSIPListenIP,
                                 int32_t nSIPListenPort, const QString& sRTPListenIP,
                                 int32_t nRTPListenPort) {
    UnInitialize();
    m_nRegisteredUserCount = 0;
    return EngineClient::Initialize(sDomainRealm, sSIPListenIP, nSIPListenPort, sRTPListenIP,
                                    nRTPListenPort);
}

void TKivServerExCOM::UnInitialize() {
    EngineClient::UnInitialize();
    // The engine rebuilds itself and forgets every user, line, direct proxy
    // and call with their custom data.
    ReleaseEngineRecords();
}

void TKivServerExCOM::ReleaseEngineRecords() {
    m_objUsers.Clear();
    m_objLines.Clear();
    m_objDirectProxies.Clear();
    m_objCallSessions.Clear();
}

// ---------------------------------------------------------------------------
// Users

TKivUser* TKivServerExCOM::UserRecord(const QString& sLogin, int64_t* handle) {
    const int64_t value = GetUserData(sLogin);
    if (handle) *handle = value;
    return m_objUsers.Find(value);
}

bool TKivServerExCOM::AddUser(const QString& sLogin, const QString& sPassword,
                              const QString& sCodecList, bool bBlocked, const QString& sUserPrefix,
                              const QString& sDialPrefix, int32_t nToPeerType,
                              const QString& sToPeerName) {
    const QString target = sUserPrefix.isEmpty() && sDialPrefix.isEmpty() ? QString() : sToPeerName;
    m_objRouteCallSIP.AddUserRoute(sLogin, sUserPrefix, sDialPrefix, nToPeerType, target);
    auto record = std::make_unique<TKivUser>();
    record->SetData(sLogin, sPassword, sCodecList, bBlocked, sUserPrefix, sDialPrefix, nToPeerType,
                    target);
    if (!EngineClient::AddUser(sLogin, sPassword, sCodecList)) return false;
    const int64_t handle = m_objUsers.Add(std::move(record));
    if (!AttachRecord(m_objUsers, handle, true,
                      [&](int64_t h) { return SetUserData(sLogin, h); })) {
        return false;
    }
    // The engine holds a login once: an older record of it is out of reach.
    m_objUsers.EraseIf([&](const TKivUser& u) { return Key(u.m_sLogin) == Key(sLogin); }, handle);
    return true;
}

void TKivServerExCOM::RemoveUser(const QString& sLogin) {
    // Without a record of the login there is nothing of the program's to
    // remove, and the engine is not asked about a login it does not hold:
    // that lookup would miss and be reported as an error.
    if (!m_objUsers.FindIf([&](const TKivUser& u) { return Key(u.m_sLogin) == Key(sLogin); })) {
        return;
    }
    int64_t handle = 0;
    TKivUser* record = UserRecord(sLogin, &handle);
    if (!record) return;
    m_objRouteCallSIP.RemoveUserRoute(sLogin);
    EngineClient::RemoveUser(sLogin);
    // A login that no longer exists is no longer registered.
    if (record->IsUserRegistered()) --m_nRegisteredUserCount;
    m_objUsers.Erase(handle);
}

void TKivServerExCOM::RemoveUserByName(const QString& sLogin) {
    m_objRouteCallSIP.RemoveUserRoute(sLogin);
    EngineClient::RemoveUser(sLogin);
    m_objUsers.EraseIf([&](const TKivUser& user) {
        if (user.m_sLogin.compare(sLogin, Qt::CaseInsensitive) != 0) return false;
        if (user.IsUserRegistered()) --m_nRegisteredUserCount;
        return true;
    });
}

bool TKivServerExCOM::IsUserExist(const QString& sLogin) {
    return UserRecord(sLogin) != nullptr;
}

bool TKivServerExCOM::IsUserBlocked(const QString& sLogin) {
    const TKivUser* record = UserRecord(sLogin);
    return record && record->IsUserBlocked();
}

void TKivServerExCOM::GetUserAll(QStringList& objLoginList) {
    Traverse(
        objLoginList, [&] { TrvsUserStart(); }, [&] { return TrvsUserNext(); });
}

bool TKivServerExCOM::GetUserDetails(const QString& sLogin, TKivUser& objDetails) {
    const TKivUser* record = UserRecord(sLogin);
    if (!record) return false;
    objDetails = *record;
    return true;
}

// ---------------------------------------------------------------------------
// Lines

TKivLine* TKivServerExCOM::LineRecord(const QString& sLineName, int64_t* handle) {
    const int64_t value = GetLineData(sLineName);
    if (handle) *handle = value;
    return m_objLines.Find(value);
}

bool TKivServerExCOM::AddLine(const QString& sLineName, const QString& sDisplayName,
                              const QString& sUserName, const QString& sAuthUser,
                              const QString& sAuthPwd, const QString& sDomainRealm,
                              const QString& sProxySIP, const QString& sCodecList, bool bRegister,
                              int32_t nToPeerType, const QString& sToPeerName, bool bBlocked,
                              bool bRejected, const QString& sRoomName, const QString& sQueueName,
                              const QString& sRingGroupName) {
    m_objRouteCallSIP.AddLineRoute(sLineName, nToPeerType, sToPeerName, bRejected, sRoomName,
                                   sQueueName, sRingGroupName);
    int64_t handle = 0;
    TKivLine* existing = LineRecord(sLineName, &handle);
    // The proxy is the outbound proxy too.
    if (!EngineClient::AddLine(sLineName, sDisplayName, sUserName, sAuthUser, sAuthPwd,
                               sDomainRealm, sProxySIP, sProxySIP, sCodecList)) {
        return false;
    }
    const bool fresh = existing == nullptr;
    if (fresh) handle = m_objLines.Add(std::make_unique<TKivLine>());
    TKivLine& line = *m_objLines.Find(handle);
    line.m_sLineName = sLineName;
    line.m_sDisplayName = sDisplayName;
    line.m_sUserName = sUserName;
    line.m_sAuthUser = sAuthUser;
    line.m_sAuthPwd = sAuthPwd;
    line.m_sDomainRealm = sDomainRealm;
    line.m_sProxySIP = sProxySIP;
    line.m_sCodecList = sCodecList;
    line.m_bRegister = bRegister;
    line.m_nToPeerType = nToPeerType;
    line.m_sToPeerName = sToPeerName;
    line.m_bBlocked = bBlocked;
    line.m_sRoomName = sRoomName;
    line.m_sRingGroupName = sRingGroupName;
    line.m_sQueueName = sQueueName;
    if (!AttachRecord(m_objLines, handle, fresh,
                      [&](int64_t h) { return SetLineData(sLineName, h); })) {
        return false;
    }
    m_objLines.EraseIf([&](const TKivLine& l) { return Key(l.m_sLineName) == Key(sLineName); },
                       handle);
    return true;
}

void TKivServerExCOM::RemoveLine(const QString& sLineName) {
    int64_t handle = 0;
    if (!LineRecord(sLineName, &handle)) return;
    EngineClient::RemoveLine(sLineName);
    m_objLines.Erase(handle);
}

bool TKivServerExCOM::GetLineAll(QStringList& objLineList) {
    Traverse(
        objLineList, [&] { TrvsLineStart(); }, [&] { return TrvsLineNext(); });
    return true;
}

bool TKivServerExCOM::GetLineDetails(const QString& sLineName, TKivLine& objDetails) {
    const TKivLine* record = LineRecord(sLineName);
    if (!record) return false;
    objDetails = *record;
    return true;
}

// ---------------------------------------------------------------------------
// Direct proxies

bool TKivServerExCOM::AddDirectProxySIP(const QString& sProxyName, const QString& sAuthLogin,
                                        const QString& sAuthPwd, const QString& sDomainRealm,
                                        const QString& sProxyIP, int32_t nProxyPort,
                                        const QString& sCodecList, int32_t nToPeerType,
                                        const QString& sToPeerName, bool bBlocked,
                                        const QString& sRoomName, const QString& sRingGroupName,
                                        const QString& sQueueName) {
    m_objRouteCallSIP.AddDirectProxyRoute(sProxyName, nToPeerType, sToPeerName, bBlocked, sRoomName,
                                          sQueueName, sRingGroupName);
    int64_t handle = GetDirectProxyData(sProxyName);
    const bool fresh = m_objDirectProxies.Find(handle) == nullptr;
    if (!EngineClient::AddDirectProxySIP(sProxyName, sAuthLogin, sAuthPwd, sDomainRealm, sProxyIP,
                                         nProxyPort, sCodecList)) {
        return false;
    }
    if (fresh) handle = m_objDirectProxies.Add(std::make_unique<TKivDirectProxy>());
    TKivDirectProxy& proxy = *m_objDirectProxies.Find(handle);
    proxy.m_sProxyName = sProxyName;
    proxy.m_sAuthLogin = sAuthLogin;
    proxy.m_sAuthPwd = sAuthPwd;
    proxy.m_sDomainRealm = sDomainRealm;
    proxy.m_sProxyIP = sProxyIP;
    proxy.m_nProxyPort = nProxyPort;
    proxy.m_sCodecList = sCodecList;
    proxy.m_nToPeerType = nToPeerType;
    proxy.m_sToPeerName = sToPeerName;
    proxy.m_bBlocked = bBlocked;
    proxy.m_sRoomName = sRoomName;
    proxy.m_sRingGroup = sRingGroupName;
    proxy.m_sQueueName = sQueueName;
    if (!AttachRecord(m_objDirectProxies, handle, fresh,
                      [&](int64_t h) { return SetDirectProxyData(sProxyName, h); })) {
        return false;
    }
    m_objDirectProxies.EraseIf(
        [&](const TKivDirectProxy& p) { return Key(p.m_sProxyName) == Key(sProxyName); }, handle);
    return true;
}

void TKivServerExCOM::RemoveDirectProxySIP(const QString& sProxyName) {
    EngineClient::RemoveDirectProxySIP(sProxyName);
    m_objDirectProxies.EraseIf(
        [&](const TKivDirectProxy& p) { return Key(p.m_sProxyName) == Key(sProxyName); });
}

bool TKivServerExCOM::GetDirectProxyAll(QStringList& pProxyList) {
    Traverse(
        pProxyList, [&] { TrvsDirectProxyStart(); }, [&] { return TrvsDirectProxyNext(); });
    return true;
}

bool TKivServerExCOM::GetDirectProxyDetails(const QString& sProxyName,
                                            TKivDirectProxy& objDetails) {
    const TKivDirectProxy* record = m_objDirectProxies.Find(GetDirectProxyData(sProxyName));
    if (!record) return false;
    objDetails = *record;
    return true;
}

// ---------------------------------------------------------------------------
// Calls

bool TKivServerExCOM::AcceptCallSession(int32_t nSessionId, const QString& sCallerName,
                                        const QString& sCallerId, const QString& sDialNo,
                                        int32_t nToPeerType, const QString& sToPeerName) {
    const bool accepted = EngineClient::AcceptCallSession(
        nSessionId, sCallerName, sCallerId, sDialNo, nToPeerType, sToPeerName, kAcceptRingTimeout);
    if (!accepted || !m_bIsActivatedREC) return accepted;
    return ConnectToServerREC(nSessionId, 0, sCallerName, sCallerId, sDialNo, kiv::kPeerLine,
                              QString::fromLatin1(kLineREC), kTimeoutREC);
}

bool TKivServerExCOM::DialToneToCallSession(bool bEnable, int32_t nSessionId) {
    if (m_nDialToneId == -1) return true;
    return EngineClient::DialToneToCallSession(bEnable, nSessionId, m_nDialToneId);
}

kiv::CallSessionHandler* TKivServerExCOM::FindCallSession(int32_t nSessionId) {
    return m_objCallSessions.Find(GetCallSessionData(nSessionId));
}

// ---------------------------------------------------------------------------
// Rooms

bool TKivServerExCOM::AddRoom(const QString& sRoomName, const QString& sRoomNo) {
    if (!m_objConfRoomList.AddRoom(sRoomName, sRoomNo)) return false;
    return OpenConferenceRoom(sRoomName);
}

void TKivServerExCOM::RemoveRoom(const QString& sRoomName) {
    m_objConfRoomList.RemoveRoom(sRoomName);
    CloseConferenceRoom(sRoomName);
}

QString TKivServerExCOM::GetRoomName(const QString& sRoomNo) const {
    return m_objConfRoomList.GetRoomName(sRoomNo);
}

bool TKivServerExCOM::GetRoomDetails(const QString& sRoomName, QString& sRoomNo) const {
    return m_objConfRoomList.GetRoomDetails(sRoomName, sRoomNo);
}

bool TKivServerExCOM::IsRoomNoExist(const QString& sRoomNo) const {
    return m_objConfRoomList.IsRoomNoExist(sRoomNo);
}

bool TKivServerExCOM::GetRoomAll(QStringList& pRoomList) const {
    return m_objConfRoomList.GetRoomAll(pRoomList);
}

// ---------------------------------------------------------------------------
// Ring groups

bool TKivServerExCOM::AddRingGroup(const QString& sGroupName) {
    if (!m_objRingGroupList) return false;
    m_objRingGroupList->AddRingGroup(sGroupName);
    return EngineClient::AddRingGroup(sGroupName);
}

void TKivServerExCOM::RemoveRingGroup(const QString& sGroupName) {
    if (!m_objRingGroupList) return;
    m_objRingGroupList->RemoveRingGroup(sGroupName);
    EngineClient::RemoveRingGroup(sGroupName);
}

bool TKivServerExCOM::GetRingGroupList(QStringList& sRingGroupList) const {
    return m_objRingGroupList && m_objRingGroupList->GetRingGroupNameList(sRingGroupList);
}

bool TKivServerExCOM::GetRingGroupAgentList(const QString& sGroupName,
                                            QStringList& sRingGroupAgentList) const {
    return m_objRingGroupList &&
           m_objRingGroupList->GetRingGroupAgentList(sGroupName, sRingGroupAgentList);
}

bool TKivServerExCOM::GetRingGroupDetails(const QString& sGroupName, int32_t& nModeId,
                                          int32_t& nModeType,
                                          QStringList& sRingGroupAgentList) const {
    return m_objRingGroupList && m_objRingGroupList->GetRingGroupDetails(
                                     sGroupName, nModeId, nModeType, sRingGroupAgentList);
}

bool TKivServerExCOM::AddRingGroupAgent(const QString& sGroupName, const QString& sUserName) {
    if (!m_objRingGroupList) return false;
    m_objRingGroupList->AddRingGroupMember(sGroupName, sUserName);
    return EngineClient::AddRingGroupAgent(sGroupName, sUserName);
}

void TKivServerExCOM::RemoveRingGroupAgent(const QString& sGroupName, const QString& sUserName) {
    if (!m_objRingGroupList) return;
    m_objRingGroupList->RemoveRingGroupAgent(sGroupName, sUserName);
    EngineClient::RemoveRingGroupAgent(sGroupName, sUserName);
}

bool TKivServerExCOM::SetRingGroupProcessMode(const QString& sGroupName, int32_t nModeId,
                                              int32_t nModeType) {
    if (!m_objRingGroupList) return false;
    m_objRingGroupList->SetRingGroupProcessMode(sGroupName, nModeId, nModeType);
    return EngineClient::SetRingGroupProcessMode(sGroupName, nModeId, nModeType);
}

// ---------------------------------------------------------------------------
// Pick-up groups

bool TKivServerExCOM::AddCallPickUpGroup(const QString& sGroupName) {
    if (!m_objPickUpList) return false;
    m_objPickUpList->AddPickUp(sGroupName);
    return EngineClient::AddCallPickUpGroup(sGroupName);
}

void TKivServerExCOM::RemoveCallPickUpGroup(const QString& sGroupName) {
    if (!m_objPickUpList) return;
    m_objPickUpList->RemovePickUp(sGroupName);
    EngineClient::RemoveCallPickUpGroup(sGroupName);
}

bool TKivServerExCOM::GetPickGroupList(QStringList& sPickGroupList) const {
    return m_objPickUpList && m_objPickUpList->GetPickUpGroupList(sPickGroupList);
}

bool TKivServerExCOM::GetPickUpGroupAgentList(const QString& sGroupName,
                                              QStringList& sPickGroupAgentList) const {
    return m_objPickUpList &&
           m_objPickUpList->GetPickUpGroupAgentList(sGroupName, sPickGroupAgentList);
}

QString TKivServerExCOM::GetCallPickUpGroupName(const QString& sAgentName) const {
    return m_objPickUpList ? m_objPickUpList->GetCallPickUpGroupName(sAgentName) : QString();
}

bool TKivServerExCOM::AddCallPickUpGroupMember(const QString& sGroupName,
                                               const QString& sUserName) {
    if (!m_objPickUpList) return false;
    m_objPickUpList->AddPickUpAgent(sGroupName, sUserName);
    return EngineClient::AddCallPickUpGroupMember(sGroupName, sUserName);
}

void TKivServerExCOM::RemoveCallPickUpGroupMember(const QString& sGroupName,
                                                  const QString& sUserName) {
    if (!m_objPickUpList) return;
    m_objPickUpList->RemovePickUpAgent(sGroupName, sUserName);
    EngineClient::RemoveCallPickUpGroupMember(sGroupName, sUserName);
}

// ---------------------------------------------------------------------------
// Queues

bool TKivServerExCOM::AddQueue(const QString& sQueueName) {
    if (!m_objQueueList) return false;
    m_objQueueList->AddQueue(sQueueName);
    return EngineClient::AddQueue(sQueueName);
}

void TKivServerExCOM::RemoveQueue(const QString& sQueueName) {
    if (!m_objQueueList) return;
    m_objQueueList->RemoveQueue(sQueueName);
    EngineClient::RemoveQueue(sQueueName);
}

bool TKivServerExCOM::GetQueueList(QStringList& objStringList) const {
    return m_objQueueList && m_objQueueList->GetQueueNameList(objStringList);
}

bool TKivServerExCOM::GetQueueDetails(const QString& sQueueName, int32_t& nModeId,
                                      int32_t& nModetype, QStringList& objAgentList) const {
    return m_objQueueList &&
           m_objQueueList->GetQueueAgentDetails(sQueueName, nModeId, nModetype, objAgentList);
}

bool TKivServerExCOM::AddQueueAgent(const QString& sQueueName, const QString& sUserName) {
    if (!m_objQueueList) return false;
    m_objQueueList->AddQueueAgent(sQueueName, sUserName);
    return EngineClient::AddQueueAgent(sQueueName, sUserName);
}

void TKivServerExCOM::RemoveQueueAgent(const QString& sQueueName, const QString& sUserName) {
    if (!m_objQueueList) return;
    m_objQueueList->RemoveQueueAgent(sQueueName, sUserName);
    EngineClient::RemoveQueueAgent(sQueueName, sUserName);
}

bool TKivServerExCOM::SetQueueProcessMode(const QString& sQueueName, int32_t nModeId,
                                          int32_t nProcessModeType) {
    if (!m_objQueueList) return false;
    m_objQueueList->SetQueueProcessMode(sQueueName, nModeId, nProcessModeType);
    return EngineClient::SetQueueProcessMode(sQueueName, nModeId, nProcessModeType);
}

// ---------------------------------------------------------------------------
// Routes

bool TKivServerExCOM::AddUserRoute(const QString& sUserName, const QString& sUserPrefix,
                                   const QString& sDialPrefix, int32_t nToPeerType,
                                   const QString& sToPeerName) {
    return m_objRouteCallSIP.AddUserRoute(sUserName, sUserPrefix, sDialPrefix, nToPeerType,
                                          sToPeerName);
}

void TKivServerExCOM::RemoveUserRoute(const QString& sUserName) {
    m_objRouteCallSIP.RemoveUserRoute(sUserName);
}

bool TKivServerExCOM::AddLineRoute(const QString& sLineName, int32_t nToPeerType,
                                   const QString& sToPeerName, bool bRejected,
                                   const QString& sRoomName, const QString& sQueueName,
                                   const QString& sRingGroupName) {
    return m_objRouteCallSIP.AddLineRoute(sLineName, nToPeerType, sToPeerName, bRejected, sRoomName,
                                          sQueueName, sRingGroupName);
}

void TKivServerExCOM::RemoveLineRoute(const QString& sLineName) {
    m_objRouteCallSIP.RemoveLineRoute(sLineName);
}

bool TKivServerExCOM::AddDirectProxyRoute(const QString& sProxyName, int32_t nToPeerType,
                                          const QString& sToPeerName, bool bRejected,
                                          const QString& sRoomName, const QString& sQueueName,
                                          const QString& sRingGroupName) {
    return m_objRouteCallSIP.AddDirectProxyRoute(sProxyName, nToPeerType, sToPeerName, bRejected,
                                                 sRoomName, sQueueName, sRingGroupName);
}

void TKivServerExCOM::RemoveDirectProxyRoute(const QString& sProxyName) {
    m_objRouteCallSIP.RemoveDirectProxyRoute(sProxyName);
}

bool TKivServerExCOM::GetUserRouteInfo(const QString& sUserName, const QString& sUserDialedNo,
                                       QString& sDialNo, int32_t& nToPeerType,
                                       QString& sToPeerName) const {
    return m_objRouteCallSIP.GetUserRouteInfo(sUserName, sUserDialedNo, sDialNo, nToPeerType,
                                              sToPeerName);
}

bool TKivServerExCOM::GetLineRouteInfo(const QString& sLineName, int32_t& nToPeerType,
                                       QString& sToPeerName, bool& bRejected, QString& sRoomName,
                                       QString& sQueueName, QString& sRingGroupName) const {
    return m_objRouteCallSIP.GetLineRouteInfo(sLineName, nToPeerType, sToPeerName, bRejected,
                                              sRoomName, sQueueName, sRingGroupName);
}

bool TKivServerExCOM::GetProxyRouteInfo(const QString& sProxyName, int32_t& nToPeerType,
                                        QString& sToPeerName, bool& bRejected, QString& sRoomName,
                                        QString& sQueueName, QString& sRingGroupName) const {
    return m_objRouteCallSIP.GetProxyRouteInfo(sProxyName, nToPeerType, sToPeerName, bRejected,
                                               sRoomName, sQueueName, sRingGroupName);
}

bool TKivServerExCOM::GetFromPeerRouteInfo(int32_t nFromPeerType, const QString& sDialNo,
                                           const QString& sFromPeerName,
                                           TKivFromPeerRoute& r) const {
    switch (nFromPeerType) {
        case kiv::kPeerUser:
            if (IsRoomNoExist(sDialNo)) {
                r.sRoomName = GetRoomName(sDialNo);
            } else {
                GetUserRouteInfo(sFromPeerName, sDialNo, r.sDialToNo, r.nToPeerType, r.sToPeerName);
            }
            break;
        case kiv::kPeerLine:
            GetLineRouteInfo(sFromPeerName, r.nToPeerType, r.sToPeerName, r.bRejected, r.sRoomName,
                             r.sQueueName, r.sRingGroupName);
            break;
        case kiv::kPeerDirectProxy:
            GetProxyRouteInfo(sFromPeerName, r.nToPeerType, r.sToPeerName, r.bRejected, r.sRoomName,
                              r.sQueueName, r.sRingGroupName);
            break;
        default:
            break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The SIP recording line

bool TKivServerExCOM::IsLineREC(const QString& sLineName) {
    return sLineName == QLatin1String(kLineREC);
}

bool TKivServerExCOM::ActivateREC(const QString& sAuthLogin, const QString& sAuthPwd,
                                  const QString& sProxySIP, bool bRegister) {
    const QString line = QString::fromLatin1(kLineREC);
    EngineClient::RemoveLine(line);
    // The engine matches line names without regard to case: a line of the
    // operator's under this name is gone with it.
    m_objLines.EraseIf([&](const TKivLine& l) { return Key(l.m_sLineName) == Key(line); });
    if (!EngineClient::AddLine(line, sAuthLogin, sAuthLogin, sAuthLogin, sAuthPwd, sProxySIP,
                               sProxySIP, QString(), QString::fromLatin1(kCodecListREC))) {
        return false;
    }
    const bool result = bRegister ? RegisterLine(line) : true;
    m_bIsActivatedREC = true;
    return result;
}

void TKivServerExCOM::DeactivateREC() {
    UnRegisterLine(QString::fromLatin1(kLineREC));
    m_bIsActivatedREC = false;
}

// ---------------------------------------------------------------------------
// Music

bool TKivServerExCOM::LoadMusicDialTone(const QString& sFileName) {
    UnLoadMusicDialTone();
    m_nDialToneId = LoadWaveFile(sFileName);
    return m_nDialToneId != -1;
}

void TKivServerExCOM::UnLoadMusicDialTone() {
    if (m_nDialToneId == -1) return;
    UnLoadWaveFile(m_nDialToneId);
    m_nDialToneId = -1;
}

bool TKivServerExCOM::LoadMusicCallPark(const QString& sFileName) {
    if (!m_objEdition.park_music) return false;
    UnLoadMusicCallPark();
    m_nMusicCallParkId = LoadWaveFile(sFileName);
    return m_nMusicCallParkId != -1;
}

void TKivServerExCOM::UnLoadMusicCallPark() {
    if (m_nMusicCallParkId == -1) return;
    UnLoadWaveFile(m_nMusicCallParkId);
    m_nMusicCallParkId = -1;
}
