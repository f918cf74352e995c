// Worker threads with their own queues, and runnables that run work on the
// thread they are attached to.
//
// A CKivThreadUI owns an operating-system thread and a queue of items: messages
// (an id and two pointers, handed to OnThreadMessage) and runnable calls. A
// sender may wait until its item has been handled; that is how a host call
// becomes a synchronous request. Items whose senders wait run before items
// merely posted, each kind first in, first out, so a waiting caller is served
// at once even behind a burst of posted work; a handler that works through a
// long list may stop between steps for it (SenderWaits, ContinueFirst). Under
// the queue each thread has a reactor (kiv::Reactor) for the sockets and
// timers it owns: queued items run first, in bounded batches, and the reactor
// is polled between batches so that neither side starves. A process-wide
// registry maps thread ids to their objects.
//
// Crossing threads is cheap while both sides are awake and dear when one has
// to be woken (a system call for the waker, a context switch for each side,
// tens of microseconds on a virtual machine). So a waiting sender looks for
// its answer for a short while before it sleeps, and is woken only when it
// really sleeps; a worker whose queue runs empty looks for a new item for a
// short while before it sleeps; a burst of posts to a sleeping worker wakes
// it once.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Reactor.h"

namespace kiv {
class ThreadCore;
uint32_t CurrentThreadId();
// Whether the calling thread looks for an answer or a new item for a short
// while before it sleeps: only when it may run on more than one CPU, where
// the thread it waits for can act meanwhile. On a single CPU a spin only
// delays that thread, so there the waiter sleeps at once.
bool MaySpin();

// Work that follows the release of a waiting sender (CKivThreadUI::FollowRelease).
class ReleaseFollower {
  public:
    virtual void AfterSenderReleased() = 0;

  protected:
    ~ReleaseFollower() = default;
};

// Work that waits for a worker's pause (CKivThreadUI::FollowPause).
class PauseFollower {
  public:
    virtual void AtPause() = 0;

  protected:
    ~PauseFollower() = default;
};
}  // namespace kiv

class CKivThreadUI {
  public:
    static constexpr int32_t kDefaultQueueLimit = 80000;
    static constexpr int32_t kQuitId = -1;

    CKivThreadUI();
    // Stops the thread. A derived class stops it in its own destructor, before
    // its state goes, so that no handler runs on a half-destroyed object.
    virtual ~CKivThreadUI();
    CKivThreadUI(const CKivThreadUI&) = delete;
    CKivThreadUI& operator=(const CKivThreadUI&) = delete;

    virtual void OnThreadStart() {}
    virtual void OnThreadStop() {}
    virtual void OnThreadMessage(int32_t /*id*/, void* /*first*/, void* /*second*/) {}

    // Starts the thread with the given stack size in bytes (0: the default).
    // OnThreadStart runs only after the thread is registered.
    bool Start(uint32_t stack_size = 0);
    // Runs the items already queued, then OnThreadStop on the thread, then joins
    // it. Does nothing when no thread runs.
    void Stop();

    bool SendMsg(int32_t id, void* first, void* second, bool wait);
    // Queues an item; with wait, returns after the item has been handled. A wait
    // on the thread's own queue from the thread itself is refused.
    bool PostItem(int32_t id, void* first, void* second, bool wait, bool message, bool quit);
    // A waiting send that keeps its place behind the items posted before it,
    // for senders whose message must follow work they queued earlier (a stop
    // after a start, the removal of an object after work posted for it).
    bool SendMsgInOrder(int32_t id, void* first, void* second);
    // Posts a message as SendMsg without waiting does, in its place among the
    // posted items, but does not wake the thread when it sleeps: the message
    // runs at the thread's next wake, whatever brings it (another item, a
    // socket, a timer). For threads woken regularly anyway, such as a media
    // thread by its tick, and for work that takes effect only then; a
    // burst of such posts then costs the sender no system call at all.
    bool PostQuiet(int32_t id, void* first, void* second);
    void SetQueueLimit(int32_t limit);
    // Items queued and not yet taken by the thread.
    int32_t QueuedCount() const;

    // Kept for the callers that arm sockets: every worker thread already waits
    // on its reactor. True when the calling thread is a registered worker.
    static bool EnableAlertableWait();
    static CKivThreadUI* FindThread(uint32_t thread_id);
    // The worker thread object of the calling thread, or null.
    static CKivThreadUI* Current();
    // On a worker thread: true when an item whose sender waits is queued for
    // it. A handler that works through a long list may stop, queue the rest
    // with CKivRunnableUI::ContinueFirst, and so let the waiting sender in.
    static bool SenderWaits();
    // On a worker thread that handles an item whose sender waits: has the
    // follower called once the sender has its answer, before the thread
    // takes its next item, and returns true (a follower registered for the
    // item already is not added twice). False elsewhere: the caller does its
    // work at once. Lets a handler answer its caller before work the answer
    // does not depend on, such as writing to a socket.
    static bool FollowRelease(kiv::ReleaseFollower* follower);
    // Unregisters a follower that goes away before it was called.
    static void ForgetFollower(kiv::ReleaseFollower* follower);
    // On a worker thread: has the follower called at the thread's next pause
    // and returns true (once per pause however often it is asked). A pause
    // comes when the thread has worked through its current run of items,
    // before it looks at its sockets or sleeps; when it has handled an item
    // whose sender waits, before that sender is released; and before it
    // stops. False elsewhere. Lets a thread that hands many results to
    // another in a run signal once for the run.
    static bool FollowPause(kiv::PauseFollower* follower);

    uint32_t GetThreadId() const { return thread_id_.load(); }
    bool IsClosed() const { return closed_.load() != 0; }
    bool IsCurrentThread() const;
    // The reactor of the running thread (null before the first Start).
    std::shared_ptr<kiv::Reactor> GetReactor() const;

    // Internal: the shared state of the running thread, for runnables.
    std::shared_ptr<kiv::ThreadCore> GetCore() const;

  private:
    static void* ThreadEntry(void* arg);
    void RunLoop(std::shared_ptr<kiv::ThreadCore> core);

    std::mutex lifecycle_mu_;  // serialises Start and Stop
    mutable std::mutex core_mu_;
    std::shared_ptr<kiv::ThreadCore> core_;
    std::mutex handle_mu_;
    pthread_t handle_{};
    bool has_handle_ = false;  // a started thread not yet joined or detached
    std::atomic<uint32_t> thread_id_{0};
    std::atomic<int32_t> closed_{1};

    // Start hand-shake: the new thread reports its id, then waits to be let go.
    std::mutex start_mu_;
    std::condition_variable start_cv_;
    uint32_t started_tid_ = 0;
    bool released_ = false;
};

class CKivRunnableUI {
  public:
    static constexpr int32_t kDefaultPendingLimit = 40000;

    CKivRunnableUI() = default;
    // Detaches. Derived classes detach first in their own destructors.
    virtual ~CKivRunnableUI();
    CKivRunnableUI(const CKivRunnableUI&) = delete;
    CKivRunnableUI& operator=(const CKivRunnableUI&) = delete;

    virtual void OnRunnable(int32_t /*id*/, void* /*data*/, int64_t /*value*/) {}

    // Attaches to the calling thread. False when it is not a worker thread (the
    // id stays recorded; posts then fail).
    bool AttachToThread(int32_t pending_limit);
    // Leaves the thread; items already queued for this runnable are dropped unrun.
    void Detach();
    // Queues a call of OnRunnable on the attached thread. Any thread.
    bool PostRunnable(int32_t id, void* data, int64_t value, bool wait);
    // On the attached thread, from its handler: queues a call of OnRunnable
    // ahead of every item merely posted (behind those whose senders wait), so
    // that the rest of a piece of work keeps its place before later posts.
    // It is not refused for the queue's limits: it continues what was queued.
    bool ContinueFirst(int32_t id, void* data, int64_t value);

    int32_t GetThreadId() const { return thread_id_.load(); }
    int32_t GetPendingCount() const { return pending_.load(); }

  private:
    friend class kiv::ThreadCore;
    friend class CKivThreadUI;

    std::atomic<int32_t> pending_{0};
    int32_t pending_limit_ = kDefaultPendingLimit;
    std::atomic<int32_t> thread_id_{-1};
    uint64_t attach_generation_ =
        0;  // tells this attachment from an earlier object at the same address
};
