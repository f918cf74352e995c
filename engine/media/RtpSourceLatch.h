// Which source a call's RTP stream is taken from, and where replies go.
//
// The address the signalling gave is always accepted. Until the stream is
// established (nothing has been accepted yet since the stream started) the
// first valid packet from another source is taken as the far end, so a peer
// behind NAT that sends from a translated address is answered there
// (symmetric RTP). Once established, packets from any other source are
// dropped, so a stranger cannot take the stream over; packets from the
// signalled address still move the stream back there.
#pragma once

#include <cstdint>

namespace kiv {

class RtpSourceLatch {
  public:
    // A new stream towards the signalled address (IP in network order).
    void Reset(uint32_t ip, int32_t port) {
        signalled_ip_ = ip;
        signalled_port_ = port;
        remote_ip_ = ip;
        remote_port_ = port;
        established_ = false;
    }

    // True when a packet from this source belongs to the stream. may_learn
    // says whether the packet is good enough to establish the stream from a
    // source the signalling did not give.
    bool Accept(uint32_t ip, uint16_t port, bool may_learn) {
        if (ip == signalled_ip_ && port == signalled_port_) {
            remote_ip_ = ip;
            remote_port_ = port;
            established_ = true;
            return true;
        }
        if (established_) return ip == remote_ip_ && port == remote_port_;
        if (!may_learn) return false;
        remote_ip_ = ip;
        remote_port_ = port;
        established_ = true;
        return true;
    }

    uint32_t GetRemoteIp() const { return remote_ip_; }
    int32_t GetRemotePort() const { return remote_port_; }
    bool HasRemote() const { return remote_port_ > 0 && remote_port_ <= 65535; }
    bool IsEstablished() const { return established_; }

  private:
    uint32_t signalled_ip_ = 0xFFFFFFFFu;
    int32_t signalled_port_ = -1;
    uint32_t remote_ip_ = 0xFFFFFFFFu;
    int32_t remote_port_ = -1;
    bool established_ = false;
};

}  // namespace kiv
