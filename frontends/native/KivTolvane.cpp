#include "frontends/native/KivTolvane.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontends/common/ProgramFiles.h"

namespace {

std::string Std(const QString& text) {
    return text.toStdString();
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QStringList ToList(const std::vector<std::string>& names) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names) out.append(Q(name));
    return out;
}

}  // namespace

CKivTolvane::CKivTolvane(kiv::EngineCreator creator, kiv::Prompt* prompt,
                         const QString& sampleDataPath)
    : CKivServerExCOM(std::move(creator), prompt),
      store_(this),
      sampleData_(std::make_unique<CKivSampleData>(this, sampleDataPath)) {}

CKivTolvane::~CKivTolvane() = default;

void CKivTolvane::OnStatusLog(const QString& line) {
    if (statusLog_) statusLog_->AddLog(line);
}

void CKivTolvane::OnErrorLog(const QString& line) {
    if (errorLog_) errorLog_->AddLog(line);
}

void CKivTolvane::OnSettingsError(const std::string& line) {
    OnErrorLog(Q(line));
}

bool CKivTolvane::StartServer(const QString& listenIp, int32_t sipListenPort) {
    store_.WriteServerSettings(Std(listenIp), sipListenPort);
    const bool started = Initialize(listenIp, listenIp, sipListenPort, listenIp, -1);
    SetListenPortRangeRTP(kRtpPortFirst, kRtpPortLast);
    return started;
}

bool CKivTolvane::GetServerSettings(QString& listenIp, int32_t& sipListenPort) {
    std::string ip;
    store_.ReadServerSettings(ip, sipListenPort);
    listenIp = Q(ip);
    return true;
}

QString CKivTolvane::GetMusicHold() {
    return Q(store_.ReadMusicHold());
}

QString CKivTolvane::GetMusicDialTone() {
    return Q(store_.ReadMusicDialTone());
}

// The name is stored as given; one without a folder loads the wave beside the
// program.
bool CKivTolvane::LoadMusicHold(const QString& fileName) {
    store_.WriteMusicHold(Std(fileName));
    return EngineClient::LoadMusicHold(kiv::ProgramFilePath(fileName));
}

bool CKivTolvane::LoadMusicDialTone(const QString& fileName) {
    store_.WriteMusicDialTone(Std(fileName));
    return CKivServerExCOM::LoadMusicDialTone(kiv::ProgramFilePath(fileName));
}

// Replay.

void CKivTolvane::OnInitialized() {
    sampleData_->BeginReplay();
    if (!sampleData_->AddSampleUsers()) LoadUsers();
    if (!sampleData_->AddSampleLine()) LoadLines();
    if (!sampleData_->AddSampleRoom()) LoadRooms();
    LoadDirectProxies();
}

void CKivTolvane::LoadUsers() {
    std::vector<std::string> logins;
    store_.ListUsers(logins);
    for (const std::string& login : logins) {
        kiv::CaldrinUser user;
        store_.ReadUser(login, user);
        if (!user.userPrefix.empty() || !user.dialPrefix.empty()) {
            Routes().AddUserRoute(Q(login), Q(user.userPrefix), Q(user.dialPrefix), user.toPeerType,
                                  Q(user.toPeerName));
        }
        CKivServerExCOM::AddUser(Q(login), Q(user.password), Q(user.codecList), user.blocked,
                                 Q(user.userPrefix), Q(user.dialPrefix), user.toPeerType,
                                 Q(user.toPeerName));
    }
}

void CKivTolvane::LoadLines() {
    std::vector<std::string> names;
    store_.ListLines(names);
    for (const std::string& name : names) {
        kiv::CaldrinLine line;
        store_.ReadLine(name, line);
        CKivServerExCOM::AddLine(Q(name), Q(line.displayName), Q(line.userName), Q(line.authUser),
                                 Q(line.authPassword), Q(line.domainRealm), Q(line.sipProxy),
                                 Q(line.codecList), line.registerLine, line.toPeerType,
                                 Q(line.toPeerName), line.rejected, Q(line.roomName));
        Routes().AddLineRoute(Q(name), line.toPeerType, Q(line.toPeerName), line.rejected,
                              Q(line.roomName));
    }
}

void CKivTolvane::LoadRooms() {
    std::vector<std::string> names;
    store_.ListRooms(names);
    for (const std::string& name : names) {
        std::string number;
        store_.ReadRoom(name, number);
        CKivServerExCOM::AddRoom(Q(name), Q(number));
    }
}

void CKivTolvane::LoadDirectProxies() {
    std::vector<std::string> names;
    store_.ListDirectProxies(names);
    for (const std::string& name : names) {
        kiv::CaldrinDirectProxy proxy;
        store_.ReadDirectProxy(name, proxy);
        CKivServerExCOM::AddDirectProxySIP(Q(name), Q(proxy.authLogin), Q(proxy.authPassword),
                                           Q(proxy.domainRealm), Q(proxy.proxyIp), proxy.proxyPort,
                                           Q(proxy.codecList), proxy.toPeerType,
                                           Q(proxy.toPeerName), proxy.rejected, Q(proxy.roomName));
        Routes().AddDirectProxyRoute(Q(name), proxy.toPeerType, Q(proxy.toPeerName), proxy.rejected,
                                     Q(proxy.roomName));
    }
}

// Store-backed operations.

bool CKivTolvane::AddUser(const QString& login, const QString& password, const QString& codecList,
                          int32_t blocked, const QString& userPrefix, const QString& dialPrefix,
                          int32_t toPeerType, const QString& toPeerName) {
    if (!IsInitialized()) return false;
    kiv::CaldrinUser user;
    user.login = Std(login);
    user.password = Std(password);
    user.codecList = Std(codecList);
    user.blocked = blocked;
    user.userPrefix = Std(userPrefix);
    user.dialPrefix = Std(dialPrefix);
    user.toPeerType = toPeerType;
    user.toPeerName = Std(toPeerName);
    store_.WriteUser(user);
    if (!userPrefix.isEmpty() || !dialPrefix.isEmpty()) {
        Routes().AddUserRoute(login, userPrefix, dialPrefix, toPeerType, toPeerName);
    }
    return CKivServerExCOM::AddUser(login, password, codecList, blocked, userPrefix, dialPrefix,
                                    toPeerType, toPeerName);
}

bool CKivTolvane::RemoveUser(const QString& login) {
    if (!IsInitialized()) return false;
    store_.RemoveUser(Std(login));
    Routes().RemoveUserRoute(login);
    return CKivServerExCOM::RemoveUser(login);
}

bool CKivTolvane::GetUserDetails(const QString& login, CaldrinUserDetails& details) {
    if (!IsInitialized()) return false;
    kiv::CaldrinUser user;
    store_.ReadUser(Std(login), user);
    details.password = Q(user.password);
    details.codecList = Q(user.codecList);
    details.blocked = user.blocked;
    details.userPrefix = Q(user.userPrefix);
    details.dialPrefix = Q(user.dialPrefix);
    details.toPeerType = user.toPeerType;
    details.toPeerName = Q(user.toPeerName);
    return true;
}

bool CKivTolvane::GetUserAll(QStringList& logins) {
    if (!IsInitialized()) return false;
    std::vector<std::string> names;
    store_.ListUsers(names);
    logins = ToList(names);
    return true;
}

bool CKivTolvane::AddLine(const QString& line, const QString& displayName, const QString& userName,
                          const QString& authUser, const QString& authPassword,
                          const QString& domainRealm, const QString& sipProxy,
                          const QString& codecList, int32_t registerLine, int32_t toPeerType,
                          const QString& toPeerName, int32_t rejected, const QString& roomName) {
    if (!IsInitialized()) return false;
    kiv::CaldrinLine stored;
    stored.name = Std(line);
    stored.displayName = Std(displayName);
    stored.userName = Std(userName);
    stored.authUser = Std(authUser);
    stored.authPassword = Std(authPassword);
    stored.domainRealm = Std(domainRealm);
    stored.sipProxy = Std(sipProxy);
    stored.codecList = Std(codecList);
    stored.registerLine = registerLine;
    stored.toPeerType = toPeerType;
    stored.toPeerName = Std(toPeerName);
    stored.rejected = rejected;
    stored.roomName = Std(roomName);
    store_.WriteLine(stored);
    Routes().AddLineRoute(line, toPeerType, toPeerName, rejected, roomName);
    return CKivServerExCOM::AddLine(line, displayName, userName, authUser, authPassword,
                                    domainRealm, sipProxy, codecList, registerLine, toPeerType,
                                    toPeerName, rejected, roomName);
}

bool CKivTolvane::RemoveLine(const QString& line) {
    if (!IsInitialized()) return false;
    store_.RemoveLine(Std(line));
    const bool removed = CKivServerExCOM::RemoveLine(line);
    Routes().RemoveLineRoute(line);
    return removed;
}

bool CKivTolvane::GetLineDetails(const QString& line, CaldrinLineDetails& details) {
    if (!IsInitialized()) return false;
    kiv::CaldrinLine stored;
    store_.ReadLine(Std(line), stored);
    details.displayName = Q(stored.displayName);
    details.userName = Q(stored.userName);
    details.authUser = Q(stored.authUser);
    details.authPassword = Q(stored.authPassword);
    details.domainRealm = Q(stored.domainRealm);
    details.sipProxy = Q(stored.sipProxy);
    details.codecList = Q(stored.codecList);
    details.registerLine = stored.registerLine;
    details.toPeerType = stored.toPeerType;
    details.toPeerName = Q(stored.toPeerName);
    details.rejected = stored.rejected;
    details.roomName = Q(stored.roomName);
    return true;
}

bool CKivTolvane::GetLineAll(QStringList& names) {
    if (!IsInitialized()) return false;
    std::vector<std::string> listed;
    store_.ListLines(listed);
    names = ToList(listed);
    return true;
}

bool CKivTolvane::AddDirectProxySIP(const QString& proxy, const QString& authLogin,
                                    const QString& authPassword, const QString& domainRealm,
                                    const QString& proxyIp, int32_t proxyPort,
                                    const QString& codecList, int32_t toPeerType,
                                    const QString& toPeerName, int32_t rejected,
                                    const QString& roomName) {
    if (!IsInitialized()) return false;
    kiv::CaldrinDirectProxy stored;
    stored.name = Std(proxy);
    stored.authLogin = Std(authLogin);
    stored.authPassword = Std(authPassword);
    stored.domainRealm = Std(domainRealm);
    stored.proxyIp = Std(proxyIp);
    stored.proxyPort = proxyPort;
    stored.codecList = Std(codecList);
    stored.toPeerName = Std(toPeerName);
    stored.roomName = Std(roomName);
    stored.toPeerType = toPeerType;
    stored.rejected = rejected;
    store_.WriteDirectProxy(stored);
    Routes().AddDirectProxyRoute(proxy, toPeerType, toPeerName, rejected, roomName);
    return CKivServerExCOM::AddDirectProxySIP(proxy, authLogin, authPassword, domainRealm, proxyIp,
                                              proxyPort, codecList, toPeerType, toPeerName,
                                              rejected, roomName);
}

bool CKivTolvane::RemoveDirectProxySIP(const QString& proxy) {
    if (!IsInitialized()) return false;
    store_.RemoveDirectProxy(Std(proxy));
    Routes().RemoveDirectProxyRoute(proxy);
    return CKivServerExCOM::RemoveDirectProxySIP(proxy);
}

bool CKivTolvane::GetDirectProxyDetails(const QString& proxy, CaldrinDirectProxyDetails& details) {
    if (!IsInitialized()) return false;
    kiv::CaldrinDirectProxy stored;
    store_.ReadDirectProxy(Std(proxy), stored);
    details.authLogin = Q(stored.authLogin);
    details.authPassword = Q(stored.authPassword);
    details.domainRealm = Q(stored.domainRealm);
    details.proxyIp = Q(stored.proxyIp);
    details.proxyPort = stored.proxyPort;
    details.codecList = Q(stored.codecList);
    details.toPeerType = stored.toPeerType;
    details.toPeerName = Q(stored.toPeerName);
    details.rejected = stored.rejected;
    details.roomName = Q(stored.roomName);
    return true;
}

bool CKivTolvane::GetDirectProxyAll(QStringList& names) {
    if (!IsInitialized()) return false;
    std::vector<std::string> listed;
    store_.ListDirectProxies(listed);
    names.append(ToList(listed));
    return true;
}

bool CKivTolvane::AddRoom(const QString& name, const QString& number, QString* why) {
    const auto refuse = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    if (!IsInitialized()) return refuse(QStringLiteral("the server is not running."));
    CKivRoomMap& rooms = Rooms().Map();
    const CKivRoomDetails* holder = rooms.FindByNo(number);
    const CKivRoomDetails* found = rooms.FindByName(name);
    if (holder && holder != found) {
        return refuse(QStringLiteral("Room-No %1 is already assigned to the room \"%2\".")
                          .arg(number, holder->name));
    }
    // The room being updated goes out of the way of its new values, and comes
    // back as it was when they are refused.
    const std::optional<CKivRoomDetails> before =
        found ? std::optional<CKivRoomDetails>(*found) : std::nullopt;
    if (before) CKivServerExCOM::RemoveRoom(before->name);
    if (!CKivServerExCOM::AddRoom(name, number)) {
        if (before) CKivServerExCOM::AddRoom(before->name, before->number);
        return refuse(before ? QStringLiteral("the engine did not take the new values (see the "
                                              "Error log); the room keeps its number %1.")
                                   .arg(before->number)
                             : QStringLiteral("the engine did not open the room (see the Error "
                                              "log)."));
    }
    store_.RemoveRoom(Std(name));
    store_.WriteRoom(Std(name), Std(number));
    return true;
}

bool CKivTolvane::RemoveRoom(const QString& name) {
    if (!IsInitialized()) return false;
    store_.RemoveRoom(Std(name));
    CKivServerExCOM::RemoveRoom(name);
    return true;
}

bool CKivTolvane::GetRoomDetails(const QString& name, QString& number) {
    if (!IsInitialized()) return false;
    std::string stored;
    if (!store_.ReadRoom(Std(name), stored)) return true;
    number = Q(stored);
    return true;
}

bool CKivTolvane::GetRoomAll(QStringList& names) {
    if (!IsInitialized()) return false;
    std::vector<std::string> listed;
    store_.ListRooms(listed);
    names = ToList(listed);
    return true;
}
