// Fuzz target: the native program's settings file as arbitrary bytes, read
// the way the program reads it after a start: every listing, every value of
// every entry with its password unsealed (under a fixed key), the server
// settings, the waves and the prefix checks. A read that meets a clear-text
// password seals it, so the target works in a folder of its own.
//
// Before the store reads, QSettings itself reads the file whenever the
// store's file check lets it through; a value of a type that only QSettings'
// deserializer makes means the check let a dangerous file through, and the
// target stops.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontends/native/CaldrinStore.h"
#include "frontends/native/IniFileCheck.h"

namespace {

// A folder for the file and a key of fixed bytes, so that seeds can hold
// values sealed under it; removed when the program ends.
class Scratch {
  public:
    Scratch() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "caldrin-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) abort();
        folder_ = pattern;
        where.settingsFile = folder_ + "/Caldrin.conf";
        where.keyFile = folder_ + "/seal.key";
        std::string key;
        for (int i = 0; i < 32; ++i) key += static_cast<char>(i);
        const int fd = open(where.keyFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || write(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size()))
            abort();
        close(fd);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Writes the input as the file, with a modification time of its own so
    // that QSettings reads it afresh.
    void Put(const uint8_t* data, size_t size) {
        std::ofstream(where.settingsFile, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        const timespec times[2] = {{1000000000 + stamp_, 0}, {1000000000 + stamp_, 0}};
        ++stamp_;
        utimensat(AT_FDCWD, where.settingsFile.c_str(), times, 0);
    }

    kiv::SettingsLocation where;

  private:
    std::string folder_;
    long stamp_ = 0;
};

class CountingErrors : public kiv::SettingsErrorSink {
  public:
    void OnSettingsError(const std::string& line) override { count += line.empty() ? 0 : 1; }
    size_t count = 0;
};

bool MadeWithoutTheDeserializer(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QString:
        case QMetaType::QStringList:
        case QMetaType::QByteArray:
        case QMetaType::QRect:
        case QMetaType::QSize:
        case QMetaType::QPoint:
            return true;
        case QMetaType::QVariantList:
            for (const QVariant& item : value.toList()) {
                if (!MadeWithoutTheDeserializer(item)) return false;
            }
            return true;
        default:
            // Among them the invalid value of "@Invalid()", which the check
            // does not look for.
            return value.typeId() == QMetaType::UnknownType;
    }
}

constexpr size_t kEntriesRead = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    static Scratch scratch;
    scratch.Put(data, size);

    const std::string text(reinterpret_cast<const char*>(data), size);
    if (kiv::CheckIniFile(text).deserializedLine == 0) {
        QSettings settings(QString::fromStdString(scratch.where.settingsFile),
                           QSettings::IniFormat);
        for (const QString& key : settings.allKeys()) {
            if (settings.contains(key) && !MadeWithoutTheDeserializer(settings.value(key))) abort();
        }
    }

    CountingErrors errors;
    kiv::CaldrinStore store(scratch.where, &errors);
    std::string ip;
    int32_t port = 5060;
    store.ReadServerSettings(ip, port);
    store.ReadMusicHold();
    store.ReadMusicDialTone();
    store.UsersExist();
    store.LinesExist();
    store.RoomsExist();

    std::vector<std::string> names;
    store.ListUsers(names);
    for (size_t i = 0; i < names.size() && i < kEntriesRead; ++i) {
        kiv::CaldrinUser user;
        store.ReadUser(names[i], user);
    }
    store.ListLines(names);
    for (size_t i = 0; i < names.size() && i < kEntriesRead; ++i) {
        kiv::CaldrinLine line;
        store.ReadLine(names[i], line);
    }
    names.clear();
    store.ListDirectProxies(names);
    for (size_t i = 0; i < names.size() && i < kEntriesRead; ++i) {
        kiv::CaldrinDirectProxy proxy;
        store.ReadDirectProxy(names[i], proxy);
    }
    store.ListRooms(names);
    for (size_t i = 0; i < names.size() && i < kEntriesRead; ++i) {
        std::string number;
        store.ReadRoom(names[i], number);
    }
    return 0;
}
