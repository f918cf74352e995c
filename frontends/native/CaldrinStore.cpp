#include "frontends/native/CaldrinStore.h"

#include <utility>

namespace kiv {

namespace v = caldrin_value;

CaldrinStore::CaldrinStore(SettingsErrorSink* errors)
    : CaldrinStore(SettingsLocation::FromEnvironment(), errors) {}

CaldrinStore::CaldrinStore(SettingsLocation where, SettingsErrorSink* errors)
    : where_(std::move(where)), errors_(errors) {}

bool CaldrinStore::WriteServerSettings(std::string_view listenIp, int32_t sipPort) {
    SettingsRoot root(where_, errors_);
    const SettingsPath comm{};
    return root.WriteString(comm, v::kDomainRealmComm, listenIp) &&
           root.WriteString(comm, v::kSipListenIp, listenIp) &&
           root.WriteString(comm, v::kRtpListenIp, listenIp) &&
           root.WriteNumber(comm, v::kRtpListenPort, -1) &&
           root.WriteNumber(comm, v::kSipListenPort, sipPort) && root.Commit();
}

bool CaldrinStore::ReadServerSettings(std::string& listenIp, int32_t& sipPort) {
    listenIp.clear();
    SettingsRoot root(where_, errors_);
    const SettingsPath comm{};
    root.ReadString(comm, v::kSipListenIp, listenIp);
    root.ReadNumber(comm, v::kSipListenPort, sipPort);
    return root.IsOpen();
}

bool CaldrinStore::WriteMusic(const char* value, std::string_view file) {
    SettingsRoot root(where_, errors_);
    return root.WriteString(SettingsPath{}, value, file) && root.Commit();
}

std::string CaldrinStore::ReadMusic(const char* value, const char* fallback) {
    SettingsRoot root(where_, errors_);
    std::string file;
    if (!root.ReadString(SettingsPath{}, value, file)) file = fallback;
    return file;
}

bool CaldrinStore::WriteMusicHold(std::string_view file) {
    return WriteMusic(v::kMusicHold, file);
}

bool CaldrinStore::WriteMusicDialTone(std::string_view file) {
    return WriteMusic(v::kMusicDialTone, file);
}

std::string CaldrinStore::ReadMusicHold() {
    return ReadMusic(v::kMusicHold, "Hold.wav");
}

std::string CaldrinStore::ReadMusicDialTone() {
    return ReadMusic(v::kMusicDialTone, "DialTone.wav");
}

bool CaldrinStore::ReplaceList(SettingsPrefix prefix, std::vector<std::string>& names) {
    names.clear();
    SettingsRoot root(where_, errors_);
    return root.ListEntries(prefix, names);
}

bool CaldrinStore::Remove(SettingsPrefix prefix, std::string_view name) {
    SettingsRoot root(where_, errors_);
    return root.DeleteEntry(prefix, name);
}

bool CaldrinStore::Exists(SettingsPrefix prefix) {
    SettingsRoot root(where_, errors_);
    return root.PrefixExists(prefix);
}

template <class Write>
bool CaldrinStore::WriteAnew(SettingsPath path, Write write) {
    SettingsRoot root(where_, errors_);
    if (path.entry.empty() || !root.ClearEntry(path) || !write(root)) {
        root.Discard();
        return false;
    }
    return root.Commit();
}

bool CaldrinStore::WriteUser(const CaldrinUser& user) {
    const SettingsPath path{SettingsPrefix::Users, user.login};
    return WriteAnew(path, [&](SettingsRoot& root) {
        // The password first: when it cannot be sealed, nothing of the user
        // is written.
        if (!root.WritePassword(path, v::kPassword, user.password)) return false;
        bool written = root.WriteString(path, v::kUserName, user.login) &&
                       root.WriteString(path, v::kCodecList, user.codecList) &&
                       root.WriteFlag(path, v::kBlocked, user.blocked);
        if (written && (!user.userPrefix.empty() || !user.dialPrefix.empty())) {
            written = root.WriteString(path, v::kUserPrefix, user.userPrefix) &&
                      root.WriteString(path, v::kDialPrefix, user.dialPrefix) &&
                      root.WriteString(path, v::kToPeerName, user.toPeerName) &&
                      root.WriteNumber(path, v::kToPeerType, user.toPeerType);
        }
        return written;
    });
}

bool CaldrinStore::ReadUser(std::string_view login, CaldrinUser& user) {
    user = CaldrinUser{};
    user.login = login;
    const SettingsPath path{SettingsPrefix::Users, login};
    SettingsRoot root(where_, errors_);
    if (login.empty() || !root.EntryExists(path)) return false;
    root.ReadPassword(path, v::kPassword, user.password);
    root.ReadString(path, v::kCodecList, user.codecList);
    root.ReadFlag(path, v::kBlocked, user.blocked);
    root.ReadString(path, v::kUserPrefix, user.userPrefix);
    root.ReadString(path, v::kDialPrefix, user.dialPrefix);
    root.ReadNumber(path, v::kToPeerType, user.toPeerType);
    root.ReadString(path, v::kToPeerName, user.toPeerName);
    return true;
}

bool CaldrinStore::RemoveUser(std::string_view login) {
    return Remove(SettingsPrefix::Users, login);
}

bool CaldrinStore::ListUsers(std::vector<std::string>& logins) {
    return ReplaceList(SettingsPrefix::Users, logins);
}

bool CaldrinStore::UsersExist() {
    return Exists(SettingsPrefix::Users);
}

bool CaldrinStore::WriteLine(const CaldrinLine& line) {
    const SettingsPath path{SettingsPrefix::Lines, line.name};
    return WriteAnew(path, [&](SettingsRoot& root) {
        return root.WritePassword(path, v::kLineAuthPassword, line.authPassword) &&
               root.WriteString(path, v::kLineName, line.name) &&
               root.WriteString(path, v::kDisplayName, line.displayName) &&
               root.WriteString(path, v::kUserName, line.userName) &&
               root.WriteString(path, v::kAuthUser, line.authUser) &&
               root.WriteString(path, v::kDomainRealm, line.domainRealm) &&
               root.WriteString(path, v::kProxySip, line.sipProxy) &&
               root.WriteString(path, v::kOutboundProxySip, "") &&
               root.WriteString(path, v::kCodecList, line.codecList) &&
               root.WriteFlag(path, v::kRegister, line.registerLine) &&
               root.WriteNumber(path, v::kToPeerType, line.toPeerType) &&
               root.WriteString(path, v::kToPeerName, line.toPeerName) &&
               root.WriteString(path, v::kRoomName, line.roomName) &&
               root.WriteFlag(path, v::kRejected, line.rejected);
    });
}

bool CaldrinStore::ReadLine(std::string_view name, CaldrinLine& line) {
    line = CaldrinLine{};
    line.name = name;
    const SettingsPath path{SettingsPrefix::Lines, name};
    SettingsRoot root(where_, errors_);
    if (name.empty() || !root.EntryExists(path)) return false;
    root.ReadString(path, v::kDisplayName, line.displayName);
    root.ReadString(path, v::kUserName, line.userName);
    root.ReadString(path, v::kAuthUser, line.authUser);
    root.ReadPassword(path, v::kLineAuthPassword, line.authPassword);
    root.ReadString(path, v::kDomainRealm, line.domainRealm);
    root.ReadString(path, v::kProxySip, line.sipProxy);
    root.ReadString(path, v::kCodecList, line.codecList);
    root.ReadFlag(path, v::kRegister, line.registerLine);
    root.ReadNumber(path, v::kToPeerType, line.toPeerType);
    root.ReadString(path, v::kToPeerName, line.toPeerName);
    root.ReadString(path, v::kRoomName, line.roomName);
    root.ReadFlag(path, v::kRejected, line.rejected);
    return true;
}

bool CaldrinStore::RemoveLine(std::string_view name) {
    return Remove(SettingsPrefix::Lines, name);
}

bool CaldrinStore::ListLines(std::vector<std::string>& names) {
    return ReplaceList(SettingsPrefix::Lines, names);
}

bool CaldrinStore::LinesExist() {
    return Exists(SettingsPrefix::Lines);
}

bool CaldrinStore::WriteDirectProxy(const CaldrinDirectProxy& proxy) {
    const SettingsPath path{SettingsPrefix::DirectProxies, proxy.name};
    return WriteAnew(path, [&](SettingsRoot& root) {
        return root.WritePassword(path, v::kProxyAuthPassword, proxy.authPassword) &&
               root.WriteString(path, v::kAuthLogin, proxy.authLogin) &&
               root.WriteString(path, v::kDomainRealm, proxy.domainRealm) &&
               root.WriteString(path, v::kProxyIp, proxy.proxyIp) &&
               root.WriteString(path, v::kCodecList, proxy.codecList) &&
               root.WriteNumber(path, v::kProxyPort, proxy.proxyPort) &&
               root.WriteString(path, v::kToPeerName, proxy.toPeerName) &&
               root.WriteString(path, v::kRoomName, proxy.roomName) &&
               root.WriteNumber(path, v::kToPeerType, proxy.toPeerType) &&
               root.WriteFlag(path, v::kRejected, proxy.rejected);
    });
}

bool CaldrinStore::ReadDirectProxy(std::string_view name, CaldrinDirectProxy& proxy) {
    proxy = CaldrinDirectProxy{};
    proxy.name = name;
    const SettingsPath path{SettingsPrefix::DirectProxies, name};
    SettingsRoot root(where_, errors_);
    if (name.empty() || !root.EntryExists(path)) return false;
    root.ReadString(path, v::kAuthLogin, proxy.authLogin);
    root.ReadPassword(path, v::kProxyAuthPassword, proxy.authPassword);
    root.ReadString(path, v::kDomainRealm, proxy.domainRealm);
    root.ReadString(path, v::kProxyIp, proxy.proxyIp);
    root.ReadString(path, v::kCodecList, proxy.codecList);
    root.ReadNumber(path, v::kProxyPort, proxy.proxyPort);
    root.ReadString(path, v::kToPeerName, proxy.toPeerName);
    root.ReadString(path, v::kRoomName, proxy.roomName);
    root.ReadNumber(path, v::kToPeerType, proxy.toPeerType);
    root.ReadFlag(path, v::kRejected, proxy.rejected);
    return true;
}

bool CaldrinStore::RemoveDirectProxy(std::string_view name) {
    return Remove(SettingsPrefix::DirectProxies, name);
}

bool CaldrinStore::ListDirectProxies(std::vector<std::string>& names) {
    SettingsRoot root(where_, errors_);
    return root.ListEntries(SettingsPrefix::DirectProxies, names);
}

bool CaldrinStore::WriteRoom(std::string_view name, std::string_view number) {
    SettingsRoot root(where_, errors_);
    return root.WriteString({SettingsPrefix::Rooms, name}, v::kRoomNo, number) && root.Commit();
}

bool CaldrinStore::ReadRoom(std::string_view name, std::string& number) {
    number.clear();
    const SettingsPath path{SettingsPrefix::Rooms, name};
    SettingsRoot root(where_, errors_);
    if (name.empty() || !root.EntryExists(path)) return false;
    root.ReadString(path, v::kRoomNo, number);
    return true;
}

bool CaldrinStore::RemoveRoom(std::string_view name) {
    return Remove(SettingsPrefix::Rooms, name);
}

bool CaldrinStore::ListRooms(std::vector<std::string>& names) {
    return ReplaceList(SettingsPrefix::Rooms, names);
}

bool CaldrinStore::RoomsExist() {
    return Exists(SettingsPrefix::Rooms);
}

}  // namespace kiv
