// A media thread's cache of one loaded wave encoded in each codec: frames are
// encoded on first request and kept until the cache is destroyed (when the
// wave is unregistered from the thread). The first request for a codec makes
// that codec's store for every frame of the wave at once, so playing a wave
// allocates nothing per frame.
//
// CPlayWavePool is a media thread's set of registered waves, one cache each,
// found by the wave's serial number.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/frame/OwningHash.h"
#include "engine/media/codecs/AudioCodecPool.h"

class CPlayWave {
  public:
    // The wave's PCM (not owned; it outlives the cache), padded by its loader
    // to a multiple of 960 bytes.
    CPlayWave(const uint8_t* pcm, int32_t length, uint32_t serial = 0);
    CPlayWave(const CPlayWave&) = delete;
    CPlayWave& operator=(const CPlayWave&) = delete;

    // The cached encoded frame of the codec at a byte position of the wave,
    // which must be a multiple of the codec's PCM frame size (320 bytes, 480
    // for iLBC) with a whole frame behind it. The frame stays the cache's.
    bool GetFrame(int32_t codec, const uint8_t** frame, int32_t* frame_length, int32_t position);
    // Copies 160 bytes of PCM at a byte position; what lies past the end of
    // the wave is silence. False when the position is outside the wave.
    bool CopyPcm(uint8_t* output, int32_t position) const;

    const uint8_t* GetPcm() const { return pcm_; }
    int32_t GetLength() const { return length_; }
    // The serial of the loaded wave it caches.
    uint32_t GetSerial() const { return serial_; }

  private:
    // The encoded frames of one codec, back to back, and which are made.
    struct CodecFrames {
        std::unique_ptr<uint8_t[]> bytes;
        std::unique_ptr<bool[]> encoded;
    };

    CAudioCodecPool pool_;
    const uint8_t* pcm_;
    int32_t length_;
    uint32_t serial_;
    CodecFrames frames_[kiv::kCodecCount];
};

class CPlayWavePool {
  public:
    static constexpr uint32_t kBuckets = 4096;

    CPlayWavePool() = default;
    CPlayWavePool(const CPlayWavePool&) = delete;
    CPlayWavePool& operator=(const CPlayWavePool&) = delete;

    // A cache for the wave; a serial already registered keeps its cache.
    CPlayWave* Register(uint32_t serial, const uint8_t* pcm, int32_t length);
    // Destroys the cache.
    void Unregister(uint32_t serial) { waves_.Remove(serial); }
    CPlayWave* Find(uint32_t serial) const { return serial ? waves_.Find(serial) : nullptr; }
    void RemoveAll() { waves_.RemoveAll(); }
    int32_t GetCount() const { return waves_.GetCount(); }

  private:
    kiv::OwningHash<uint32_t, uint32_t, CPlayWave> waves_{kBuckets};
};
