// A plain UDP socket (on 127.0.0.1 unless told otherwise) that plays a peer
// in tests (a SIP phone, or whatever sends to and reads from a socket under
// test): it sends raw texts and receives what comes back, with bounded waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kiv::test {

class UdpPeer {
  public:
    // Bound to the address on a free port, in the network namespace of the
    // calling thread; Port() is 0 when it cannot be bound.
    explicit UdpPeer(const char* bind_ip = "127.0.0.1");
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    uint16_t Port() const { return port_; }
    bool SendTo(uint16_t port, const std::string& data, const char* ip = "127.0.0.1") const;
    // The next datagram, or nothing when none arrives in time; from_port, when
    // given, gets the sender's port.
    std::optional<std::string> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(3),
                                       uint16_t* from_port = nullptr);
    // Discards what has arrived.
    void Drain();
    // Room for bursts: a receive buffer of some megabytes, above the system's
    // bound where the process may raise it.
    void WidenReceiveBuffer() const;

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A UDP port of 127.0.0.1 that is free at the moment of asking, drawn from
// ports nothing else takes on its own (not the kernel's range for port 0, not
// the engine's RTP ports), so it stays free until the peer binds it.
uint16_t FreeUdpPort();
// The RTP start port tests give an engine: -1, its ports drawn at random as a
// deployment's are. Engines that all count up from 1024 would take, one
// after another, the ports another test's engine has just closed, while that
// test's peers may still send there; a call whose phone has sent nothing yet
// takes its answers from the first packet of another port of its host.
constexpr int32_t kEngineRtpPorts = -1;
// A port of 127.0.0.1 that is free at the moment of asking for UDP and TCP,
// with the port after it free for TCP as well: a SIP user agent that listens
// on every transport (baresip) takes all three, TLS on the next port. 0 when
// none is found.
uint16_t FreeSipPort();
// A UDP port p of 127.0.0.1 with p + 1 to p + 3 free as well, for SIPp's media
// ports: SIPp binds them even when it sends no media, and two SIPps left on
// the default port would keep one of them from starting. Never one of the
// ports FreeUdpPort gives (the two have ranges of their own).
uint16_t FreeMediaPort();
// Whether a UDP socket could bind 127.0.0.1:port now (nothing holds it, on
// that address or on every address). It binds the port for a moment: never
// ask it of a port a peer is about to bind (UdpPortBound is for that).
bool UdpPortFree(uint16_t port);
// The bytes waiting in the receive queue of the UDP socket bound to
// 127.0.0.1:port, as the kernel lists them; -1 when there is no such socket.
// Datagrams of one length from one kind of socket take the same room, so a
// test can wait here until a queue holds all it sent.
long WaitingBytes(uint16_t port);
// Whether a UDP socket is bound to the port on 127.0.0.1 or on every address,
// IPv4 or IPv6 (and so receives on 127.0.0.1), read from the kernel's table, so the check
// never takes the port from the process about to bind it: a peer started as a
// process is listening. The kernel writes its table in pieces, and a socket
// closed meanwhile elsewhere can make a line be skipped: a port once seen
// bound is bound, one not seen is looked for again.
bool UdpPortBound(uint16_t port);

// "{port}" and "{branch}"-style placeholders are the caller's; this only
// replaces every occurrence of key by value.
std::string Replace(std::string text, const std::string& key, const std::string& value);

// A header value of a SIP message text ("" when absent); the name is matched
// without regard to case, the first occurrence wins.
std::string HeaderOf(const std::string& message, const std::string& name);
// The status code of a response text, 0 for anything else.
int StatusOf(const std::string& message);

}  // namespace kiv::test
