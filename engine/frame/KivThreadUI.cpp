#include "KivThreadUI.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <deque>
#include <vector>

#include "KivHash.h"
#include "UdpSendBatch.h"

namespace kiv {

uint32_t CurrentThreadId() {
    static thread_local uint32_t tid = static_cast<uint32_t>(syscall(SYS_gettid));
    return tid;
}

namespace {

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// How long a thread looks for what it waits for before it goes to sleep. A
// sleep and the wake that ends it cost both threads a system call and a
// context switch each (tens of microseconds on a virtual machine); what comes
// within this time is taken without them. A sender waits for the answer to
// one item; an idle worker for the next item, which comes soonest when a host
// answers an event with a call.
constexpr std::chrono::microseconds kSenderSpin(30);
constexpr std::chrono::microseconds kIdleSpin(10);

}  // namespace

bool MaySpin() {
    // Asked on every wait: the affinity is read again after this many asks,
    // so that a thread moved to other CPUs follows within a few waits.
    constexpr int32_t kAsksPerCheck = 1024;
    thread_local int32_t asks_left = 0;
    thread_local bool may = true;
    if (--asks_left < 0) {
        asks_left = kAsksPerCheck - 1;
        cpu_set_t set;
        CPU_ZERO(&set);
        may = sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) > 1;
    }
    return may;
}

namespace {

// Spins until ready() holds or the time has passed; true when it holds. A
// thread that may run on one CPU only does not spin: what it waits for can
// happen only once it stops running.
template <typename Ready>
bool SpinFor(std::chrono::microseconds time, Ready ready) {
    if (time.count() <= 0 || !MaySpin()) return ready();
    const auto until = std::chrono::steady_clock::now() + time;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            CpuRelax();
        }
        if (std::chrono::steady_clock::now() >= until) return ready();
    }
}

// Set by the handler's thread after the item has been handled; lives on the
// waiting sender's stack. The sender looks for the answer for a short while
// and then sleeps on a futex; the handler's thread makes the wake-up call only
// when the sender really sleeps.
class DoneSignal {
  public:
    void Release() {
        if (state_.exchange(kDone, std::memory_order_acq_rel) == kSleeping) {
            syscall(SYS_futex, &state_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
        }
    }
    void Wait() {
        if (SpinFor(kSenderSpin, [&] { return state_.load(std::memory_order_acquire) == kDone; }))
            return;
        uint32_t expected = kWaiting;
        if (!state_.compare_exchange_strong(expected, kSleeping, std::memory_order_acq_rel))
            return;  // done meanwhile
        while (state_.load(std::memory_order_acquire) != kDone) {
            syscall(SYS_futex, &state_, FUTEX_WAIT_PRIVATE, kSleeping, nullptr, nullptr, 0);
        }
    }

  private:
    static constexpr uint32_t kWaiting = 0, kDone = 1, kSleeping = 2;
    std::atomic<uint32_t> state_{kWaiting};
};

// One queued item. A runnable call carries its target, the attachment it was
// posted to and its value in the item itself, so posting one allocates nothing.
struct ThreadItem {
    int32_t id = 0;
    void* first = nullptr;
    void* second = nullptr;
    DoneSignal* done = nullptr;
    bool message = false;
    bool quit = false;
    bool in_order = false;  // a waiting sender that keeps its place
    bool quiet = false;     // posted without waking a sleeping thread
    CKivRunnableUI* runnable = nullptr;
    uint64_t generation = 0;
    int64_t value = 0;
};

// How many queued items run before the reactor gets a look.
constexpr int kItemBatch = 64;

std::atomic<uint64_t> g_attach_generation{1};

// Thread id -> thread object, for the whole process; never destroyed.
struct ThreadRegistry {
    std::mutex mu;
    CKivHash<uint32_t, uint32_t, CKivThreadUI*> table{1024};
};

ThreadRegistry& Registry() {
    static ThreadRegistry* registry = new ThreadRegistry();
    return *registry;
}

}  // namespace

// State of one started thread, shared with the senders and runnables that found
// it in the registry, so that a late sender meets a closed queue, never freed memory.
class ThreadCore {
  public:
    ThreadCore() : reactor(std::make_shared<Reactor>()) {}

    // Queue push: refused when closed; the quit item closes the queue and is
    // accepted whatever the count; other items are refused at the limit. An
    // item whose sender waits for it goes ahead of the items merely posted
    // (those keep their order among themselves), as a sent message overtakes
    // posted ones; the quit item is posted, so what was queued before it runs,
    // and so is a waiting send that asked to keep its place.
    bool Push(const ThreadItem& item, bool first = false) {
        bool wake;
        {
            std::lock_guard lock(mu);
            // A continuation comes from the running thread, so the quit item
            // (if any) is still queued behind it.
            if (closed && !first) return false;
            if (item.quit) {
                closed = true;
            } else if (!first && limit != -1 &&
                       sent.size() + posted.size() >= static_cast<uint32_t>(limit)) {
                return false;
            }
            if (item.done && !item.quit && !item.in_order) {
                sent.push_back(item);
                senders_wait.store(true, std::memory_order_relaxed);
            } else if (first) {
                posted.push_front(item);
            } else {
                posted.push_back(item);
            }
            queued.store(true, std::memory_order_release);
            // A quiet item leaves a sleeping thread asleep: the next item
            // that wakes it (or a socket or timer) has it run first.
            wake = sleeping && !(item.quiet && !item.done);
            if (wake) sleeping = false;
        }
        if (wake) reactor->Wake();
        return true;
    }

    bool Pop(ThreadItem& item) {
        std::lock_guard lock(mu);
        sleeping = false;
        std::deque<ThreadItem>& from = sent.empty() ? posted : sent;
        if (from.empty()) return false;
        item = from.front();
        from.pop_front();
        if (sent.empty()) senders_wait.store(false, std::memory_order_relaxed);
        if (sent.empty() && posted.empty()) queued.store(false, std::memory_order_relaxed);
        return true;
    }

    bool SendersWait() const { return senders_wait.load(std::memory_order_relaxed); }

    // True when the queue is empty; the next push then wakes the reactor.
    // Before it gives up, the thread looks for a new item for a short while.
    bool PrepareSleep() {
        if (SpinFor(kIdleSpin, [&] { return queued.load(std::memory_order_acquire); }))
            return false;
        std::lock_guard lock(mu);
        if (!sent.empty() || !posted.empty()) return false;
        sleeping = true;
        return true;
    }

    size_t Count() {
        std::lock_guard lock(mu);
        return sent.size() + posted.size();
    }

    void SetLimit(int32_t value) {
        std::lock_guard lock(mu);
        limit = value;
    }

    void Attach(CKivRunnableUI* runnable, uint64_t generation) {
        std::lock_guard lock(runnables_mu);
        runnables.RemoveKey(runnable);
        runnables.SetAt(runnable, generation);
    }

    void Detach(CKivRunnableUI* runnable) {
        std::lock_guard lock(runnables_mu);
        runnables.RemoveKey(runnable);
    }

    bool IsAttached(CKivRunnableUI* runnable, uint64_t generation) {
        std::lock_guard lock(runnables_mu);
        uint64_t current = 0;
        return runnables.Lookup(runnable, current) && current == generation;
    }

    // Owner thread only: whether the item being handled has a waiting
    // sender, and what follows that sender's release.
    bool serving_sender = false;
    std::vector<ReleaseFollower*> followers;
    std::vector<PauseFollower*> pause_followers;

    void RunPauseFollowers() {
        for (size_t i = 0; i < pause_followers.size(); ++i) {
            if (PauseFollower* f = pause_followers[i]) {
                pause_followers[i] = nullptr;
                try {
                    f->AtPause();
                } catch (...) {
                }
            }
        }
        pause_followers.clear();
    }

    void RunFollowers() {
        // A follower may register others (or itself again) while it runs.
        for (size_t i = 0; i < followers.size(); ++i) {
            if (ReleaseFollower* f = followers[i]) {
                followers[i] = nullptr;
                f->AfterSenderReleased();
            }
        }
        followers.clear();
    }

    std::shared_ptr<Reactor> reactor;
    std::atomic<uint32_t> tid{0};
    std::atomic<bool> stopping{false};  // set by Stop; runnables stop posting

  private:
    std::mutex mu;
    std::atomic<bool> queued{false};        // an item waits; read without the lock
    std::atomic<bool> senders_wait{false};  // sent is not empty; read without the lock
    std::deque<ThreadItem> sent;            // waited for by their senders
    std::deque<ThreadItem> posted;          // in order of posting
    int32_t limit = CKivThreadUI::kDefaultQueueLimit;
    bool closed = false;
    bool sleeping = false;

    std::mutex runnables_mu;
    CKivHash<CKivRunnableUI*, CKivRunnableUI*, uint64_t> runnables{2048};
};

namespace {

thread_local ThreadCore* t_core = nullptr;  // of the worker thread that runs here

std::shared_ptr<ThreadCore> FindCore(uint32_t thread_id) {
    ThreadRegistry& registry = Registry();
    std::lock_guard lock(registry.mu);
    CKivThreadUI* thread = nullptr;
    if (!registry.table.Lookup(thread_id, thread) || !thread) return nullptr;
    return thread->GetCore();
}

bool PushAndMaybeWait(ThreadCore& core, ThreadItem item, bool wait) {
    if (wait && core.tid.load() == CurrentThreadId()) return false;  // would wait for itself
    DoneSignal done;
    item.done = wait ? &done : nullptr;
    if (!core.Push(item)) return false;
    if (wait) done.Wait();
    return true;
}

enum class MessageKind { kWaitInOrder, kQuiet };

// A message for the thread of the core (null when none runs): a waiting send
// that keeps its place among the posted items, or a quiet post.
bool PushMessage(const std::shared_ptr<ThreadCore>& core, int32_t id, void* first, void* second,
                 MessageKind kind) {
    if (!core) return false;
    ThreadItem item;
    item.id = id;
    item.first = first;
    item.second = second;
    item.message = true;
    item.in_order = kind == MessageKind::kWaitInOrder;
    item.quiet = kind == MessageKind::kQuiet;
    return PushAndMaybeWait(*core, item, kind == MessageKind::kWaitInOrder);
}

}  // namespace
}  // namespace kiv

using kiv::ThreadCore;

CKivThreadUI::CKivThreadUI() {
    kiv::Registry();
}

CKivThreadUI::~CKivThreadUI() {
    Stop();
}

std::shared_ptr<ThreadCore> CKivThreadUI::GetCore() const {
    std::lock_guard lock(core_mu_);
    return core_;
}

std::shared_ptr<kiv::Reactor> CKivThreadUI::GetReactor() const {
    auto core = GetCore();
    return core ? core->reactor : nullptr;
}

bool CKivThreadUI::IsCurrentThread() const {
    const uint32_t tid = thread_id_.load();
    return tid != 0 && tid == kiv::CurrentThreadId();
}

bool CKivThreadUI::Start(uint32_t stack_size) {
    Stop();
    std::lock_guard lifecycle(lifecycle_mu_);
    auto core = std::make_shared<ThreadCore>();
    if (!core->reactor->IsValid()) return false;
    {
        std::lock_guard lock(core_mu_);
        core_ = core;
    }
    {
        std::lock_guard lock(start_mu_);
        started_tid_ = 0;
        released_ = false;
    }

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stack_size != 0) {
        size_t size = stack_size < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stack_size;
        pthread_attr_setstacksize(&attr, size);
    }
    const int rc = pthread_create(&handle_, &attr, &CKivThreadUI::ThreadEntry, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::lock_guard lock(core_mu_);
        core_.reset();
        return false;
    }
    {
        std::lock_guard lock(handle_mu_);
        has_handle_ = true;
    }

    uint32_t tid;
    {
        std::unique_lock lock(start_mu_);
        start_cv_.wait(lock, [&] { return started_tid_ != 0; });
        tid = started_tid_;
    }
    thread_id_.store(tid);
    core->tid.store(tid);
    {
        kiv::ThreadRegistry& registry = kiv::Registry();
        std::lock_guard lock(registry.mu);
        registry.table.RemoveKey(tid);
        registry.table.SetAt(tid, this);
    }
    closed_.store(0);
    {
        std::lock_guard lock(start_mu_);
        released_ = true;
    }
    start_cv_.notify_all();
    return true;
}

void* CKivThreadUI::ThreadEntry(void* arg) {
    auto* self = static_cast<CKivThreadUI*>(arg);
    std::shared_ptr<ThreadCore> core = self->GetCore();
    core->reactor->BindToCurrentThread();
    kiv::t_core = core.get();
    {
        std::unique_lock lock(self->start_mu_);
        self->started_tid_ = kiv::CurrentThreadId();
        self->start_cv_.notify_all();
        self->start_cv_.wait(lock, [&] { return self->released_; });
    }
    self->RunLoop(std::move(core));
    return nullptr;
}

void CKivThreadUI::RunLoop(std::shared_ptr<ThreadCore> core) {
    try {
        OnThreadStart();
    } catch (...) {
    }
    bool woke = false;  // the reactor reported readiness that no Poll has handled yet
    for (;;) {
        kiv::ThreadItem item;
        int ran = 0;
        while (ran < kiv::kItemBatch && core->Pop(item)) {
            ++ran;
            if (item.quit) {
                core->RunPauseFollowers();
                try {
                    OnThreadStop();
                } catch (...) {
                }
                if (item.done) item.done->Release();
                kiv::t_core = nullptr;  // the core goes with this loop
                return;
            }
            core->serving_sender = item.done != nullptr;
            try {
                if (item.message) {
                    OnThreadMessage(item.id, item.first, item.second);
                } else if (core->IsAttached(item.runnable, item.generation)) {
                    item.runnable->pending_.fetch_sub(1);
                    item.runnable->OnRunnable(item.id, item.first, item.value);
                }
            } catch (...) {
                // A handler that throws still completes its item; the exception
                // never leaves the thread loop.
            }
            core->serving_sender = false;
            if (item.done) {
                core->RunPauseFollowers();
                // The sender may close a socket once released: what the item
                // sent leaves first.
                kiv::UdpSendBatch::FlushThisThread();
                item.done->Release();
            }
            if (!core->followers.empty()) {
                try {
                    core->RunFollowers();
                } catch (...) {
                }
            }
        }
        core->RunPauseFollowers();
        kiv::UdpSendBatch::FlushThisThread();
        if (woke || !core->PrepareSleep()) {
            woke = false;
            core->reactor->Poll(0);
            continue;
        }
        // Asleep until an item or a descriptor needs the thread. Whatever
        // was queued by then runs before the handlers of what is ready, as
        // an alertable wait orders them: items posted quietly while the
        // thread slept are never overtaken by the socket that woke it.
        woke = core->reactor->Wait(-1);
    }
}

void CKivThreadUI::Stop() {
    // From the thread itself the stop cannot be waited for, and the lifecycle
    // lock may be held by another thread that waits for this one.
    const bool self = IsCurrentThread();
    std::unique_lock lifecycle(lifecycle_mu_, std::defer_lock);
    if (!self) lifecycle.lock();
    closed_.store(1);
    const uint32_t tid = thread_id_.load();
    if (tid != 0) {
        kiv::ThreadRegistry& registry = kiv::Registry();
        std::lock_guard lock(registry.mu);
        CKivThreadUI* registered = nullptr;
        if (registry.table.Lookup(tid, registered) && registered == this)
            registry.table.RemoveKey(tid);
    }
    if (std::shared_ptr<ThreadCore> core = GetCore()) {
        core->stopping.store(true);
        // The items queued before the quit item run first; OnThreadStop runs
        // when it is taken. A refused push means the quit item is queued already.
        kiv::ThreadItem quit;
        quit.id = kQuitId;
        quit.message = true;
        quit.quit = true;
        if (self) {
            core->Push(quit);
        } else {
            kiv::PushAndMaybeWait(*core, quit, true);
        }
    }
    pthread_t handle{};
    bool have = false;
    {
        std::lock_guard lock(handle_mu_);
        std::swap(have, has_handle_);
        handle = handle_;
    }
    if (have) {
        if (self) {
            pthread_detach(handle);
        } else {
            pthread_join(handle, nullptr);
        }
    }
    thread_id_.store(0);
}

bool CKivThreadUI::SendMsg(int32_t id, void* first, void* second, bool wait) {
    if (closed_.load() != 0) return false;
    return PostItem(id, first, second, wait, true, false);
}

bool CKivThreadUI::PostItem(int32_t id, void* first, void* second, bool wait, bool message,
                            bool quit) {
    std::shared_ptr<ThreadCore> core = GetCore();
    if (!core) return false;
    kiv::ThreadItem item;
    item.id = id;
    item.first = first;
    item.second = second;
    item.message = message;
    item.quit = quit;
    return kiv::PushAndMaybeWait(*core, item, wait);
}

bool CKivThreadUI::PostQuiet(int32_t id, void* first, void* second) {
    if (closed_.load() != 0) return false;
    return kiv::PushMessage(GetCore(), id, first, second, kiv::MessageKind::kQuiet);
}

bool CKivThreadUI::SendMsgInOrder(int32_t id, void* first, void* second) {
    if (closed_.load() != 0) return false;
    return kiv::PushMessage(GetCore(), id, first, second, kiv::MessageKind::kWaitInOrder);
}

void CKivThreadUI::SetQueueLimit(int32_t limit) {
    if (auto core = GetCore()) core->SetLimit(limit);
}

int32_t CKivThreadUI::QueuedCount() const {
    std::shared_ptr<ThreadCore> core = GetCore();
    return core ? static_cast<int32_t>(core->Count()) : 0;
}

bool CKivThreadUI::EnableAlertableWait() {
    return Current() != nullptr;
}

CKivThreadUI* CKivThreadUI::FindThread(uint32_t thread_id) {
    kiv::ThreadRegistry& registry = kiv::Registry();
    std::lock_guard lock(registry.mu);
    CKivThreadUI* thread = nullptr;
    registry.table.Lookup(thread_id, thread);
    return thread;
}

CKivThreadUI* CKivThreadUI::Current() {
    return FindThread(kiv::CurrentThreadId());
}

bool CKivThreadUI::SenderWaits() {
    return kiv::t_core && kiv::t_core->SendersWait();
}

bool CKivThreadUI::FollowRelease(kiv::ReleaseFollower* follower) {
    ThreadCore* core = kiv::t_core;
    if (!core || !core->serving_sender || !follower) return false;
    for (kiv::ReleaseFollower* f : core->followers) {
        if (f == follower) return true;
    }
    core->followers.push_back(follower);
    return true;
}

bool CKivThreadUI::FollowPause(kiv::PauseFollower* follower) {
    ThreadCore* core = kiv::t_core;
    if (!core || !follower) return false;
    for (kiv::PauseFollower* f : core->pause_followers) {
        if (f == follower) return true;
    }
    core->pause_followers.push_back(follower);
    return true;
}

void CKivThreadUI::ForgetFollower(kiv::ReleaseFollower* follower) {
    if (ThreadCore* core = kiv::t_core) {
        for (kiv::ReleaseFollower*& f : core->followers) {
            if (f == follower) f = nullptr;
        }
    }
}

// ---------------------------------------------------------------------------

CKivRunnableUI::~CKivRunnableUI() {
    Detach();
}

bool CKivRunnableUI::AttachToThread(int32_t pending_limit) {
    Detach();
    pending_limit_ = pending_limit;
    pending_.store(0);
    const uint32_t tid = kiv::CurrentThreadId();
    thread_id_.store(static_cast<int32_t>(tid));
    std::shared_ptr<ThreadCore> core = kiv::FindCore(tid);
    if (!core) return false;
    attach_generation_ = kiv::g_attach_generation.fetch_add(1);
    core->Attach(this, attach_generation_);
    return true;
}

void CKivRunnableUI::Detach() {
    const int32_t tid = thread_id_.exchange(-1);
    if (tid == -1) return;
    if (std::shared_ptr<ThreadCore> core = kiv::FindCore(static_cast<uint32_t>(tid)))
        core->Detach(this);
}

bool CKivRunnableUI::PostRunnable(int32_t id, void* data, int64_t value, bool wait) {
    if (pending_limit_ != -1 && pending_.load() >= pending_limit_) return false;
    const int32_t tid = thread_id_.load();
    if (tid == -1) return false;
    std::shared_ptr<ThreadCore> core = kiv::FindCore(static_cast<uint32_t>(tid));
    if (!core || core->stopping.load()) return false;
    kiv::ThreadItem item;
    item.id = id;
    item.first = data;
    item.runnable = this;
    item.generation = attach_generation_;
    item.value = value;
    pending_.fetch_add(1);
    if (!kiv::PushAndMaybeWait(*core, item, wait)) {
        pending_.fetch_sub(1);
        return false;
    }
    return true;
}

bool CKivRunnableUI::ContinueFirst(int32_t id, void* data, int64_t value) {
    const int32_t tid = thread_id_.load();
    ThreadCore* core = kiv::t_core;
    if (tid == -1 || !core || core->tid.load() != static_cast<uint32_t>(tid) ||
        static_cast<uint32_t>(tid) != kiv::CurrentThreadId()) {
        return false;
    }
    kiv::ThreadItem item;
    item.id = id;
    item.first = data;
    item.runnable = this;
    item.generation = attach_generation_;
    item.value = value;
    pending_.fetch_add(1);
    if (!core->Push(item, true)) {
        pending_.fetch_sub(1);
        return false;
    }
    return true;
}
