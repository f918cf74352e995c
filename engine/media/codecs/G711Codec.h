// G.711 A-law and µ-law, table-driven.
//
// Encoding drops the two lowest bits of each sample (an arithmetic shift,
// which neither law's decision levels depend on) and looks the 14-bit
// two's-complement result up in a 16384-entry table that holds the law's
// quantisation of that index times 4. Decoding looks each code up in a
// 256-entry table of the law's reconstruction values. The decoder's only
// state is its waveform-substitution concealment of lost audio
// (kiv::WaveformConcealer), which keeps the recent output.
#pragma once

#include <cstdint>

#include "engine/media/codecs/Codec.h"
#include "engine/media/codecs/WaveformConcealer.h"

namespace kiv {

uint8_t LinearToAlaw(int16_t sample);
uint8_t LinearToUlaw(int16_t sample);
int16_t AlawToLinear(uint8_t code);
int16_t UlawToLinear(uint8_t code);

// The code of a zero sample: the law's silence.
constexpr uint8_t kAlawSilence = 0xD5;
constexpr uint8_t kUlawSilence = 0xFF;

}  // namespace kiv

class CG711aCodec final : public CCodec {
  public:
    CG711aCodec() = default;
    ~CG711aCodec() = default;
    int32_t Encode(const uint8_t* pcm, int32_t pcm_length, uint8_t* output,
                   int32_t capacity) override;
    int32_t GetPcmSize(int32_t encoded_length) override;
    int32_t Decode(const uint8_t* input, int32_t length, uint8_t* pcm, int32_t capacity) override;
    int32_t Conceal(uint8_t* pcm, int32_t pcm_length) override;
    int32_t GetFrameBytes() override { return 160; }
    void Reset() override { concealer_.Reset(); }

  private:
    kiv::WaveformConcealer concealer_;
};

class CG711uCodec final : public CCodec {
  public:
    CG711uCodec() = default;
    ~CG711uCodec() = default;
    int32_t Encode(const uint8_t* pcm, int32_t pcm_length, uint8_t* output,
                   int32_t capacity) override;
    int32_t GetPcmSize(int32_t encoded_length) override;
    int32_t Decode(const uint8_t* input, int32_t length, uint8_t* pcm, int32_t capacity) override;
    int32_t Conceal(uint8_t* pcm, int32_t pcm_length) override;
    int32_t GetFrameBytes() override { return 160; }
    void Reset() override { concealer_.Reset(); }

  private:
    kiv::WaveformConcealer concealer_;
};
