// GSM 06.10 full rate through libgsm: 160 samples (320 bytes) to one 33-byte
// frame. Encoder and decoder are separate libgsm instances, created on first
// use and destroyed by Reset. libgsm has no concealment of its own: a lost
// frame is concealed by waveform substitution on the decoded audio
// (kiv::WaveformConcealer), and the decoder goes on with the next frame.
#pragma once

#include <cstdint>

#include "engine/media/codecs/Codec.h"
#include "engine/media/codecs/WaveformConcealer.h"

struct gsm_state;

class CG610Codec final : public CCodec {
  public:
    static constexpr int32_t kPcmBlock = 320;
    static constexpr int32_t kFrameBytes = 33;

    CG610Codec() = default;
    ~CG610Codec();

    // Whole blocks of 320 bytes; a partial last block is encoded as if padded with silence.
    int32_t Encode(const uint8_t* pcm, int32_t pcm_length, uint8_t* output,
                   int32_t capacity) override;
    int32_t GetPcmSize(int32_t encoded_length) override;
    // Whole 33-byte frames; a frame that is not a GSM frame decodes to silence.
    int32_t Decode(const uint8_t* input, int32_t length, uint8_t* pcm, int32_t capacity) override;
    // Whole 320-byte blocks, once a frame was decoded.
    int32_t Conceal(uint8_t* pcm, int32_t pcm_length) override;
    int32_t GetFrameBytes() override { return kFrameBytes; }
    void Reset() override;

  private:
    gsm_state* encoder_ = nullptr;
    gsm_state* decoder_ = nullptr;
    kiv::WaveformConcealer concealer_;
};
