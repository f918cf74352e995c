#include "Reactor.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "UdpSendBatch.h"

namespace kiv {
namespace {

constexpr Reactor::Token kWakeToken = ~Reactor::Token{0};
constexpr int kMaxEvents = 64;

thread_local Reactor* t_current = nullptr;

}  // namespace

Reactor::Reactor() {
    unflushed_.reserve(kMaxEvents);
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_fd_ >= 0 && wake_fd_ >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kWakeToken;
        if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev) != 0) {
            close(wake_fd_);
            wake_fd_ = -1;
        }
    }
}

Reactor::~Reactor() {
    if (t_current == this) t_current = nullptr;
    if (wake_fd_ >= 0) close(wake_fd_);
    if (epoll_fd_ >= 0) close(epoll_fd_);
}

Reactor::Slot* Reactor::Find(Token token) {
    const auto index = static_cast<uint32_t>(token);
    if (index >= slots_.size()) return nullptr;
    Slot& slot = slots_[index];
    if (!slot.handler || slot.generation != static_cast<uint32_t>(token >> 32)) return nullptr;
    return &slot;
}

Reactor::Token Reactor::Add(int fd, uint32_t events, IoHandler* handler) {
    if (!IsValid() || fd < 0 || !handler) return 0;
    std::lock_guard lock(mu_);
    uint32_t index;
    if (!free_slots_.empty()) {
        index = free_slots_.back();
        free_slots_.pop_back();
    } else {
        index = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    Slot& slot = slots_[index];
    if (++slot.generation == 0) slot.generation = 1;  // token 0 means "none"
    const Token token = (Token{slot.generation} << 32) | index;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = token;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        free_slots_.push_back(index);
        return 0;
    }
    slot.fd = fd;
    slot.handler = handler;
    return token;
}

bool Reactor::Modify(Token token, uint32_t events) {
    std::lock_guard lock(mu_);
    Slot* slot = Find(token);
    if (!slot) return false;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = token;
    return epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, slot->fd, &ev) == 0;
}

void Reactor::Remove(Token token) {
    if (token == 0) return;
    std::unique_lock lock(mu_);
    if (Slot* slot = Find(token)) {
        epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, slot->fd, nullptr);
        slot->fd = -1;
        slot->handler = nullptr;
        free_slots_.push_back(static_cast<uint32_t>(token));
    }
    if (t_current != this) {
        idle_cv_.wait(lock, [&] {
            return running_ != token &&
                   std::find(unflushed_.begin(), unflushed_.end(), token) == unflushed_.end();
        });
    }
}

int Reactor::Poll(int timeout_ms) {
    if (!IsValid() || polling_) return 0;
    polling_ = true;
    epoll_event events[kMaxEvents];
    int n;
    do {
        n = epoll_wait(epoll_fd_, events, kMaxEvents, timeout_ms);
    } while (n < 0 && errno == EINTR && timeout_ms != 0);
    int ran = 0;
    const bool batching = UdpSendBatch::IsOpenOnThisThread();
    for (int i = 0; i < n; ++i) {
        const Token token = events[i].data.u64;
        if (token == kWakeToken) {
            uint64_t count;
            [[maybe_unused]] ssize_t r = read(wake_fd_, &count, sizeof count);
            continue;
        }
        IoHandler* handler;
        {
            std::lock_guard lock(mu_);
            Slot* slot = Find(token);
            if (!slot) continue;  // removed by an earlier handler of this batch
            handler = slot->handler;
            running_ = token;
            if (batching) unflushed_.push_back(token);
        }
        try {
            handler->OnIoReady(events[i].events);
        } catch (...) {
            // A handler that throws loses only its own turn: the thread's loop,
            // and any Remove waiting for this handler, go on.
        }
        ++ran;
        {
            std::lock_guard lock(mu_);
            running_ = 0;
        }
        idle_cv_.notify_all();
    }
    if (ran > 0 && batching) {
        // What the handlers sent leaves now; until then a Remove from another
        // thread waits, so the socket it closes next has nothing queued.
        UdpSendBatch::FlushThisThread();
        {
            std::lock_guard lock(mu_);
            unflushed_.clear();
        }
        idle_cv_.notify_all();
    }
    polling_ = false;
    return ran;
}

bool Reactor::Wait(int timeout_ms) {
    if (!IsValid()) return false;
    epoll_event events[kMaxEvents];
    int n;
    do {
        n = epoll_wait(epoll_fd_, events, kMaxEvents, timeout_ms);
    } while (n < 0 && errno == EINTR && timeout_ms != 0);
    for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == kWakeToken) {
            uint64_t count;
            [[maybe_unused]] ssize_t r = read(wake_fd_, &count, sizeof count);
        }
    }
    return n > 0;
}

void Reactor::Wake() {
    if (wake_fd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t r = write(wake_fd_, &one, sizeof one);
}

void Reactor::BindToCurrentThread() {
    t_current = this;
}

Reactor* Reactor::Current() {
    return t_current;
}

}  // namespace kiv
