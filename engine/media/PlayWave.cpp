#include "engine/media/PlayWave.h"

#include <algorithm>
#include <cstring>
#include <memory>

CPlayWave::CPlayWave(const uint8_t* pcm, int32_t length, uint32_t serial)
    : pcm_(pcm), length_(pcm ? std::max<int32_t>(length, 0) : 0), serial_(serial) {}

bool CPlayWave::GetFrame(int32_t codec, const uint8_t** frame, int32_t* frame_length,
                         int32_t position) {
    const int32_t pcm_frame = CodecPcmFrameBytes(codec);
    if (pcm_frame <= 0 || position < 0 || position % pcm_frame != 0 ||
        position > length_ - pcm_frame) {
        return false;
    }
    const int32_t encoded_bytes = pool_.GetFrameBytes(codec);
    if (CodecEncodedSize(codec, pcm_frame) != encoded_bytes) return false;  // codec unavailable
    CodecFrames& frames = frames_[codec];
    if (!frames.bytes) {
        const auto count = static_cast<size_t>(length_ / pcm_frame);
        frames.bytes.reset(new uint8_t[count * static_cast<size_t>(encoded_bytes)]);
        frames.encoded.reset(new bool[count]());
    }
    const auto number = static_cast<size_t>(position / pcm_frame);
    uint8_t* slot = frames.bytes.get() + number * static_cast<size_t>(encoded_bytes);
    if (!frames.encoded[number]) {
        if (pool_.Encode(codec, pcm_ + position, pcm_frame, slot, encoded_bytes) != encoded_bytes) {
            return false;
        }
        frames.encoded[number] = true;
    }
    *frame = slot;
    *frame_length = encoded_bytes;
    return true;
}

bool CPlayWave::CopyPcm(uint8_t* output, int32_t position) const {
    constexpr int32_t kBlock = 160;
    if (position < 0 || position >= length_) {
        std::memset(output, 0, kBlock);
        return false;
    }
    const int32_t n = std::min(kBlock, length_ - position);
    std::memcpy(output, pcm_ + position, static_cast<size_t>(n));
    std::memset(output + n, 0, static_cast<size_t>(kBlock - n));
    return true;
}

CPlayWave* CPlayWavePool::Register(uint32_t serial, const uint8_t* pcm, int32_t length) {
    if (serial == 0) return nullptr;
    if (CPlayWave* wave = waves_.Find(serial)) return wave;
    return waves_.Add(serial, std::make_unique<CPlayWave>(pcm, length, serial));
}
