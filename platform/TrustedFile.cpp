// The walk from / to the file, one component at a time, each opened relative
// to the folder before it with symbolic links not followed, so that every
// check is made on the object that is really used next.
#include "TrustedFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

namespace kiv {
namespace {

// Enough for any real layout; a loop of links ends here.
constexpr int kMaxLinks = 40;

bool OwnedByTrusted(const struct stat& st) {
    return st.st_uid == 0 || st.st_uid == getuid();
}

bool TrustedFolder(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || !OwnedByTrusted(st)) return false;
    const bool shared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return !shared || (st.st_mode & S_ISVTX) != 0;
}

void SplitInto(const std::string& path, std::deque<std::string>& parts, bool front) {
    std::vector<std::string> found;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(pos, slash - pos);
        if (!part.empty() && part != ".") found.push_back(std::move(part));
        pos = slash + 1;
    }
    if (front) {
        parts.insert(parts.begin(), found.begin(), found.end());
    } else {
        parts.insert(parts.end(), found.begin(), found.end());
    }
}

// The open folders from / to the current one; closes them all when done.
class FolderStack {
  public:
    ~FolderStack() {
        for (int fd : fds_) close(fd);
    }
    bool OpenRoot() {
        for (int fd : fds_) close(fd);
        fds_.clear();
        const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) return false;
        fds_.push_back(root);
        return TrustedFolder(root);
    }
    int Top() const { return fds_.back(); }
    void Push(int fd) { fds_.push_back(fd); }
    void Pop() {
        if (fds_.size() > 1) {
            close(fds_.back());
            fds_.pop_back();
        }
    }

  private:
    std::vector<int> fds_;
};

}  // namespace

HRESULT OpenTrustedFile(const std::string& path, int& fd) {
    fd = -1;
    if (path.empty() || path.front() != '/') return E_INVALIDARG;
    std::deque<std::string> parts;
    SplitInto(path, parts, false);
    if (parts.empty()) return E_ACCESSDENIED;
    FolderStack folders;
    if (!folders.OpenRoot()) return E_ACCESSDENIED;
    int links = 0;
    while (parts.size() > 1) {
        const std::string name = parts.front();
        parts.pop_front();
        if (name == "..") {
            folders.Pop();
            continue;
        }
        const int next =
            openat(folders.Top(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next >= 0) {
            folders.Push(next);
            if (!TrustedFolder(next)) return E_ACCESSDENIED;
            continue;
        }
        if (errno == ENOENT) return CO_E_DLLNOTFOUND;
        // A link in place of a folder is followed only when root or the user
        // made it: nobody else can point it elsewhere, since its folder was
        // checked already.
        struct stat st;
        if (fstatat(folders.Top(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT ? CO_E_DLLNOTFOUND : E_ACCESSDENIED;
        }
        if (!S_ISLNK(st.st_mode) || !OwnedByTrusted(st) || ++links > kMaxLinks) {
            return E_ACCESSDENIED;
        }
        char target[PATH_MAX];
        const ssize_t n = readlinkat(folders.Top(), name.c_str(), target, sizeof(target) - 1);
        if (n <= 0) return E_ACCESSDENIED;
        const std::string text(target, static_cast<size_t>(n));
        if (text.front() == '/' && !folders.OpenRoot()) return E_ACCESSDENIED;
        SplitInto(text, parts, true);
        if (parts.empty()) return E_ACCESSDENIED;
    }
    const std::string& name = parts.front();
    if (name == "..") return E_ACCESSDENIED;
    const int file =
        openat(folders.Top(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return errno == ENOENT ? CO_E_DLLNOTFOUND : E_ACCESSDENIED;
    struct stat st;
    if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || !OwnedByTrusted(st) ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(file);
        return E_ACCESSDENIED;
    }
    fd = file;
    return S_OK;
}

}  // namespace kiv
