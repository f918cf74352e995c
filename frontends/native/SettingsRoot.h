// The primitives of the native program's settings store: the only way to its
// file.
//
// One SettingsRoot is opened for one high-level operation and holds one
// QSettings on the INI file for that time; what it writes is saved by
// Commit(), which syncs, checks QSettings' status and keeps the file 0600 and
// its folder 0700. The layout keeps the registry's: a top-level group per
// prefix (COMM, Users, Lines, DirectProxies, Rooms), one group per entry below
// it, values in the entry's group (COMM holds its values itself).
//
// The registry's habits are kept on QSettings:
//  - an entry is found without regard to the case of its name, and keeps the
//    spelling it was made with;
//  - names are escaped (SettingsNames.h), so a name holding "/", "\" or "%"
//    stays one entry under its prefix;
//  - every group written carries a marker value that no listing shows, so an
//    entry without values, and a prefix whose entries were all deleted, stay;
//  - strings are strings, numbers integers, flags 1 or 0; a number that does
//    not parse is missing; names and values have no length limit;
//  - passwords are sealed (PasswordSeal.h), bound to their prefix, entry and
//    value names, and stored as byte arrays; a plain string under a
//    password's name is the old clear form, and a value sealed without the
//    binding the old sealed form: both are read as the password and sealed
//    bound in the file at once.
//
// Opening fails (readers then see nothing, writers return false) when the
// folder or file cannot be made or read, and when the file holds a value that
// QSettings would deserialize (IniFileCheck.h), which this store never writes.
// A file with lines that QSettings cannot read is read, never written (a save
// would drop those lines).
//
// The check of the whole file is done once per identity of the file (device,
// inode, mode, size, modification and status-change times in nanoseconds):
// while the file keeps the identity it was checked with, opening needs only a
// stat, and the parsed file is shared with the earlier operations. Any change
// by any writer gives the file another identity and a fresh read and check.
// QSettings itself, in every program, takes a file for unchanged while its
// size and its modification time in milliseconds are, and so every save
// leaves the file a modification time later than the version it replaced.
//
// Writers fail before anything is set when the folder or the file cannot be
// written. QSettings keeps changes that it failed to save in a cache shared by
// the whole process and retries them with every later QSettings on the file;
// so when saving fails, the root puts back every value it changed, and a
// failed write neither shows to later readers nor lands in the file later.
// Saving has failed too when the file read back is cut short (QSettings
// reports success then); the values put back are saved whole by the next
// save that works.
// While such a retry cannot be saved either, the file is read, not written.
// Every save, by any program's store, is made and read back under an
// exclusive lock on the file's folder, so that a save another program makes
// between the two is never taken for a fault of this one.
//
// Reading a password that does not open gives an empty password and one
// error line to the sink; the sink also hears when a file is not used.
#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/native/PasswordSeal.h"
#include "frontends/native/SettingsFiles.h"

class QSettings;

namespace kiv {

// Where the store's error lines go.
class SettingsErrorSink {
  public:
    virtual void OnSettingsError(const std::string& line) = 0;

  protected:
    ~SettingsErrorSink() = default;
};

enum class SettingsPrefix { Comm, Users, Lines, DirectProxies, Rooms };

// The group name of a prefix ("COMM", "Users", ...).
const char* SettingsPrefixName(SettingsPrefix prefix);

// A place in the store: COMM itself (no entry), or an entry below one of the
// other prefixes (its name never empty).
struct SettingsPath {
    SettingsPrefix prefix = SettingsPrefix::Comm;
    std::string_view entry;
};

class SettingsRoot {
  public:
    // Opens the file of `where`; `errors` may be null.
    SettingsRoot(const SettingsLocation& where, SettingsErrorSink* errors);
    ~SettingsRoot();
    SettingsRoot(const SettingsRoot&) = delete;
    SettingsRoot& operator=(const SettingsRoot&) = delete;

    bool IsOpen() const { return settings_ != nullptr; }

    // Writers: true when the value is set for Commit() to save.
    bool WriteString(SettingsPath path, std::string_view name, std::string_view value);
    bool WriteNumber(SettingsPath path, std::string_view name, int32_t value);
    // Stores 1 when the flag is exactly 1, else 0.
    bool WriteFlag(SettingsPath path, std::string_view name, int32_t flag);
    // Seals the password first; false, with nothing set, when it cannot be sealed.
    bool WritePassword(SettingsPath path, std::string_view name, std::string_view password);

    // Readers: true when the value was there and read.
    // The output is emptied first.
    bool ReadString(SettingsPath path, std::string_view name, std::string& value);
    // The output keeps what it held unless a number is read.
    bool ReadNumber(SettingsPath path, std::string_view name, int32_t& value);
    // The output becomes 0, and 1 only when the stored number is exactly 1.
    bool ReadFlag(SettingsPath path, std::string_view name, int32_t& flag);
    // The output is emptied first; a value that does not open stays empty and
    // is reported. A clear-text password is read and sealed in the file.
    bool ReadPassword(SettingsPath path, std::string_view name, std::string& password);

    // Appends the names of the prefix's entries, as they were written, in
    // order of their names without regard to case. True when the prefix exists.
    bool ListEntries(SettingsPrefix prefix, std::vector<std::string>& names);
    // The names of an entry's (or COMM's) values, the marker left out. True
    // when the group exists.
    bool ListValues(SettingsPath path, std::vector<std::string>& names);
    // Deletes the entry with everything in it and saves; the prefix stays.
    // False for COMM and for an empty name (nothing is deleted), and when
    // saving fails; true when the entry is gone.
    bool DeleteEntry(SettingsPrefix prefix, std::string_view entry);
    bool PrefixExists(SettingsPrefix prefix);
    bool EntryExists(SettingsPath path);
    // Empties an entry for what is written next, to be saved with it, so an
    // update leaves no value of the entry's earlier version. True when the
    // entry is empty now (also when it was not there); false for COMM, an
    // empty name, and when the file may not be written.
    bool ClearEntry(SettingsPath path);
    // Puts back every value changed since the last save; nothing is saved.
    void Discard();

    // Saves what was written. True when there was nothing to save or the
    // file was written without error.
    bool Commit();

  private:
    bool ValidPath(SettingsPath path) const;
    // The group key of an existing group of the path, or false.
    bool FindGroup(SettingsPath path, QString& group);
    // The group key to write to: the existing one, or a new one; both it and
    // the prefix get their markers.
    bool GroupForWriting(SettingsPath path, QString& group);
    bool FindValue(const QString& group, std::string_view name, QString& key);
    bool ReadVariant(SettingsPath path, std::string_view name, QVariant& value, QString& key);
    bool SetValue(SettingsPath path, std::string_view name, const QVariant& value);
    bool CanWrite();
    // Every change goes through these, which remember what was there before.
    void Put(const QString& key, const QVariant& value);
    void EraseGroup(const QString& group);
    void Remember(const QString& key);
    void PutBack();
    // Whether the file holds all that QSettings meant to write.
    bool SavedWhole();
    void Report(const std::string& line) const;
    std::string Describe(SettingsPath path, std::string_view name) const;

    SettingsLocation where_;
    SettingsErrorSink* errors_;
    PasswordSeal seal_;
    std::unique_ptr<QSettings> settings_;
    // Why the file is read but not written; empty when it may be written.
    std::string readOnly_;
    bool writable_ = false;
    bool reportedReadOnly_ = false;
    // Whether QSettings holds changes not yet saved, which it saves as it goes.
    bool unsaved_ = false;
    // The keys changed since the last save, with their values before (none:
    // the key was not there).
    std::map<QString, std::optional<QVariant>> before_;
};

}  // namespace kiv
