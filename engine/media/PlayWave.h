// A media thread's cache of one loaded wave encoded in each codec: frames are
// encoded on first request and kept until the cache is destroyed (when the
// wave is unregistered from the thread). The first request for a codec makes
// that codec's store for every frame of the wave at once, so playing a wave
// allocates nothing per frame.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/media/codecs/AudioCodecPool.h"

class CPlayWave {
  public:
    // The wave's PCM (not owned; it outlives the cache), padded by its loader
    // to a multiple of 960 bytes.
    CPlayWave(const uint8_t* pcm, int32_t length);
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

  private:
    // The encoded frames of one codec, back to back, and which are made.
    struct CodecFrames {
        std::unique_ptr<uint8_t[]> bytes;
        std::unique_ptr<bool[]> encoded;
    };

    CAudioCodecPool pool_;
    const uint8_t* pcm_;
    int32_t length_;
    CodecFrames frames_[kiv::kCodecCount];
};
