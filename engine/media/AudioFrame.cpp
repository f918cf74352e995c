#include "engine/media/AudioFrame.h"

#include <cstring>

#include "engine/media/AudioPacketTxRTP.h"
#include "engine/media/codecs/AudioCodecPool.h"
#include "engine/media/codecs/CodecSilence.h"
#include "engine/media/codecs/CodecTables.h"

bool CAudioFrameRTP::SetPacket(const uint8_t* packet, int32_t length) {
    // The payload place of an earlier packet means nothing in this one.
    header_ = kiv::HeaderRTP{};
    packet_length_ = 0;
    if (!packet || length <= 0 || length > kMaxPacket) return false;
    std::memcpy(packet_, packet, static_cast<size_t>(length));
    packet_length_ = length;
    kiv::HeaderRTP header;
    if (!ParseHeaderRTP(packet_, packet_length_, &header)) return false;
    header_ = header;
    codec_ = CodecFromPayloadType(header_.payload_type);
    return codec_ != -1;
}

const uint8_t* CAudioFrameRTP::GetPacket(int32_t* length) const {
    *length = packet_length_;
    return packet_;
}

bool CAudioFrameRx::SetPacket(const uint8_t* packet, int32_t length) {
    decoded_ = false;
    pcm_length_ = 0;
    return CAudioFrameRTP::SetPacket(packet, length);
}

bool CAudioFrameRx::Decode() {
    if (decoded_) return pcm_length_ > 0;
    decoded_ = true;
    pcm_length_ = 0;
    if (!pool_ || codec_ < 0 || packet_length_ == 0) return false;
    const int32_t size = pool_->GetPcmSize(codec_, header_.payload_length);
    if (size <= 0 || size > kMaxPcm) return false;
    if (silent_) {
        // A silent frame never touches the decoder.
        std::memset(pcm_, 0, static_cast<size_t>(size));
        pcm_length_ = size;
        return true;
    }
    pcm_length_ = pool_->Decode(codec_, GetPayload(), header_.payload_length, pcm_, kMaxPcm);
    return pcm_length_ > 0;
}

const uint8_t* CAudioFrameRx::GetPcm(int32_t* length) {
    *length = 0;
    if (silent_ && decoded_) std::memset(pcm_, 0, static_cast<size_t>(pcm_length_));
    if (!Decode()) return nullptr;
    *length = pcm_length_;
    return pcm_;
}

bool CAudioFrameRx::GetPcm(uint8_t* output, int32_t capacity, int32_t* length) {
    *length = 0;
    int32_t n = 0;
    const uint8_t* pcm = GetPcm(&n);
    if (!pcm || n > capacity) return false;
    std::memcpy(output, pcm, static_cast<size_t>(n));
    *length = n;
    return true;
}

CAudioFrameTx::CAudioFrameTx(CAudioCodecPool* pool, int32_t tx_codec, int32_t tx_payload_type,
                             const uint8_t* pcm, int32_t length)
    : pool_(pool), tx_codec_(tx_codec), tx_payload_type_(tx_payload_type) {
    SetPcm(pcm, length);
}

bool CAudioFrameTx::SetPcm(const uint8_t* pcm, int32_t length) {
    encoded_done_ = false;
    encoded_length_ = 0;
    pcm_length_ = 0;
    if (!pcm || length <= 0 || length > kMaxPcm) return false;
    std::memcpy(pcm_, pcm, static_cast<size_t>(length));
    pcm_length_ = length;
    return true;
}

const uint8_t* CAudioFrameTx::GetPcm(int32_t* length) const {
    *length = pcm_length_;
    return pcm_;
}

bool CAudioFrameTx::SetPassThrough(const uint8_t* packet, int32_t length) {
    pass_through_ = true;
    return SetPacket(packet, length);
}

bool CAudioFrameTx::Encode() {
    if (encoded_done_) return encoded_length_ > 0;
    encoded_done_ = true;
    encoded_length_ = 0;
    if (!pool_ || tx_codec_ < 0) return false;
    const int32_t size = CodecEncodedSize(tx_codec_, pcm_length_);
    if (size <= 0 || size > kMaxPacket) return false;
    const int32_t n = pool_->Encode(tx_codec_, pcm_, pcm_length_, encoded_, kMaxPacket);
    if (n != size) return false;
    encoded_length_ = n;
    return true;
}

bool CAudioFrameTx::BuildPacket(CAudioPacketTxRTP* sender, uint8_t* output, int32_t capacity,
                                int32_t* output_length) {
    *output_length = 0;
    int32_t codec = -1;
    int32_t payload_type = -1;
    int32_t payload_length = 0;
    const uint8_t* payload = nullptr;
    if (pass_through_) {
        if (codec_ < 0 || header_.payload_length <= 0) return false;
        codec = codec_;
        payload_type = header_.payload_type;
        payload_length = header_.payload_length;
        payload = GetPayload();
    } else {
        codec = tx_codec_;
        if (codec < 0) return false;
        payload_length = CodecEncodedSize(codec, pcm_length_);
        if (payload_length <= 0) return false;
        payload_type = tx_payload_type_;
        if (!silent_) {
            if (!Encode()) return false;
            payload = encoded_;
        }
    }
    if (kiv::kHeaderBytesRTP + payload_length > capacity) return false;
    uint8_t* out_payload = output + kiv::kHeaderBytesRTP;
    if (silent_) {
        if (!kiv::FillCodecSilence(codec, out_payload, payload_length)) return false;
    } else {
        std::memcpy(out_payload, payload, static_cast<size_t>(payload_length));
    }
    if (has_arrival_) {
        sender->BuildVoiceHeaderAt(arrival_, codec, payload_length, payload_type, output);
    } else {
        sender->BuildVoiceHeader(codec, payload_length, payload_type, output);
    }
    *output_length = kiv::kHeaderBytesRTP + payload_length;
    return true;
}
