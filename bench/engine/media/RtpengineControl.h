// A small client of rtpengine's ng control protocol, for the bridged-call
// load driver: it anchors a G.711 call between two driver addresses in a
// running rtpengine and tells which rtpengine port each side sends to.
//
// The protocol is one UDP datagram each way: a cookie, a space, and a
// bencoded dictionary ("command", "call-id", the tags, "sdp"); the answer
// repeats the cookie and carries "result" and the rewritten "sdp". Only what
// the driver needs is read back: the media port of the rewritten SDP. Every
// request waits for its answer (bounded), so calls are set up one at a time.
#pragma once

#include <cstdint>
#include <string>

namespace kiv::bench {

class RtpengineControl {
  public:
    RtpengineControl() = default;
    ~RtpengineControl();
    RtpengineControl(const RtpengineControl&) = delete;
    RtpengineControl& operator=(const RtpengineControl&) = delete;

    // "IP:PORT" of rtpengine's ng listener; false when it does not answer a ping.
    bool Connect(const std::string& address);
    // Anchors the call: side a's peer at 127.0.0.1:port_a, side b's at
    // port_b, both µ-law. Gives the rtpengine port each side sends to (and
    // hears from). False with a reason in error().
    bool Bridge(const std::string& call_id, uint16_t port_a, uint16_t port_b,
                uint16_t* engine_port_a, uint16_t* engine_port_b);
    // Ends the call at once.
    bool Delete(const std::string& call_id);
    const std::string& error() const { return error_; }

  private:
    // Sends the dictionary body (without the outer "d" and "e"), again after
    // each wait without an answer, and returns the answer's dictionary text,
    // or "" when none came.
    std::string Request(const std::string& body, int attempts = 3, int wait_ms = 2000);
    // The media port of the answer's SDP; 0 when the answer failed.
    uint16_t MediaPortOf(const std::string& reply);

    int fd_ = -1;
    uint32_t serial_ = 0;
    std::string error_;
};

}  // namespace kiv::bench
