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
        const int32_t digit = event_receiver_.OnPacket(data, length);
        if (digit != kiv::TelephoneEventReceiver::kNoDigit) OnEventDigit(digit, report_events_);
        return true;
    }
    if (!known) return true;
    CAudioFrameRx frame(this);
    if (frame.SetPacket(data, length)) OnFrame(frame);
    return true;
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
    BuildEventPacket(event.marker, event.end_of_event, event.advance_sequence, event.payload,
                     event.payload_type, packet, &length);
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
