#include "SocketSIP.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/frame/KivSocketUDP.h"

struct CSocketSIP::Block {
    char data[kMaxDatagram + 1];  // one byte behind the data takes the NUL
    int32_t length = 0;
    uint32_t ip = 0;
    uint32_t port = 0;
};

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
        free_.clear();
        for (auto& block : blocks_) free_.push_back(block.get());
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

CSocketSIP::Block* CSocketSIP::TakeBlock() {
    std::lock_guard lock(pool_mu_);
    if (!free_.empty()) {
        Block* block = free_.back();
        free_.pop_back();
        return block;
    }
    // One block per datagram that may wait for the engine thread, and a few in hand.
    if (blocks_.size() >= static_cast<size_t>(kPendingLimit) + 8) return nullptr;
    blocks_.push_back(std::make_unique<Block>());
    return blocks_.back().get();
}

void CSocketSIP::ReturnBlock(Block* block) {
    std::lock_guard lock(pool_mu_);
    free_.push_back(block);
}

void CSocketSIP::ReceiveLoop() {
    pthread_setname_np(pthread_self(), "kiv-sip-recv");
    char spill[1];
    while (running_.load()) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        const int ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents || !running_.load()) break;
        if (!(fds[0].revents & (POLLIN | POLLERR))) continue;

        Block* block = TakeBlock();
        sockaddr_in from{};
        iovec iov{block ? block->data : spill,
                  block ? static_cast<size_t>(kMaxDatagram) : sizeof spill};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        const ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT);
        if (!block) {
            if (n >= 0) dropped_.fetch_add(1);
            continue;
        }
        // Errors (an ICMP report of an earlier send), empty datagrams and cut
        // ones cost that one datagram, never the thread.
        if (n <= 0 || (msg.msg_flags & MSG_TRUNC) || !running_.load()) {
            if (n > 0) dropped_.fetch_add(1);
            ReturnBlock(block);
            continue;
        }
        block->length = static_cast<int32_t>(n);
        block->data[n] = '\0';
        block->ip = from.sin_addr.s_addr;
        block->port = ntohs(from.sin_port);
        if (!PostRunnable(0, block, 0, false)) {
            dropped_.fetch_add(1);
            ReturnBlock(block);
        }
    }
}

void CSocketSIP::OnRunnable(int32_t, void* data, int64_t) {
    Block* block = static_cast<Block*>(data);
    if (sink_) sink_->OnDatagram(block->data, block->ip, static_cast<uint16_t>(block->port));
    ReturnBlock(block);
}

void CSocketSIP::SendTo(const void* data, int32_t length, uint32_t ip, uint16_t port) {
    if (fd_ < 0 || !data || length <= 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip;
    to.sin_port = htons(port);
    sendto(fd_, data, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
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
    return CKivSocketUDP::IpToString(ip);
}

uint16_t CSocketSIP::GetLocalPort() const {
    if (fd_ < 0) return 0;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}
