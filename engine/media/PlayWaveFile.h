// The loaded waves of the media engine (engine-thread data).
//
// A CPlayWaveFile holds one announcement as 8 kHz 16-bit mono PCM, padded
// with silence to a whole number of 60 ms blocks so that every wave is a
// whole number of 20 ms and 30 ms codec frames. Its PCM is written once, by
// the load, and then read by every media thread at once; it is freed only
// after every thread has let it go. The use count (call players holding the
// wave) and the unload request live on the engine thread.
//
// Each wave carries a serial number that no other living wave has: media
// commands and events name a wave by it, so a command or event that arrives
// after its wave was freed (and another loaded at the same address) finds
// nothing instead of the wrong wave.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/frame/KivHash.h"
#include "engine/frame/OwningHash.h"

class CPlayWaveFile {
  public:
    // A wave's length in bytes is a multiple of this (60 ms).
    static constexpr int32_t kBlockBytes = 960;

    explicit CPlayWaveFile(uint32_t serial) : serial_(serial) {}
    CPlayWaveFile(const CPlayWaveFile&) = delete;
    CPlayWaveFile& operator=(const CPlayWaveFile&) = delete;

    // From memory when a block and a non-zero length are given, else from
    // the file. False with the error kept (206, 207, 208).
    bool Load(const std::string& file_name, const uint8_t* pcm, int32_t length);
    bool LoadFromFile(const std::string& file_name);
    // A length of 0 or less fails with 207.
    bool LoadFromMemory(const uint8_t* pcm, int32_t length);

    // The padded length of n bytes of samples, or -1 when it would exceed
    // what a wave may hold.
    static int32_t PaddedLength(int64_t bytes);

    const uint8_t* GetPcm() const { return pcm_.get(); }
    int32_t GetLength() const { return length_; }
    int32_t GetLastError() const { return last_error_; }
    uint32_t GetSerial() const { return serial_; }

    void RequestUnload() { unload_requested_ = true; }
    bool IsUnloadRequested() const { return unload_requested_; }
    void AddUse() { ++use_count_; }
    // One use less, never below 0.
    void Release() {
        if (use_count_ > 0) --use_count_;
    }
    int32_t GetUseCount() const { return use_count_; }
    bool CanFree() const { return unload_requested_ && use_count_ <= 0; }

  private:
    bool Fail(int32_t code) {
        last_error_ = code;
        return false;
    }
    // Takes n bytes read by fill into a buffer padded with silence.
    template <class Fill>
    bool TakePadded(int32_t bytes, Fill fill);

    std::unique_ptr<uint8_t[]> pcm_;
    int32_t length_ = 0;
    int32_t last_error_ = 0;
    bool unload_requested_ = false;
    int32_t use_count_ = 0;
    uint32_t serial_;
};

// The core's loaded waves, keyed by their address and by their serial.
class CPlayWaveFilePool {
  public:
    static constexpr uint32_t kBuckets = 1024;

    CPlayWaveFilePool() = default;
    CPlayWaveFilePool(const CPlayWaveFilePool&) = delete;
    CPlayWaveFilePool& operator=(const CPlayWaveFilePool&) = delete;

    // A new wave, or null with the load's error kept as the pool's last error.
    CPlayWaveFile* LoadWave(const std::string& file_name, const uint8_t* pcm, int32_t length);
    // Removes the wave and frees it with its PCM.
    void FreeWave(CPlayWaveFile* wave);
    void FreeAll();

    bool Contains(CPlayWaveFile* wave) const { return wave && waves_.Contains(wave); }
    // The living wave of a serial, or null.
    CPlayWaveFile* Find(uint32_t serial) const { return by_serial_.FindValue(serial); }
    int32_t GetCount() const { return waves_.GetCount(); }
    int32_t GetLastError() const { return last_error_; }
    // Calls visit(wave) for every loaded wave.
    template <class VISIT>
    void ForEach(VISIT&& visit) const {
        waves_.ForEach([&](CPlayWaveFile*, CPlayWaveFile& wave) { visit(wave); });
    }

  private:
    kiv::OwningHash<CPlayWaveFile*, CPlayWaveFile*, CPlayWaveFile> waves_{kBuckets};
    CKivHash<uint32_t, uint32_t, CPlayWaveFile*> by_serial_{kBuckets};
    uint32_t next_serial_ = 0;
    int32_t last_error_ = 0;
};
