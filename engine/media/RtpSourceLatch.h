// Which source a call's RTP stream is taken from, and where replies go.
//
// Packets from the address and port the signalling gave are always taken,
// and move the stream back there. So do usable packets of the signalled
// host that carry no source port (a raw sender's): nothing answers port 0,
// so they stand for the signalled source. A source that the signalling did
// not give is learned as follows:
//  - another port of the signalled IP address at once (NAT rewrites ports);
//  - a source at another IP address only after a probation: several
//    consecutive packets of one SSRC with consecutive sequence numbers, none
//    from the signalled address meanwhile, and only during the first seconds
//    of the stream or once the stream's source has been silent for a while.
// Once a source is learned, packets from others are dropped, so a stranger's
// packet cannot take the stream (and the call's audio) over; a far end that
// never sends leaves no window open for the whole call. A new stream (a
// re-INVITE that changes the address) learns again.
//
// Only a packet the engine can use (valid RTP of a known payload type) counts
// toward learning. Times are milliseconds of one monotonic clock; the media
// thread alone uses a latch.
#pragma once

#include <cstdint>

namespace kiv {

class RtpSourceLatch {
  public:
    // How long after the stream starts a source at another IP may be learned.
    static constexpr uint32_t kLearnWindowMs = 10000;
    // How long the stream's source must have been silent before another may
    // take its place.
    static constexpr uint32_t kSilenceMs = 5000;
    // Consecutive packets a source at another IP must send to be learned.
    static constexpr int kProbationPackets = 4;

    // A new stream towards the signalled address (IP in network order).
    void Reset(uint32_t ip, int32_t port, uint32_t now_ms) {
        signalled_ip_ = ip;
        signalled_port_ = port;
        remote_ip_ = ip;
        remote_port_ = port;
        established_ = false;
        started_ms_ = now_ms;
        heard_ms_ = now_ms;
        candidate_count_ = 0;
    }

    // True when a packet from this source belongs to the stream. usable says
    // whether the packet may count toward learning its source; ssrc and seq
    // are its header's.
    bool Accept(uint32_t ip, uint16_t port, uint32_t ssrc, uint16_t seq, bool usable,
                uint32_t now_ms) {
        if (ip == signalled_ip_ && port == signalled_port_) {
            Take(ip, port, now_ms);
            candidate_count_ = 0;  // a probation is a run without the signalled source
            return true;
        }
        if (established_ && ip == remote_ip_ && port == remote_port_) {
            heard_ms_ = now_ms;
            return true;
        }
        if (!usable) return false;
        // No reply reaches port 0 (raw senders may leave it unset): from the
        // signalled host such a packet is the signalled source, and moves the
        // stream back to the signalled address as that source's own packets
        // do. Another port of the host is then not taken while it sends: on a
        // shared host that may be anyone still sending to this port. From
        // any other host it is dropped.
        if (port == 0) {
            if (ip != signalled_ip_) return false;
            Take(signalled_ip_, signalled_port_, now_ms);
            candidate_count_ = 0;
            return true;
        }
        const bool silent = established_ && now_ms - heard_ms_ >= kSilenceMs;
        if (ip == signalled_ip_) {
            // The signalled host from another port: taken at once, unless a
            // source of that host is active already.
            if (established_ && remote_ip_ == signalled_ip_ && !silent) return false;
            Take(ip, port, now_ms);
            return true;
        }
        const bool open = established_ ? silent : now_ms - started_ms_ < kLearnWindowMs;
        if (!open) return false;
        if (candidate_count_ > 0 && ip == candidate_ip_ && port == candidate_port_ &&
            ssrc == candidate_ssrc_ && seq == static_cast<uint16_t>(candidate_seq_ + 1)) {
            ++candidate_count_;
        } else {
            candidate_ip_ = ip;
            candidate_port_ = port;
            candidate_ssrc_ = ssrc;
            candidate_count_ = 1;
        }
        candidate_seq_ = seq;
        if (candidate_count_ < kProbationPackets) return false;
        Take(ip, port, now_ms);
        candidate_count_ = 0;
        return true;
    }

    uint32_t GetRemoteIp() const { return remote_ip_; }
    int32_t GetRemotePort() const { return remote_port_; }
    bool HasRemote() const { return remote_port_ > 0 && remote_port_ <= 65535; }
    bool IsEstablished() const { return established_; }

  private:
    void Take(uint32_t ip, int32_t port, uint32_t now_ms) {
        remote_ip_ = ip;
        remote_port_ = port;
        established_ = true;
        heard_ms_ = now_ms;
    }

    uint32_t signalled_ip_ = 0xFFFFFFFFu;
    int32_t signalled_port_ = -1;
    uint32_t remote_ip_ = 0xFFFFFFFFu;
    int32_t remote_port_ = -1;
    bool established_ = false;
    uint32_t started_ms_ = 0;
    uint32_t heard_ms_ = 0;  // the stream's source was last heard
    uint32_t candidate_ip_ = 0;
    uint16_t candidate_port_ = 0;
    uint32_t candidate_ssrc_ = 0;
    uint16_t candidate_seq_ = 0;
    int candidate_count_ = 0;
};

}  // namespace kiv
