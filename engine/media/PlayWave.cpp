#include "engine/media/PlayWave.h"

#include <algorithm>
#include <cstring>

CPlayWave::CPlayWave(const uint8_t* pcm, int32_t length)
    : pcm_(pcm), length_(pcm ? std::max<int32_t>(length, 0) : 0) {}

bool CPlayWave::GetFrame(int32_t codec, const uint8_t** frame, int32_t* frame_length,
                         int32_t position) {
    const int32_t pcm_frame = CodecPcmFrameBytes(codec);
    if (pcm_frame <= 0 || position < 0 || position % pcm_frame != 0 ||
        position > length_ - pcm_frame) {
        return false;
    }
    const int32_t encoded_bytes = pool_.GetFrameBytes(codec);
    if (CodecEncodedSize(codec, pcm_frame) != encoded_bytes) return false;  // codec unavailable
    std::vector<std::unique_ptr<uint8_t[]>>& frames = frames_[codec];
    if (frames.empty()) frames.resize(static_cast<size_t>(length_ / pcm_frame));
    const size_t number = static_cast<size_t>(position / pcm_frame);
    if (!frames[number]) {
        std::unique_ptr<uint8_t[]> encoded(new uint8_t[static_cast<size_t>(encoded_bytes)]);
        if (pool_.Encode(codec, pcm_ + position, pcm_frame, encoded.get(), encoded_bytes) !=
            encoded_bytes) {
            return false;
        }
        frames[number] = std::move(encoded);
    }
    *frame = frames[number].get();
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
