#include "engine/media/codecs/AudioCodecPool.h"

int32_t CAudioCodecPool::Encode(int32_t codec, const uint8_t* pcm, int32_t pcm_length,
                                uint8_t* output, int32_t capacity) {
    CCodec* c = set_.Get(codec);
    if (!c || !pcm || !output) return 0;
    return c->Encode(pcm, pcm_length, output, capacity);
}

int32_t CAudioCodecPool::Decode(int32_t codec, const uint8_t* input, int32_t length, uint8_t* pcm,
                                int32_t capacity) {
    CCodec* c = set_.Get(codec);
    if (!c || !input || !pcm) return 0;
    return c->Decode(input, length, pcm, capacity);
}

int32_t CAudioCodecPool::Conceal(int32_t codec, uint8_t* pcm, int32_t pcm_length) {
    CCodec* c = set_.Get(codec);
    if (!c || !pcm || pcm_length <= 0) return 0;
    return c->Conceal(pcm, pcm_length);
}

int32_t CAudioCodecPool::GetPcmSize(int32_t codec, int32_t encoded_length) {
    CCodec* c = set_.Get(codec);
    return c ? c->GetPcmSize(encoded_length) : 0;
}

int32_t CAudioCodecPool::GetFrameBytes(int32_t codec) {
    CCodec* c = set_.Get(codec);
    return c ? c->GetFrameBytes() : 0;
}

void CAudioCodecPool::ResetAll() {
    for (int32_t codec = 0; codec < kiv::kCodecCount; ++codec) set_.Get(codec)->Reset();
}
