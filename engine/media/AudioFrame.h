// The frame objects through which audio travels between a call's RTP socket,
// the codec pool, the jitter buffer and the session logic.
//
// Frames live for one packet or one 10 ms step and keep their data in fixed
// arrays, so making one never allocates; they are large and meant for the
// stack of a media thread or a long-lived member, not for containers.
//  - CAudioFrameRTP: a copy of one RTP packet and what its header says.
//  - CAudioFrameRx: a received audio frame, decoded on first use.
//  - CAudioFrameTx: a frame to send on one call: PCM to encode, or a received
//    packet whose payload passes through unchanged.
#pragma once

#include <cstdint>

#include "engine/frame/KivSocketUDP.h"
#include "engine/media/PacketRTP.h"

class CAudioCodecPool;
class CAudioPacketTxRTP;

class CAudioFrameRTP {
  public:
    static constexpr int32_t kMaxPacket = CKivSocketUDP::kMaxDatagram;
    // The most PCM a frame carries: 1024 ms. Larger payloads are not decoded.
    static constexpr int32_t kMaxPcm = 16384;

    CAudioFrameRTP() = default;
    CAudioFrameRTP(const CAudioFrameRTP&) = delete;
    CAudioFrameRTP& operator=(const CAudioFrameRTP&) = delete;

    // Stores a copy of the packet and reads its header; true when the payload
    // type belongs to a known audio codec. A packet that does not parse leaves
    // the codec as it was, has no payload and gives false.
    bool SetPacket(const uint8_t* packet, int32_t length);
    const uint8_t* GetPacket(int32_t* length) const;
    int32_t GetCodec() const { return codec_; }
    const kiv::HeaderRTP& GetHeader() const { return header_; }
    uint32_t GetTimestamp() const { return header_.timestamp; }
    uint16_t GetSequence() const { return header_.sequence; }
    int32_t GetPayloadType() const { return header_.payload_type; }
    const uint8_t* GetPayload() const { return packet_ + header_.payload_position; }
    int32_t GetPayloadLength() const { return header_.payload_length; }

  protected:
    uint8_t packet_[kMaxPacket];
    int32_t packet_length_ = 0;
    kiv::HeaderRTP header_;
    int32_t codec_ = -1;
};

class CAudioFrameRx : public CAudioFrameRTP {
  public:
    // The pool of the receiving call decodes the payload.
    explicit CAudioFrameRx(CAudioCodecPool* pool) : pool_(pool) {}

    // As the base, and the PCM of an earlier packet is dropped: the next
    // read decodes this one.
    bool SetPacket(const uint8_t* packet, int32_t length);
    // The decoded PCM: copied into output (at most capacity bytes) with its
    // length. False when the payload decodes to nothing or does not fit.
    bool GetPcm(uint8_t* output, int32_t capacity, int32_t* length);
    // The decoded PCM in place, null when there is none.
    const uint8_t* GetPcm(int32_t* length);
    // Later reads give silence of the decoded length.
    void SetSilent() { silent_ = true; }
    bool IsSilent() const { return silent_; }

  private:
    bool Decode();

    CAudioCodecPool* pool_;
    uint8_t pcm_[kMaxPcm];
    int32_t pcm_length_ = 0;
    bool decoded_ = false;
    bool silent_ = false;
};

class CAudioFrameTx : public CAudioFrameRTP {
  public:
    // A frame for the call whose codec pool, transmit codec and transmit
    // payload type are given, with a copy of the PCM to send.
    CAudioFrameTx(CAudioCodecPool* pool, int32_t tx_codec, int32_t tx_payload_type,
                  const uint8_t* pcm, int32_t length);

    // Replaces the PCM and drops the encoded payload. False (no PCM) when it does not fit.
    bool SetPcm(const uint8_t* pcm, int32_t length);
    const uint8_t* GetPcm(int32_t* length) const;
    // The payload leaves as the codec's silence, of the same length.
    void SetSilent() { silent_ = true; }
    bool IsSilent() const { return silent_; }
    // The received packet's payload is sent unchanged (with this call's
    // sequence number, timestamp and SSRC). False when it does not parse or
    // its codec is unknown.
    bool SetPassThrough(const uint8_t* packet, int32_t length);
    bool IsPassThrough() const { return pass_through_; }
    // The frame relays a packet that arrived at this engine tick count: its
    // header is judged by that time rather than by the moment it is sent.
    void SetArrival(uint32_t tick_count) {
        arrival_ = tick_count;
        has_arrival_ = true;
    }
    // Encodes the PCM with the transmit codec, once per frame.
    bool Encode();
    // Builds the RTP packet into output with the call's sender state.
    bool BuildPacket(CAudioPacketTxRTP* sender, uint8_t* output, int32_t capacity,
                     int32_t* output_length);

  private:
    CAudioCodecPool* pool_;
    int32_t tx_codec_;
    int32_t tx_payload_type_;
    uint8_t pcm_[kMaxPcm];
    int32_t pcm_length_ = 0;
    uint8_t encoded_[kMaxPacket];
    int32_t encoded_length_ = 0;
    bool encoded_done_ = false;
    bool pass_through_ = false;
    bool silent_ = false;
    bool has_arrival_ = false;
    uint32_t arrival_ = 0;
};
