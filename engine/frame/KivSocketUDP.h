// The engine's IPv4 UDP socket for media traffic.
//
// The socket is non-blocking and registered in the reactor of the worker
// thread that enables receiving; datagrams (up to 32 per wake) are handed to
// OnReceiveData on that thread, each with the time it reached the host. A
// datagram larger than 4,096 bytes is dropped, never delivered cut. While
// inactive the socket sends nothing and drops what it receives.
#pragma once

#include <cstdint>
#include <string>

namespace kiv {
class UdpReceiveState;
}

class CKivSocketUDP {
  public:
    static constexpr int32_t kMaxDatagram = 4096;
    static constexpr int kBatch = 32;

    CKivSocketUDP();
    // Closes. A derived class closes in its own destructor, before its state goes.
    virtual ~CKivSocketUDP();
    CKivSocketUDP(const CKivSocketUDP&) = delete;
    CKivSocketUDP& operator=(const CKivSocketUDP&) = delete;

    // Called on the receiving thread with the datagram, NUL-terminated behind
    // its length; the source address in network byte order, the port in host order.
    virtual void OnReceiveData(const char* /*data*/, int32_t /*length*/, uint32_t /*ip*/,
                               uint16_t /*port*/) {}
    // While OnReceiveData runs: the engine tick count (kiv::TickCount) at which
    // the datagram reached the host, as the kernel stamped it, which is earlier
    // than its delivery when the receiving thread ran late; the delivery's own
    // tick count when the kernel gave no stamp.
    uint32_t ArrivalTickCount() const;

    // Binds to the dotted-quad address ("" and "0.0.0.0": every address) and
    // port (0: any free port). With active set, receiving starts on the calling thread.
    bool Open(const std::string& ip, uint16_t port, bool active);
    // 1: discards what waits on the socket (unless discard is false), then
    // receives on the calling thread; returns 1 when that is a worker thread,
    // else 0 (nothing is delivered then). 0: stops receiving; returns 1.
    int EnableReceive(int flag, bool discard = true);
    // Discards what waits on the socket now. For a socket no thread receives
    // on, from any thread: what arrives afterwards waits for EnableReceive.
    void DiscardQueued();
    void Close();
    // Sends at once, or on a thread with a send batch (kiv::UdpSendBatch)
    // queues the datagram for the batch's flush.
    void SendTo(const void* data, int32_t length, uint32_t ip, uint16_t port);
    int SetBufferSizes(int32_t send_size, int32_t receive_size);
    void SetActive(bool active);
    bool IsActive() const;
    bool IsOpen() const;
    // The bound port in host order, 0 when closed.
    uint16_t GetLocalPort() const;

    // Dotted quad, else the first IPv4 address of a name lookup, else 0.
    static uint32_t ResolveHost(const std::string& text);
    static std::string IpToString(uint32_t ip);
    // Sockets open in the process.
    static int32_t OpenCount();

  private:
    friend class kiv::UdpReceiveState;
    kiv::UdpReceiveState* state_;
};
