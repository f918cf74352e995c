// Per-thread message queues and message windows.
//
// A thread that enters the runtime (CoInitialize) or creates a window gets a
// queue: a first-in, first-out list of posted messages, an eventfd that is
// readable while messages wait, and a post limit (10,000 by default) beyond
// which a post fails. A MessageWindow belongs to the thread that created it;
// any thread may post to it, and its procedure runs on the owner thread when
// that thread pumps its queue.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace kiv {

class ThreadMessageQueue;
struct WindowState;

// The procedure of a window: message id and the two message parameters.
using WindowProcedure = std::function<void(uint32_t message, uintptr_t wparam, intptr_t lparam)>;

inline constexpr size_t kDefaultMessageQueueLimit = 10000;

class MessageWindow {
  public:
    // Creates a window on the calling thread, giving the thread a queue when it
    // has none. Null when the queue cannot be made.
    static std::unique_ptr<MessageWindow> Create(WindowProcedure procedure);

    // Destroys the window; messages still queued for it are dropped unhandled.
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // Queues a message for the window. Any thread. False when the window is
    // destroyed or its thread's queue is at its limit.
    bool Post(uint32_t message, uintptr_t wparam, intptr_t lparam);
    // Queues a message like Post without making the owner's descriptor
    // readable for it yet: a poster that queues a run of messages signals
    // once, with Signal, when the run ends. A pump that runs meanwhile takes
    // the message all the same.
    bool PostQuiet(uint32_t message, uintptr_t wparam, intptr_t lparam);
    // Makes the owner's descriptor readable when messages wait. Any thread.
    void Signal();

    // Owner thread: handles every message queued for this window, including
    // those its procedure posts meanwhile, until none is left; other windows'
    // messages keep their places. Returns the number handled.
    size_t Deliver();
    // Destroys the window when no message waits for it; false otherwise. Used
    // with Deliver by owners that must close a window atomically with their
    // own bookkeeping.
    bool DestroyIfIdle();
    // Deliver, then destroy, repeated until nothing was left to deliver.
    void DeliverAndDestroy();
    // Destroys the window at once; each message still queued for it is removed
    // and handed to discard (when given), so its owner can free what it carries.
    void Destroy(const WindowProcedure& discard = nullptr);

    bool IsAlive() const;
    // Number of messages queued for this window.
    size_t QueuedCount() const;

  private:
    MessageWindow(std::shared_ptr<ThreadMessageQueue> queue, std::shared_ptr<WindowState> state);

    std::shared_ptr<ThreadMessageQueue> queue_;
    std::shared_ptr<WindowState> state_;
};

// Handles the messages queued on the calling thread now (not those that the
// handlers post meanwhile). Returns the number handled.
size_t PumpMessages();

// Pumps until PostQuitMessage is called on this thread; returns its code.
int RunMessageLoop();
void PostQuitMessage(int code);

// A descriptor that is readable while messages wait on the calling thread's
// queue (made on first use), for hosts that wait in their own loop.
int MessageQueueFd();

// Pumps until predicate holds or the timeout passes; true when it holds.
bool PumpUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

// Sets the post limit of the calling thread's queue (made on first use).
void SetMessageQueueLimit(size_t limit);
// Number of messages waiting on the calling thread's queue.
size_t PendingMessageCount();

}  // namespace kiv
