#include "KivSocketUDP.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>

#include "KivClock.h"
#include "KivThreadUI.h"
#include "Reactor.h"
#include "UdpSendBatch.h"

namespace kiv {
namespace {

std::atomic<int32_t> g_open_sockets{0};

// Receive buffers of one thread: delivery is synchronous, so every socket of
// the thread can share them. One byte behind each buffer takes the NUL.
// About 130 KiB: each socket receiving on the thread holds them, and they go
// when the thread's last one stops, so a thread that carried media for a
// call peak does not keep them while it has nothing to receive.
struct ReceiveBuffers {
    ReceiveBuffers() {
        for (int i = 0; i < CKivSocketUDP::kBatch; ++i) {
            iov[i] = {data[i].data(), CKivSocketUDP::kMaxDatagram};
            std::memset(&msgs[i], 0, sizeof msgs[i]);
            msgs[i].msg_hdr.msg_name = &from[i];
            msgs[i].msg_hdr.msg_namelen = sizeof from[i];
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
    }
    // Sets the control buffers' room before a read (the kernel rewrites it).
    void PrepareControl() {
        for (int i = 0; i < CKivSocketUDP::kBatch; ++i) {
            msgs[i].msg_hdr.msg_control = control[i].data();
            msgs[i].msg_hdr.msg_controllen = control[i].size();
        }
    }
    // The kernel's receive stamp of datagram i on the realtime clock, in ns; 0: none.
    int64_t StampNs(int i) {
        msghdr& hdr = msgs[i].msg_hdr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&hdr); c; c = CMSG_NXTHDR(&hdr, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            return static_cast<int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
        }
        return 0;
    }
    std::array<std::array<char, CKivSocketUDP::kMaxDatagram + 1>, CKivSocketUDP::kBatch> data;
    std::array<sockaddr_in, CKivSocketUDP::kBatch> from;
    std::array<iovec, CKivSocketUDP::kBatch> iov;
    std::array<mmsghdr, CKivSocketUDP::kBatch> msgs;
    std::array<std::array<char, CMSG_SPACE(sizeof(timespec))>, CKivSocketUDP::kBatch> control;
};

std::shared_ptr<ReceiveBuffers> ThreadBuffers() {
    static thread_local std::weak_ptr<ReceiveBuffers> shared;
    std::shared_ptr<ReceiveBuffers> buffers = shared.lock();
    if (!buffers) {
        // Not make_shared: its one block would stay while the weak reference
        // below lives, after the last socket let the buffers go.
        buffers = std::shared_ptr<ReceiveBuffers>(new ReceiveBuffers());
        shared = buffers;
    }
    return buffers;
}

}  // namespace

class UdpReceiveState final : public IoHandler {
  public:
    explicit UdpReceiveState(CKivSocketUDP* owner) : owner_(owner) {}

    void OnIoReady(uint32_t) override {
        // Held here too: a handler may stop this socket (the last of the
        // thread) while the batch is still delivered.
        const std::shared_ptr<ReceiveBuffers> held = ThreadBuffers();
        ReceiveBuffers& b = *held;
        b.PrepareControl();
        const int n = recvmmsg(fd, b.msgs.data(), CKivSocketUDP::kBatch, MSG_DONTWAIT, nullptr);
        if (n <= 0) return;
        // The kernel stamps on the realtime clock; the engine counts ticks on
        // the monotonic one: how long ago each datagram came converts one to
        // the other.
        const uint32_t now_tick = TickCount();
        timespec real{};
        clock_gettime(CLOCK_REALTIME, &real);
        const int64_t now_real_ns = static_cast<int64_t>(real.tv_sec) * 1000000000 + real.tv_nsec;
        // The kernel rewrote the address lengths of what it filled in.
        for (int i = 0; i < n; ++i) b.msgs[i].msg_hdr.msg_namelen = sizeof b.from[i];
        dispatching = true;
        for (int i = 0; i < n; ++i) {
            const mmsghdr& m = b.msgs[i];
            // A datagram cut to the buffer is dropped, never delivered.
            if ((m.msg_hdr.msg_flags & MSG_TRUNC) || m.msg_len == 0 || !active.load()) continue;
            b.data[i][m.msg_len] = '\0';
            const int64_t stamp_ns = b.StampNs(i);
            const int64_t waited_ms =
                stamp_ns > 0 && stamp_ns < now_real_ns ? (now_real_ns - stamp_ns) / 1000000 : 0;
            arrival_tick = now_tick - static_cast<uint32_t>(waited_ms);
            try {
                owner_->OnReceiveData(b.data[i].data(), static_cast<int32_t>(m.msg_len),
                                      b.from[i].sin_addr.s_addr, ntohs(b.from[i].sin_port));
            } catch (...) {
                // A handler that throws drops only its own datagram; the rest of
                // the batch is still delivered and the flags below stay right.
            }
            // The handler may have closed or destroyed its socket.
            if (orphaned) {
                delete this;
                return;
            }
            if (!receiving) break;
        }
        dispatching = false;
    }

    // Reads and drops what waits on the socket. A sender that keeps pace with
    // the reads could hold an unbounded loop here for ever, so it stops after
    // more datagrams than a receive buffer holds; later ones are delivered.
    void Drain() const {
        constexpr int kMostDropped = 65536;
        char scratch[CKivSocketUDP::kMaxDatagram];
        for (int i = 0; i < kMostDropped; ++i) {
            if (recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) < 0) break;
        }
    }

    void StopReceiving() {
        if (reactor) reactor->Remove(token);
        reactor.reset();
        token = 0;
        receiving = false;
        buffers.reset();
    }

    CKivSocketUDP* owner_;
    int fd = -1;
    bool open = false;
    std::atomic<bool> active{true};
    bool receiving = false;
    bool dispatching = false;
    bool orphaned = false;  // socket destroyed during delivery; the dispatcher frees the state
    std::shared_ptr<Reactor> reactor;
    Reactor::Token token = 0;
    std::shared_ptr<ReceiveBuffers> buffers;  // the receiving thread's, while receiving
    uint32_t arrival_tick = 0;                // of the datagram being delivered
};

}  // namespace kiv

CKivSocketUDP::CKivSocketUDP() : state_(new kiv::UdpReceiveState(this)) {}

CKivSocketUDP::~CKivSocketUDP() {
    Close();
    if (state_->dispatching) {
        state_->orphaned = true;
    } else {
        delete state_;
    }
}

bool CKivSocketUDP::Open(const std::string& ip, uint16_t port, bool active) {
    Close();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (ip.empty()) {
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
        return false;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return false;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    // Every datagram comes with the time it reached the host.
    const int stamp = 1;
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &stamp, sizeof stamp);
    state_->fd = fd;
    if (active) EnableReceive(1);
    ++kiv::g_open_sockets;
    state_->open = true;
    state_->active.store(active);
    return true;
}

int CKivSocketUDP::EnableReceive(int flag, bool discard) {
    state_->StopReceiving();
    if (flag == 0) return 1;
    if (state_->fd < 0) return 0;
    if (discard) state_->Drain();
    CKivThreadUI* thread = CKivThreadUI::Current();
    std::shared_ptr<kiv::Reactor> reactor = thread ? thread->GetReactor() : nullptr;
    if (!reactor) return 0;
    state_->token = reactor->Add(state_->fd, EPOLLIN, state_);
    if (state_->token == 0) return 0;
    state_->reactor = std::move(reactor);
    state_->buffers = kiv::ThreadBuffers();
    state_->receiving = true;
    return 1;
}

void CKivSocketUDP::DiscardQueued() {
    if (state_->fd >= 0) state_->Drain();
}

void CKivSocketUDP::Close() {
    state_->StopReceiving();
    if (state_->fd >= 0) {
        // What this thread queued for the descriptor leaves before its number
        // can be given to another socket.
        kiv::UdpSendBatch::FlushThisThread();
        close(state_->fd);
        state_->fd = -1;
        if (state_->open) --kiv::g_open_sockets;
    }
    state_->open = false;
}

void CKivSocketUDP::SendTo(const void* data, int32_t length, uint32_t ip, uint16_t port) {
    if (!state_->active.load() || state_->fd < 0 || length < 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip;
    to.sin_port = htons(port);
    if (kiv::UdpSendBatch::Queue(state_->fd, data, length, to)) return;
    sendto(state_->fd, data, static_cast<size_t>(length), MSG_DONTWAIT,
           reinterpret_cast<sockaddr*>(&to), sizeof to);
}

int CKivSocketUDP::SetBufferSizes(int32_t send_size, int32_t receive_size) {
    if (state_->fd < 0) return -1;
    setsockopt(state_->fd, SOL_SOCKET, SO_SNDBUF, &send_size, sizeof send_size);
    return setsockopt(state_->fd, SOL_SOCKET, SO_RCVBUF, &receive_size, sizeof receive_size);
}

uint32_t CKivSocketUDP::ArrivalTickCount() const {
    return state_->arrival_tick;
}

void CKivSocketUDP::SetActive(bool active) {
    state_->active.store(active);
}
bool CKivSocketUDP::IsActive() const {
    return state_->active.load();
}
bool CKivSocketUDP::IsOpen() const {
    return state_->open;
}

uint16_t CKivSocketUDP::GetLocalPort() const {
    if (state_->fd < 0) return 0;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(state_->fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

uint32_t CKivSocketUDP::ResolveHost(const std::string& text) {
    in_addr addr{};
    if (inet_pton(AF_INET, text.c_str(), &addr) == 1) return addr.s_addr;
    if (text.empty()) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(text.c_str(), nullptr, &hints, &result) != 0 || !result) return 0;
    const uint32_t ip = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return ip;
}

std::string CKivSocketUDP::IpToString(uint32_t ip) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr addr{};
    addr.s_addr = ip;
    inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

int32_t CKivSocketUDP::OpenCount() {
    return kiv::g_open_sockets.load();
}
