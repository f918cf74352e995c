// CSocketSIP: the SIP layer's UDP transport.
//
// One IPv4 datagram socket bound to the SIP listen address, a receive thread
// of its own, and a runnable attached to the engine thread through which each
// received datagram is handed over; all parsing and sending happen on the
// engine thread. The receive thread waits in poll on the socket and on a wake
// eventfd (closing the socket alone does not wake a blocked receive on Linux)
// and reads with recvmmsg: a datagram longer than 16,000 bytes comes flagged
// MSG_TRUNC and is dropped, never delivered cut.
//
// What one wake of the receive thread reads (up to 32 datagrams) travels to
// the engine thread as one batch, so a burst costs one hand-over, not one per
// datagram; the socket is read again at once after a full batch and waited
// on only once it is empty. Between two datagrams of a batch a host's request
// that waits for the engine thread goes first; the rest of the batch keeps
// its place before later posts. Batches are packed (each datagram as long as it is) and come from
// a pool. What waits for the engine thread is bounded in datagrams and in
// bytes: past the bound a batch is dropped and counted. After a burst the
// pool keeps only a small amount of free memory for reuse and frees the rest
// as batches come back.
#pragma once

#include <atomic>
#include <cstddef>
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

class CSocketSIP : public CKivRunnableUI, public kiv::SipTransport, private kiv::ReleaseFollower {
  public:
    static constexpr int32_t kMaxDatagram = 16000;
    static constexpr int32_t kBatchDatagrams = 32;
    // Datagrams, and their memory, that may wait for the engine thread.
    static constexpr int32_t kPendingLimit = 40000;
    static constexpr size_t kMaxPendingBytes = 64u << 20;
    // Free batch memory kept for reuse; the rest is freed as batches return.
    static constexpr size_t kMaxRetainedBytes = 1u << 20;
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

    // While the engine thread serves a host's request that waits for it, the
    // datagrams it sends are held and leave, in order, as soon as the host
    // has its answer (before the thread's next item): the host does not wait
    // for the system's send. A Close sends what is held first.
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
    // Datagrams dropped on receipt: too long, or too much waiting already.
    uint64_t DroppedCount() const { return dropped_.load(); }
    // Datagrams and bytes waiting for the engine thread; free bytes kept.
    int32_t PendingDatagrams() const;
    size_t PendingBytes() const;
    size_t RetainedBytes() const;

    void OnRunnable(int32_t id, void* data, int64_t value) override;

  private:
    struct Batch;

    void ReceiveLoop();
    Batch* TakeBatch();
    // Hands a filled batch to the engine thread; false when it was dropped.
    bool PostBatch(Batch* batch);
    void ReturnBatch(Batch* batch);
    void ReleaseLocked(Batch* batch);  // with pool_mu_ held
    void Fail(int32_t error);
    void AfterSenderReleased() override;
    void SendNow(const void* data, size_t length, uint32_t ip, uint16_t port);

    kiv::SipDatagramSink* sink_;
    int fd_ = -1;
    int wake_fd_ = -1;
    std::atomic<int32_t> running_{0};
    std::thread thread_;
    int32_t socket_error_ = 0;
    // Datagrams held until the waiting host has its answer (engine thread).
    struct HeldSend {
        size_t offset;
        size_t length;
        uint32_t ip;
        uint16_t port;
    };
    std::vector<HeldSend> held_;
    std::vector<char> held_data_;
    std::atomic<uint64_t> dropped_{0};

    mutable std::mutex pool_mu_;                   // guards what follows
    std::vector<std::unique_ptr<Batch>> batches_;  // every batch that exists
    std::vector<Batch*> free_;
    size_t retained_bytes_ = 0;
    size_t pending_bytes_ = 0;
    int32_t pending_datagrams_ = 0;
    // Counts Opens: a batch posted before the last Open was reclaimed by it.
    uint64_t generation_ = 0;
};
