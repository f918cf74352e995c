// G.729 Annex A in the codec pool: 80 samples (160 bytes) per 10-byte frame.
// Encoder and decoder state blocks of the core are made on first use and
// released by Reset and on destruction.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/media/codecs/Codec.h"

class CG729Codec final : public CCodec {
  public:
    static constexpr int32_t kPcmBlock = 160;
    static constexpr int32_t kFrameBytes = 10;

    CG729Codec() = default;
    ~CG729Codec();

    // One frame per 160 bytes; a partial last block is encoded as if padded with silence.
    int32_t Encode(const uint8_t* pcm, int32_t pcm_length, uint8_t* output,
                   int32_t capacity) override;
    int32_t GetPcmSize(int32_t encoded_length) override;
    // Whole 10-byte frames, each as speech (ten zero bytes: an erased frame).
    int32_t Decode(const uint8_t* input, int32_t length, uint8_t* pcm, int32_t capacity) override;
    // Whole 160-byte blocks through the decoder's frame-erasure path, once a
    // frame was decoded.
    int32_t Conceal(uint8_t* pcm, int32_t pcm_length) override;
    // A cached wave frame is 20 ms: two frames.
    int32_t GetFrameBytes() override { return 2 * kFrameBytes; }
    void Reset() override;

  private:
    std::unique_ptr<uint8_t[]> encoder_;
    std::unique_ptr<uint8_t[]> decoder_;
};
