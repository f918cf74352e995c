#include "engine/media/codecs/G610Codec.h"

#include <gsm.h>

#include <algorithm>
#include <cstring>

CG610Codec::~CG610Codec() {
    Reset();
}

int32_t CG610Codec::Encode(const uint8_t* pcm, int32_t pcm_length, uint8_t* output,
                           int32_t capacity) {
    if (pcm_length <= 0) return 0;
    const int32_t blocks = (pcm_length + kPcmBlock - 1) / kPcmBlock;
    if (blocks * kFrameBytes > capacity) return 0;
    if (!encoder_) {
        encoder_ = gsm_create();
        if (!encoder_) return 0;
    }
    for (int32_t b = 0; b < blocks; ++b) {
        gsm_signal samples[kPcmBlock / 2] = {};
        const int32_t offset = b * kPcmBlock;
        std::memcpy(samples, pcm + offset,
                    static_cast<size_t>(std::min(kPcmBlock, pcm_length - offset)) & ~size_t{1});
        gsm_encode(encoder_, samples, output + b * kFrameBytes);
    }
    return blocks * kFrameBytes;
}

int32_t CG610Codec::GetPcmSize(int32_t encoded_length) {
    if (encoded_length <= 0 || encoded_length % kFrameBytes != 0) return 0;
    return encoded_length / kFrameBytes * kPcmBlock;
}

int32_t CG610Codec::Decode(const uint8_t* input, int32_t length, uint8_t* pcm, int32_t capacity) {
    const int32_t frames = length > 0 ? length / kFrameBytes : 0;
    if (frames == 0 || frames * kPcmBlock > capacity) return 0;
    if (!decoder_) {
        decoder_ = gsm_create();
        if (!decoder_) return 0;
    }
    for (int32_t f = 0; f < frames; ++f) {
        gsm_byte frame[kFrameBytes];
        std::memcpy(frame, input + f * kFrameBytes, sizeof frame);
        gsm_signal samples[kPcmBlock / 2];
        // libgsm refuses a frame without the GSM signature and writes nothing then.
        if (gsm_decode(decoder_, frame, samples) != 0) std::memset(samples, 0, sizeof samples);
        std::memcpy(pcm + f * kPcmBlock, samples, sizeof samples);
    }
    concealer_.OnGoodAudio(pcm, frames * kPcmBlock);
    return frames * kPcmBlock;
}

int32_t CG610Codec::Conceal(uint8_t* pcm, int32_t pcm_length) {
    if (!decoder_ || pcm_length <= 0 || pcm_length % kPcmBlock != 0) return 0;
    concealer_.Conceal(pcm, pcm_length);
    return pcm_length;
}

void CG610Codec::Reset() {
    if (encoder_) gsm_destroy(encoder_);
    if (decoder_) gsm_destroy(decoder_);
    encoder_ = nullptr;
    decoder_ = nullptr;
    concealer_.Reset();
}
