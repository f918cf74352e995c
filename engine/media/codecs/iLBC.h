// iLBC in the codec pool, on the installed iLBC core (ILbcCore.h).
//
// Encoding always uses 30 ms frames: 240 samples (480 bytes) to 50 bytes.
// Decoding takes its frame mode from each payload's length (a multiple of 50
// bytes is 30 ms, else a multiple of 38 is 20 ms) and sets the decoder up
// again whenever the mode changes. Without an installed core every size is 0
// and nothing is encoded or decoded.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/media/codecs/Codec.h"

namespace kiv {
struct ILbcCore;
}

class CiLBC final : public CCodec {
  public:
    CiLBC();
    ~CiLBC();

    int32_t Encode(const uint8_t* pcm, int32_t pcm_length, uint8_t* output,
                   int32_t capacity) override;
    int32_t GetPcmSize(int32_t encoded_length) override;
    int32_t Decode(const uint8_t* input, int32_t length, uint8_t* pcm, int32_t capacity) override;
    // Whole frames of the decoder's current mode through the core's
    // concealment (decode mode 0), once a frame was decoded.
    int32_t Conceal(uint8_t* pcm, int32_t pcm_length) override;
    int32_t GetFrameBytes() override { return 50; }
    void Reset() override;

    // 30 for a multiple of 50 bytes, else 20 for a multiple of 38, else 0.
    static int32_t ModeFromLength(int32_t length);

    int32_t GetDecoderMode() const { return decoder_mode_; }
    int32_t GetEncoderMode() const { return encoder_mode_; }

  private:
    void SetDecoderMode(int32_t mode);

    int32_t decoder_mode_;
    int32_t encoder_mode_;
    int32_t encoder_pcm_bytes_;
    int32_t encoder_block_bytes_;
    int32_t decoder_pcm_bytes_;
    int32_t decoder_block_bytes_;
    // The core the instances were made with; instances are plain memory.
    const kiv::ILbcCore* encoder_core_ = nullptr;
    const kiv::ILbcCore* decoder_core_ = nullptr;
    std::unique_ptr<unsigned char[]> encoder_;
    std::unique_ptr<unsigned char[]> decoder_;
};
