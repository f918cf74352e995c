#include "engine/media/AudioCOMM.h"

#include <cstring>

#include "engine/media/PacketRTP.h"
#include "engine/media/codecs/CodecTables.h"

bool CAudioCOMM::OnPacket(const uint8_t* data, int32_t length, uint32_t ip, uint16_t port) {
    kiv::HeaderRTP header;
    if (!ParseHeaderRTP(data, length, &header)) return false;
    const bool event = header.payload_type == kiv::kPayloadTypeTelephoneEvent;
    const bool known = event || CodecFromPayloadType(header.payload_type) != -1;
    // Only a packet the engine can use may establish the stream's source.
    if (!latch_.Accept(ip, port, header.ssrc, header.sequence, known, kiv::TickCount())) {
        return false;
    }
    if (event) {
        ConcealGap(header, -1);
        const int32_t digit = event_receiver_.OnPacket(data, length);
        if (digit != kiv::TelephoneEventReceiver::kNoDigit) OnEventDigit(digit, report_events_);
        return true;
    }
    if (!known) return true;
    CAudioFrameRx frame(this);
    if (frame.SetPacket(data, length)) {
        ConcealGap(header, frame.GetCodec());
        OnFrame(frame);
    }
    return true;
}

void CAudioCOMM::ConcealGap(const kiv::HeaderRTP& header, int32_t codec) {
    const bool same_stream = has_latest_ && header.ssrc == latest_ssrc_;
    const auto ahead = static_cast<uint16_t>(header.sequence - latest_sequence_);
    // A duplicate or a packet older than the latest leaves the stream as it is.
    if (same_stream && (ahead == 0 || ahead >= 0x8000)) return;
    const bool follows_audio = same_stream && codec >= 0 && codec == latest_codec_;
    const uint16_t previous_sequence = latest_sequence_;
    const uint32_t previous_timestamp = latest_timestamp_;
    has_latest_ = true;
    latest_sequence_ = header.sequence;
    latest_timestamp_ = header.timestamp;
    latest_ssrc_ = header.ssrc;
    latest_codec_ = codec;
    if (!follows_audio || ahead < 2) return;
    const int32_t missing = ahead - 1;
    const int32_t bytes = GetPcmSize(codec, header.payload_length);
    if (bytes <= 0 || missing * bytes > kMaxConcealBytes) return;
    // Only a real loss: the timestamps moved by exactly the missing audio
    // (a pause of a sender that suppresses silence keeps its numbers going).
    const auto samples = static_cast<uint32_t>(bytes / 2);
    if (header.timestamp - previous_timestamp != samples * static_cast<uint32_t>(ahead)) return;
    uint8_t pcm[kMaxConcealBytes];
    for (int32_t k = 1; k <= missing; ++k) {
        if (Conceal(codec, pcm, bytes) != bytes) return;
        ++concealed_packets_;
        OnConcealed(codec, static_cast<uint16_t>(previous_sequence + k),
                    previous_timestamp + samples * static_cast<uint32_t>(k), pcm, bytes);
    }
}

void CAudioCOMM::SendFrame(CAudioFrameTx& frame) {
    uint8_t packet[CAudioFrameRTP::kMaxPacket];
    int32_t length = 0;
    if (!frame.BuildPacket(this, packet, sizeof packet, &length)) return;
    SendPacket(packet, length);
}

void CAudioCOMM::SendEncodedPayload(const uint8_t* payload, int32_t length) {
    const int32_t codec = GetTxCodec();
    if (codec < 0 || length <= 0 || length > CAudioFrameRTP::kMaxPacket - kiv::kHeaderBytesRTP) {
        return;
    }
    uint8_t packet[CAudioFrameRTP::kMaxPacket];
    BuildVoiceHeader(codec, length, tx_payload_type_, packet);
    std::memcpy(packet + kiv::kHeaderBytesRTP, payload, static_cast<size_t>(length));
    SendPacket(packet, kiv::kHeaderBytesRTP + length);
}

void CAudioCOMM::SendEventPacket(const CEventRFC2833& event) {
    uint8_t packet[kiv::kHeaderBytesRTP + 4];
    int32_t length = 0;
    BuildEventPacket(event.marker, event.starts_event, event.end_of_event, event.advance_sequence,
                     event.payload, event.payload_type, packet, &length);
    SendPacket(packet, length);
}

void CAudioCOMM::SendPacket(const uint8_t* packet, int32_t length) {
    if (!latch_.HasRemote()) return;
    CAudioSocket::SendTo(packet, length, latch_.GetRemoteIp(),
                         static_cast<uint16_t>(latch_.GetRemotePort()));
    OnPacketPassed(1, packet, length);
}

void CAudioCOMM::SetTransmit(int32_t codec, int32_t payload_type) {
    tx_codec_.store(codec, std::memory_order_relaxed);
    tx_payload_type_ = payload_type;
}

void CAudioCOMM::ResetReceivers() {
    event_receiver_.Reset();
    inband_detector_.Reset();
    has_latest_ = false;
    latest_codec_ = -1;
}

void CAudioCOMM::SetDetectInband(bool flag) {
    if (flag && !detect_inband_) inband_detector_.Reset();
    detect_inband_ = flag;
}

bool CAudioCOMM::FilterInband(uint8_t* block, bool delivered) {
    if (!detect_inband_) return delivered;
    constexpr int32_t kBytes = CDetectDigitInband::kPieceBytes;
    // The received piece goes into the slot that the delayed one leaves.
    uint8_t received[kBytes];
    if (delivered) std::memcpy(received, block, kBytes);
    const uint8_t* delayed = nullptr;
    bool output = true;
    switch (inband_detector_.NextDelayedPiece(&delayed)) {
        case CDetectDigitInband::kMute:
            std::memset(block, 0, kBytes);
            break;
        case CDetectDigitInband::kPass:
            std::memcpy(block, delayed, kBytes);
            break;
        case CDetectDigitInband::kPending:
            output = false;
            break;
    }
    if (delivered) {
        const int32_t digit = inband_detector_.AddPiece(received);
        if (digit >= 0 && inband_detector_.ReportDue()) OnInbandDigit(digit);
    }
    return output;
}
