// The interface every speech codec of the codec pool implements.
//
// PCM is 16-bit signed little-endian mono at 8000 Hz, passed as bytes. Each
// operation writes at most the given output capacity and returns the number of
// bytes it wrote (0 when it cannot do the work). The owner destroys every codec
// by its own type, so the destructor is not part of the interface.
#pragma once

#include <cstdint>

class CCodec {
  public:
    CCodec(const CCodec&) = delete;
    CCodec& operator=(const CCodec&) = delete;

    // Encodes pcm_length bytes of PCM into the output.
    virtual int32_t Encode(const uint8_t* pcm, int32_t pcm_length, uint8_t* output,
                           int32_t capacity) = 0;
    // PCM bytes a payload of encoded_length bytes decodes to; 0 when it is not
    // a whole number of frames.
    virtual int32_t GetPcmSize(int32_t encoded_length) = 0;
    // Decodes the payload into PCM.
    virtual int32_t Decode(const uint8_t* input, int32_t length, uint8_t* pcm,
                           int32_t capacity) = 0;
    // Fills pcm_length bytes with the codec's concealment of audio that never
    // arrived, whole frames of the decoder; the decoder then goes on from
    // that state, so the next payload continues smoothly. 0 when the codec
    // cannot (nothing decoded yet, or a length that is no whole number of
    // its frames).
    virtual int32_t Conceal(uint8_t* pcm, int32_t pcm_length) = 0;
    // Encoded bytes of one cached frame (20 ms, 30 ms for iLBC).
    virtual int32_t GetFrameBytes() = 0;
    // Drops encoder and decoder state: the next use starts from fresh state.
    virtual void Reset() = 0;

  protected:
    CCodec() = default;
    ~CCodec() = default;
};
