// The readiness loop under every worker thread: one epoll instance with a wake
// eventfd. Sockets and timers of a thread register their descriptors here and
// their handlers run on that thread when the descriptors become ready.
#pragma once

#include <sys/epoll.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kiv {

// Receives readiness of one registered descriptor, on the reactor's thread.
// A handler may remove its own registration (or others) while it runs; it must
// not touch its own members after doing something that can destroy it. What a
// handler throws is caught by Poll and dropped.
class IoHandler {
  public:
    virtual void OnIoReady(uint32_t events) = 0;

  protected:
    ~IoHandler() = default;
};

class Reactor {
  public:
    using Token = uint64_t;

    Reactor();
    ~Reactor();
    Reactor(const Reactor&) = delete;
    Reactor& operator=(const Reactor&) = delete;

    bool IsValid() const { return epoll_fd_ >= 0 && wake_fd_ >= 0; }

    // Registers a descriptor (level-triggered). Returns 0 on failure. Any thread.
    Token Add(int fd, uint32_t events, IoHandler* handler);
    bool Modify(Token token, uint32_t events);
    // Unregisters. Events of the token not yet handled are dropped. Called from
    // another thread while the handler runs, it waits until the handler returns
    // (on a thread that batches its datagrams, until what the poll's handlers
    // sent has left), so the caller may free or close what the handler uses
    // once Remove returns.
    void Remove(Token token);

    // Owner thread only: waits up to timeout_ms (-1 without limit, 0 to poll)
    // and runs the handlers of what is ready. Returns the number of handlers run.
    // Not re-entrant: a nested call returns 0 at once.
    int Poll(int timeout_ms);
    // Owner thread only: sleeps up to timeout_ms (-1 without limit) until a
    // descriptor is ready or Wake is called, and runs no handler: readiness
    // stays (registrations are level-triggered) for the next Poll, so the
    // thread can first run what was queued for it meanwhile. True when
    // something is ready or a wake came.
    bool Wait(int timeout_ms);

    // Makes a waiting Poll return. Any thread.
    void Wake();

    // Binds the reactor to the calling thread: Current() returns it there and
    // Remove() from that thread never waits.
    void BindToCurrentThread();
    static Reactor* Current();

  private:
    // Registrations live in slots; a token is the slot index in its low 32 bits
    // and the slot's generation in the high ones, so a stale token never
    // matches a slot that has been reused.
    struct Slot {
        int fd = -1;
        IoHandler* handler = nullptr;
        uint32_t generation = 0;
    };
    Slot* Find(Token token);

    int epoll_fd_ = -1;
    int wake_fd_ = -1;
    std::mutex mu_;
    std::condition_variable idle_cv_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_slots_;
    Token running_ = 0;  // token whose handler runs now, 0 when none
    // Tokens whose handlers ran in this poll, until what they sent is flushed.
    std::vector<Token> unflushed_;
    bool polling_ = false;
};

}  // namespace kiv
