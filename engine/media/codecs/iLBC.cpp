#include "engine/media/codecs/iLBC.h"

#include <cmath>
#include <cstring>

#include "engine/media/codecs/CodecTables.h"
#include "engine/media/codecs/ILbcCore.h"

namespace {

constexpr int32_t kMaxSamples = 240;

int16_t ToSample(float value) {
    if (!(value > -32768.0f)) return -32768;  // also catches NaN
    if (value > 32767.0f) return 32767;
    return static_cast<int16_t>(value);  // truncates toward zero
}

}  // namespace

CiLBC::CiLBC()
    : decoder_mode_(30),
      encoder_mode_(30),
      encoder_pcm_bytes_(480),
      encoder_block_bytes_(50),
      decoder_pcm_bytes_(480),
      decoder_block_bytes_(50) {}

CiLBC::~CiLBC() = default;

int32_t CiLBC::ModeFromLength(int32_t length) {
    if (length <= 0) return 0;
    if (length % 50 == 0) return 30;
    if (length % 38 == 0) return 20;
    return 0;
}

void CiLBC::SetDecoderMode(int32_t mode) {
    decoder_mode_ = mode;
    decoder_pcm_bytes_ = mode == 20 ? 320 : 480;
    decoder_block_bytes_ = mode == 20 ? 38 : 50;
}

int32_t CiLBC::Encode(const uint8_t* pcm, int32_t pcm_length, uint8_t* output, int32_t capacity) {
    const kiv::ILbcCore* core = kiv::InstalledILbcCore();
    if (!core || pcm_length <= 0 || pcm_length % encoder_pcm_bytes_ != 0) return 0;
    const int32_t blocks = pcm_length / encoder_pcm_bytes_;
    if (blocks * encoder_block_bytes_ > capacity) return 0;
    if (!encoder_ || encoder_core_ != core) {
        encoder_.reset(new unsigned char[core->encoder_size]());
        encoder_core_ = core;
        core->initEncode(reinterpret_cast<iLBC_Enc_Inst_t*>(encoder_.get()), encoder_mode_);
    }
    const int32_t samples = encoder_pcm_bytes_ / 2;
    for (int32_t b = 0; b < blocks; ++b) {
        int16_t pcm_block[kMaxSamples];
        std::memcpy(pcm_block, pcm + b * encoder_pcm_bytes_,
                    static_cast<size_t>(encoder_pcm_bytes_));
        float block[kMaxSamples];
        for (int32_t i = 0; i < samples; ++i) block[i] = pcm_block[i];
        unsigned char bytes[50] = {};
        core->iLBC_encode(bytes, block, reinterpret_cast<iLBC_Enc_Inst_t*>(encoder_.get()));
        std::memcpy(output + b * encoder_block_bytes_, bytes,
                    static_cast<size_t>(encoder_block_bytes_));
    }
    return blocks * encoder_block_bytes_;
}

int32_t CiLBC::GetPcmSize(int32_t encoded_length) {
    if (!kiv::InstalledILbcCore()) return 0;
    return kiv::CodecPcmSize(kiv::kCodecILBC, encoded_length);
}

int32_t CiLBC::Decode(const uint8_t* input, int32_t length, uint8_t* pcm, int32_t capacity) {
    const kiv::ILbcCore* core = kiv::InstalledILbcCore();
    const int32_t mode = ModeFromLength(length);
    if (!core || mode == 0) return 0;
    const int32_t needed = mode == 30 ? length / 50 * 480 : length / 38 * 320;
    if (needed > capacity) return 0;
    auto* instance = reinterpret_cast<iLBC_Dec_Inst_t*>(decoder_.get());
    if (!decoder_ || decoder_core_ != core) {
        decoder_.reset(new unsigned char[core->decoder_size]());
        decoder_core_ = core;
        instance = reinterpret_cast<iLBC_Dec_Inst_t*>(decoder_.get());
        SetDecoderMode(30);
        core->initDecode(instance, 30, 1);
    }
    if (mode != decoder_mode_) {
        SetDecoderMode(mode);
        core->initDecode(instance, mode, 1);
    }
    int32_t written = 0;
    for (int32_t offset = 0; offset + decoder_block_bytes_ <= length;
         offset += decoder_block_bytes_) {
        unsigned char bytes[50];
        std::memcpy(bytes, input + offset, static_cast<size_t>(decoder_block_bytes_));
        float block[kMaxSamples] = {};
        core->iLBC_decode(block, bytes, instance, 1);
        int16_t out[kMaxSamples];
        const int32_t samples = decoder_pcm_bytes_ / 2;
        for (int32_t i = 0; i < samples; ++i) out[i] = ToSample(block[i]);
        std::memcpy(pcm + written, out, static_cast<size_t>(decoder_pcm_bytes_));
        written += decoder_pcm_bytes_;
    }
    return written;
}

int32_t CiLBC::Conceal(uint8_t* pcm, int32_t pcm_length) {
    const kiv::ILbcCore* core = kiv::InstalledILbcCore();
    if (!core || !decoder_ || decoder_core_ != core || pcm_length <= 0 ||
        pcm_length % decoder_pcm_bytes_ != 0) {
        return 0;
    }
    auto* instance = reinterpret_cast<iLBC_Dec_Inst_t*>(decoder_.get());
    const int32_t samples = decoder_pcm_bytes_ / 2;
    for (int32_t offset = 0; offset < pcm_length; offset += decoder_pcm_bytes_) {
        unsigned char none[50] = {};
        float block[kMaxSamples] = {};
        core->iLBC_decode(block, none, instance, 0);
        int16_t out[kMaxSamples];
        for (int32_t i = 0; i < samples; ++i) out[i] = ToSample(block[i]);
        std::memcpy(pcm + offset, out, static_cast<size_t>(decoder_pcm_bytes_));
    }
    return pcm_length;
}

void CiLBC::Reset() {
    encoder_.reset();
    decoder_.reset();
    encoder_core_ = nullptr;
    decoder_core_ = nullptr;
    SetDecoderMode(30);
}
