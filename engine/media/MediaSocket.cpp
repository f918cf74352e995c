#include "engine/media/MediaSocket.h"

void CMediaSocket::OnReceiveData(const char* data, int32_t length, uint32_t ip, uint16_t port) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    if (OnDatagram(bytes, length, ip, port)) OnPacketPassed(0, bytes, length);
}

bool CAudioSocket::OnDatagram(const uint8_t* data, int32_t length, uint32_t ip, uint16_t port) {
    if (!OnPacket(data, length, ip, port)) return false;
    no_rtp_ = 0;
    packets_taken_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void CAudioSocket::CheckVoiceLost() {
    if (!loss_check_armed_) return;
    if (no_rtp_) {
        no_rtp_ = 0;
        OnVoiceLost();
    } else {
        no_rtp_ = 1;
    }
}
