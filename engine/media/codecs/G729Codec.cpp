#include "engine/media/codecs/G729Codec.h"

#include <algorithm>
#include <cstring>

#include "engine/media/codecs/G729Core.h"

CG729Codec::~CG729Codec() {
    Reset();
}

int32_t CG729Codec::Encode(const uint8_t* pcm, int32_t pcm_length, uint8_t* output,
                           int32_t capacity) {
    if (pcm_length <= 0) return 0;
    const int32_t blocks = (pcm_length + kPcmBlock - 1) / kPcmBlock;
    if (blocks * kFrameBytes > capacity) return 0;
    if (!encoder_) {
        std::unique_ptr<uint8_t[]> state(new uint8_t[G729EncoderSize()]());
        if (G729EncoderInit(state.get()) != 0) {
            G729EncoderRelease(state.get());
            return 0;
        }
        encoder_ = std::move(state);
    }
    for (int32_t b = 0; b < blocks; ++b) {
        int16_t samples[kPcmBlock / 2] = {};
        const int32_t offset = b * kPcmBlock;
        std::memcpy(samples, pcm + offset,
                    static_cast<size_t>(std::min(kPcmBlock, pcm_length - offset)) & ~size_t{1});
        int32_t written = 0;
        if (G729Encode(encoder_.get(), samples, output + b * kFrameBytes, &written) != 0 ||
            written != kFrameBytes) {
            return 0;
        }
    }
    return blocks * kFrameBytes;
}

int32_t CG729Codec::GetPcmSize(int32_t encoded_length) {
    if (encoded_length <= 0 || encoded_length % kFrameBytes != 0) return 0;
    return encoded_length / kFrameBytes * kPcmBlock;
}

int32_t CG729Codec::Decode(const uint8_t* input, int32_t length, uint8_t* pcm, int32_t capacity) {
    const int32_t frames = length > 0 ? length / kFrameBytes : 0;
    if (frames == 0 || frames * kPcmBlock > capacity) return 0;
    if (!decoder_) {
        std::unique_ptr<uint8_t[]> state(new uint8_t[G729DecoderSize()]());
        if (G729DecoderInit(state.get()) != 0) {
            G729DecoderRelease(state.get());
            return 0;
        }
        decoder_ = std::move(state);
    }
    for (int32_t f = 0; f < frames; ++f) {
        int16_t samples[kPcmBlock / 2];
        G729Decode(decoder_.get(), input + f * kFrameBytes, samples, 0);
        std::memcpy(pcm + f * kPcmBlock, samples, sizeof samples);
    }
    return frames * kPcmBlock;
}

int32_t CG729Codec::Conceal(uint8_t* pcm, int32_t pcm_length) {
    if (!decoder_ || pcm_length <= 0 || pcm_length % kPcmBlock != 0) return 0;
    static constexpr uint8_t kErased[kFrameBytes] = {};
    for (int32_t offset = 0; offset < pcm_length; offset += kPcmBlock) {
        int16_t samples[kPcmBlock / 2];
        G729Decode(decoder_.get(), kErased, samples, 1);
        std::memcpy(pcm + offset, samples, sizeof samples);
    }
    return pcm_length;
}

void CG729Codec::Reset() {
    if (encoder_) G729EncoderRelease(encoder_.get());
    if (decoder_) G729DecoderRelease(decoder_.get());
    encoder_.reset();
    decoder_.reset();
}
