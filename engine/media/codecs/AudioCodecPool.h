// The codec pool of one audio object: one instance of each codec, so encoder
// and decoder state is per pool. Each operation takes the codec number first.
// The caller sizes the output with GetPcmSize before decoding and with
// CodecEncodedSize before encoding; every operation also stops at the
// capacity it is given and returns the bytes it wrote (0: nothing done).
#pragma once

#include <cstdint>

#include "engine/media/codecs/CodecSet.h"
#include "engine/media/codecs/CodecTables.h"

class CMediaCodecPoolLib {
  protected:
    CMediaCodecPoolLib() = default;
    ~CMediaCodecPoolLib() = default;
};

class CAudioCodecPool : public CMediaCodecPoolLib {
  public:
    CAudioCodecPool() = default;
    ~CAudioCodecPool() = default;
    CAudioCodecPool(const CAudioCodecPool&) = delete;
    CAudioCodecPool& operator=(const CAudioCodecPool&) = delete;

    int32_t Encode(int32_t codec, const uint8_t* pcm, int32_t pcm_length, uint8_t* output,
                   int32_t capacity);
    int32_t Decode(int32_t codec, const uint8_t* input, int32_t length, uint8_t* pcm,
                   int32_t capacity);
    // The codec's concealment of pcm_length bytes of lost audio (see CCodec::Conceal).
    int32_t Conceal(int32_t codec, uint8_t* pcm, int32_t pcm_length);
    int32_t GetPcmSize(int32_t codec, int32_t encoded_length);
    int32_t GetFrameBytes(int32_t codec);
    // Every codec starts again from fresh state at its next use.
    void ResetAll();

  private:
    CCodecSet set_;
};
