#include "UdpSendBatch.h"

#include <liburing.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace kiv {
namespace {

class SendBatch {
  public:
    SendBatch() = default;
    SendBatch(const SendBatch&) = delete;
    SendBatch& operator=(const SendBatch&) = delete;
    ~SendBatch() {
        if (!ready_) return;
        if (!failed_) Flush();
        io_uring_queue_exit(&ring_);
    }

    bool Init() {
        // One thread submits and reaps; completions need no interrupt of it;
        // a send that cannot start still lets the ones behind it go.
        io_uring_params params{};
        params.flags =
            IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SUBMIT_ALL;
        ready_ = io_uring_queue_init_params(UdpSendBatch::kMaxDatagrams, &ring_, &params) == 0;
        // Kernels before 6.0 know not all of them.
        if (!ready_) ready_ = io_uring_queue_init(UdpSendBatch::kMaxDatagrams, &ring_, 0) == 0;
        return ready_;
    }

    bool Queue(int fd, const void* data, int32_t length, const sockaddr_in& to) {
        if (length < 0 || length > UdpSendBatch::kMaxBytes) return false;
        if ((count_ == UdpSendBatch::kMaxDatagrams || used_ + length > UdpSendBatch::kMaxBytes) &&
            !Flush())
            return false;
        io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
        if (!sqe) return false;
        Entry& e = entries_[count_];
        std::memcpy(bytes_.data() + used_, data, static_cast<size_t>(length));
        e.to = to;
        e.iov.iov_base = bytes_.data() + used_;
        e.iov.iov_len = static_cast<size_t>(length);
        std::memset(&e.msg, 0, sizeof e.msg);
        e.msg.msg_name = &e.to;
        e.msg.msg_namelen = sizeof e.to;
        e.msg.msg_iov = &e.iov;
        e.msg.msg_iovlen = 1;
        // Never parked in the kernel for later: a datagram the socket cannot
        // take now is dropped, in its place in the order.
        io_uring_prep_sendmsg(sqe, fd, &e.msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        used_ += length;
        ++count_;
        return true;
    }

    // False when the ring failed: the batch is then closed, and the thread
    // sends each datagram itself from then on.
    bool Flush() {
        if (count_ == 0) return true;
        int submitted;
        do {
            submitted = io_uring_submit(&ring_);
        } while (submitted == -EINTR);
        // Non-blocking sends complete as they are submitted; each one taken
        // has its completion reaped before the entries are used again. Only
        // the ones taken are waited for, so a ring that took fewer than it
        // was given cannot hold the thread.
        const int taken = submitted < 0 ? 0 : submitted;
        int reaped = 0;
        while (reaped < taken) {
            io_uring_cqe* cqe = nullptr;
            unsigned head;
            unsigned seen = 0;
            io_uring_for_each_cqe(&ring_, head, cqe) {
                ++seen;
            }
            io_uring_cq_advance(&ring_, seen);
            reaped += static_cast<int>(seen);
            if (reaped >= taken) break;
            const int r = io_uring_wait_cqe(&ring_, &cqe);
            if (r < 0 && r != -EINTR) return Fail();
        }
        // Entries the ring did not take would go out later with other data.
        if (taken < count_) return Fail();
        count_ = 0;
        used_ = 0;
        return true;
    }

    int Pending() const { return count_; }
    bool Failed() const { return failed_; }

  private:
    bool Fail() {
        failed_ = true;
        count_ = 0;
        used_ = 0;
        return false;
    }

    struct Entry {
        sockaddr_in to;
        iovec iov;
        msghdr msg;
    };
    io_uring ring_{};
    std::array<Entry, UdpSendBatch::kMaxDatagrams> entries_{};
    std::array<char, UdpSendBatch::kMaxBytes> bytes_{};
    int count_ = 0;
    int32_t used_ = 0;
    bool ready_ = false;
    bool failed_ = false;
};

thread_local std::unique_ptr<SendBatch> t_batch;

}  // namespace

bool UdpSendBatch::OpenOnThisThread() {
    if (t_batch) return true;
    auto batch = std::make_unique<SendBatch>();
    if (!batch->Init()) return false;
    t_batch = std::move(batch);
    return true;
}

void UdpSendBatch::CloseOnThisThread() {
    t_batch.reset();
}

void UdpSendBatch::FlushThisThread() {
    if (t_batch && !t_batch->Flush()) t_batch.reset();
}

bool UdpSendBatch::Queue(int fd, const void* data, int32_t length, const sockaddr_in& to) {
    if (!t_batch) return false;
    if (t_batch->Queue(fd, data, length, to)) return true;
    if (t_batch->Failed()) t_batch.reset();
    return false;
}

bool UdpSendBatch::IsOpenOnThisThread() {
    return t_batch != nullptr;
}

int UdpSendBatch::PendingOnThisThread() {
    return t_batch ? t_batch->Pending() : 0;
}

}  // namespace kiv
