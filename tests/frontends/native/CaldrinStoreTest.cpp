// The native program's settings store on a real settings file, with
// XDG_CONFIG_HOME and XDG_DATA_HOME pointing into a temporary folder.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frontends/native/CaldrinStore.h"
#include "frontends/native/IniFileCheck.h"
#include "frontends/native/PasswordSeal.h"
#include "frontends/native/SettingsFiles.h"
#include "frontends/native/SettingsNames.h"
#include "frontends/native/SettingsRoot.h"
#include "tests/support/TempDir.h"

namespace {

using kiv::CaldrinDirectProxy;
using kiv::CaldrinLine;
using kiv::CaldrinStore;
using kiv::CaldrinUser;
using kiv::SettingsPrefix;
using Names = std::vector<std::string>;

class RecordingErrors : public kiv::SettingsErrorSink {
  public:
    void OnSettingsError(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes a file as another program would, with a modification time of its
// own, so that QSettings reads it afresh.
void WriteAsAnotherProgram(const std::string& path, const std::string& bytes) {
    static int stamp = 0;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const timespec times[2] = {{1500000000 + stamp, 0}, {1500000000 + stamp, 0}};
    ++stamp;
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string RawKey(SettingsPrefix prefix, const std::string& entry, const std::string& value) {
    return std::string(kiv::SettingsPrefixName(prefix)) + "/" + kiv::EscapeSettingsName(entry) +
           "/" + kiv::EscapeSettingsName(value);
}

Names Sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

CaldrinUser User(const std::string& login) {
    CaldrinUser user;
    user.login = login;
    user.password = "pw-" + login;
    user.codecList = "32014";
    return user;
}

CaldrinLine Line(const std::string& name) {
    CaldrinLine line;
    line.name = name;
    line.displayName = "2947";
    line.userName = "2947";
    line.authUser = "2947";
    line.authPassword = "pw-" + name;
    line.domainRealm = "10.0.0.1";
    line.sipProxy = "10.0.0.1";
    line.codecList = "01234";
    return line;
}

CaldrinDirectProxy Proxy(const std::string& name) {
    CaldrinDirectProxy proxy;
    proxy.name = name;
    proxy.authLogin = "login";
    proxy.authPassword = "pw-" + name;
    proxy.domainRealm = "example.net";
    proxy.proxyIp = "127.0.0.9";
    proxy.proxyPort = 5070;
    proxy.codecList = "0";
    return proxy;
}

class CaldrinStoreTest : public ::testing::Test {
  protected:
    std::string SettingsFile() const { return store_.location().settingsFile; }
    std::string SettingsFolder() const { return dir_ / "config/Caldrin"; }
    std::string KeyFile() const { return store_.location().keyFile; }

    // QSettings on the file itself, for what the store never does.
    std::unique_ptr<QSettings> Raw() const {
        return std::make_unique<QSettings>(QString::fromStdString(SettingsFile()),
                                           QSettings::IniFormat);
    }
    void SetRaw(const std::string& key, const QVariant& value) const {
        auto raw = Raw();
        raw->setValue(QString::fromStdString(key), value);
        raw->sync();
        ASSERT_EQ(raw->status(), QSettings::NoError);
    }
    QVariant GetRaw(const std::string& key) const {
        return Raw()->value(QString::fromStdString(key));
    }

    Names ValueNames(SettingsPrefix prefix, const std::string& entry) const {
        kiv::SettingsRoot root(store_.location(), nullptr);
        Names names;
        root.ListValues({prefix, entry}, names);
        return Sorted(names);
    }

    kiv::test::TempDir dir_;
    kiv::test::ScopedEnv config_{"XDG_CONFIG_HOME", dir_ / "config"};
    kiv::test::ScopedEnv data_{"XDG_DATA_HOME", dir_ / "data"};
    RecordingErrors errors_;
    CaldrinStore store_{&errors_};
};

TEST_F(CaldrinStoreTest, FilesFollowTheXdgFolders) {
    EXPECT_EQ(SettingsFile(), dir_ / "config/Caldrin/Caldrin.conf");
    EXPECT_EQ(KeyFile(), dir_ / "data/Caldrin/seal.key");
    kiv::test::ScopedEnv home("HOME", dir_ / "home");
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        for (const std::optional<std::string>& value :
             {std::optional<std::string>(), std::optional<std::string>(""),
              std::optional<std::string>("relative/path")}) {
            SCOPED_TRACE(std::string(variable) + "=" + value.value_or("(unset)"));
            kiv::test::ScopedEnv unset(variable, value);
            const kiv::SettingsLocation where = kiv::SettingsLocation::FromEnvironment();
            if (std::string(variable) == "XDG_CONFIG_HOME") {
                EXPECT_EQ(where.settingsFile, dir_ / "home/.config/Caldrin/Caldrin.conf");
            } else {
                EXPECT_EQ(where.keyFile, dir_ / "home/.local/share/Caldrin/seal.key");
            }
        }
    }
}

TEST_F(CaldrinStoreTest, UserStoresItsRouteOnlyWithAPrefix) {
    struct Case {
        const char* login;
        const char* userPrefix;
        const char* dialPrefix;
        Names values;
    };
    const Names withoutRoute = {"Blocked", "CodecList", "Password", "UserName"};
    const Names withRoute = {"Blocked",    "CodecList",  "DialPrefix ", "Password",
                             "ToPeerName", "ToPeerType", "UserName",    "UserPrefix"};
    const Case cases[] = {
        {"6158", "", "", withoutRoute},
        {"6159", "", "9", withRoute},
        {"6160", "0", "", withRoute},
        {"6161", "0", "9", withRoute},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        CaldrinUser user = User(c.login);
        user.blocked = 1;
        user.userPrefix = c.userPrefix;
        user.dialPrefix = c.dialPrefix;
        user.toPeerType = 3002;
        user.toPeerName = "Line";
        ASSERT_TRUE(store_.WriteUser(user));
        EXPECT_EQ(ValueNames(SettingsPrefix::Users, c.login), c.values);

        CaldrinUser read;
        ASSERT_TRUE(store_.ReadUser(c.login, read));
        EXPECT_EQ(read.password, user.password);
        EXPECT_EQ(read.codecList, "32014");
        EXPECT_EQ(read.blocked, 1);
        EXPECT_EQ(read.userPrefix, c.userPrefix);
        EXPECT_EQ(read.dialPrefix, c.dialPrefix);
        if (c.values == withoutRoute) {
            EXPECT_EQ(read.toPeerType, -1);
            EXPECT_EQ(read.toPeerName, "");
        } else {
            EXPECT_EQ(read.toPeerType, 3002);
            EXPECT_EQ(read.toPeerName, "Line");
        }
    }
    EXPECT_TRUE(errors_.lines.empty());
}

TEST_F(CaldrinStoreTest, DialPrefixIsFoundUnderItsNameWithTheTrailingBlank) {
    CaldrinUser user = User("6158");
    user.dialPrefix = "9";
    ASSERT_TRUE(store_.WriteUser(user));
    SetRaw(RawKey(SettingsPrefix::Users, "6158", "DialPrefix"), "7");
    // Only the name without the blank: another value, never read.
    ASSERT_TRUE(store_.WriteUser(User("6159")));
    SetRaw(RawKey(SettingsPrefix::Users, "6159", "DialPrefix"), "7");

    CaldrinUser read;
    ASSERT_TRUE(store_.ReadUser("6158", read));
    EXPECT_EQ(read.dialPrefix, "9");
    ASSERT_TRUE(store_.ReadUser("6159", read));
    EXPECT_EQ(read.dialPrefix, "");

    kiv::SettingsRoot root(store_.location(), nullptr);
    std::string value;
    EXPECT_TRUE(root.ReadString({SettingsPrefix::Users, "6158"}, "DialPrefix", value));
    EXPECT_EQ(value, "7");
    EXPECT_TRUE(root.ReadString({SettingsPrefix::Users, "6158"}, "DialPrefix ", value));
    EXPECT_EQ(value, "9");
}

TEST_F(CaldrinStoreTest, EntryWithoutValuesReadsDefaultsAndIsListed) {
    for (const SettingsPrefix prefix : {SettingsPrefix::Users, SettingsPrefix::Lines,
                                        SettingsPrefix::DirectProxies, SettingsPrefix::Rooms}) {
        SetRaw(std::string(kiv::SettingsPrefixName(prefix)) + "/empty/" + kiv::kSettingsGroupMarker,
               1);
    }
    Names names;
    ASSERT_TRUE(store_.ListUsers(names));
    EXPECT_EQ(names, Names{"empty"});
    ASSERT_TRUE(store_.ListLines(names));
    EXPECT_EQ(names, Names{"empty"});
    ASSERT_TRUE(store_.ListRooms(names));
    EXPECT_EQ(names, Names{"empty"});
    names.clear();
    ASSERT_TRUE(store_.ListDirectProxies(names));
    EXPECT_EQ(names, Names{"empty"});

    CaldrinUser user = User("x");
    EXPECT_TRUE(store_.ReadUser("empty", user));
    EXPECT_EQ(user.login, "empty");
    EXPECT_EQ(user.password, "");
    EXPECT_EQ(user.codecList, "");
    EXPECT_EQ(user.blocked, 0);
    EXPECT_EQ(user.toPeerType, -1);
    CaldrinLine line = Line("x");
    line.registerLine = 1;
    EXPECT_TRUE(store_.ReadLine("empty", line));
    EXPECT_EQ(line.authPassword, "");
    EXPECT_EQ(line.sipProxy, "");
    EXPECT_EQ(line.registerLine, 0);
    EXPECT_EQ(line.toPeerType, -1);
    CaldrinDirectProxy proxy = Proxy("x");
    EXPECT_TRUE(store_.ReadDirectProxy("empty", proxy));
    EXPECT_EQ(proxy.proxyIp, "");
    EXPECT_EQ(proxy.proxyPort, 0);
    EXPECT_EQ(proxy.toPeerType, -1);
    std::string number = "1";
    EXPECT_TRUE(store_.ReadRoom("empty", number));
    EXPECT_EQ(number, "");
    EXPECT_EQ(ValueNames(SettingsPrefix::Rooms, "empty"), Names{});
}

TEST_F(CaldrinStoreTest, MissingRootGivesDefaultsToReadersAndFalseToWriters) {
    // The settings folder cannot be made: a file stands where it would go.
    std::ofstream(dir_ / "blocker") << "not a folder";
    CaldrinStore store({dir_ / "blocker/Caldrin/Caldrin.conf", KeyFile()}, &errors_);

    std::string ip = "stale";
    int32_t port = 5060;
    EXPECT_FALSE(store.ReadServerSettings(ip, port));
    EXPECT_EQ(ip, "");
    EXPECT_EQ(port, 5060);
    EXPECT_EQ(store.ReadMusicHold(), "Hold.wav");
    EXPECT_EQ(store.ReadMusicDialTone(), "DialTone.wav");
    CaldrinUser user = User("x");
    EXPECT_FALSE(store.ReadUser("6158", user));
    EXPECT_EQ(user.password, "");
    EXPECT_EQ(user.toPeerType, -1);
    Names names = {"kept?"};
    EXPECT_FALSE(store.ListUsers(names));
    EXPECT_TRUE(names.empty());
    names = {"kept"};
    EXPECT_FALSE(store.ListDirectProxies(names));
    EXPECT_EQ(names, Names{"kept"});
    EXPECT_FALSE(store.UsersExist());

    EXPECT_FALSE(store.WriteServerSettings("127.0.0.1", 5060));
    EXPECT_FALSE(store.WriteMusicHold("x.wav"));
    EXPECT_FALSE(store.WriteUser(User("6158")));
    EXPECT_FALSE(store.WriteLine(Line("Line")));
    EXPECT_FALSE(store.WriteDirectProxy(Proxy("p")));
    EXPECT_FALSE(store.WriteRoom("Room", "8888"));
    EXPECT_EQ(Bytes(dir_ / "blocker"), "not a folder");
}

TEST_F(CaldrinStoreTest, ServerSettingsAndWavesHaveTheirValuesAndDefaults) {
    std::string ip = "stale";
    int32_t port = 5060;
    EXPECT_TRUE(store_.ReadServerSettings(ip, port));
    EXPECT_EQ(ip, "");
    EXPECT_EQ(port, 5060);
    EXPECT_EQ(store_.ReadMusicHold(), "Hold.wav");
    EXPECT_EQ(store_.ReadMusicDialTone(), "DialTone.wav");

    ASSERT_TRUE(store_.WriteServerSettings("127.0.0.5", 5070));
    ASSERT_TRUE(store_.WriteMusicHold("Waiting.wav"));
    ASSERT_TRUE(store_.WriteMusicDialTone("Tone.wav"));
    EXPECT_TRUE(store_.ReadServerSettings(ip, port));
    EXPECT_EQ(ip, "127.0.0.5");
    EXPECT_EQ(port, 5070);
    EXPECT_EQ(store_.ReadMusicHold(), "Waiting.wav");
    EXPECT_EQ(store_.ReadMusicDialTone(), "Tone.wav");
    EXPECT_EQ(ValueNames(SettingsPrefix::Comm, ""),
              Sorted({"DomainReam", "MusicDialTone", "MusicHold", "RTPListenIP", "RTPListenPort",
                      "SIPListenIP", "SIPListenPort"}));
    kiv::SettingsRoot root(store_.location(), nullptr);
    int32_t rtpPort = 0;
    EXPECT_TRUE(root.ReadNumber({}, "RTPListenPort", rtpPort));
    EXPECT_EQ(rtpPort, -1);
    std::string realm;
    EXPECT_TRUE(root.ReadString({}, "DomainReam", realm));
    EXPECT_EQ(realm, "127.0.0.5");
    // A number read as a string is its digits, as it is in the file.
    std::string digits;
    EXPECT_TRUE(root.ReadString({}, "SIPListenPort", digits));
    EXPECT_EQ(digits, "5070");
    EXPECT_NE(Bytes(SettingsFile()).find("SIPListenPort=5070\n"), std::string::npos);
}

TEST_F(CaldrinStoreTest, LinesAndDirectProxiesKeepEveryValue) {
    CaldrinLine line = Line("Line");
    line.registerLine = 1;
    line.toPeerType = 3001;
    line.toPeerName = "6158";
    line.rejected = 1;
    line.roomName = "Room-TechTalk";
    ASSERT_TRUE(store_.WriteLine(line));
    EXPECT_EQ(ValueNames(SettingsPrefix::Lines, "Line"),
              Sorted({"LineName", "DisplayName", "UserName", "AuthUser", "Authpwd", "DomainRealm",
                      "ProxySIP", "OutboundproxySIP", "CodecList", "Register", "ToPeerType",
                      "ToPeerName", "RoomName", "Rejected"}));
    CaldrinLine readLine;
    ASSERT_TRUE(store_.ReadLine("Line", readLine));
    EXPECT_EQ(readLine.name, "Line");
    EXPECT_EQ(readLine.displayName, line.displayName);
    EXPECT_EQ(readLine.userName, line.userName);
    EXPECT_EQ(readLine.authUser, line.authUser);
    EXPECT_EQ(readLine.authPassword, line.authPassword);
    EXPECT_EQ(readLine.domainRealm, line.domainRealm);
    EXPECT_EQ(readLine.sipProxy, line.sipProxy);
    EXPECT_EQ(readLine.codecList, line.codecList);
    EXPECT_EQ(readLine.registerLine, 1);
    EXPECT_EQ(readLine.toPeerType, 3001);
    EXPECT_EQ(readLine.toPeerName, "6158");
    EXPECT_EQ(readLine.rejected, 1);
    EXPECT_EQ(readLine.roomName, "Room-TechTalk");

    CaldrinDirectProxy proxy = Proxy("Carrier");
    proxy.toPeerType = 3003;
    proxy.toPeerName = "Other";
    proxy.roomName = "R";
    ASSERT_TRUE(store_.WriteDirectProxy(proxy));
    EXPECT_EQ(ValueNames(SettingsPrefix::DirectProxies, "Carrier"),
              Sorted({"AuthLogin", "AuthPwd", "DomainRealm", "ProxyIP", "CodecList", "ProxyPort",
                      "ToPeerName", "RoomName", "ToPeerType", "Rejected"}));
    CaldrinDirectProxy readProxy;
    ASSERT_TRUE(store_.ReadDirectProxy("Carrier", readProxy));
    EXPECT_EQ(readProxy.authLogin, "login");
    EXPECT_EQ(readProxy.authPassword, proxy.authPassword);
    EXPECT_EQ(readProxy.domainRealm, "example.net");
    EXPECT_EQ(readProxy.proxyIp, "127.0.0.9");
    EXPECT_EQ(readProxy.proxyPort, 5070);
    EXPECT_EQ(readProxy.codecList, "0");
    EXPECT_EQ(readProxy.toPeerType, 3003);
    EXPECT_EQ(readProxy.toPeerName, "Other");
    EXPECT_EQ(readProxy.roomName, "R");
    EXPECT_EQ(readProxy.rejected, 0);
    EXPECT_TRUE(errors_.lines.empty());
}

TEST_F(CaldrinStoreTest, DeletingARoomRemovesOnlyThatRoom) {
    const Names tricky = {"Users", "Lines", "COMM", "a/b", "..\\Users", "50%"};
    const Names neighbours = {"a", "b", "..", "50", "50%25", "Users2", "a%2Fb"};
    for (const std::string& doomed : tricky) {
        SCOPED_TRACE(doomed);
        kiv::test::TempDir folder;
        CaldrinStore store({folder / "Caldrin.conf", folder / "seal.key"}, &errors_);
        ASSERT_TRUE(store.WriteServerSettings("127.0.0.1", 5060));
        ASSERT_TRUE(store.WriteUser(User("Users")));
        ASSERT_TRUE(store.WriteUser(User("6158")));
        ASSERT_TRUE(store.WriteLine(Line("Lines")));
        Names rooms;
        for (const Names* names : {&tricky, &neighbours}) {
            for (const std::string& room : *names) {
                ASSERT_TRUE(store.WriteRoom(room, "no " + room));
                rooms.push_back(room);
            }
        }

        EXPECT_TRUE(store.RemoveRoom(doomed));

        std::string number;
        EXPECT_FALSE(store.ReadRoom(doomed, number));
        Names left;
        ASSERT_TRUE(store.ListRooms(left));
        Names expected = rooms;
        expected.erase(std::find(expected.begin(), expected.end(), doomed));
        EXPECT_EQ(Sorted(left), Sorted(expected));
        for (const std::string& room : expected) {
            EXPECT_TRUE(store.ReadRoom(room, number));
            EXPECT_EQ(number, "no " + room);
        }
        Names users;
        ASSERT_TRUE(store.ListUsers(users));
        EXPECT_EQ(Sorted(users), Sorted({"6158", "Users"}));
        Names lines;
        ASSERT_TRUE(store.ListLines(lines));
        EXPECT_EQ(lines, Names{"Lines"});
        std::string ip;
        int32_t port = 0;
        store.ReadServerSettings(ip, port);
        EXPECT_EQ(ip, "127.0.0.1");
    }
}

TEST_F(CaldrinStoreTest, NamesAreFoundWithoutRegardToCaseAndKeepTheirSpelling) {
    ASSERT_TRUE(store_.WriteLine(Line("Line")));
    CaldrinLine line;
    ASSERT_TRUE(store_.ReadLine("LINE", line));
    EXPECT_EQ(line.authPassword, "pw-Line");

    CaldrinLine update = Line("lInE");
    update.displayName = "updated";
    ASSERT_TRUE(store_.WriteLine(update));
    Names names;
    ASSERT_TRUE(store_.ListLines(names));
    EXPECT_EQ(names, Names{"Line"});
    ASSERT_TRUE(store_.ReadLine("line", line));
    EXPECT_EQ(line.displayName, "updated");

    ASSERT_TRUE(store_.WriteRoom("\xc3\x84rger", "1"));  // Ärger
    std::string number;
    EXPECT_TRUE(store_.ReadRoom("\xc3\xa4rger", number));
    EXPECT_EQ(number, "1");

    EXPECT_TRUE(store_.RemoveLine("LINE"));
    ASSERT_TRUE(store_.ListLines(names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(store_.ReadLine("Line", line));
}

TEST_F(CaldrinStoreTest, EmptyNameWritesAndDeletesNothing) {
    ASSERT_TRUE(store_.WriteUser(User("6158")));
    ASSERT_TRUE(store_.WriteLine(Line("Line")));
    ASSERT_TRUE(store_.WriteDirectProxy(Proxy("p")));
    ASSERT_TRUE(store_.WriteRoom("Room", "8888"));
    const std::string before = Bytes(SettingsFile());

    EXPECT_FALSE(store_.RemoveUser(""));
    EXPECT_FALSE(store_.RemoveLine(""));
    EXPECT_FALSE(store_.RemoveDirectProxy(""));
    EXPECT_FALSE(store_.RemoveRoom(""));
    EXPECT_FALSE(store_.WriteUser(User("")));
    EXPECT_FALSE(store_.WriteLine(Line("")));
    EXPECT_FALSE(store_.WriteDirectProxy(Proxy("")));
    EXPECT_FALSE(store_.WriteRoom("", "1"));
    CaldrinUser user;
    EXPECT_FALSE(store_.ReadUser("", user));

    EXPECT_EQ(Bytes(SettingsFile()), before);
    Names names;
    ASSERT_TRUE(store_.ListUsers(names));
    EXPECT_EQ(names, Names{"6158"});
}

TEST_F(CaldrinStoreTest, ListingGivesEveryNameBackAsWritten) {
    const Names written = {"Room-TechTalk",
                           "a/b",
                           "..\\Users",
                           "50%",
                           "%41",
                           "Zo\xc3\xab",
                           "\xff\xfe",
                           "tab\there",
                           "[x]",
                           "a=b",
                           ";c",
                           "#d",
                           " lead",
                           "trail ",
                           "General",
                           "@Variant(x)",
                           "quote\"d",
                           "comma,s",
                           "x\ny",
                           std::string(3000, 'n'),
                           "/",
                           "//",
                           std::string("\0z", 2)};
    for (size_t i = 0; i < written.size(); ++i) {
        ASSERT_TRUE(store_.WriteRoom(written[i], std::to_string(i)));
    }
    Names listed;
    ASSERT_TRUE(store_.ListRooms(listed));
    EXPECT_EQ(Sorted(listed), Sorted(written));
    for (size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(kiv::EscapeSettingsName(written[i]).substr(0, 40));
        std::string number;
        EXPECT_TRUE(store_.ReadRoom(written[i], number));
        EXPECT_EQ(number, std::to_string(i));
    }
    EXPECT_EQ(kiv::CheckIniFile(Bytes(SettingsFile())).deserializedLine, 0u);
}

TEST_F(CaldrinStoreTest, ListingsOfUsersLinesAndRoomsReplaceTheListProxiesAppend) {
    ASSERT_TRUE(store_.WriteUser(User("6158")));
    ASSERT_TRUE(store_.WriteLine(Line("Line")));
    ASSERT_TRUE(store_.WriteDirectProxy(Proxy("Carrier")));
    ASSERT_TRUE(store_.WriteRoom("Room", "8888"));
    struct Case {
        const char* what;
        std::function<bool(Names&)> list;
        Names expected;
    };
    const Case cases[] = {
        {"users", [&](Names& n) { return store_.ListUsers(n); }, {"6158"}},
        {"lines", [&](Names& n) { return store_.ListLines(n); }, {"Line"}},
        {"rooms", [&](Names& n) { return store_.ListRooms(n); }, {"Room"}},
        {"direct proxies",
         [&](Names& n) { return store_.ListDirectProxies(n); },
         {"earlier", "Carrier"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Names names = {"earlier"};
        EXPECT_TRUE(c.list(names));
        EXPECT_EQ(names, c.expected);
    }
}

TEST_F(CaldrinStoreTest, LongValuesAndNamesRoundTrip) {
    CaldrinLine line = Line(std::string(3000, 'L'));
    line.displayName = std::string(5000, 'd');
    line.authPassword = std::string(5000, 'p');
    ASSERT_TRUE(store_.WriteLine(line));
    Names names;
    ASSERT_TRUE(store_.ListLines(names));
    EXPECT_EQ(names, Names{std::string(3000, 'L')});
    CaldrinLine read;
    ASSERT_TRUE(store_.ReadLine(std::string(3000, 'L'), read));
    EXPECT_EQ(read.displayName, std::string(5000, 'd'));
    EXPECT_EQ(read.authPassword, std::string(5000, 'p'));
}

TEST_F(CaldrinStoreTest, StringsComeBackExactly) {
    const Names values = {"a,b",
                          "\"q\"",
                          "@Variant(x)",
                          "@DateTime(y)",
                          "@@",
                          " spaced ",
                          "semi;c",
                          "#hash",
                          "line\nbreak",
                          "tab\t",
                          "back\\slash",
                          "\xc3\xbcn\xc3\xaf"
                          "c\xc3\xb6"
                          "de",
                          "",
                          "@ByteArray(z)",
                          "=",
                          "[x]",
                          "\\x40Variant("};
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_TRUE(store_.WriteRoom("r" + std::to_string(i), values[i]));
    }
    // QSettings wrote them; nothing in the file looks like a value it would deserialize.
    EXPECT_EQ(kiv::CheckIniFile(Bytes(SettingsFile())).deserializedLine, 0u);
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i]);
        std::string number;
        EXPECT_TRUE(store_.ReadRoom("r" + std::to_string(i), number));
        EXPECT_EQ(number, values[i]);
    }
    EXPECT_TRUE(errors_.lines.empty());
}

TEST_F(CaldrinStoreTest, NumbersThatDoNotParseAreMissingAndFlagsAreOneOnlyForOne) {
    ASSERT_TRUE(store_.WriteUser(User("6158")));
    struct Case {
        QVariant stored;
        int32_t type;
        int32_t blocked;
    };
    const Case cases[] = {
        {"3002", 3002, 0},
        {"-1", -1, 0},
        {"1", 1, 1},
        {"2", 2, 0},
        {"01", 1, 1},
        {"abc", -1, 0},
        {"12x", -1, 0},
        {"", -1, 0},
        {"99999999999", -1, 0},
        {"0x10", -1, 0},
        {"+5", -1, 0},
        {" 5", -1, 0},
        {"2147483647", 2147483647, 0},
        {"-2147483648", -2147483648LL, 0},
        {QByteArray("\x01\0\0\0", 4), -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        SetRaw(RawKey(SettingsPrefix::Users, "6158", "ToPeerType"), c.stored);
        SetRaw(RawKey(SettingsPrefix::Users, "6158", "Blocked"), c.stored);
        CaldrinUser user;
        ASSERT_TRUE(store_.ReadUser("6158", user));
        EXPECT_EQ(user.toPeerType, c.type);
        EXPECT_EQ(user.blocked, c.blocked);
    }
}

TEST_F(CaldrinStoreTest, FlagsAreWrittenAsOneOnlyForOne) {
    for (const int32_t flag : {1, 0, 2, -1, 256}) {
        SCOPED_TRACE(flag);
        CaldrinUser user = User("6158");
        user.blocked = flag;
        ASSERT_TRUE(store_.WriteUser(user));
        EXPECT_EQ(GetRaw(RawKey(SettingsPrefix::Users, "6158", "Blocked")).toString(),
                  flag == 1 ? "1" : "0");
    }
}

TEST_F(CaldrinStoreTest, PrefixAndEntriesStayVisibleThroughTheirMarker) {
    EXPECT_FALSE(store_.UsersExist());
    EXPECT_FALSE(store_.LinesExist());
    EXPECT_FALSE(store_.RoomsExist());
    Names names = {"earlier"};
    EXPECT_FALSE(store_.ListRooms(names));
    EXPECT_TRUE(names.empty());

    ASSERT_TRUE(store_.WriteRoom("Room-TechTalk", "8888"));
    ASSERT_TRUE(store_.RemoveRoom("Room-TechTalk"));
    EXPECT_TRUE(store_.RoomsExist());
    EXPECT_TRUE(store_.ListRooms(names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(store_.UsersExist());

    // Deleting what is not there writes nothing, so no prefix appears.
    EXPECT_TRUE(store_.RemoveUser("6158"));
    EXPECT_FALSE(store_.UsersExist());

    ASSERT_TRUE(store_.WriteUser(User("6158")));
    EXPECT_TRUE(store_.UsersExist());
    EXPECT_EQ(GetRaw(std::string("Users/") + kiv::kSettingsGroupMarker).toString(), "1");
    EXPECT_EQ(GetRaw(std::string("Users/6158/") + kiv::kSettingsGroupMarker).toString(), "1");
    EXPECT_EQ(ValueNames(SettingsPrefix::Users, "6158"),
              Sorted({"Blocked", "CodecList", "Password", "UserName"}));
}

TEST_F(CaldrinStoreTest, FileWrittenByHandWithoutMarkersIsRead) {
    WriteAsAnotherProgram(SettingsFile(),
                          "[Users]\nbob\\UserName=bob\nbob\\CodecList=0\nbob\\Password=old\n"
                          "[COMM]\nSIPListenPort=5090\n[Rooms]\nr\\RoomNo=1\n");
    EXPECT_TRUE(store_.UsersExist());
    Names names;
    ASSERT_TRUE(store_.ListUsers(names));
    EXPECT_EQ(names, Names{"bob"});
    CaldrinUser user;
    ASSERT_TRUE(store_.ReadUser("BOB", user));
    EXPECT_EQ(user.codecList, "0");
    EXPECT_EQ(user.password, "old");
    std::string ip;
    int32_t port = 0;
    store_.ReadServerSettings(ip, port);
    EXPECT_EQ(port, 5090);
    EXPECT_TRUE(errors_.lines.empty());
    // Its last entry deleted, a prefix stays: no first-run seeding again.
    ASSERT_TRUE(store_.RemoveRoom("r"));
    EXPECT_TRUE(store_.RoomsExist());
    ASSERT_TRUE(store_.ListRooms(names));
    EXPECT_TRUE(names.empty());
}

TEST_F(CaldrinStoreTest, FileWithAValueQSettingsWouldDeserializeIsLeftAlone) {
    // QDataStream would reserve a list of 0xfffffff0 strings for this value.
    const std::string file =
        "[Users]\nbob\\UserName=bob\n[Rooms]\nr\\RoomNo=@Variant(\\0\\0\\0\\v\\xff\\xff\\xff\\xf0)"
        "\n";
    WriteAsAnotherProgram(SettingsFile(), file);
    Names names;
    EXPECT_FALSE(store_.ListUsers(names));
    ASSERT_EQ(errors_.lines.size(), 1u);
    EXPECT_NE(errors_.lines[0].find("line 4"), std::string::npos) << errors_.lines[0];
    EXPECT_FALSE(store_.WriteRoom("r", "1"));
    EXPECT_FALSE(store_.WriteUser(User("6158")));
    EXPECT_EQ(Bytes(SettingsFile()), file);
}

// Another writer changes the file between two reads, keeping its size, in
// place or by putting a new file in its place; the second read sees the
// change. A value that QSettings would deserialize is refused however the
// file came to hold it, even with the file's modification time put back.
// (QSettings itself tells a changed file by its size and modification time,
// so a harmless change keeps the writer's own time.)
TEST_F(CaldrinStoreTest, FileChangedByAnotherWriterBetweenReadsIsReadAndCheckedAgain) {
    const std::string hostile = "@Variant(\\0\\0\\0\\v\\xff\\xff\\xff\\xf0)";
    const std::string before(hostile.size(), '1');
    const std::string after(hostile.size(), '2');
    const auto fileWith = [](const std::string& number) {
        return "[Users]\nbob\\UserName=bob\n[Rooms]\nr\\RoomNo=" + number + "\n";
    };
    struct Case {
        const char* name;
        bool replaced;
        std::string number;
        bool refused;
    };
    const Case cases[] = {
        {"changed in place", false, after, false},
        {"new file put in its place", true, after, false},
        {"hostile value written in place", false, hostile, true},
        {"hostile file put in its place", true, hostile, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors_.lines.clear();
        WriteAsAnotherProgram(SettingsFile(), fileWith(before));
        struct stat first {};
        ASSERT_EQ(stat(SettingsFile().c_str(), &first), 0);
        // The store trusts a file's identity only once its last change lies
        // further back than the file system's time stamps can tell apart.
        const auto changed = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(first.st_ctim.tv_sec) +
                std::chrono::nanoseconds(first.st_ctim.tv_nsec)));
        std::this_thread::sleep_until(changed + (first.st_ctim.tv_nsec == 0
                                                     ? std::chrono::milliseconds(2500)
                                                     : std::chrono::milliseconds(100)));
        std::string number;
        for (int read = 0; read < 2; ++read) {
            ASSERT_TRUE(store_.ReadRoom("r", number));
            EXPECT_EQ(number, before);
        }

        const std::string changedFile = fileWith(c.number);
        ASSERT_EQ(changedFile.size(), static_cast<size_t>(first.st_size));
        if (c.replaced) {
            const std::string next = SettingsFile() + ".next";
            std::ofstream(next, std::ios::binary) << changedFile;
            ASSERT_EQ(rename(next.c_str(), SettingsFile().c_str()), 0);
        } else {
            const int fd = open(SettingsFile().c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(pwrite(fd, changedFile.data(), changedFile.size(), 0),
                      static_cast<ssize_t>(changedFile.size()));
            close(fd);
        }
        timespec modified = first.st_mtim;
        if (!c.refused) modified = {0, UTIME_NOW};
        const timespec times[2] = {first.st_atim, modified};
        ASSERT_EQ(utimensat(AT_FDCWD, SettingsFile().c_str(), times, 0), 0);

        if (c.refused) {
            EXPECT_FALSE(store_.ReadRoom("r", number));
            Names names;
            EXPECT_FALSE(store_.ListUsers(names));
            ASSERT_FALSE(errors_.lines.empty());
            EXPECT_NE(errors_.lines[0].find("line 4"), std::string::npos) << errors_.lines[0];
            EXPECT_FALSE(store_.WriteRoom("s", "1"));
            EXPECT_EQ(Bytes(SettingsFile()), changedFile);
        } else {
            ASSERT_TRUE(store_.ReadRoom("r", number));
            EXPECT_EQ(number, c.number);
            EXPECT_TRUE(errors_.lines.empty());
        }
    }
}

// Another program's store saves a change of the same size, and the file
// system stamps it with the time of the version before it: its clock stands
// still here, a day ahead of the system's, as a clock that ticks coarsely or
// a clock set back make it. QSettings tells a changed file by its size and
// modification time in milliseconds only, and keeps what it parsed after
// every QSettings on the file has gone; this program still reads the change.
TEST_F(CaldrinStoreTest, SaveByAnotherProgramWithinOneFileTimeStampIsRead) {
    ASSERT_TRUE(store_.WriteRoom("r", "1111"));
    struct stat written {};
    ASSERT_EQ(stat(SettingsFile().c_str(), &written), 0);
    const timespec standing{written.st_mtim.tv_sec + 86400, 0};
    // What the file system stamps a write with: its clock's time, unless a
    // time later than that was set on the file.
    const auto stamp = [&] {
        struct stat now {};
        ASSERT_EQ(stat(SettingsFile().c_str(), &now), 0);
        if (now.st_mtim.tv_sec >= standing.tv_sec) return;
        const timespec times[2] = {now.st_atim, standing};
        ASSERT_EQ(utimensat(AT_FDCWD, SettingsFile().c_str(), times, 0), 0);
    };
    stamp();
    std::string number;
    ASSERT_TRUE(store_.ReadRoom("r", number));
    EXPECT_EQ(number, "1111");
    const size_t size = Bytes(SettingsFile()).size();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CaldrinStore store(nullptr);
        _exit(store.WriteRoom("r", "2222") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    stamp();
    ASSERT_EQ(Bytes(SettingsFile()).size(), size);

    ASSERT_TRUE(store_.ReadRoom("r", number));
    EXPECT_EQ(number, "2222");
    EXPECT_TRUE(errors_.lines.empty());
}

// The stamp a save leaves: past the replaced version's in whole
// milliseconds, whatever the file system stamped; a later stamp and an
// unchanged file are left as they are.
TEST_F(CaldrinStoreTest, NewVersionIsStampedPastTheVersionItReplaced) {
    constexpr time_t kAt = 1700000000;
    struct Case {
        const char* what;
        timespec replaced;  // the stamp of the version replaced
        bool rewritten;
        timespec stamped;  // what the file system gave the new version
        timespec expected;
    };
    const Case cases[] = {
        {"stamped later", {kAt, 1000000}, true, {kAt, 2000000}, {kAt, 2000000}},
        {"stamped in the same millisecond", {kAt, 1000000}, true, {kAt, 1999999}, {kAt, 2000000}},
        {"stamped earlier", {kAt, 1000000}, true, {kAt - 5, 0}, {kAt, 2000000}},
        {"at the end of a second", {kAt, 999000000}, true, {kAt, 999999999}, {kAt + 1, 0}},
        {"not written", {kAt, 1000000}, false, {}, {kAt, 1000000}},
    };
    const std::string path = dir_ / "stamped.conf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "[COMM]\nA=1\n";
        const timespec before[2] = {{0, UTIME_OMIT}, c.replaced};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), before, 0), 0);
        kiv::FileIdentity replaced;
        ASSERT_TRUE(kiv::StatFile(path, replaced));
        if (c.rewritten) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "[COMM]\nA=2\n";
            const timespec after[2] = {{0, UTIME_OMIT}, c.stamped};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), after, 0), 0);
        }
        EXPECT_TRUE(kiv::ModifiedAfter(path, replaced));
        struct stat now {};
        ASSERT_EQ(stat(path.c_str(), &now), 0);
        EXPECT_EQ(now.st_mtim.tv_sec, c.expected.tv_sec);
        EXPECT_EQ(now.st_mtim.tv_nsec, c.expected.tv_nsec);
    }
}

TEST_F(CaldrinStoreTest, FileWithUnreadableLinesIsReadButNotWritten) {
    const std::string file = "[Users]\nbob\\UserName=bob\nbob\\CodecList=8\nstray words\n";
    WriteAsAnotherProgram(SettingsFile(), file);
    CaldrinUser user;
    ASSERT_TRUE(store_.ReadUser("bob", user));
    EXPECT_EQ(user.codecList, "8");
    EXPECT_TRUE(errors_.lines.empty());
    EXPECT_FALSE(store_.WriteRoom("r", "1"));
    EXPECT_FALSE(store_.RemoveUser("bob"));
    ASSERT_EQ(errors_.lines.size(), 2u);
    EXPECT_NE(errors_.lines[0].find("line 4"), std::string::npos) << errors_.lines[0];
    EXPECT_EQ(Bytes(SettingsFile()), file);
    ASSERT_TRUE(store_.ReadUser("bob", user));
}

// The three password values, each written and read through its own entry kind.
struct PasswordKind {
    const char* value;
    SettingsPrefix prefix;
    std::function<bool(CaldrinStore&, const std::string&, const std::string&)> write;
    std::function<std::string(CaldrinStore&, const std::string&)> read;
};

const PasswordKind kPasswordKinds[] = {
    {"Password", SettingsPrefix::Users,
     [](CaldrinStore& s, const std::string& name, const std::string& password) {
         CaldrinUser user = User(name);
         user.password = password;
         return s.WriteUser(user);
     },
     [](CaldrinStore& s, const std::string& name) {
         CaldrinUser user;
         s.ReadUser(name, user);
         return user.password;
     }},
    {"Authpwd", SettingsPrefix::Lines,
     [](CaldrinStore& s, const std::string& name, const std::string& password) {
         CaldrinLine line = Line(name);
         line.authPassword = password;
         return s.WriteLine(line);
     },
     [](CaldrinStore& s, const std::string& name) {
         CaldrinLine line;
         s.ReadLine(name, line);
         return line.authPassword;
     }},
    {"AuthPwd", SettingsPrefix::DirectProxies,
     [](CaldrinStore& s, const std::string& name, const std::string& password) {
         CaldrinDirectProxy proxy = Proxy(name);
         proxy.authPassword = password;
         return s.WriteDirectProxy(proxy);
     },
     [](CaldrinStore& s, const std::string& name) {
         CaldrinDirectProxy proxy;
         s.ReadDirectProxy(name, proxy);
         return proxy.authPassword;
     }},
};

TEST_F(CaldrinStoreTest, PasswordsNeverReachTheFile) {
    const std::string password = "Sesame-4711-\xc3\xa9t\xc3\xa9";
    const QByteArray bytes = QByteArray::fromStdString(password);
    for (const PasswordKind& kind : kPasswordKinds) {
        SCOPED_TRACE(kind.value);
        ASSERT_TRUE(kind.write(store_, "entry", password));
        const std::string file = Bytes(SettingsFile());
        for (const QByteArray& form : {bytes, bytes.toBase64(), bytes.toHex(),
                                       bytes.toHex().toUpper(), bytes.toPercentEncoding()}) {
            EXPECT_EQ(file.find(form.toStdString()), std::string::npos) << form.toStdString();
        }
        EXPECT_EQ(file.find("Sesame"), std::string::npos);
        EXPECT_EQ(GetRaw(RawKey(kind.prefix, "entry", kind.value)).typeId(), QMetaType::QByteArray);
        EXPECT_EQ(kind.read(store_, "entry"), password);
    }
    // The key lives apart from the settings.
    EXPECT_EQ(Bytes(KeyFile()).size(), kiv::PasswordSeal::kKeyBytes);
    EXPECT_EQ(Bytes(SettingsFile()).find(Bytes(KeyFile())), std::string::npos);
    EXPECT_TRUE(errors_.lines.empty());
}

TEST_F(CaldrinStoreTest, SamePasswordIsSealedDifferentlyEachTime) {
    for (const PasswordKind& kind : kPasswordKinds) {
        SCOPED_TRACE(kind.value);
        ASSERT_TRUE(kind.write(store_, "entry", "4711"));
        const QByteArray first = GetRaw(RawKey(kind.prefix, "entry", kind.value)).toByteArray();
        ASSERT_TRUE(kind.write(store_, "entry", "4711"));
        const QByteArray second = GetRaw(RawKey(kind.prefix, "entry", kind.value)).toByteArray();
        EXPECT_NE(first, second);
    }
}

TEST_F(CaldrinStoreTest, ClearPasswordOfTheOldFormIsReadAndSealedAtOnce) {
    for (const PasswordKind& kind : kPasswordKinds) {
        SCOPED_TRACE(kind.value);
        ASSERT_TRUE(kind.write(store_, "entry", "whatever"));
        const std::string key = RawKey(kind.prefix, "entry", kind.value);
        SetRaw(key, QString("plain-old-2947"));
        ASSERT_NE(Bytes(SettingsFile()).find("plain-old-2947"), std::string::npos);

        EXPECT_EQ(kind.read(store_, "entry"), "plain-old-2947");
        EXPECT_EQ(Bytes(SettingsFile()).find("plain-old-2947"), std::string::npos);
        EXPECT_EQ(GetRaw(key).typeId(), QMetaType::QByteArray);
        EXPECT_EQ(kind.read(store_, "entry"), "plain-old-2947");
    }
    EXPECT_TRUE(errors_.lines.empty());
}

TEST_F(CaldrinStoreTest, SealedPasswordThatDoesNotOpenReadsEmptyWithOneErrorLine) {
    struct Damage {
        const char* what;
        std::function<void(const PasswordKind& kind, const std::string& key)> apply;
    };
    const Damage damages[] = {
        {"sealed under another key",
         [&](const PasswordKind&, const std::string&) {
             WriteAsAnotherProgram(KeyFile(), std::string(32, 'k'));
             chmod(KeyFile().c_str(), 0600);
         }},
        {"cut short",
         [&](const PasswordKind&, const std::string& key) {
             SetRaw(key, GetRaw(key).toByteArray().left(kiv::PasswordSeal::kOverhead - 3));
         }},
        {"cut by a byte",
         [&](const PasswordKind&, const std::string& key) {
             SetRaw(key, GetRaw(key).toByteArray().chopped(1));
         }},
        {"one bit flipped",
         [&](const PasswordKind&, const std::string& key) {
             QByteArray sealed = GetRaw(key).toByteArray();
             sealed[sealed.size() / 2] = static_cast<char>(sealed[sealed.size() / 2] ^ 0x10);
             SetRaw(key, sealed);
         }},
        // A sealed value is bound to its entry: copied from another entry of
        // the same kind, under the same key, it does not open.
        {"moved from another entry",
         [&](const PasswordKind& kind, const std::string& key) {
             ASSERT_TRUE(kind.write(store_, "other", "secret-of-other"));
             SetRaw(key, GetRaw(RawKey(kind.prefix, "other", kind.value)));
         }},
        {"moved from another entry spelt in other letter case",
         [&](const PasswordKind& kind, const std::string& key) {
             ASSERT_TRUE(kind.write(store_, "ENTRY-2", "secret-of-entry-2"));
             SetRaw(key, GetRaw(RawKey(kind.prefix, "ENTRY-2", kind.value)));
         }},
    };
    for (const Damage& damage : damages) {
        for (const PasswordKind& kind : kPasswordKinds) {
            SCOPED_TRACE(std::string(damage.what) + ", " + kind.value);
            std::filesystem::remove(KeyFile());
            ASSERT_TRUE(kind.write(store_, "entry", "secret"));
            damage.apply(kind, RawKey(kind.prefix, "entry", kind.value));
            errors_.lines.clear();
            EXPECT_EQ(kind.read(store_, "entry"), "");
            ASSERT_EQ(errors_.lines.size(), 1u);
            EXPECT_NE(errors_.lines[0].find(kind.value), std::string::npos) << errors_.lines[0];
        }
    }
}

// A key file others could read may have been copied: no password is sealed
// or opened with it, and the error line says how to make a new one.
TEST_F(CaldrinStoreTest, KeyFileOthersCanReadIsRefusedWithHowToMakeANewOne) {
    ASSERT_TRUE(store_.WriteUser(User("6158")));
    ASSERT_EQ(chmod(KeyFile().c_str(), 0644), 0);
    const std::string file = Bytes(SettingsFile());
    errors_.lines.clear();
    EXPECT_FALSE(store_.WriteUser(User("6159")));
    ASSERT_EQ(errors_.lines.size(), 1u);
    EXPECT_NE(errors_.lines[0].find("to make a new key, remove " + KeyFile()), std::string::npos)
        << errors_.lines[0];
    EXPECT_EQ(Bytes(SettingsFile()), file);
    CaldrinUser user;
    errors_.lines.clear();
    ASSERT_TRUE(store_.ReadUser("6158", user));
    EXPECT_EQ(user.password, "");
    ASSERT_EQ(errors_.lines.size(), 1u);
    EXPECT_NE(errors_.lines[0].find("other users"), std::string::npos) << errors_.lines[0];
    EXPECT_EQ(ModeOf(KeyFile()), 0644u);

    // The way the line tells: the key goes, the password is entered again.
    ASSERT_TRUE(std::filesystem::remove(KeyFile()));
    ASSERT_TRUE(store_.WriteUser(User("6158")));
    errors_.lines.clear();
    ASSERT_TRUE(store_.ReadUser("6158", user));
    EXPECT_EQ(user.password, "pw-6158");
    EXPECT_EQ(ModeOf(KeyFile()), 0600u);
    EXPECT_TRUE(errors_.lines.empty());
}

// A file written before passwords were bound to their entries still opens:
// each such password reads as it was and is sealed bound in the file at once.
TEST_F(CaldrinStoreTest, PasswordSealedWithoutItsEntryIsReadAndSealedBoundAtOnce) {
    for (const PasswordKind& kind : kPasswordKinds) {
        SCOPED_TRACE(kind.value);
        ASSERT_TRUE(kind.write(store_, "entry", "whatever"));
        const std::string key = Bytes(KeyFile());
        const std::string password = "sealed-old-2947";
        QByteArray old(
            static_cast<qsizetype>(kiv::PasswordSeal::kUnboundOverhead + password.size()), '\0');
        auto* out = reinterpret_cast<unsigned char*>(old.data());
        randombytes_buf(out, crypto_secretbox_NONCEBYTES);
        crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char*>(password.data()),
                              password.size(), out,
                              reinterpret_cast<const unsigned char*>(key.data()));
        const std::string raw = RawKey(kind.prefix, "entry", kind.value);
        SetRaw(raw, old);

        errors_.lines.clear();
        EXPECT_EQ(kind.read(store_, "entry"), password);
        const QByteArray now = GetRaw(raw).toByteArray();
        EXPECT_NE(now, old);
        EXPECT_EQ(static_cast<size_t>(now.size()), kiv::PasswordSeal::kOverhead + password.size());
        EXPECT_EQ(kind.read(store_, "entry"), password);
        EXPECT_TRUE(errors_.lines.empty());
        // Bound now: moved under another entry, it no longer opens.
        ASSERT_TRUE(kind.write(store_, "other", "x"));
        SetRaw(RawKey(kind.prefix, "other", kind.value), now);
        EXPECT_EQ(kind.read(store_, "other"), "");
    }
}

TEST_F(CaldrinStoreTest, FirstUseMakesTheFolderAndFilesOwnerOnly) {
    EXPECT_EQ(store_.ReadMusicHold(), "Hold.wav");
    EXPECT_EQ(ModeOf(SettingsFolder()), 0700u);
    EXPECT_EQ(ModeOf(SettingsFile()), 0600u);
    EXPECT_EQ(ModeOf(KeyFile()), 0u);

    ASSERT_TRUE(store_.WriteUser(User("6158")));
    EXPECT_EQ(ModeOf(SettingsFolder()), 0700u);
    EXPECT_EQ(ModeOf(SettingsFile()), 0600u);
    EXPECT_EQ(ModeOf(dir_ / "data/Caldrin"), 0700u);
    EXPECT_EQ(ModeOf(KeyFile()), 0600u);
}

TEST_F(CaldrinStoreTest, WritesTakeBackWiderModes) {
    ASSERT_TRUE(store_.WriteUser(User("6158")));
    ASSERT_EQ(chmod(SettingsFolder().c_str(), 0755), 0);
    ASSERT_EQ(chmod(SettingsFile().c_str(), 0644), 0);
    ASSERT_EQ(chmod((dir_ / "data/Caldrin").c_str(), 0755), 0);
    ASSERT_TRUE(store_.WriteUser(User("6159")));
    EXPECT_EQ(ModeOf(SettingsFolder()), 0700u);
    EXPECT_EQ(ModeOf(SettingsFile()), 0600u);
    EXPECT_EQ(ModeOf(KeyFile()), 0600u);
    EXPECT_EQ(ModeOf(dir_ / "data/Caldrin"), 0700u);
}

// Runs the check in a child process; as root, the child drops to the user
// "nobody" first, so that file permissions apply to it. The child's exit
// code is the check's result (77: the child could not drop its rights).
int RunUnprivileged(const std::string& tree, const std::function<int()>& check) {
    const bool root = geteuid() == 0;
    if (root) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
            lchown(entry.path().c_str(), 65534, 65534);
        }
        lchown(tree.c_str(), 65534, 65534);
    }
    const pid_t child = fork();
    if (child == 0) {
        if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(77);
        }
        _exit(check());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(CaldrinStoreTest, UnwritableFolderMakesWritersFailCleanly) {
    struct Case {
        const char* what;
        std::function<void(const std::string& folder)> block;
        bool unprivileged;
        bool readable;
    };
    const Case cases[] = {
        {"settings folder is a file",
         [](const std::string& folder) { std::ofstream(folder) << "x"; }, false, false},
        {"settings file is a folder",
         [](const std::string& folder) {
             std::filesystem::create_directories(folder + "/Caldrin.conf");
         },
         false, false},
        {"settings file is a FIFO",
         [](const std::string& folder) {
             std::filesystem::create_directories(folder);
             mkfifo((folder + "/Caldrin.conf").c_str(), 0600);
         },
         false, false},
        {"settings folder without write permission",
         [](const std::string& folder) { chmod(folder.c_str(), 0500); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kiv::test::TempDir tree;
        const std::string folder = tree / "config/Caldrin";
        const kiv::SettingsLocation where{folder + "/Caldrin.conf", tree / "data/Caldrin/seal.key"};
        if (c.readable) {
            CaldrinStore before(where, nullptr);
            ASSERT_TRUE(before.WriteRoom("Room", "8888"));
            ASSERT_TRUE(before.WriteUser(User("6158")));
        }
        std::filesystem::create_directories(tree / "config");
        c.block(folder);
        auto check = [&]() {
            // As the registry refusing a write, a folder that cannot be
            // written is not reported: the writers' false says it.
            RecordingErrors errors;
            CaldrinStore store(where, &errors);
            int failures = 0;
            if (store.WriteRoom("Room", "1")) failures |= 1;
            if (store.WriteUser(User("6159"))) failures |= 2;
            if (store.WriteServerSettings("127.0.0.1", 5060)) failures |= 4;
            if (c.readable && store.RemoveRoom("Room")) failures |= 8;
            std::string number;
            const bool read = store.ReadRoom("Room", number);
            if (read != c.readable || number != (c.readable ? "8888" : "")) failures |= 16;
            CaldrinUser user;
            store.ReadUser("6158", user);
            if (user.password != (c.readable ? "pw-6158" : "")) failures |= 32;
            if (!errors.lines.empty()) failures |= 64;
            return failures;
        };
        const int result = c.unprivileged ? RunUnprivileged(tree.path(), check) : check();
        if (result == 77) GTEST_SKIP() << "cannot drop to an unprivileged user here";
        EXPECT_EQ(result, 0);
        chmod(folder.c_str(), 0700);
    }
}

TEST_F(CaldrinStoreTest, WriteThatCannotBeSavedLeavesNothingBehind) {
    // The folder and file are writable, but the file may not grow: QSettings
    // writes it cut short and reports success. The store finds the file cut,
    // and neither this process's later readers nor the file ever see the
    // failed values; the next save that works writes the file whole again.
    ASSERT_TRUE(store_.WriteRoom("Room", "8888"));
    ASSERT_TRUE(store_.WriteUser(User("6158")));
    const size_t size = Bytes(SettingsFile()).size();
    const std::string big(4096, 'x');
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t unlimited = limit.rlim_cur;
        limit.rlim_cur = size + 200;
        setrlimit(RLIMIT_FSIZE, &limit);
        CaldrinStore store(nullptr);
        int failures = 0;
        if (store.WriteRoom("Room", big)) failures |= 1;
        if (store.WriteRoom("Other", big)) failures |= 2;
        std::string number;
        if (!store.ReadRoom("Room", number) || number != "8888") failures |= 8;
        if (store.ReadRoom("Other", number)) failures |= 16;
        Names rooms;
        if (!store.ListRooms(rooms) || rooms != Names{"Room"}) failures |= 32;
        limit.rlim_cur = unlimited;
        setrlimit(RLIMIT_FSIZE, &limit);
        if (!store.WriteRoom("Third", "3")) failures |= 64;
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Bytes(SettingsFile()).find(big), std::string::npos);
    Names rooms;
    ASSERT_TRUE(store_.ListRooms(rooms));
    EXPECT_EQ(rooms, Sorted({"Room", "Third"}));
    std::string number;
    EXPECT_TRUE(store_.ReadRoom("Room", number));
    EXPECT_EQ(number, "8888");
    CaldrinUser user;
    ASSERT_TRUE(store_.ReadUser("6158", user));
    EXPECT_EQ(user.password, "pw-6158");
}

TEST_F(CaldrinStoreTest, TwoProgramsWritingAtOnceKeepEachOthersEntries) {
    // Two processes write at the same time, with no key yet: every user of
    // both is stored with a password that opens, and the room both write
    // holds the value of one of them.
    constexpr int kUsersEach = 15;
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            CaldrinStore store(nullptr);
            int failed = 0;
            for (int i = 0; i < kUsersEach; ++i) {
                if (!store.WriteUser(
                        User(std::string(1, static_cast<char>('a' + p)) + std::to_string(i)))) {
                    ++failed;
                }
                if (!store.WriteRoom("Shared", std::to_string(p))) ++failed;
            }
            _exit(failed == 0 ? 0 : 1);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Names users;
    ASSERT_TRUE(store_.ListUsers(users));
    EXPECT_EQ(users.size(), 2u * kUsersEach);
    for (const std::string& login : users) {
        CaldrinUser user;
        ASSERT_TRUE(store_.ReadUser(login, user));
        EXPECT_EQ(user.password, "pw-" + login);
    }
    std::string shared;
    ASSERT_TRUE(store_.ReadRoom("Shared", shared));
    EXPECT_TRUE(shared == "0" || shared == "1") << shared;
    EXPECT_TRUE(errors_.lines.empty());
}

TEST_F(CaldrinStoreTest, SaveWaitsWhileAnotherProgramSaves) {
    // Another program's store holds the lock its saves are made and read
    // back under: a save here waits for it, so the file it reads back is its
    // own, and then succeeds with what both programs hold kept.
    ASSERT_TRUE(store_.WriteRoom("Earlier", "1"));
    int held[2];
    int release[2];
    int result[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(held[0]);
        close(release[1]);
        const kiv::FolderLock lock(SettingsFolder());
        char byte = 1;
        if (write(held[1], &byte, 1) != 1) _exit(1);
        _exit(read(release[0], &byte, 1) >= 0 ? 0 : 1);
    }
    close(held[1]);
    close(release[0]);
    char byte = 0;
    ASSERT_EQ(read(held[0], &byte, 1), 1);
    close(held[0]);
    ASSERT_EQ(pipe(result), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        close(release[1]);
        CaldrinStore store(nullptr);
        const char saved = store.WriteRoom("Later", "2") ? 1 : 0;
        _exit(write(result[1], &saved, 1) == 1 ? 0 : 1);
    }
    close(result[1]);
    // While the lock is held the save does not end: half a second shows it
    // (a slow machine can only make a save that does not wait look as if it
    // did, never the other way round).
    pollfd done{result[0], POLLIN, 0};
    EXPECT_EQ(poll(&done, 1, 500), 0) << "saved while another program was saving";
    close(release[1]);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    char saved = 0;
    EXPECT_EQ(read(result[0], &saved, 1), 1);
    EXPECT_EQ(saved, 1);
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(result[0]);
    Names rooms;
    ASSERT_TRUE(store_.ListRooms(rooms));
    EXPECT_EQ(rooms, Sorted({"Earlier", "Later"}));
    EXPECT_TRUE(errors_.lines.empty());
}

}  // namespace
