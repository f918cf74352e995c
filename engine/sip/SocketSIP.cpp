#include "SocketSIP.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/frame/KivSocketUDP.h"

struct CSocketSIP::Batch {
    struct Entry {
        uint32_t offset;  // of the text in data
        uint32_t ip;
        uint16_t port;
    };
    Entry entries[kBatchDatagrams];
    int32_t count = 0;
    int32_t next = 0;         // the first entry not yet handed over
    std::vector<char> data;   // each datagram followed by a NUL
    size_t index = 0;         // place in batches_
    size_t accounted = 0;     // bytes counted as pending
    uint64_t generation = 0;  // the Open it was posted under

    size_t Bytes() const { return sizeof(Batch) + data.capacity(); }
};

namespace {

// A batch that held a large burst gives its memory back when it returns.
constexpr size_t kKeepCapacity = 64 * 1024;

}  // namespace

CSocketSIP::CSocketSIP(kiv::SipDatagramSink* sink) : sink_(sink) {}

CSocketSIP::~CSocketSIP() {
    Close();
    Detach();
}

void CSocketSIP::Fail(int32_t error) {
    socket_error_ = error;
    Close();
}

bool CSocketSIP::Open(const char* listen_ip, int32_t port) {
    Close();
    socket_error_ = 0;
    if (!AttachToThread(kPendingLimit)) return false;
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        Fail(errno);
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (listen_ip && *listen_ip) {
        if (inet_pton(AF_INET, listen_ip, &addr.sin_addr) != 1) {
            Fail(kInvalidArgument);
            return false;
        }
    } else {
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
    }
    if (port < 0 || port > 65535 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        Fail(port < 0 || port > 65535 ? kInvalidArgument : errno);
        return false;
    }
    // Bursts wait in the kernel while the engine thread is busy. The plain
    // options are capped by the kernel's limits; a privileged process may
    // pass them. Failures are of no consequence.
    const int size = kBufferBytes;
    if (setsockopt(fd_, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0) {
        setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        Fail(errno);
        return false;
    }
    {
        // Everything queued before a Close was dropped with the old attachment.
        std::lock_guard lock(pool_mu_);
        ++generation_;
        free_.clear();
        retained_bytes_ = 0;
        pending_bytes_ = 0;
        pending_datagrams_ = 0;
        std::vector<Batch*> all;
        for (auto& batch : batches_) all.push_back(batch.get());
        for (Batch* batch : all) ReleaseLocked(batch);
    }
    running_.store(1);
    try {
        thread_ = std::thread([this] { ReceiveLoop(); });
    } catch (...) {
        Fail(EAGAIN);
        return false;
    }
    return true;
}

void CSocketSIP::Close() {
    AfterSenderReleased();
    CKivThreadUI::ForgetFollower(this);
    running_.store(0);
    Detach();
    if (wake_fd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    if (wake_fd_ >= 0) close(wake_fd_);
    fd_ = -1;
    wake_fd_ = -1;
}

int32_t CSocketSIP::PendingDatagrams() const {
    std::lock_guard lock(pool_mu_);
    return pending_datagrams_;
}

size_t CSocketSIP::PendingBytes() const {
    std::lock_guard lock(pool_mu_);
    return pending_bytes_;
}

size_t CSocketSIP::RetainedBytes() const {
    std::lock_guard lock(pool_mu_);
    return retained_bytes_;
}

CSocketSIP::Batch* CSocketSIP::TakeBatch() {
    std::lock_guard lock(pool_mu_);
    if (!free_.empty()) {
        Batch* batch = free_.back();
        free_.pop_back();
        retained_bytes_ -= std::min(retained_bytes_, batch->Bytes());
        return batch;
    }
    batches_.push_back(std::make_unique<Batch>());
    batches_.back()->index = batches_.size() - 1;
    return batches_.back().get();
}

bool CSocketSIP::PostBatch(Batch* batch) {
    {
        std::lock_guard lock(pool_mu_);
        const size_t bytes = batch->Bytes();
        if (pending_datagrams_ + batch->count > kPendingLimit ||
            pending_bytes_ + bytes > kMaxPendingBytes) {
            dropped_.fetch_add(static_cast<uint64_t>(batch->count));
            ReleaseLocked(batch);
            return false;
        }
        batch->accounted = bytes;
        batch->generation = generation_;
        pending_bytes_ += bytes;
        pending_datagrams_ += batch->count;
    }
    if (PostRunnable(0, batch, 0, false)) return true;
    dropped_.fetch_add(static_cast<uint64_t>(batch->count));
    ReturnBatch(batch);
    return false;
}

void CSocketSIP::ReturnBatch(Batch* batch) {
    std::lock_guard lock(pool_mu_);
    if (batch->accounted != 0 && batch->generation != generation_) return;  // reclaimed
    pending_bytes_ -= std::min(pending_bytes_, batch->accounted);
    pending_datagrams_ -= std::min(pending_datagrams_, batch->count);
    ReleaseLocked(batch);
}

void CSocketSIP::ReleaseLocked(Batch* batch) {
    batch->count = 0;
    batch->next = 0;
    batch->accounted = 0;
    batch->data.clear();
    if (batch->data.capacity() > kKeepCapacity) std::vector<char>().swap(batch->data);
    if (retained_bytes_ + batch->Bytes() <= kMaxRetainedBytes) {
        retained_bytes_ += batch->Bytes();
        free_.push_back(batch);
        return;
    }
    // More free memory than is kept: this batch goes.
    const size_t index = batch->index;
    std::swap(batches_[index], batches_.back());
    batches_[index]->index = index;
    batches_.pop_back();
}

void CSocketSIP::ReceiveLoop() {
    pthread_setname_np(pthread_self(), "kiv-sip-recv");
    // Where one wake's datagrams land before they are packed into a batch.
    std::vector<char> scratch(static_cast<size_t>(kBatchDatagrams) * kMaxDatagram);
    mmsghdr messages[kBatchDatagrams];
    iovec iovs[kBatchDatagrams];
    sockaddr_in from[kBatchDatagrams];
    // The socket is read until it is empty and only then waited on: under
    // load a wake finds datagrams that came while the last batch was read.
    bool wait = true;
    while (running_.load()) {
        if (wait) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
            const int ready = poll(fds, 2, -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents || !running_.load()) break;
            if (!(fds[0].revents & (POLLIN | POLLERR))) continue;
        }

        for (int i = 0; i < kBatchDatagrams; ++i) {
            iovs[i] = {scratch.data() + static_cast<size_t>(i) * kMaxDatagram,
                       static_cast<size_t>(kMaxDatagram)};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &from[i];
            messages[i].msg_hdr.msg_namelen = sizeof from[i];
            messages[i].msg_hdr.msg_iov = &iovs[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        // Errors (an ICMP report of an earlier send) cost nothing but the call.
        const int n = recvmmsg(fd_, messages, kBatchDatagrams, MSG_DONTWAIT, nullptr);
        // A full batch may have left more behind; anything less emptied the
        // socket (an error is waited on like an empty socket).
        wait = n < kBatchDatagrams;
        if (n <= 0 || !running_.load()) continue;

        Batch* batch = TakeBatch();
        for (int i = 0; i < n; ++i) {
            const size_t length = messages[i].msg_len;
            // Empty datagrams and cut ones cost that one datagram.
            if (length == 0 || (messages[i].msg_hdr.msg_flags & MSG_TRUNC)) {
                if (length > 0) dropped_.fetch_add(1);
                continue;
            }
            const char* text = static_cast<const char*>(iovs[i].iov_base);
            Batch::Entry& entry = batch->entries[batch->count++];
            entry.offset = static_cast<uint32_t>(batch->data.size());
            entry.ip = from[i].sin_addr.s_addr;
            entry.port = ntohs(from[i].sin_port);
            batch->data.insert(batch->data.end(), text, text + length);
            batch->data.push_back('\0');
        }
        if (batch->count == 0) {
            ReturnBatch(batch);
            continue;
        }
        PostBatch(batch);
    }
}

void CSocketSIP::OnRunnable(int32_t, void* data, int64_t) {
    Batch* batch = static_cast<Batch*>(data);
    // Open runs on this thread only, so the count is read without the lock.
    const uint64_t opened = generation_;
    const int32_t first = batch->next;
    while (batch->next < batch->count) {
        // A handler that closed (and maybe opened) the socket ends the batch:
        // the batch belongs to the pool again.
        if (!running_.load() || generation_ != opened) return;
        // A host's request waiting for the engine thread goes ahead of the
        // rest of the batch, which keeps its place before later datagrams.
        if (batch->next != first && CKivThreadUI::SenderWaits() && ContinueFirst(0, batch, 0)) {
            return;
        }
        const Batch::Entry& entry = batch->entries[batch->next++];
        if (sink_) sink_->OnDatagram(batch->data.data() + entry.offset, entry.ip, entry.port);
    }
    ReturnBatch(batch);
}

void CSocketSIP::SendTo(const void* data, int32_t length, uint32_t ip, uint16_t port) {
    if (fd_ < 0 || !data || length <= 0) return;
    if (CKivThreadUI::FollowRelease(this)) {
        const char* bytes = static_cast<const char*>(data);
        held_.push_back({held_data_.size(), static_cast<size_t>(length), ip, port});
        held_data_.insert(held_data_.end(), bytes, bytes + length);
        return;
    }
    SendNow(data, static_cast<size_t>(length), ip, port);
}

void CSocketSIP::AfterSenderReleased() {
    for (const HeldSend& send : held_) {
        SendNow(held_data_.data() + send.offset, send.length, send.ip, send.port);
    }
    held_.clear();
    held_data_.clear();
    // A burst's memory is not kept.
    if (held_data_.capacity() > 64 * 1024) std::vector<char>().swap(held_data_);
}

void CSocketSIP::SendNow(const void* data, size_t length, uint32_t ip, uint16_t port) {
    if (fd_ < 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip;
    to.sin_port = htons(port);
    sendto(fd_, data, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void CSocketSIP::SendText(const char* text, uint32_t ip, uint16_t port) {
    if (text) SendTo(text, static_cast<int32_t>(std::strlen(text)), ip, port);
}

bool CSocketSIP::SendTextToHost(const char* text, const char* host, int32_t port) {
    const uint32_t ip = ResolveHost(host);
    if (ip == 0) return false;
    SendText(text, ip, static_cast<uint16_t>(port));
    return true;
}

uint32_t CSocketSIP::ResolveHost(const char* text) {
    return text ? CKivSocketUDP::ResolveHost(text) : 0;
}

std::string CSocketSIP::IpToString(uint32_t ip) {
    // The dotted quad, as CKivSocketUDP::IpToString writes it, without the
    // library's formatting: the layer asks for it for every message.
    uint8_t bytes[4];
    std::memcpy(bytes, &ip, sizeof bytes);
    char text[16];
    char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (i != 0) *p++ = '.';
        const unsigned v = bytes[i];
        if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
        if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
        *p++ = static_cast<char>('0' + v % 10);
    }
    return std::string(text, p);
}

uint16_t CSocketSIP::GetLocalPort() const {
    if (fd_ < 0) return 0;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}
