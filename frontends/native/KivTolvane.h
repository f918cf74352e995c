// CKivTolvane: the engine client of the native program's pages.
//
// Every add, remove and read a page asks for goes to the settings store and
// to the engine together; after each successful start the whole store is
// replayed into the engine, which keeps nothing between runs, and at the
// first start sample users, a line and a room are seeded (CKivSampleData).
// While the server is not running every store-backed operation does nothing
// and returns false (listings stay empty), except StartServer, the settings
// readers and the wave loaders.
//
// Status and error lines go to two log sinks (the log pages), set after
// construction; the store's own error lines go to the error sink too.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "frontends/native/CaldrinStore.h"
#include "frontends/native/KivSampleData.h"
#include "frontends/native/KivServerExCOM.h"

namespace kiv {

// Where a log page takes its lines.
class CaldrinLogSink {
  public:
    virtual void AddLog(const QString& line) = 0;

  protected:
    ~CaldrinLogSink() = default;
};

}  // namespace kiv

struct CaldrinUserDetails {
    QString password;
    QString codecList;
    int32_t blocked = 0;
    QString userPrefix;
    QString dialPrefix;
    int32_t toPeerType = -1;
    QString toPeerName;
};

struct CaldrinLineDetails {
    QString displayName;
    QString userName;
    QString authUser;
    QString authPassword;
    QString domainRealm;
    QString sipProxy;
    QString codecList;
    int32_t registerLine = 0;
    int32_t toPeerType = -1;
    QString toPeerName;
    int32_t rejected = 0;
    QString roomName;
};

struct CaldrinDirectProxyDetails {
    QString authLogin;
    QString authPassword;
    QString domainRealm;
    QString proxyIp;
    int32_t proxyPort = 0;
    QString codecList;
    int32_t toPeerType = -1;
    QString toPeerName;
    int32_t rejected = 0;
    QString roomName;
};

class CKivTolvane : public CKivServerExCOM, private kiv::SettingsErrorSink {
  public:
    static constexpr int32_t kRtpPortFirst = 20000;
    static constexpr int32_t kRtpPortLast = 30000;

    // The store on the settings files of the environment; the sample data
    // from the delivered file.
    explicit CKivTolvane(kiv::EngineCreator creator = kiv::ClassRegistryEngineCreator(),
                         kiv::Prompt* prompt = nullptr,
                         const QString& sampleDataPath = kiv::SampleDataPath());
    ~CKivTolvane() override;

    void SetStatusLog(kiv::CaldrinLogSink* sink) { statusLog_ = sink; }
    void SetErrorLog(kiv::CaldrinLogSink* sink) { errorLog_ = sink; }

    kiv::CaldrinStore& Store() { return store_; }
    // An error line of the model (sample data, store).
    void ReportError(const QString& line) { OnErrorLog(line); }

    // Stores the server settings, starts the engine (which replays the
    // store) and sets the RTP port range. False when the engine did not start.
    bool StartServer(const QString& listenIp, int32_t sipListenPort);
    bool GetServerSettings(QString& listenIp, int32_t& sipListenPort);
    QString GetMusicHold();
    QString GetMusicDialTone();
    bool LoadMusicHold(const QString& fileName);
    bool LoadMusicDialTone(const QString& fileName);

    bool AddUser(const QString& login, const QString& password, const QString& codecList,
                 int32_t blocked, const QString& userPrefix, const QString& dialPrefix,
                 int32_t toPeerType, const QString& toPeerName);
    bool RemoveUser(const QString& login);
    bool GetUserDetails(const QString& login, CaldrinUserDetails& details);
    bool GetUserAll(QStringList& logins);

    bool AddLine(const QString& line, const QString& displayName, const QString& userName,
                 const QString& authUser, const QString& authPassword, const QString& domainRealm,
                 const QString& sipProxy, const QString& codecList, int32_t registerLine,
                 int32_t toPeerType, const QString& toPeerName, int32_t rejected,
                 const QString& roomName);
    bool RemoveLine(const QString& line);
    bool GetLineDetails(const QString& line, CaldrinLineDetails& details);
    bool GetLineAll(QStringList& names);

    bool AddDirectProxySIP(const QString& proxy, const QString& authLogin,
                           const QString& authPassword, const QString& domainRealm,
                           const QString& proxyIp, int32_t proxyPort, const QString& codecList,
                           int32_t toPeerType, const QString& toPeerName, int32_t rejected,
                           const QString& roomName);
    bool RemoveDirectProxySIP(const QString& proxy);
    bool GetDirectProxyDetails(const QString& proxy, CaldrinDirectProxyDetails& details);
    // Appends to the list.
    bool GetDirectProxyAll(QStringList& names);

    // Adds a room, or updates the room of that name (letter case ignored) to
    // the new number. An update is all or nothing: when the number is another
    // room's, or the engine does not open the room, the room that was there
    // stays as it was, in the engine and in the store. False, and why (for
    // the operator) in `why` when given, when nothing changed.
    bool AddRoom(const QString& name, const QString& number, QString* why = nullptr);
    bool RemoveRoom(const QString& name);
    bool GetRoomDetails(const QString& name, QString& number);
    bool GetRoomAll(QStringList& names);

  protected:
    void OnInitialized() override;
    void OnStatusLog(const QString& line) override;
    void OnErrorLog(const QString& line) override;

  private:
    void OnSettingsError(const std::string& line) override;
    void LoadUsers();
    void LoadLines();
    void LoadRooms();
    void LoadDirectProxies();

    kiv::CaldrinStore store_;
    std::unique_ptr<CKivSampleData> sampleData_;
    kiv::CaldrinLogSink* statusLog_ = nullptr;
    kiv::CaldrinLogSink* errorLog_ = nullptr;
};
