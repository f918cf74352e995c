#include "engine/media/WaveWrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace {

void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
    PutLe16(p, v & 0xFFFF);
    PutLe16(p + 2, v >> 16);
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The files this process writes, by device and inode.
std::mutex g_held_mu;
std::set<std::pair<uint64_t, uint64_t>>& HeldFiles() {
    static std::set<std::pair<uint64_t, uint64_t>> held;
    return held;
}

bool WriteAll(int fd, const uint8_t* data, size_t length, off_t offset, size_t* written) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = pwrite(fd, data + done, length - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (written) *written = done;
    return done == length;
}

bool ReadAll(int fd, uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = pread(fd, data + done, length - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

CWaveFileWrite::~CWaveFileWrite() {
    Close();
}

void CWaveFileWrite::MakeHeader(uint32_t data_size, uint8_t* header) {
    std::memcpy(header, "RIFF", 4);
    PutLe32(header + 4, data_size + 38);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 18);
    PutLe16(header + 20, 1);      // PCM
    PutLe16(header + 22, 1);      // mono
    PutLe32(header + 24, 8000);   // samples per second
    PutLe32(header + 28, 16000);  // bytes per second
    PutLe16(header + 32, 2);      // block align
    PutLe16(header + 34, 16);     // bits per sample
    PutLe16(header + 36, 0);      // no extra format bytes
    std::memcpy(header + 38, "data", 4);
    PutLe32(header + 42, data_size);
}

bool CWaveFileWrite::IsOwnHeader(const uint8_t* header) {
    return std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVEfmt ", 8) == 0 &&
           Le32(header + 16) == 18 && Le16(header + 20) == 1 && Le16(header + 22) == 1 &&
           Le32(header + 24) == 8000 && Le32(header + 28) == 16000 && Le16(header + 32) == 2 &&
           Le16(header + 34) == 16 && Le16(header + 36) == 0 &&
           std::memcmp(header + 38, "data", 4) == 0;
}

bool CWaveFileWrite::Create(const std::string& file_name) {
    Close();
    if (file_name.empty()) return false;
    int fd = open(file_name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    bool existing = fd >= 0;
    if (!existing && errno == ENOENT) {
        fd =
            open(file_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, kNewFileMode);
        // Exactly owner read and write, even under an unusual umask.
        if (fd >= 0) fchmod(fd, kNewFileMode);
        // Made by someone else in between: it is an existing file after all.
        if (fd < 0 && errno == EEXIST) {
            fd = open(file_name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            existing = fd >= 0;
        }
    }
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    {
        std::lock_guard lock(g_held_mu);
        const std::pair<uint64_t, uint64_t> id{static_cast<uint64_t>(st.st_dev),
                                               static_cast<uint64_t>(st.st_ino)};
        if (!HeldFiles().insert(id).second) {
            close(fd);
            return false;
        }
        file_id_[0] = id.first;
        file_id_[1] = id.second;
        held_ = true;
    }
    fd_ = fd;
    const bool ok = existing ? OpenExisting(fd) : CreateNew(fd);
    if (!ok) {
        Release();
        if (!existing) unlink(file_name.c_str());
    }
    return ok;
}

bool CWaveFileWrite::OpenExisting(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < kHeaderBytes) return false;
    uint8_t header[kHeaderBytes];
    if (!ReadAll(fd, header, sizeof header) || !IsOwnHeader(header)) return false;
    const uint64_t data = static_cast<uint64_t>(st.st_size) - kHeaderBytes;
    if (data > kMaxDataBytes) return false;
    // Appending goes on behind the last whole sample.
    data_size_ = static_cast<uint32_t>(data) & ~1u;
    return true;
}

bool CWaveFileWrite::CreateNew(int fd) {
    uint8_t header[kHeaderBytes];
    MakeHeader(0, header);
    data_size_ = 0;
    return WriteAll(fd, header, sizeof header, 0, nullptr);
}

void CWaveFileWrite::Write(const uint8_t* data, int32_t length) {
    if (fd_ < 0 || !data || length <= 0) return;
    const uint32_t room = kMaxDataBytes - data_size_;
    uint32_t n = static_cast<uint32_t>(length) < room ? static_cast<uint32_t>(length) : room;
    n &= ~1u;
    if (n == 0) return;
    size_t written = 0;
    WriteAll(fd_, data, n, static_cast<off_t>(kHeaderBytes) + static_cast<off_t>(data_size_),
             &written);
    // The header states what the file holds, whatever the disk took.
    data_size_ += static_cast<uint32_t>(written) & ~1u;
    PatchHeader();
}

void CWaveFileWrite::PatchHeader() {
    uint8_t field[4];
    PutLe32(field, data_size_ + 38);
    WriteAll(fd_, field, 4, 4, nullptr);
    PutLe32(field, data_size_);
    WriteAll(fd_, field, 4, 42, nullptr);
}

void CWaveFileWrite::Release() {
    if (fd_ >= 0) close(fd_);  // the flock goes with it
    fd_ = -1;
    if (held_) {
        std::lock_guard lock(g_held_mu);
        HeldFiles().erase({file_id_[0], file_id_[1]});
        held_ = false;
    }
}

void CWaveFileWrite::Close() {
    Release();
}

void CWaveMemWrite::Write(const uint8_t* data, int32_t length) {
    if (!sink_ || !data || length <= 0) return;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[static_cast<size_t>(length)]);
    std::memcpy(copy.get(), data, static_cast<size_t>(length));
    sink_->PostRecordedPCM(session_id_, call_id_, std::move(copy), length);
}
