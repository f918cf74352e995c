#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "engine/media/WaveFileRead.h"

namespace {

constexpr uint64_t kRiffHeaderBytes = 12;  // "RIFF", size, "WAVE"
constexpr uint64_t kChunkHeaderBytes = 8;  // id, size
constexpr uint64_t kFormatBytes = 16;

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool CWaveFileRead::Open(const std::string& file_name) {
    Close();
    last_error_ = 0;
    if (file_name.empty()) return Fail(kErrorOpen);
    // Non-blocking, so that a FIFO opens at once (and is then refused as
    // not a regular file) instead of waiting for a writer.
    const int fd = open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return Fail(kErrorOpen);
    return OpenDescriptor(fd);
}

bool CWaveFileRead::OpenDescriptor(int fd) {
    if (fd != fd_) Close();
    fd_ = fd;
    last_error_ = 0;
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return Fail(kErrorOpen);
    file_size_ = static_cast<uint64_t>(st.st_size);
    if (!ReadFormat()) return false;
    return FindData();
}

bool CWaveFileRead::ReadData(uint8_t* output, int32_t length) {
    if (fd_ < 0 || length < 0 || length > data_bytes_) return Fail(kErrorRead);
    size_t done = 0;
    while (done < static_cast<size_t>(length)) {
        const ssize_t n = pread(fd_, output + done, static_cast<size_t>(length) - done,
                                static_cast<off_t>(data_offset_ + done));
        if (n < 0 && errno == EINTR) continue;
        // The file shrank since it was opened: the samples are not there.
        if (n <= 0) return Fail(kErrorRead);
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CWaveFileRead::ReadWhole(const std::string& file_name, std::unique_ptr<uint8_t[]>* samples,
                              int32_t* length) {
    *length = 0;
    samples->reset();
    if (!Open(file_name)) return false;
    const int32_t bytes = data_bytes_;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
    if (!block) return Fail(kErrorRead);
    if (!ReadData(block.get(), bytes)) return false;
    Close();
    *samples = std::move(block);
    *length = bytes;
    return true;
}

void CWaveFileRead::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    file_size_ = 0;
    data_offset_ = 0;
    data_bytes_ = 0;
}

bool CWaveFileRead::Fail(int32_t code) {
    last_error_ = code;
    Close();
    return false;
}

bool CWaveFileRead::ReadAt(uint64_t offset, void* output, size_t length) const {
    if (offset > file_size_ || length > file_size_ - offset) return false;
    size_t done = 0;
    auto* bytes = static_cast<uint8_t*>(output);
    while (done < length) {
        const ssize_t n =
            pread(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CWaveFileRead::FindChunk(const char id[4], uint64_t* body, uint32_t* size) const {
    // 64-bit offsets: no chunk size can wrap them, and each step moves on by
    // at least a chunk header.
    uint64_t offset = kRiffHeaderBytes;
    for (int32_t chunk = 0; chunk < kMaxChunks; ++chunk) {
        uint8_t header[kChunkHeaderBytes];
        if (!ReadAt(offset, header, sizeof header)) return false;
        const uint32_t claimed = Le32(header + 4);
        if (std::memcmp(header, id, 4) == 0) {
            *body = offset + kChunkHeaderBytes;
            *size = claimed;
            return true;
        }
        // An odd-sized chunk is followed by a pad byte.
        offset += kChunkHeaderBytes + claimed + (claimed & 1u);
        if (offset >= file_size_) return false;
    }
    return false;
}

bool CWaveFileRead::ReadFormat() {
    uint8_t riff[kRiffHeaderBytes];
    if (!ReadAt(0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return Fail(kErrorRead);
    }
    // The RIFF size is not trusted either way: a streamed file states more
    // than it holds, a patched one less. The chunks are bounded by the file.
    uint64_t body = 0;
    uint32_t size = 0;
    if (!FindChunk("fmt ", &body, &size) || size < kFormatBytes) return Fail(kErrorRead);
    uint8_t fmt[kFormatBytes];
    if (!ReadAt(body, fmt, sizeof fmt)) return Fail(kErrorRead);
    format_.format_tag = Le16(fmt);
    format_.channels = Le16(fmt + 2);
    format_.samples_per_second = Le32(fmt + 4);
    format_.bytes_per_second = Le32(fmt + 8);
    format_.block_align = Le16(fmt + 12);
    format_.bits_per_sample = Le16(fmt + 14);
    if (format_.format_tag != kFormatPCM) return Fail(kErrorRead);
    if (format_.channels != 1 || format_.samples_per_second != 8000 ||
        format_.bytes_per_second != 16000 || format_.block_align != 2 ||
        format_.bits_per_sample != 16) {
        return Fail(kErrorFormat);
    }
    return true;
}

bool CWaveFileRead::FindData() {
    uint64_t body = 0;
    uint32_t claimed = 0;
    if (!FindChunk("data", &body, &claimed) || body > file_size_) return Fail(kErrorRead);
    uint64_t bytes = claimed;
    if (bytes > file_size_ - body) bytes = file_size_ - body;
    bytes &= ~uint64_t{1};  // whole 16-bit samples
    if (bytes == 0 || bytes > static_cast<uint64_t>(kMaxDataBytes)) return Fail(kErrorRead);
    data_offset_ = body;
    data_bytes_ = static_cast<int32_t>(bytes);
    return true;
}
