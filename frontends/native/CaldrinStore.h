// The native program's stored configuration: the server settings of the
// General page and every user account, line, direct proxy and conference room
// with its call route, kept between runs in the settings file (SettingsRoot.h)
// and replayed into the engine after each start.
//
// Each operation opens the file once, does its reads or writes through the
// store's primitives and, when it wrote, saves and reports whether saving
// worked. The value names are the registry's as they stand, "DomainReam" and
// "DialPrefix " (with its trailing blank) among them. An update of an entry
// is its removal followed by a fresh write, so no value of an earlier version
// survives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/native/SettingsFiles.h"
#include "frontends/native/SettingsRoot.h"

namespace kiv {

// Value names, as stored.
namespace caldrin_value {
// COMM
inline constexpr char kDomainRealmComm[] = "DomainReam";
inline constexpr char kSipListenIp[] = "SIPListenIP";
inline constexpr char kRtpListenIp[] = "RTPListenIP";
inline constexpr char kRtpListenPort[] = "RTPListenPort";
inline constexpr char kSipListenPort[] = "SIPListenPort";
inline constexpr char kMusicHold[] = "MusicHold";
inline constexpr char kMusicDialTone[] = "MusicDialTone";
// Users
inline constexpr char kUserName[] = "UserName";
inline constexpr char kPassword[] = "Password";
inline constexpr char kCodecList[] = "CodecList";
inline constexpr char kBlocked[] = "Blocked";
inline constexpr char kUserPrefix[] = "UserPrefix";
inline constexpr char kDialPrefix[] = "DialPrefix ";
inline constexpr char kToPeerName[] = "ToPeerName";
inline constexpr char kToPeerType[] = "ToPeerType";
// Lines
inline constexpr char kLineName[] = "LineName";
inline constexpr char kDisplayName[] = "DisplayName";
inline constexpr char kAuthUser[] = "AuthUser";
inline constexpr char kLineAuthPassword[] = "Authpwd";
inline constexpr char kDomainRealm[] = "DomainRealm";
inline constexpr char kProxySip[] = "ProxySIP";
inline constexpr char kOutboundProxySip[] = "OutboundproxySIP";
inline constexpr char kRegister[] = "Register";
inline constexpr char kRoomName[] = "RoomName";
inline constexpr char kRejected[] = "Rejected";
// DirectProxies
inline constexpr char kAuthLogin[] = "AuthLogin";
inline constexpr char kProxyAuthPassword[] = "AuthPwd";
inline constexpr char kProxyIp[] = "ProxyIP";
inline constexpr char kProxyPort[] = "ProxyPort";
// Rooms
inline constexpr char kRoomNo[] = "RoomNo";
}  // namespace caldrin_value

// Route target peer types.
inline constexpr int32_t kCaldrinPeerNone = -1;

struct CaldrinUser {
    std::string login;
    std::string password;
    std::string codecList;
    int32_t blocked = 0;
    // The route values are stored only when one of the two prefixes is set.
    std::string userPrefix;
    std::string dialPrefix;
    int32_t toPeerType = kCaldrinPeerNone;
    std::string toPeerName;
};

struct CaldrinLine {
    std::string name;
    std::string displayName;
    std::string userName;
    std::string authUser;
    std::string authPassword;
    std::string domainRealm;
    std::string sipProxy;
    std::string codecList;
    int32_t registerLine = 0;
    int32_t toPeerType = kCaldrinPeerNone;
    std::string toPeerName;
    int32_t rejected = 0;
    std::string roomName;
};

struct CaldrinDirectProxy {
    std::string name;
    std::string authLogin;
    std::string authPassword;
    std::string domainRealm;
    std::string proxyIp;
    int32_t proxyPort = 0;
    std::string codecList;
    std::string toPeerName;
    std::string roomName;
    int32_t toPeerType = kCaldrinPeerNone;
    int32_t rejected = 0;
};

class CaldrinStore {
  public:
    // The files named by the environment as it is when the store is made.
    explicit CaldrinStore(SettingsErrorSink* errors = nullptr);
    CaldrinStore(SettingsLocation where, SettingsErrorSink* errors);

    const SettingsLocation& location() const { return where_; }

    // COMM: the listen IP as domain realm, SIP and RTP listen IP, -1 as RTP
    // listen port, and the SIP listen port.
    bool WriteServerSettings(std::string_view listenIp, int32_t sipPort);
    // The IP is emptied first; the port keeps its value when none is stored.
    bool ReadServerSettings(std::string& listenIp, int32_t& sipPort);
    bool WriteMusicHold(std::string_view file);
    bool WriteMusicDialTone(std::string_view file);
    // "Hold.wav" and "DialTone.wav" when nothing is stored.
    std::string ReadMusicHold();
    std::string ReadMusicDialTone();

    // Writers: false when the name is empty or the file is not saved. A
    // user, line or direct proxy is written anew as a whole, in one save:
    // the values of its earlier version go with that save, and when any
    // value cannot be written (a password that cannot be sealed) the entry
    // stays as it was.
    // Readers: the record takes its defaults, then the stored values; true
    // when the entry exists. Listings of users, lines and rooms replace the
    // list, the listing of direct proxies appends to it; true when the prefix
    // exists. Removal: false for an empty name or when saving fails.
    bool WriteUser(const CaldrinUser& user);
    bool ReadUser(std::string_view login, CaldrinUser& user);
    bool RemoveUser(std::string_view login);
    bool ListUsers(std::vector<std::string>& logins);
    bool UsersExist();

    bool WriteLine(const CaldrinLine& line);
    bool ReadLine(std::string_view name, CaldrinLine& line);
    bool RemoveLine(std::string_view name);
    bool ListLines(std::vector<std::string>& names);
    bool LinesExist();

    bool WriteDirectProxy(const CaldrinDirectProxy& proxy);
    bool ReadDirectProxy(std::string_view name, CaldrinDirectProxy& proxy);
    bool RemoveDirectProxy(std::string_view name);
    bool ListDirectProxies(std::vector<std::string>& names);

    bool WriteRoom(std::string_view name, std::string_view number);
    bool ReadRoom(std::string_view name, std::string& number);
    bool RemoveRoom(std::string_view name);
    bool ListRooms(std::vector<std::string>& names);
    bool RoomsExist();

  private:
    // Empties the entry, has `write` set its values and saves them together;
    // nothing changes when a value cannot be set or the save fails.
    template <class Write>
    bool WriteAnew(SettingsPath path, Write write);
    bool ReplaceList(SettingsPrefix prefix, std::vector<std::string>& names);
    bool Remove(SettingsPrefix prefix, std::string_view name);
    bool Exists(SettingsPrefix prefix);
    std::string ReadMusic(const char* value, const char* fallback);
    bool WriteMusic(const char* value, std::string_view file);

    SettingsLocation where_;
    SettingsErrorSink* errors_;
};

}  // namespace kiv
