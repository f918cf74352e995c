// CSocketSIP: the SIP layer's UDP transport.
//
// One IPv4 datagram socket bound to the SIP listen address, a receive thread
// of its own, and a runnable attached to the engine thread through which each
// received datagram is handed over; all parsing and sending happen on the
// engine thread. The receive thread waits in poll on the socket and on a wake
// eventfd (closing the socket alone does not wake a blocked receive on Linux)
// and reads with recvmsg: a datagram longer than 16,000 bytes comes flagged
// MSG_TRUNC and is dropped, never delivered cut. Datagram blocks come from a
// pool that grows to the largest backlog seen and is reused afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/frame/KivThreadUI.h"

namespace kiv {

// Where received datagrams go: the text (NUL-terminated; a NUL inside the
// datagram ends it there), the source address (network order) and port.
class SipDatagramSink {
  public:
    virtual void OnDatagram(const char* text, uint32_t ip, uint16_t port) = 0;

  protected:
    ~SipDatagramSink() = default;
};

// Where the layer's messages leave.
class SipTransport {
  public:
    virtual void SendTo(const void* data, int32_t length, uint32_t ip, uint16_t port) = 0;

  protected:
    ~SipTransport() = default;
};

}  // namespace kiv

class CSocketSIP : public CKivRunnableUI, public kiv::SipTransport {
  public:
    static constexpr int32_t kMaxDatagram = 16000;
    static constexpr int32_t kPendingLimit = 40000;
    static constexpr int32_t kBufferBytes = 200000000;
    static constexpr int32_t kInvalidArgument = 10022;

    explicit CSocketSIP(kiv::SipDatagramSink* sink);
    ~CSocketSIP() override;

    // Binds to the dotted-quad listen address ("" or "0.0.0.0": every local
    // address) and port, on the engine thread. A listen address that is not a
    // dotted quad fails with the socket error 10022.
    bool Open(const char* listen_ip, int32_t port);
    // Ends the receive thread and closes; datagrams not yet handled on the
    // engine thread are dropped.
    void Close();

    void SendTo(const void* data, int32_t length, uint32_t ip, uint16_t port) override;
    void SendText(const char* text, uint32_t ip, uint16_t port);
    // Resolves the host (ResolveHost) and sends; false when it does not
    // resolve and nothing was sent. The layer sends to host names through its
    // own cache of resolved names instead.
    bool SendTextToHost(const char* text, const char* host, int32_t port);

    static uint32_t ResolveHost(const char* text);
    static std::string IpToString(uint32_t ip);

    bool IsOpen() const { return fd_ >= 0; }
    uint16_t GetLocalPort() const;
    int32_t GetSocketError() const { return socket_error_; }
    // Datagrams dropped on receipt: too long, or the engine thread's queue full.
    uint64_t DroppedCount() const { return dropped_.load(); }

    void OnRunnable(int32_t id, void* data, int64_t value) override;

  private:
    struct Block;

    void ReceiveLoop();
    Block* TakeBlock();
    void ReturnBlock(Block* block);
    void Fail(int32_t error);

    kiv::SipDatagramSink* sink_;
    int fd_ = -1;
    int wake_fd_ = -1;
    std::atomic<int32_t> running_{0};
    std::thread thread_;
    int32_t socket_error_ = 0;
    std::atomic<uint64_t> dropped_{0};

    std::mutex pool_mu_;
    std::vector<std::unique_ptr<Block>> blocks_;  // every block ever made
    std::vector<Block*> free_;
};
