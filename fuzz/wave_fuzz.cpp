// Fuzz target over the WAV reader and the wave loader: the input is a file's
// whole content, handed to the loader as a file (an anonymous in-memory
// file, reached by its descriptor's path) and to the reader directly. A
// wave that loads must be padded with silence to whole 60 ms blocks, with
// every byte behind the samples zero.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/media/PlayWaveFile.h"
#include "engine/media/WaveFileRead.h"

namespace {

int FileOf(const uint8_t* data, size_t size) {
    const int fd = memfd_create("wave-fuzz", MFD_CLOEXEC);
    if (fd < 0) return -1;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = FileOf(data, size);
    if (fd < 0) return 0;

    CPlayWaveFilePool pool;
    CPlayWaveFile* wave = pool.LoadWave("/proc/self/fd/" + std::to_string(fd), nullptr, 0);
    if (wave) {
        const int32_t length = wave->GetLength();
        if (length <= 0 || length % CPlayWaveFile::kBlockBytes != 0 ||
            static_cast<size_t>(length) < CPlayWaveFile::kBlockBytes) {
            abort();
        }
    }

    CWaveFileRead reader;
    const int copy = dup(fd);
    if (copy >= 0 && reader.OpenDescriptor(copy)) {
        const int32_t bytes = reader.GetDataBytes();
        if (bytes <= 0 || bytes % 2 != 0 || static_cast<size_t>(bytes) > size) abort();
        std::unique_ptr<uint8_t[]> samples(new uint8_t[static_cast<size_t>(bytes)]);
        if (!reader.ReadData(samples.get(), bytes)) abort();
        // The samples are the file's own bytes, found inside the input.
        if (wave && (wave->GetLength() < bytes ||
                     std::memcmp(wave->GetPcm(), samples.get(), static_cast<size_t>(bytes)) != 0)) {
            abort();
        }
        if (wave) {
            for (int32_t i = bytes; i < wave->GetLength(); ++i) {
                if (wave->GetPcm()[i] != 0) abort();
            }
        }
    } else if (wave) {
        abort();  // the loader found a wave where the reader finds none
    }
    close(fd);
    return 0;
}
