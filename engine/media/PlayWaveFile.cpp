#include "engine/media/PlayWaveFile.h"

#include <cstring>
#include <new>

#include "engine/media/WaveFileRead.h"

bool CPlayWaveFile::Load(const std::string& file_name, const uint8_t* pcm, int32_t length) {
    if (pcm && length != 0) return LoadFromMemory(pcm, length);
    return LoadFromFile(file_name);
}

int32_t CPlayWaveFile::PaddedLength(int64_t bytes) {
    if (bytes <= 0 || bytes > CWaveFileRead::kMaxDataBytes) return -1;
    // In 64 bits: the largest wave rounds up well inside 32 bits.
    const int64_t padded = (bytes + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
    return static_cast<int32_t>(padded);
}

template <class Fill>
bool CPlayWaveFile::TakePadded(int32_t bytes, Fill fill) {
    const int32_t padded = PaddedLength(bytes);
    if (padded < 0) return Fail(CWaveFileRead::kErrorRead);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(padded)]);
    if (!buffer || !fill(buffer.get())) return Fail(CWaveFileRead::kErrorRead);
    std::memset(buffer.get() + bytes, 0, static_cast<size_t>(padded - bytes));
    pcm_ = std::move(buffer);
    length_ = padded;
    last_error_ = 0;
    return true;
}

bool CPlayWaveFile::LoadFromFile(const std::string& file_name) {
    CWaveFileRead reader;
    if (!reader.Open(file_name)) return Fail(reader.GetLastError());
    const int32_t bytes = reader.GetDataBytes();
    return TakePadded(bytes, [&](uint8_t* out) { return reader.ReadData(out, bytes); });
}

bool CPlayWaveFile::LoadFromMemory(const uint8_t* pcm, int32_t length) {
    if (!pcm || length <= 0) return Fail(CWaveFileRead::kErrorRead);
    return TakePadded(length, [&](uint8_t* out) {
        std::memcpy(out, pcm, static_cast<size_t>(length));
        return true;
    });
}

CPlayWaveFile* CPlayWaveFilePool::LoadWave(const std::string& file_name, const uint8_t* pcm,
                                           int32_t length) {
    // A serial no living wave holds (after 2^32 loads they come round again).
    uint32_t serial;
    do {
        serial = ++next_serial_;
    } while (serial == 0 || by_serial_.FindValue(serial) != nullptr);
    auto wave = std::make_unique<CPlayWaveFile>(serial);
    if (!wave->Load(file_name, pcm, length)) {
        last_error_ = wave->GetLastError();
        return nullptr;
    }
    CPlayWaveFile* key = wave.get();
    waves_.Add(key, std::move(wave));
    by_serial_.SetAt(serial, key);
    return key;
}

void CPlayWaveFilePool::FreeWave(CPlayWaveFile* wave) {
    if (!Contains(wave)) return;
    wave->RequestUnload();
    by_serial_.RemoveKey(wave->GetSerial());
    waves_.Remove(wave);
}

void CPlayWaveFilePool::FreeAll() {
    by_serial_.RemoveAll();
    waves_.RemoveAll();
}
