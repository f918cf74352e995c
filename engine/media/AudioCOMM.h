// The RTP endpoint of a call's audio: codec pool, sender state and audio
// socket together, with the transmit codec, the far end's address and the
// receive path that turns datagrams into telephone-event digits and audio
// frames.
//
// Receive path, on the media thread: the header is validated before anything
// else, the source must belong to the stream (kiv::RtpSourceLatch), then a
// packet of payload type 101 goes to the telephone-event receiver and any
// other packet of a known audio payload type becomes a CAudioFrameRx for
// OnFrame.
//
// Loss: when an audio packet arrives after a gap in the stream's sequence
// numbers (same source, same codec, timestamps advanced by exactly the
// missing packets' audio, at most kMaxConcealBytes of it), the missing audio
// is made by the codec's own concealment before the packet is decoded, so the
// decoder's state runs through the loss, and each concealed packet is handed
// to OnConcealed with the sequence number and timestamp it would have had.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/frame/KivClock.h"
#include "engine/media/AudioFrame.h"
#include "engine/media/AudioPacketTxRTP.h"
#include "engine/media/DetectDigitInband.h"
#include "engine/media/MediaSocket.h"
#include "engine/media/QueueRFC2833.h"
#include "engine/media/RtpSourceLatch.h"
#include "engine/media/codecs/AudioCodecPool.h"

class CAudioCOMM : public CAudioCodecPool, public CAudioPacketTxRTP, public CAudioSocket {
  public:
    CAudioCOMM() = default;

    bool OnPacket(const uint8_t* data, int32_t length, uint32_t ip, uint16_t port) override;

    // The most audio concealed for one gap: 120 ms (by then the concealment
    // has faded to silence, and the jitter buffer covers the rest).
    static constexpr int32_t kMaxConcealBytes = 1920;

    virtual void OnFrame(CAudioFrameRx& /*frame*/) {}
    // Audio made for a packet that never arrived, in the stream's order.
    virtual void OnConcealed(int32_t /*codec*/, uint16_t /*sequence*/, uint32_t /*timestamp*/,
                             const uint8_t* /*pcm*/, int32_t /*length*/) {}
    virtual void OnInbandDigit(int32_t /*digit*/) {}
    virtual void OnEventDigit(int32_t /*digit*/, bool /*report*/) {}

    // Builds the frame's packet with this call's sender state and sends it.
    void SendFrame(CAudioFrameTx& frame);
    // Sends an encoded payload of the transmit codec behind a voice header
    // for its duration; nothing while no transmit codec is set.
    void SendEncodedPayload(const uint8_t* payload, int32_t length);
    void SendEventPacket(const CEventRFC2833& event);
    // Sends to the far end, then offers the packet to the RTP fork as sent.
    void SendPacket(const uint8_t* packet, int32_t length);

    // The in-band DTMF filter on a 10 ms block read for the session;
    // delivered tells whether the jitter buffer filled the block. With
    // detection off the block passes as it is. With it on, the block is
    // replaced by the piece received 40 ms earlier, or by silence when that
    // piece's block held a tone, and a digit found is reported through
    // OnInbandDigit. True when the block holds output for this step.
    bool FilterInband(uint8_t* block, bool delivered);

    // Transmit codec and payload type from the first entry of the list, the
    // telephone-event payload type and the far end (IP in network order).
    void SetTransmit(int32_t codec, int32_t payload_type);
    void SetRemote(uint32_t ip, int32_t port) { latch_.Reset(ip, port, kiv::TickCount()); }
    void ResetReceivers();
    // Packets concealed since the stream began.
    int64_t GetConcealedPackets() const { return concealed_packets_; }

    int32_t GetTxCodec() const { return tx_codec_.load(std::memory_order_relaxed); }
    int32_t GetTxPayloadType() const { return tx_payload_type_; }
    uint32_t GetRemoteIp() const { return latch_.GetRemoteIp(); }
    int32_t GetRemotePort() const { return latch_.GetRemotePort(); }

    void SetReportEvents(bool flag) { report_events_ = flag; }
    bool GetReportEvents() const { return report_events_; }
    // Switching detection on starts the detector afresh.
    void SetDetectInband(bool flag);
    bool GetDetectInband() const { return detect_inband_; }

  private:
    // Conceals the packets missing right before this one; then it is the
    // stream's latest. Other payloads only move the sequence on.
    void ConcealGap(const kiv::HeaderRTP& header, int32_t codec);

    std::atomic<int32_t> tx_codec_{-1};
    int32_t tx_payload_type_ = -1;
    kiv::RtpSourceLatch latch_;
    bool report_events_ = false;
    bool detect_inband_ = false;
    kiv::TelephoneEventReceiver event_receiver_;
    CDetectDigitInband inband_detector_;
    // The latest packet of the stream: sequence, timestamp, source, and its
    // audio codec (-1 for a telephone event or before the first packet).
    bool has_latest_ = false;
    uint16_t latest_sequence_ = 0;
    uint32_t latest_timestamp_ = 0;
    uint32_t latest_ssrc_ = 0;
    int32_t latest_codec_ = -1;
    int64_t concealed_packets_ = 0;
};
