#include "frontends/native/PasswordSeal.h"

#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frontends/native/SettingsFiles.h"

namespace kiv {

namespace {

static_assert(crypto_secretbox_KEYBYTES == PasswordSeal::kKeyBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == PasswordSeal::kKeyBytes);
static_assert(crypto_kdf_KEYBYTES == PasswordSeal::kKeyBytes);
static_assert(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES ==
              PasswordSeal::kUnboundOverhead);
static_assert(1 + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES +
                  crypto_aead_xchacha20poly1305_ietf_ABYTES ==
              PasswordSeal::kOverhead);

// The first byte of a bound sealed value.
constexpr unsigned char kBoundVersion = 2;
// The derivation of the AEAD key from the key file's key.
constexpr char kKdfContext[crypto_kdf_CONTEXTBYTES + 1] = "CaldrPwd";
constexpr uint64_t kAeadSubkey = 1;

// The key while it is in memory; wiped when it goes.
struct SealKey {
    std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
    SealKey() = default;
    SealKey(const SealKey&) = delete;
    SealKey& operator=(const SealKey&) = delete;
    ~SealKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

std::string Reason(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

bool ReadAll(int fd, unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t got = read(fd, data, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

enum class KeyState { Loaded, Missing, Unusable };

KeyState LoadKey(const std::string& path, SealKey& key, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            error = "there is no password key " + path;
            return KeyState::Missing;
        }
        error = Reason("cannot open the password key", path);
        return KeyState::Unusable;
    }
    struct stat info {};
    KeyState state = KeyState::Unusable;
    if (fstat(fd, &info) != 0) {
        error = Reason("cannot examine the password key", path);
    } else if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        error = "the password key " + path + " is not a file of this user";
    } else if (info.st_mode & 077) {
        // Others could have read it: whatever it seals is no secret any more.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        error = "the password key " + path + " can be read or changed by other users (mode " +
                mode + ") and may have been copied, so it is not used; to make a new key, remove " +
                path + " and enter the stored passwords again (a new key is made with the first " +
                "one; passwords sealed under the old key no longer open)";
    } else if (info.st_size != static_cast<off_t>(key.bytes.size())) {
        error = "the password key " + path + " is not 32 bytes long";
    } else if (!ReadAll(fd, key.bytes.data(), key.bytes.size())) {
        error = Reason("cannot read the password key", path);
    } else {
        state = KeyState::Loaded;
    }
    close(fd);
    return state;
}

// Puts a new key in place; when another program has just put one there, that
// one is loaded instead.
bool CreateKey(const std::string& path, SealKey& key, std::string& error) {
    const std::string folder = FolderOf(path);
    if (!MakePrivateFolder(folder)) {
        error = Reason("cannot make the folder", folder);
        return false;
    }
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = Reason("cannot create the password key", path);
        return false;
    }
    randombytes_buf(key.bytes.data(), key.bytes.size());
    const bool written =
        fchmod(fd, 0600) == 0 && WriteAll(fd, key.bytes.data(), key.bytes.size()) && fsync(fd) == 0;
    if (close(fd) != 0 || !written) {
        error = Reason("cannot write the password key", path);
        unlink(temporary.c_str());
        return false;
    }
    int placed = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (placed != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: a hard link does the same.
        placed = link(temporary.c_str(), path.c_str());
    }
    const int placeError = errno;
    unlink(temporary.c_str());
    if (placed != 0) {
        if (placeError == EEXIST) return LoadKey(path, key, error) == KeyState::Loaded;
        errno = placeError;
        error = Reason("cannot put the password key in place", path);
        return false;
    }
    if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

// The key that seals bound values, derived from the key file's key.
void DeriveBoundKey(const SealKey& key, SealKey& bound) {
    crypto_kdf_derive_from_key(bound.bytes.data(), bound.bytes.size(), kAeadSubkey, kKdfContext,
                               key.bytes.data());
}

const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

PasswordSeal::PasswordSeal(std::string keyFile) : keyFile_(std::move(keyFile)) {}

bool PasswordSeal::Seal(std::string_view password, std::string_view context, std::string& sealed,
                        std::string& error) const {
    sealed.clear();
    if (sodium_init() < 0) {
        error = "libsodium cannot start";
        return false;
    }
    if (keyFile_.empty()) {
        error = "no folder for the password key is known";
        return false;
    }
    // The key's folder is made when missing and kept 0700 at every seal.
    MakePrivateFolder(FolderOf(keyFile_));
    SealKey key;
    switch (LoadKey(keyFile_, key, error)) {
        case KeyState::Loaded:
            break;
        case KeyState::Missing:
            if (!CreateKey(keyFile_, key, error)) return false;
            break;
        case KeyState::Unusable:
            return false;
    }
    SealKey bound;
    DeriveBoundKey(key, bound);
    sealed.resize(kOverhead + password.size());
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    out[0] = kBoundVersion;
    unsigned char* nonce = out + 1;
    randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &written, Bytes(password),
        password.size(), Bytes(context), context.size(), nullptr, nonce, bound.bytes.data());
    error.clear();
    return true;
}

bool PasswordSeal::Unseal(std::string_view sealed, std::string_view context, std::string& password,
                          std::string& error, bool* unbound) const {
    password.clear();
    if (unbound) *unbound = false;
    if (sodium_init() < 0) {
        error = "libsodium cannot start";
        return false;
    }
    if (sealed.size() < kUnboundOverhead) {
        error = "the sealed value is cut short";
        return false;
    }
    SealKey key;
    if (keyFile_.empty()) {
        error = "no folder for the password key is known";
        return false;
    }
    if (LoadKey(keyFile_, key, error) != KeyState::Loaded) return false;
    const unsigned char* in = Bytes(sealed);
    if (sealed.size() >= kOverhead && in[0] == kBoundVersion) {
        SealKey bound;
        DeriveBoundKey(key, bound);
        const unsigned char* nonce = in + 1;
        const size_t boxed = sealed.size() - 1 - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
        std::string opened(sealed.size() - kOverhead, '\0');
        unsigned long long length = 0;
        if (crypto_aead_xchacha20poly1305_ietf_decrypt(
                reinterpret_cast<unsigned char*>(opened.data()), &length, nullptr,
                nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, boxed, Bytes(context),
                context.size(), nonce, bound.bytes.data()) == 0) {
            password.swap(opened);
            return true;
        }
        sodium_memzero(opened.data(), opened.size());
    }
    // The form from before the binding: no version byte, no context.
    std::string opened(sealed.size() - kUnboundOverhead, '\0');
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(opened.data()), in + crypto_secretbox_NONCEBYTES,
            sealed.size() - crypto_secretbox_NONCEBYTES, in, key.bytes.data()) == 0) {
        password.swap(opened);
        if (unbound) *unbound = true;
        return true;
    }
    sodium_memzero(opened.data(), opened.size());
    error =
        "the sealed value does not open (changed, cut short, moved from another entry, or sealed "
        "under another key)";
    return false;
}

}  // namespace kiv
