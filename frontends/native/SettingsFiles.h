// Where the native program keeps its settings and its password key, and the
// file-system steps that keep both readable by the user alone.
//
// The settings live in $XDG_CONFIG_HOME/Caldrin/Caldrin.conf and the key that
// seals the passwords in $XDG_DATA_HOME/Caldrin/seal.key (~/.config and
// ~/.local/share when a variable is unset, empty or not an absolute path), so
// that a copy of the settings alone reveals no password. Both folders are
// 0700 and both files 0600.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kiv {

struct SettingsLocation {
    std::string settingsFile;
    std::string keyFile;

    // From the environment at the call; empty paths when no home folder is known.
    static SettingsLocation FromEnvironment();
};

// The folder part of a file path ("" for a bare name).
std::string FolderOf(const std::string& path);

// Creates the folder (and missing parents) with mode 0700 and takes group
// and other permissions off the folder itself. True when it is a folder.
bool MakePrivateFolder(const std::string& path);

// Takes group and other permissions off a file or folder the user owns, so
// that it stays 0600 (0700) however it was made; the owner's own bits are
// left as they are. False when the path cannot be examined.
bool KeepOwnerOnly(const std::string& path);

// Creates an empty file with mode 0600 when none exists. True when a file
// (or something else under that name) exists afterwards.
bool CreatePrivateFile(const std::string& path);

// The whole content of a regular file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// What stat tells of a file that changes whenever its content, its place or
// its permissions change: device, inode, mode, size, and the modification and
// status-change times in nanoseconds.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t mode = 0;
    int64_t size = -1;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    int64_t changedSeconds = 0;
    int64_t changedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file a path names (links followed); false when it
// cannot be examined.
bool StatFile(const std::string& path, FileIdentity& identity);

// An exclusive lock on a folder, held for as long as the object lives: the
// programs that take it on the same folder take turns. The lock goes with the
// process, however it ends. When the folder cannot be opened or locked, no
// lock is held and the holder goes on without it.
class FolderLock {
  public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_ = -1;
};

// After a save has put a new version of the file in place: moves its
// modification time past that of the version it replaced, to the
// millisecond, when the file system stamped it no later. QSettings, in every
// program, tells a changed file only by its size and its modification time
// in milliseconds, and keeps what it parsed even after every QSettings on the
// file has gone: two versions of one size stamped within one tick of the file
// system's clock (or after the clock was set back) would look the same to it,
// and a program would go on reading (and saving over) the older one. Nothing
// is done while the file is still the version it was. False when the time
// could not be set.
bool ModifiedAfter(const std::string& path, const FileIdentity& replaced);

// ReadWholeFile that also gives the identity of the file read, when that
// identity stands for the bytes: the file did not change while it was read,
// and it was last changed longer ago than the file system's time stamps can
// tell apart, so that any later change gives it another identity. Empty
// when the identity cannot stand for the bytes.
bool ReadWholeFile(const std::string& path, std::string& bytes,
                   std::optional<FileIdentity>& identity);

}  // namespace kiv
