// Class registry files and class identifiers in text form.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kiv/class_registry.h"

namespace kiv {
namespace {

const char* Env(const char* name) {
    const char* value = secure_getenv(name);
    return value && *value ? value : nullptr;
}

std::string HomeDirectory() {
    if (const char* home = Env("HOME")) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return std::string();
}

std::vector<std::string> SplitPath(const char* list) {
    std::vector<std::string> out;
    if (!list) return out;
    std::string_view rest(list);
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view part = rest.substr(0, colon);
        if (!part.empty()) out.emplace_back(part);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return out;
}

HRESULT ErrnoResult(int error) {
    return error == EACCES || error == EPERM || error == EROFS ? E_ACCESSDENIED : E_FAIL;
}

// mkdir -p with mode 0755.
bool MakeDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string GuidToString(REFGUID g) {
    char text[40];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

bool GuidFromString(std::string_view text, GUID& guid) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        text = text.substr(1, 36);
    }
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-') {
        return false;
    }
    uint8_t bytes[16];
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-') continue;
        const int hi = HexValue(text[i]);
        const int lo = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        if (hi < 0 || lo < 0 || n >= 16) return false;
        bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
        ++i;
    }
    if (n != 16) return false;
    guid.Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                 (uint32_t{bytes[2]} << 8) | bytes[3];
    guid.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(guid.Data4, bytes + 8, 8);
    return true;
}

std::string ClassDirectory(RegistryScope scope) {
    if (scope == RegistryScope::kMachine) {
        const char* dir = Env("KIV_MACHINE_CLASS_DIR");
        return dir ? dir : "/etc/kiv/classes";
    }
    if (const char* data = Env("XDG_DATA_HOME")) return std::string(data) + "/kiv/classes";
    const std::string home = HomeDirectory();
    return home.empty() ? std::string() : home + "/.local/share/kiv/classes";
}

std::string ClassFilePath(const std::string& directory, REFCLSID clsid) {
    return directory + "/" + GuidToString(clsid) + ".conf";
}

HRESULT WriteClassRegistration(RegistryScope scope, REFCLSID clsid,
                               const ClassRegistration& registration) {
    if (registration.inproc_server.empty() || registration.inproc_server.front() != '/') {
        return E_INVALIDARG;
    }
    for (const std::string* value :
         {&registration.description, &registration.inproc_server, &registration.threading_model,
          &registration.type_lib, &registration.version}) {
        if (value->find('\n') != std::string::npos) return E_INVALIDARG;
    }
    const std::string directory = ClassDirectory(scope);
    if (directory.empty()) return E_FAIL;
    if (!MakeDirectories(directory)) return ErrnoResult(errno);

    std::string content;
    if (!registration.description.empty()) content += "# " + registration.description + "\n";
    content += "InprocServer32=" + registration.inproc_server + "\n";
    if (!registration.threading_model.empty()) {
        content += "ThreadingModel=" + registration.threading_model + "\n";
    }
    if (!registration.type_lib.empty()) content += "TypeLib=" + registration.type_lib + "\n";
    if (!registration.version.empty()) content += "Version=" + registration.version + "\n";

    const std::string path = ClassFilePath(directory, clsid);
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return ErrnoResult(errno);
    bool ok = fchmod(fd, 0644) == 0;
    size_t done = 0;
    while (ok && done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    const int saved = errno;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        const int error = ok ? errno : saved;
        unlink(temp.c_str());
        return ErrnoResult(error);
    }
    return S_OK;
}

HRESULT RemoveClassRegistration(RegistryScope scope, REFCLSID clsid) {
    const std::string directory = ClassDirectory(scope);
    if (directory.empty()) return E_FAIL;
    if (unlink(ClassFilePath(directory, clsid).c_str()) != 0 && errno != ENOENT) {
        return ErrnoResult(errno);
    }
    return S_OK;
}

std::optional<ClassRegistration> ReadClassFile(const std::string& path) {
    // Non-blocking, so that a FIFO put in place of a class file cannot stall
    // the lookup in open(); it is then refused as not a regular file. A link
    // in place of the file is not followed.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st;
    std::string content;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              (st.st_uid == 0 || st.st_uid == getuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    // A class file is a few lines; anything larger is not one.
    constexpr size_t kMaxSize = 64 * 1024;
    ok = ok && static_cast<size_t>(st.st_size) <= kMaxSize;
    char buffer[4096];
    while (ok) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        content.append(buffer, static_cast<size_t>(n));
        if (content.size() > kMaxSize) ok = false;
    }
    close(fd);
    if (!ok) return std::nullopt;

    ClassRegistration registration;
    std::string_view rest(content);
    while (!rest.empty()) {
        const size_t eol = rest.find('\n');
        std::string_view line = Trim(rest.substr(0, eol));
        rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
        if (line.empty()) continue;
        if (line.front() == '#') {
            if (registration.description.empty()) registration.description = Trim(line.substr(1));
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = Trim(line.substr(0, eq));
        const std::string value(Trim(line.substr(eq + 1)));
        if (key == "InprocServer32") {
            registration.inproc_server = value;
        } else if (key == "ThreadingModel") {
            registration.threading_model = value;
        } else if (key == "TypeLib") {
            registration.type_lib = value;
        } else if (key == "Version") {
            registration.version = value;
        }
    }
    if (registration.inproc_server.empty() || registration.inproc_server.front() != '/') {
        return std::nullopt;
    }
    return registration;
}

std::optional<ClassRegistration> FindClassRegistration(REFCLSID clsid) {
    std::vector<std::string> directories = SplitPath(Env("KIV_CLASS_PATH"));
    for (RegistryScope scope : {RegistryScope::kUser, RegistryScope::kMachine}) {
        const std::string dir = ClassDirectory(scope);
        if (!dir.empty()) directories.push_back(dir);
    }
    for (const std::string& dir : directories) {
        if (auto found = ReadClassFile(ClassFilePath(dir, clsid))) return found;
    }
    return std::nullopt;
}

}  // namespace kiv
