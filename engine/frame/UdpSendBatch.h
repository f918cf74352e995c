// Datagrams a worker thread sends in one turn of its loop, handed to the
// kernel together.
//
// A media thread relays thousands of small datagrams a second, each from the
// socket of its own leg, so sendmmsg (one socket per call) cannot group them
// and a system call per datagram was the largest part of the thread's time.
// A thread that opens a batch has its CKivSocketUDP::SendTo calls copied into
// it; the thread's loop flushes the batch through one io_uring submission
// after each run of queued items, after each readiness poll, before it
// releases a sender that waited for an item and before it sleeps, so a
// datagram waits at most for the end of the work that produced it. Each
// datagram keeps its own socket, address and order; a datagram the kernel
// cannot take at once is dropped, as a non-blocking sendto drops it. Where
// io_uring is not available (an old kernel, a sandbox that forbids it) the
// batch does not open and every datagram is sent at once.
//
// A socket is closed only after the batch of the thread that closes it is
// flushed, so a queued datagram never reaches a descriptor number reused
// meanwhile; a thread that removes another thread's socket from its reactor
// waits until that thread's poll, flush included, is over.
#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace kiv {

class UdpSendBatch {
  public:
    // Datagrams and bytes held before the batch flushes by itself.
    static constexpr int kMaxDatagrams = 256;
    static constexpr int32_t kMaxBytes = 64 * 1024;

    // Opens the calling thread's batch; false (and nothing opened) when
    // io_uring cannot be set up. Idempotent.
    static bool OpenOnThisThread();
    // Flushes and closes the calling thread's batch, if any.
    static void CloseOnThisThread();
    // Hands what the calling thread's batch holds to the kernel; cheap when
    // it holds nothing or the thread has no batch.
    static void FlushThisThread();
    // Queues a datagram in the calling thread's batch (copying it). False
    // when the thread has no batch or the datagram is too large for it: the
    // caller then sends it itself.
    static bool Queue(int fd, const void* data, int32_t length, const sockaddr_in& to);
    static bool IsOpenOnThisThread();
    // Datagrams the calling thread's batch holds now (tests).
    static int PendingOnThisThread();
};

}  // namespace kiv
