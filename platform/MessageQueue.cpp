// Per-thread message queues and message windows on an eventfd.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

#include "MessageQueueInternal.h"
#include "kiv/message_queue.h"

namespace kiv {

struct WindowState {
    WindowProcedure procedure;
    bool alive = true;  // guarded by the owning queue's mutex
};

namespace {

struct Message {
    std::shared_ptr<WindowState> target;
    uint32_t id;
    uintptr_t wparam;
    intptr_t lparam;
};

}  // namespace

// The queue of one thread. The eventfd counter is non-zero exactly while the
// list is not empty or a quit is pending, so a poller sees it readable then;
// a quiet post leaves it to the poster's Signal (or the next take) to say so.
class ThreadMessageQueue {
  public:
    ThreadMessageQueue() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~ThreadMessageQueue() {
        if (fd_ >= 0) close(fd_);
    }

    bool IsValid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    bool Post(const std::shared_ptr<WindowState>& target, uint32_t id, uintptr_t wparam,
              intptr_t lparam, bool signal = true) {
        std::lock_guard lock(mu_);
        if (!target->alive || messages_.size() >= limit_) return false;
        messages_.push_back(Message{target, id, wparam, lparam});
        if (signal) SignalLocked();
        return true;
    }

    void Signal() {
        std::lock_guard lock(mu_);
        SignalLocked();
    }

    // Takes the oldest message; with a target, the oldest one for it.
    bool Take(Message& out, const WindowState* only = nullptr) {
        std::lock_guard lock(mu_);
        auto it = messages_.begin();
        if (only) {
            it = std::find_if(messages_.begin(), messages_.end(),
                              [&](const Message& m) { return m.target.get() == only; });
        }
        if (it == messages_.end()) return false;
        out = std::move(*it);
        messages_.erase(it);
        SignalLocked();
        return true;
    }

    size_t CountFor(const WindowState* target) const {
        std::lock_guard lock(mu_);
        return static_cast<size_t>(
            std::count_if(messages_.begin(), messages_.end(),
                          [&](const Message& m) { return m.target.get() == target; }));
    }

    size_t Count() const {
        std::lock_guard lock(mu_);
        return messages_.size();
    }

    bool DestroyIfIdle(WindowState& target) {
        std::lock_guard lock(mu_);
        for (const Message& m : messages_) {
            if (m.target.get() == &target) return false;
        }
        target.alive = false;
        return true;
    }

    // Marks the window dead and removes its messages, handing them back.
    std::deque<Message> Destroy(WindowState& target) {
        std::deque<Message> removed;
        std::lock_guard lock(mu_);
        target.alive = false;
        for (auto it = messages_.begin(); it != messages_.end();) {
            if (it->target.get() == &target) {
                removed.push_back(std::move(*it));
                it = messages_.erase(it);
            } else {
                ++it;
            }
        }
        SignalLocked();
        return removed;
    }

    bool IsAlive(const WindowState& target) const {
        std::lock_guard lock(mu_);
        return target.alive;
    }

    void SetLimit(size_t limit) {
        std::lock_guard lock(mu_);
        limit_ = limit;
    }

    void Quit(int code) {
        std::lock_guard lock(mu_);
        quit_ = true;
        quit_code_ = code;
        SignalLocked();
    }

    bool TakeQuit(int& code) {
        std::lock_guard lock(mu_);
        if (!quit_) return false;
        quit_ = false;
        code = quit_code_;
        SignalLocked();
        return true;
    }

  private:
    void SignalLocked() {
        const bool want = !messages_.empty() || quit_;
        if (want == signalled_) return;
        if (want) {
            const uint64_t one = 1;
            signalled_ = write(fd_, &one, sizeof(one)) == sizeof(one);
        } else {
            uint64_t value;
            signalled_ = read(fd_, &value, sizeof(value)) != sizeof(value);
        }
    }

    mutable std::mutex mu_;
    std::deque<Message> messages_;
    size_t limit_ = kDefaultMessageQueueLimit;
    int fd_;
    bool signalled_ = false;
    bool quit_ = false;
    int quit_code_ = 0;
};

namespace {

thread_local std::shared_ptr<ThreadMessageQueue> t_queue;
thread_local int t_enter_count = 0;

// Calls a window's procedure; nothing thrown may leave the pump.
void Dispatch(const Message& message) {
    // The state stays alive through the call even when the procedure destroys
    // its own window.
    std::shared_ptr<WindowState> target = message.target;
    try {
        target->procedure(message.id, message.wparam, message.lparam);
    } catch (...) {
    }
}

}  // namespace

std::shared_ptr<ThreadMessageQueue> CurrentQueue(bool create) {
    if (!t_queue && create) {
        auto queue = std::make_shared<ThreadMessageQueue>();
        if (!queue->IsValid()) return nullptr;
        t_queue = std::move(queue);
    }
    return t_queue;
}

bool EnterThread() {
    if (!CurrentQueue(true)) return false;
    return t_enter_count++ == 0;
}

bool LeaveThread() {
    if (t_enter_count == 0) return false;
    if (--t_enter_count == 0) t_queue.reset();
    return true;
}

bool IsThreadEntered() {
    return t_enter_count > 0;
}

// ---------------------------------------------------------------------------

MessageWindow::MessageWindow(std::shared_ptr<ThreadMessageQueue> queue,
                             std::shared_ptr<WindowState> state)
    : queue_(std::move(queue)), state_(std::move(state)) {}

std::unique_ptr<MessageWindow> MessageWindow::Create(WindowProcedure procedure) {
    auto queue = CurrentQueue(true);
    if (!queue || !procedure) return nullptr;
    auto state = std::make_shared<WindowState>();
    state->procedure = std::move(procedure);
    return std::unique_ptr<MessageWindow>(new MessageWindow(std::move(queue), std::move(state)));
}

MessageWindow::~MessageWindow() {
    Destroy();
}

bool MessageWindow::Post(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return queue_->Post(state_, message, wparam, lparam);
}

bool MessageWindow::PostQuiet(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return queue_->Post(state_, message, wparam, lparam, false);
}

void MessageWindow::Signal() {
    queue_->Signal();
}

size_t MessageWindow::Deliver() {
    size_t handled = 0;
    Message message;
    while (queue_->Take(message, state_.get())) {
        Dispatch(message);
        ++handled;
    }
    return handled;
}

bool MessageWindow::DestroyIfIdle() {
    return queue_->DestroyIfIdle(*state_);
}

void MessageWindow::DeliverAndDestroy() {
    do {
        Deliver();
    } while (!DestroyIfIdle());
}

void MessageWindow::Destroy(const WindowProcedure& discard) {
    std::deque<Message> removed = queue_->Destroy(*state_);
    if (!discard) return;
    for (const Message& m : removed) {
        try {
            discard(m.id, m.wparam, m.lparam);
        } catch (...) {
        }
    }
}

bool MessageWindow::IsAlive() const {
    return queue_->IsAlive(*state_);
}

size_t MessageWindow::QueuedCount() const {
    return queue_->CountFor(state_.get());
}

// ---------------------------------------------------------------------------

size_t PumpMessages() {
    std::shared_ptr<ThreadMessageQueue> queue = CurrentQueue(false);
    if (!queue) return 0;
    const size_t waiting = queue->Count();
    size_t handled = 0;
    Message message;
    while (handled < waiting && queue->Take(message)) {
        ++handled;
        // A message for a destroyed window is dropped.
        if (queue->IsAlive(*message.target)) Dispatch(message);
    }
    return handled;
}

namespace {

void WaitReadable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, timeout_ms);
}

}  // namespace

int RunMessageLoop() {
    std::shared_ptr<ThreadMessageQueue> queue = CurrentQueue(true);
    if (!queue) return -1;
    for (;;) {
        int code = 0;
        if (queue->TakeQuit(code)) return code;
        if (PumpMessages() == 0) WaitReadable(queue->Fd(), -1);
    }
}

void PostQuitMessage(int code) {
    if (auto queue = CurrentQueue(true)) queue->Quit(code);
}

int MessageQueueFd() {
    auto queue = CurrentQueue(true);
    return queue ? queue->Fd() : -1;
}

bool PumpUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::shared_ptr<ThreadMessageQueue> queue = CurrentQueue(true);
    for (;;) {
        PumpMessages();
        if (predicate()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Short waits, so that a predicate that changes without a message
        // (another thread's work) is seen soon.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        const int wait = static_cast<int>(std::min<int64_t>(left.count(), 5));
        if (queue) {
            WaitReadable(queue->Fd(), wait);
        } else {
            poll(nullptr, 0, wait);
        }
    }
}

void SetMessageQueueLimit(size_t limit) {
    if (auto queue = CurrentQueue(true)) queue->SetLimit(limit);
}

size_t PendingMessageCount() {
    auto queue = CurrentQueue(false);
    return queue ? queue->Count() : 0;
}

}  // namespace kiv
