#include "frontends/native/SettingsRoot.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <utility>

#include "frontends/native/IniFileCheck.h"
#include "frontends/native/SettingsNames.h"

namespace kiv {

namespace {

QString Ascii(const std::string& escaped) {
    return QString::fromLatin1(escaped.data(), static_cast<qsizetype>(escaped.size()));
}

QString EscapedKey(std::string_view name) {
    return Ascii(EscapeSettingsName(name));
}

// What a sealed password is bound to: the prefix, the entry and the value,
// names folded and escaped as keys are, so a name matches however it is
// spelt and no two places give the same text.
std::string SealContext(SettingsPath path, std::string_view name) {
    std::string context = "Caldrin password/";
    context += SettingsPrefixName(path.prefix);
    context += '/';
    context += EscapeSettingsName(SettingsNameFolded(path.entry));
    context += '/';
    context += EscapeSettingsName(SettingsNameFolded(name));
    return context;
}

QString Marker() {
    return QString::fromLatin1(kSettingsGroupMarker);
}

QString Join(const QString& group, const QString& key) {
    return group + QLatin1Char('/') + key;
}

std::string NameOfKey(const QString& key) {
    return UnescapeSettingsName(key.toStdString());
}

// Whether the value is an integer as QSettings keeps it in memory: a number
// written in this process is read back as the integer it was until the file
// is read again, where it is text.
bool IsInteger(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return true;
        default:
            return false;
    }
}

// A stored value as text: a string, a list that an edited file split at its
// commas, a byte array, or a number.
bool AsText(const QVariant& value, std::string& text) {
    if (IsInteger(value)) {
        text = value.toString().toStdString();
        return true;
    }
    switch (value.typeId()) {
        case QMetaType::QString:
            text = value.toString().toStdString();
            return true;
        case QMetaType::QStringList:
            text = value.toStringList().join(QLatin1Char(',')).toStdString();
            return true;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            text.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
            return true;
        }
        default:
            return false;
    }
}

// Decimal digits with an optional minus sign, within 32 bits.
bool AsNumber(const QVariant& value, int32_t& number) {
    if (value.typeId() != QMetaType::QString && !IsInteger(value)) return false;
    const std::string text = value.toString().toStdString();
    int32_t parsed = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, parsed);
    if (text.empty() || error != std::errc() || stop != end) return false;
    number = parsed;
    return true;
}

// The result of the whole-file check, kept per file for as long as the file
// keeps the identity it had when it was checked: while it does, its bytes are
// those that were checked, and a store operation needs no more than a stat.
// Any change by any writer gives the file another identity, and the next
// operation reads and checks it again.
//
// With the check goes a QSettings held on the file: QSettings shares one
// parsed copy of a file among all its objects on that file, and drops it when
// the last of them goes (its own cache of unused files takes no file of this
// size), so without one held every operation would read and parse the whole
// file again. The held object is let go whenever the identity changes. Qt may
// still keep that parse and hand it to the next QSettings, which reads the
// file afresh only when its size or its modification time in milliseconds
// differs: every save of the store moves the time on (ModifiedAfter).
class CheckedFiles {
  public:
    // The faults of the file at `path`, from memory or from reading it; false
    // when it cannot be read.
    bool Check(const std::string& path, IniFileFaults& faults) {
        FileIdentity now;
        if (StatFile(path, now) && Recall(path, now, faults)) return true;
        Forget(path);
        std::string bytes;
        std::optional<FileIdentity> read;
        if (!ReadWholeFile(path, bytes, read)) return false;
        faults = CheckIniFile(bytes);
        Keep(path, read, faults);
        return true;
    }

    // Keeps the faults of bytes just read, under the identity they were read
    // with (none: forgets the file).
    void Keep(const std::string& path, const std::optional<FileIdentity>& identity,
              const IniFileFaults& faults) {
        std::unique_ptr<QSettings> released;
        std::lock_guard lock(mutex_);
        auto found = files_.find(path);
        if (found != files_.end()) {
            released = std::move(found->second.parsed);
            files_.erase(found);
        }
        if (identity) files_.emplace(path, Checked{*identity, faults, nullptr});
    }

    // Holds a QSettings on the file, which `open` has just read, while the
    // file still has the identity it was checked with.
    void Hold(const std::string& path) {
        std::lock_guard lock(mutex_);
        const auto found = files_.find(path);
        if (found == files_.end() || found->second.parsed) return;
        FileIdentity now;
        if (!StatFile(path, now) || !(now == found->second.identity)) return;
        found->second.parsed =
            std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat);
    }

  private:
    struct Checked {
        FileIdentity identity;
        IniFileFaults faults;
        std::unique_ptr<QSettings> parsed;
    };

    bool Recall(const std::string& path, const FileIdentity& identity, IniFileFaults& faults) {
        std::lock_guard lock(mutex_);
        const auto found = files_.find(path);
        if (found == files_.end() || !(found->second.identity == identity)) return false;
        faults = found->second.faults;
        return true;
    }

    void Forget(const std::string& path) { Keep(path, std::nullopt, IniFileFaults{}); }

    std::mutex mutex_;
    std::map<std::string, Checked> files_;
};

// Never destroyed: the QSettings it holds would otherwise be destroyed after
// Qt's own registry of open files at the program's end.
CheckedFiles& Checked() {
    static CheckedFiles* const files = new CheckedFiles;
    return *files;
}

void Wipe(std::string& secret) {
    if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace

const char* SettingsPrefixName(SettingsPrefix prefix) {
    switch (prefix) {
        case SettingsPrefix::Comm:
            return "COMM";
        case SettingsPrefix::Users:
            return "Users";
        case SettingsPrefix::Lines:
            return "Lines";
        case SettingsPrefix::DirectProxies:
            return "DirectProxies";
        case SettingsPrefix::Rooms:
            return "Rooms";
    }
    return "COMM";
}

SettingsRoot::SettingsRoot(const SettingsLocation& where, SettingsErrorSink* errors)
    : where_(where), errors_(errors), seal_(where.keyFile) {
    const std::string& file = where_.settingsFile;
    if (file.empty()) return;
    const std::string folder = FolderOf(file);
    MakePrivateFolder(folder);
    CreatePrivateFile(file);
    KeepOwnerOnly(file);
    IniFileFaults faults;
    if (!Checked().Check(file, faults)) return;
    if (faults.deserializedLine != 0) {
        Report("Settings: line " + std::to_string(faults.deserializedLine) + " of " + file +
               " holds a serialized Qt value, which this program never writes; the file is "
               "not used until that line is mended");
        return;
    }
    if (faults.unreadableLine != 0) {
        readOnly_ = "line " + std::to_string(faults.unreadableLine) + " of " + file +
                    " cannot be read; nothing is saved until it is mended";
    }
    // What QSettings needs to save: a lock file and a new file in the folder,
    // and the file itself opened for writing.
    writable_ = faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 &&
                faccessat(AT_FDCWD, file.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
    auto settings = std::make_unique<QSettings>(QString::fromStdString(file), QSettings::IniFormat);
    switch (settings->status()) {
        case QSettings::NoError:
            break;
        case QSettings::AccessError:
            // The file was read above: what failed is saving changes that an
            // earlier operation could not save either.
            readOnly_ = "earlier changes to " + file +
                        " cannot be saved; nothing is saved until it can be written";
            break;
        case QSettings::FormatError:
            if (readOnly_.empty()) {
                readOnly_ =
                    file + " has lines that cannot be read; nothing is saved until they are mended";
            }
            break;
    }
    settings_ = std::move(settings);
    if (readOnly_.empty()) Checked().Hold(file);
}

SettingsRoot::~SettingsRoot() {
    // QSettings saves what it still holds unsaved (values put back after a
    // failed save) as it goes: that save too is made under the store's lock.
    if (!unsaved_) return;
    const FolderLock lock(FolderOf(where_.settingsFile));
    FileIdentity replaced;
    const bool existed = StatFile(where_.settingsFile, replaced);
    settings_.reset();
    if (existed) ModifiedAfter(where_.settingsFile, replaced);
}

bool SettingsRoot::ValidPath(SettingsPath path) const {
    return (path.prefix == SettingsPrefix::Comm) == path.entry.empty();
}

bool SettingsRoot::FindGroup(SettingsPath path, QString& group) {
    if (!IsOpen() || !ValidPath(path)) return false;
    const QString prefix = QString::fromLatin1(SettingsPrefixName(path.prefix));
    if (path.prefix == SettingsPrefix::Comm) {
        group = prefix;
        return PrefixExists(path.prefix);
    }
    const QString escaped = EscapedKey(path.entry);
    if (settings_->contains(Join(Join(prefix, escaped), Marker()))) {
        group = Join(prefix, escaped);
        return true;
    }
    settings_->beginGroup(prefix);
    const QStringList children = settings_->childGroups();
    settings_->endGroup();
    // The key as this store writes it, then the same name written another
    // way, then the name in another case.
    auto found = std::find(children.begin(), children.end(), escaped);
    if (found == children.end()) {
        found = std::find_if(children.begin(), children.end(),
                             [&](const QString& child) { return NameOfKey(child) == path.entry; });
    }
    if (found == children.end()) {
        found = std::find_if(children.begin(), children.end(), [&](const QString& child) {
            return SameSettingsName(NameOfKey(child), path.entry);
        });
    }
    if (found == children.end()) return false;
    group = Join(prefix, *found);
    return true;
}

bool SettingsRoot::GroupForWriting(SettingsPath path, QString& group) {
    if (!ValidPath(path)) return false;
    const QString prefix = QString::fromLatin1(SettingsPrefixName(path.prefix));
    if (!FindGroup(path, group)) group = Join(prefix, EscapedKey(path.entry));
    if (path.prefix == SettingsPrefix::Comm) group = prefix;
    for (const QString& marked : {prefix, group}) {
        const QString marker = Join(marked, Marker());
        if (!settings_->contains(marker)) Put(marker, 1);
    }
    return true;
}

bool SettingsRoot::FindValue(const QString& group, std::string_view name, QString& key) {
    const QString escaped = EscapedKey(name);
    if (settings_->contains(Join(group, escaped))) {
        key = Join(group, escaped);
        return true;
    }
    settings_->beginGroup(group);
    QStringList keys = settings_->childKeys();
    settings_->endGroup();
    keys.removeAll(Marker());
    auto found = std::find_if(keys.begin(), keys.end(),
                              [&](const QString& child) { return NameOfKey(child) == name; });
    if (found == keys.end()) {
        found = std::find_if(keys.begin(), keys.end(), [&](const QString& child) {
            return SameSettingsName(NameOfKey(child), name);
        });
    }
    if (found == keys.end()) return false;
    key = Join(group, *found);
    return true;
}

bool SettingsRoot::CanWrite() {
    if (!IsOpen() || !writable_) return false;
    if (!readOnly_.empty() && !reportedReadOnly_) {
        reportedReadOnly_ = true;
        Report("Settings: " + readOnly_);
    }
    return readOnly_.empty();
}

void SettingsRoot::Remember(const QString& key) {
    if (before_.count(key)) return;
    if (settings_->contains(key)) {
        before_.emplace(key, settings_->value(key));
    } else {
        before_.emplace(key, std::nullopt);
    }
}

void SettingsRoot::Put(const QString& key, const QVariant& value) {
    Remember(key);
    unsaved_ = true;
    settings_->setValue(key, value);
}

void SettingsRoot::EraseGroup(const QString& group) {
    settings_->beginGroup(group);
    const QStringList keys = settings_->allKeys();
    settings_->endGroup();
    for (const QString& key : keys) Remember(Join(group, key));
    unsaved_ = true;
    settings_->remove(group);
}

void SettingsRoot::PutBack() {
    if (!before_.empty()) unsaved_ = true;
    for (const auto& [key, value] : before_) {
        if (value) {
            settings_->setValue(key, *value);
        } else {
            settings_->remove(key);
        }
    }
    before_.clear();
}

bool SettingsRoot::SetValue(SettingsPath path, std::string_view name, const QVariant& value) {
    if (name.empty() || !ValidPath(path) || !CanWrite()) return false;
    QString group;
    if (!GroupForWriting(path, group)) return false;
    QString key;
    if (!FindValue(group, name, key)) key = Join(group, EscapedKey(name));
    Put(key, value);
    return true;
}

bool SettingsRoot::WriteString(SettingsPath path, std::string_view name, std::string_view value) {
    return SetValue(path, name,
                    QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
}

bool SettingsRoot::WriteNumber(SettingsPath path, std::string_view name, int32_t value) {
    return SetValue(path, name, static_cast<int>(value));
}

bool SettingsRoot::WriteFlag(SettingsPath path, std::string_view name, int32_t flag) {
    return SetValue(path, name, flag == 1 ? 1 : 0);
}

bool SettingsRoot::WritePassword(SettingsPath path, std::string_view name,
                                 std::string_view password) {
    if (name.empty() || !ValidPath(path) || !CanWrite()) return false;
    std::string sealed;
    std::string error;
    if (!seal_.Seal(password, SealContext(path, name), sealed, error)) {
        Report("Settings: the password " + Describe(path, name) + " cannot be sealed: " + error +
               "; it is not stored");
        return false;
    }
    return SetValue(path, name, QByteArray(sealed.data(), static_cast<qsizetype>(sealed.size())));
}

bool SettingsRoot::ReadVariant(SettingsPath path, std::string_view name, QVariant& value,
                               QString& key) {
    QString group;
    if (name.empty() || !FindGroup(path, group) || !FindValue(group, name, key)) return false;
    value = settings_->value(key);
    return true;
}

bool SettingsRoot::ReadString(SettingsPath path, std::string_view name, std::string& value) {
    value.clear();
    QVariant stored;
    QString key;
    return ReadVariant(path, name, stored, key) && AsText(stored, value);
}

bool SettingsRoot::ReadNumber(SettingsPath path, std::string_view name, int32_t& value) {
    QVariant stored;
    QString key;
    return ReadVariant(path, name, stored, key) && AsNumber(stored, value);
}

bool SettingsRoot::ReadFlag(SettingsPath path, std::string_view name, int32_t& flag) {
    flag = 0;
    int32_t number = 0;
    if (!ReadNumber(path, name, number)) return false;
    flag = number == 1 ? 1 : 0;
    return true;
}

bool SettingsRoot::ReadPassword(SettingsPath path, std::string_view name, std::string& password) {
    password.clear();
    QVariant stored;
    QString key;
    if (!ReadVariant(path, name, stored, key)) return false;
    const std::string context = SealContext(path, name);
    const char* older = "stored in the clear";
    if (stored.typeId() == QMetaType::QByteArray) {
        const QByteArray sealed = stored.toByteArray();
        std::string error;
        bool unbound = false;
        if (!seal_.Unseal(std::string_view(sealed.constData(), static_cast<size_t>(sealed.size())),
                          context, password, error, &unbound)) {
            Report("Settings: the password " + Describe(path, name) + " reads as empty: " + error);
            return false;
        }
        if (!unbound) return true;
        older = "sealed without its entry's name";
    } else {
        std::string clear;
        if (!AsText(stored, clear)) return false;
        password = clear;
        Wipe(clear);
    }
    // A password of an older form (in the clear, or sealed without being
    // bound to its entry) is sealed bound in the file at once, not at the
    // entry's next update.
    std::string sealed;
    std::string error;
    if (!writable_) {
        error = "the settings file cannot be written";
    } else if (!readOnly_.empty()) {
        error = readOnly_;
    } else if (seal_.Seal(password, context, sealed, error) &&
               !(SetValue(path, name,
                          QByteArray(sealed.data(), static_cast<qsizetype>(sealed.size()))) &&
                 Commit())) {
        error = "saving " + where_.settingsFile + " failed";
    }
    if (!error.empty()) {
        Report("Settings: the password " + Describe(path, name) + " is " + older +
               " and cannot be sealed: " + error);
    }
    return true;
}

bool SettingsRoot::ListEntries(SettingsPrefix prefix, std::vector<std::string>& names) {
    if (!IsOpen() || prefix == SettingsPrefix::Comm || !PrefixExists(prefix)) return false;
    settings_->beginGroup(QString::fromLatin1(SettingsPrefixName(prefix)));
    const QStringList children = settings_->childGroups();
    settings_->endGroup();
    std::vector<std::pair<std::string, std::string>> sorted;
    sorted.reserve(static_cast<size_t>(children.size()));
    for (const QString& child : children) {
        std::string name = NameOfKey(child);
        std::string folded = SettingsNameFolded(name);
        sorted.emplace_back(std::move(folded), std::move(name));
    }
    std::sort(sorted.begin(), sorted.end());
    for (auto& [folded, name] : sorted) names.push_back(std::move(name));
    return true;
}

bool SettingsRoot::ListValues(SettingsPath path, std::vector<std::string>& names) {
    QString group;
    if (!FindGroup(path, group)) return false;
    settings_->beginGroup(group);
    const QStringList keys = settings_->childKeys();
    settings_->endGroup();
    for (const QString& key : keys) {
        if (key != Marker()) names.push_back(NameOfKey(key));
    }
    return true;
}

bool SettingsRoot::DeleteEntry(SettingsPrefix prefix, std::string_view entry) {
    if (!IsOpen() || prefix == SettingsPrefix::Comm || entry.empty()) return false;
    QString group;
    if (!FindGroup({prefix, entry}, group)) return true;
    if (!CanWrite()) return false;
    EraseGroup(group);
    // The prefix stays when its last entry goes.
    const QString marker = Join(QString::fromLatin1(SettingsPrefixName(prefix)), Marker());
    if (!settings_->contains(marker)) Put(marker, 1);
    return Commit();
}

bool SettingsRoot::ClearEntry(SettingsPath path) {
    if (!IsOpen() || path.prefix == SettingsPrefix::Comm || path.entry.empty()) return false;
    if (!CanWrite()) return false;
    QString group;
    if (FindGroup(path, group)) {
        EraseGroup(group);
        // The entry keeps the spelling it was stored under: its marker stays,
        // so what is written next goes into the same group.
        Put(Join(group, Marker()), 1);
    }
    return true;
}

void SettingsRoot::Discard() {
    if (IsOpen()) PutBack();
}

bool SettingsRoot::PrefixExists(SettingsPrefix prefix) {
    if (!IsOpen()) return false;
    const QString name = QString::fromLatin1(SettingsPrefixName(prefix));
    return settings_->contains(Join(name, Marker())) || settings_->childGroups().contains(name);
}

bool SettingsRoot::EntryExists(SettingsPath path) {
    QString group;
    return FindGroup(path, group);
}

bool SettingsRoot::Commit() {
    if (!IsOpen()) return false;
    if (before_.empty()) return true;
    bool saved = false;
    {
        // Every save of the store, by any program, is made and read back
        // under one lock on its folder, so the file read back is the one this
        // save wrote and not one another program saved just after it.
        // QSettings' own lock covers its save but not the reading back.
        const FolderLock lock(FolderOf(where_.settingsFile));
        FileIdentity replaced;
        const bool existed = StatFile(where_.settingsFile, replaced);
        settings_->sync();
        unsaved_ = false;
        // Other programs' QSettings must see the new version as changed.
        if (existed) ModifiedAfter(where_.settingsFile, replaced);
        saved = settings_->status() == QSettings::NoError && SavedWhole();
    }
    if (saved) {
        before_.clear();
    } else {
        PutBack();
    }
    KeepOwnerOnly(where_.settingsFile);
    KeepOwnerOnly(FolderOf(where_.settingsFile));
    return saved;
}

bool SettingsRoot::SavedWhole() {
    std::string bytes;
    std::optional<FileIdentity> identity;
    if (!ReadWholeFile(where_.settingsFile, bytes, identity)) return false;
    const IniFileFaults faults = CheckIniFile(bytes);
    // The check of the file as saved serves the next operation too.
    Checked().Keep(where_.settingsFile, identity, faults);
    const size_t keys = static_cast<size_t>(settings_->allKeys().size());
    if (bytes.empty()) return keys == 0;
    return bytes.back() == '\n' && faults.valueLines == keys;
}

void SettingsRoot::Report(const std::string& line) const {
    if (errors_) errors_->OnSettingsError(line);
}

std::string SettingsRoot::Describe(SettingsPath path, std::string_view name) const {
    std::string text = SettingsPrefixName(path.prefix);
    text += '\\';
    text += path.entry;
    text += " \"";
    text += name;
    text += '"';
    return text;
}

}  // namespace kiv
