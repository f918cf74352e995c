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

// The values of a stored entry as the client's record holds them.
CKivUser Record(const kiv::CaldrinUser& u) {
    CKivUser r;
    r.password = Q(u.password);
    r.codecList = Q(u.codecList);
    r.blocked = u.blocked;
    r.userPrefix = Q(u.userPrefix);
    r.dialPrefix = Q(u.dialPrefix);
    r.toPeerType = u.toPeerType;
    r.toPeerName = Q(u.toPeerName);
    return r;
}

CKivLine Record(const kiv::CaldrinLine& l) {
    CKivLine r;
    r.displayName = Q(l.displayName);
    r.userName = Q(l.userName);
    r.authUser = Q(l.authUser);
    r.authPassword = Q(l.authPassword);
    r.domainRealm = Q(l.domainRealm);
    r.sipProxy = Q(l.sipProxy);
    r.codecList = Q(l.codecList);
    r.registerLine = l.registerLine;
    r.toPeerType = l.toPeerType;
    r.toPeerName = Q(l.toPeerName);
    r.rejected = l.rejected;
    r.roomName = Q(l.roomName);
    return r;
}

CKivDirectProxy Record(const kiv::CaldrinDirectProxy& p) {
    CKivDirectProxy r;
    r.authLogin = Q(p.authLogin);
    r.authPassword = Q(p.authPassword);
    r.domainRealm = Q(p.domainRealm);
    r.proxyIp = Q(p.proxyIp);
    r.proxyPort = p.proxyPort;
    r.codecList = Q(p.codecList);
    r.toPeerType = p.toPeerType;
    r.toPeerName = Q(p.toPeerName);
    r.rejected = p.rejected;
    r.roomName = Q(p.roomName);
    return r;
}

// The entry as the engine holds it: the client's record, or, without one,
// what the store holds (which the engine was given).
template <class Stored, class Held>
Held Before(const Held* record, const Stored& stored) {
    return record ? *record : Record(stored);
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

bool CKivTolvane::Update(const UpdateSteps& steps, QString* why) {
    const auto refuse = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    if (steps.held) steps.takeOut();
    if (!steps.addNew()) {
        if (steps.held) steps.putBack();
        return refuse(steps.held ? QStringLiteral("the engine did not take the new values (see the "
                                                  "Error log); the %1 keeps its values.")
                                       .arg(QLatin1String(steps.kind))
                                 : QStringLiteral("the engine did not add the %1 (see the Error "
                                                  "log).")
                                       .arg(QLatin1String(steps.kind)));
    }
    if (!steps.store()) {
        steps.takeOut();
        if (steps.held) steps.putBack();
        return refuse(steps.held ? QStringLiteral("the settings file could not be written (see the "
                                                  "Error log); the %1 keeps its values.")
                                       .arg(QLatin1String(steps.kind))
                                 : QStringLiteral("the settings file could not be written (see the "
                                                  "Error log); the %1 was not added.")
                                       .arg(QLatin1String(steps.kind)));
    }
    return true;
}

bool CKivTolvane::AddUser(const QString& login, const QString& password, const QString& codecList,
                          int32_t blocked, const QString& userPrefix, const QString& dialPrefix,
                          int32_t toPeerType, const QString& toPeerName, QString* why) {
    if (!IsInitialized()) {
        if (why) *why = QStringLiteral("the server is not running.");
        return false;
    }
    kiv::CaldrinUser user;
    user.login = Std(login);
    user.password = Std(password);
    user.codecList = Std(codecList);
    user.blocked = blocked;
    user.userPrefix = Std(userPrefix);
    user.dialPrefix = Std(dialPrefix);
    user.toPeerType = toPeerType;
    user.toPeerName = Std(toPeerName);
    // The login as the engine holds it now, to come back when the update fails.
    const bool held = IsUserExist(login);
    const CKivUser* record = held ? UserRecord(login) : nullptr;
    kiv::CaldrinUser was;
    if (held && !record) store_.ReadUser(user.login, was);
    const CKivUser old = Before(record, was);
    const auto add = [this, &login](const CKivUser& u) {
        if (!CKivServerExCOM::AddUser(login, u.password, u.codecList, u.blocked, u.userPrefix,
                                      u.dialPrefix, u.toPeerType, u.toPeerName)) {
            return false;
        }
        if (!u.userPrefix.isEmpty() || !u.dialPrefix.isEmpty()) {
            Routes().AddUserRoute(login, u.userPrefix, u.dialPrefix, u.toPeerType, u.toPeerName);
        }
        return true;
    };
    CKivUser fresh;
    fresh.password = password;
    fresh.codecList = codecList;
    fresh.blocked = blocked;
    fresh.userPrefix = userPrefix;
    fresh.dialPrefix = dialPrefix;
    fresh.toPeerType = toPeerType;
    fresh.toPeerName = toPeerName;
    return Update(
        {"login", held,
         [&] {
             Routes().RemoveUserRoute(login);
             CKivServerExCOM::RemoveUser(login);
         },
         [&] { return add(fresh); }, [&] { add(old); }, [&] { return store_.WriteUser(user); }},
        why);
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
                          const QString& toPeerName, int32_t rejected, const QString& roomName,
                          QString* why) {
    if (!IsInitialized()) {
        if (why) *why = QStringLiteral("the server is not running.");
        return false;
    }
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
    const bool held = IsLineExist(line);
    const CKivLine* record = held ? LineRecord(line) : nullptr;
    kiv::CaldrinLine was;
    if (held && !record) store_.ReadLine(stored.name, was);
    const CKivLine old = Before(record, was);
    const auto add = [this, &line](const CKivLine& l) {
        if (!CKivServerExCOM::AddLine(line, l.displayName, l.userName, l.authUser, l.authPassword,
                                      l.domainRealm, l.sipProxy, l.codecList, l.registerLine,
                                      l.toPeerType, l.toPeerName, l.rejected, l.roomName)) {
            return false;
        }
        Routes().AddLineRoute(line, l.toPeerType, l.toPeerName, l.rejected, l.roomName);
        return true;
    };
    CKivLine fresh;
    fresh.displayName = displayName;
    fresh.userName = userName;
    fresh.authUser = authUser;
    fresh.authPassword = authPassword;
    fresh.domainRealm = domainRealm;
    fresh.sipProxy = sipProxy;
    fresh.codecList = codecList;
    fresh.registerLine = registerLine;
    fresh.toPeerType = toPeerType;
    fresh.toPeerName = toPeerName;
    fresh.rejected = rejected;
    fresh.roomName = roomName;
    return Update(
        {"line", held,
         [&] {
             CKivServerExCOM::RemoveLine(line);
             Routes().RemoveLineRoute(line);
         },
         [&] { return add(fresh); }, [&] { add(old); }, [&] { return store_.WriteLine(stored); }},
        why);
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
                                    const QString& roomName, QString* why) {
    if (!IsInitialized()) {
        if (why) *why = QStringLiteral("the server is not running.");
        return false;
    }
    // The engine keeps one direct proxy per address: another one there is
    // refused before anything changes.
    if (const QString other = DirectProxyAt(proxyIp, proxyPort, proxy); !other.isEmpty()) {
        if (why) {
            *why = QStringLiteral("the direct proxy \"%1\" is already at %2 port %3.")
                       .arg(other, proxyIp, QString::number(proxyPort));
        }
        return false;
    }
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
    const bool held = IsDirectProxyExist(proxy);
    const CKivDirectProxy* record = held ? DirectProxyRecord(proxy) : nullptr;
    kiv::CaldrinDirectProxy was;
    if (held && !record) store_.ReadDirectProxy(stored.name, was);
    const CKivDirectProxy old = Before(record, was);
    const auto add = [this, &proxy](const CKivDirectProxy& p) {
        if (!CKivServerExCOM::AddDirectProxySIP(proxy, p.authLogin, p.authPassword, p.domainRealm,
                                                p.proxyIp, p.proxyPort, p.codecList, p.toPeerType,
                                                p.toPeerName, p.rejected, p.roomName)) {
            return false;
        }
        Routes().AddDirectProxyRoute(proxy, p.toPeerType, p.toPeerName, p.rejected, p.roomName);
        return true;
    };
    CKivDirectProxy fresh;
    fresh.authLogin = authLogin;
    fresh.authPassword = authPassword;
    fresh.domainRealm = domainRealm;
    fresh.proxyIp = proxyIp;
    fresh.proxyPort = proxyPort;
    fresh.codecList = codecList;
    fresh.toPeerType = toPeerType;
    fresh.toPeerName = toPeerName;
    fresh.rejected = rejected;
    fresh.roomName = roomName;
    return Update({"direct proxy", held,
                   [&] {
                       Routes().RemoveDirectProxyRoute(proxy);
                       CKivServerExCOM::RemoveDirectProxySIP(proxy);
                   },
                   [&] { return add(fresh); }, [&] { add(old); },
                   [&] { return store_.WriteDirectProxy(stored); }},
                  why);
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
