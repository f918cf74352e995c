#include "frontends/native/SettingsFiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

namespace kiv {

namespace {

std::string HomeFolder() {
    if (const char* home = getenv("HOME"); home && home[0] == '/') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

// An XDG base folder: the variable when it holds an absolute path, else the
// default below the home folder.
std::string BaseFolder(const char* variable, const char* belowHome) {
    if (const char* value = getenv(variable); value && value[0] == '/') return value;
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/" + belowHome;
}

FileIdentity IdentityOf(const struct stat& info) {
    FileIdentity identity;
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.inode = static_cast<uint64_t>(info.st_ino);
    identity.mode = static_cast<uint32_t>(info.st_mode);
    identity.size = static_cast<int64_t>(info.st_size);
    identity.modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    identity.modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
    identity.changedSeconds = static_cast<int64_t>(info.st_ctim.tv_sec);
    identity.changedNanoseconds = static_cast<int64_t>(info.st_ctim.tv_nsec);
    return identity;
}

// A time as QSettings compares modification times: whole milliseconds.
int64_t Milliseconds(int64_t seconds, int64_t nanoseconds) {
    return seconds * 1000 + nanoseconds / 1000000;
}

// Whether the file's last change lies far enough before `moment` that a
// change made at or after `moment` gets another status-change time. Local
// file systems stamp with the coarse clock, so two changes within one of its
// ticks may share a time; twice the tick (at least 10 ms) is kept apart. A
// time with no nanoseconds may come from a file system that keeps whole
// seconds, where two seconds are kept apart.
bool ChangedBefore(const FileIdentity& identity, const timespec& moment) {
    constexpr int64_t kNano = 1000000000;
    int64_t margin = 10000000;
    timespec tick{};
    if (clock_getres(CLOCK_REALTIME_COARSE, &tick) == 0) {
        margin = std::max(margin, 2 * (tick.tv_sec * kNano + tick.tv_nsec));
    }
    if (identity.changedNanoseconds == 0) margin = 2 * kNano;
    const int64_t changed = identity.changedSeconds * kNano + identity.changedNanoseconds;
    const int64_t now = static_cast<int64_t>(moment.tv_sec) * kNano + moment.tv_nsec;
    return changed < now - margin;
}

}  // namespace

SettingsLocation SettingsLocation::FromEnvironment() {
    SettingsLocation where;
    const std::string config = BaseFolder("XDG_CONFIG_HOME", ".config");
    const std::string data = BaseFolder("XDG_DATA_HOME", ".local/share");
    if (!config.empty()) where.settingsFile = config + "/Caldrin/Caldrin.conf";
    if (!data.empty()) where.keyFile = data + "/Caldrin/seal.key";
    return where;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool MakePrivateFolder(const std::string& path) {
    if (path.empty()) return false;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return false;
        const std::string parent = FolderOf(path);
        if (!parent.empty() && parent != path && stat(parent.c_str(), &info) != 0) {
            if (!MakePrivateFolder(parent)) return false;
        }
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (stat(path.c_str(), &info) != 0) return false;
    }
    if (!S_ISDIR(info.st_mode)) return false;
    KeepOwnerOnly(path);
    return true;
}

bool KeepOwnerOnly(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    if (info.st_uid != geteuid() || (info.st_mode & 077) == 0) return true;
    return chmod(path.c_str(), info.st_mode & 0700) == 0;
}

bool CreatePrivateFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    return errno == EEXIST;
}

FolderLock::FolderLock(const std::string& folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int locked = -1;
    do {
        locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        close(fd);
        return;
    }
    fd_ = fd;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) close(fd_);
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    std::optional<FileIdentity> ignored;
    return ReadWholeFile(path, bytes, ignored);
}

bool StatFile(const std::string& path, FileIdentity& identity) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    identity = IdentityOf(info);
    return true;
}

bool ModifiedAfter(const std::string& path, const FileIdentity& replaced) {
    FileIdentity now;
    if (!StatFile(path, now) || now == replaced) return true;
    const int64_t before = Milliseconds(replaced.modifiedSeconds, replaced.modifiedNanoseconds);
    if (Milliseconds(now.modifiedSeconds, now.modifiedNanoseconds) > before) return true;
    // One millisecond past it, split with a remainder that is never negative.
    const int64_t next = before + 1;
    int64_t seconds = next / 1000;
    if (next % 1000 < 0) --seconds;
    timespec modified{};
    modified.tv_sec = static_cast<time_t>(seconds);
    modified.tv_nsec = static_cast<long>((next - seconds * 1000) * 1000000);
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool ReadWholeFile(const std::string& path, std::string& bytes,
                   std::optional<FileIdentity>& identity) {
    bytes.clear();
    identity.reset();
    timespec started{};
    clock_gettime(CLOCK_REALTIME, &started);
    // Not blocking: a FIFO put in the file's place is refused, not waited on.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            close(fd);
            bytes.clear();
            return false;
        }
        if (got == 0) break;
        bytes.append(chunk, static_cast<size_t>(got));
    }
    struct stat after {};
    const bool examined = fstat(fd, &after) == 0;
    close(fd);
    const FileIdentity before = IdentityOf(info);
    if (examined && IdentityOf(after) == before && ChangedBefore(before, started)) {
        identity = before;
    }
    return true;
}

}  // namespace kiv
