#include "HostCache.h"

#include <arpa/inet.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/frame/KivClock.h"
#include "engine/frame/KivText.h"

namespace kiv {

// What the engine thread and the worker threads share. The workers hold it
// by shared pointer, so it lives as long as the last of them.
struct HostCache::Shared {
    struct Job {
        std::string host;
        std::string key;
        uint64_t lookup;
    };
    struct Done {
        std::string key;
        uint64_t lookup;
        uint32_t ip;
    };

    std::mutex mu;
    std::condition_variable cv;
    std::deque<Job> jobs;
    std::vector<Done> done;
    size_t outstanding = 0;  // queued and running
    int workers = 0;
    bool closed = false;
    CKivRunnableUI* poster = nullptr;  // null once the cache is gone
    Resolver resolver;

    static void Work(std::shared_ptr<Shared> s) {
        pthread_setname_np(pthread_self(), "kiv-sip-dns");
        std::unique_lock lock(s->mu);
        for (;;) {
            s->cv.wait(lock, [&] { return s->closed || !s->jobs.empty(); });
            if (s->closed) return;
            Job job = std::move(s->jobs.front());
            s->jobs.pop_front();
            lock.unlock();
            const uint32_t ip = s->resolver ? s->resolver(job.host.c_str()) : 0;
            lock.lock();
            --s->outstanding;
            if (s->closed) return;
            s->done.push_back({std::move(job.key), job.lookup, ip});
            if (s->poster) s->poster->PostRunnable(0, nullptr, 0, false);
        }
    }
};

HostCache::HostCache(Resolver resolver) : shared_(std::make_shared<Shared>()) {
    shared_->resolver = std::move(resolver);
}

HostCache::~HostCache() {
    {
        std::lock_guard lock(shared_->mu);
        shared_->closed = true;
        shared_->poster = nullptr;
        shared_->jobs.clear();
    }
    shared_->cv.notify_all();
    Detach();
}

void HostCache::SetResolver(Resolver resolver) {
    std::lock_guard lock(shared_->mu);
    shared_->resolver = std::move(resolver);
}

size_t HostCache::Outstanding() const {
    std::lock_guard lock(shared_->mu);
    return shared_->outstanding;
}

HostCache::Answer HostCache::Find(const char* host, uint32_t now_ms) {
    if (!host || !*host) return {};
    in_addr addr{};
    if (inet_pton(AF_INET, host, &addr) == 1) return {addr.s_addr, State::kResolved};
    CheckTimeouts(now_ms);
    const std::string key = LowerCopy(host);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        MakeRoom(now_ms);
        it = entries_.emplace(key, Entry{}).first;
        it->second.failed = true;  // nothing known yet
        it->second.expires_ms = now_ms;
    }
    Entry& e = it->second;
    if (e.pending) return {e.ip, e.ip ? State::kResolved : State::kPending};
    if (!Expired(e.expires_ms, now_ms)) {
        return e.failed ? Answer{} : Answer{e.ip, State::kResolved};
    }
    // Stale or never asked: a lookup, while a known address stays in use.
    const bool started = StartLookup(host, e, now_ms);
    if (e.ip) return {e.ip, State::kResolved};
    return started ? Answer{0, State::kPending} : Answer{};
}

bool HostCache::WhenResolved(const char* host, uint32_t now_ms, size_t bytes, Waiter waiter) {
    const Answer answer = Find(host, now_ms);
    if (answer.state == State::kResolved) {
        waiter(answer.ip);
        return true;
    }
    if (answer.state == State::kFailed) return false;
    if (waiting_ >= kMaxWaiting || waiting_bytes_ + bytes > kMaxWaitingBytes) return false;
    auto it = entries_.find(LowerCopy(host));
    if (it == entries_.end()) return false;
    it->second.waits.push_back({std::move(waiter), bytes});
    ++waiting_;
    waiting_bytes_ += bytes;
    return true;
}

bool HostCache::StartLookup(const std::string& host, Entry& entry, uint32_t now_ms) {
    const std::string key = LowerCopy(host.c_str());
    if (!attached_) {
        // Answers come back through the thread that asks (the engine
        // thread); elsewhere they are taken by DeliverAnswers alone.
        attached_ = true;
        if (AttachToThread(kDefaultPendingLimit)) {
            std::lock_guard lock(shared_->mu);
            shared_->poster = this;
        }
    }
    {
        std::lock_guard lock(shared_->mu);
        // Lookups the workers still run, and answers not yet taken here.
        if (shared_->outstanding >= kMaxLookups || pending_ >= kMaxLookups) {
            entry.failed = !entry.ip;
            entry.expires_ms = now_ms;  // asked again at the next use
        } else {
            entry.pending = true;
            entry.started_ms = now_ms;
            entry.lookup = next_lookup_++;
            ++pending_;
            ++shared_->outstanding;
            shared_->jobs.push_back({host, key, entry.lookup});
            while (shared_->workers < kWorkers) {
                std::thread(Shared::Work, shared_).detach();
                ++shared_->workers;
            }
        }
    }
    if (!entry.pending) {
        if (report_) report_(key, "too many lookups at once");
        return false;
    }
    shared_->cv.notify_one();
    return true;
}

void HostCache::OnRunnable(int32_t, void*, int64_t) {
    DeliverAnswers(TickCount());
}

void HostCache::DeliverAnswers(uint32_t now_ms) {
    std::vector<Shared::Done> done;
    {
        std::lock_guard lock(shared_->mu);
        done.swap(shared_->done);
    }
    for (const Shared::Done& d : done) {
        auto it = entries_.find(d.key);
        if (it == entries_.end()) continue;
        Entry& e = it->second;
        if (e.pending && e.lookup == d.lookup) {
            Finish(it, d.ip, "the name has no address", false, now_ms);
        } else if (!e.pending && d.ip && d.lookup >= e.lookup) {
            // An answer after its timeout still tells the address.
            e.ip = d.ip;
            e.failed = false;
            e.expires_ms = now_ms + kKeepMs;
        }
    }
}

void HostCache::CheckTimeouts(uint32_t now_ms) {
    std::vector<std::string> late;
    for (const auto& [key, e] : entries_) {
        if (e.pending && now_ms - e.started_ms >= timeout_ms_) late.push_back(key);
    }
    for (const std::string& key : late) {
        auto it = entries_.find(key);
        if (it != entries_.end() && it->second.pending) {
            Finish(it, 0, "the lookup timed out", true, now_ms);
        }
    }
}

void HostCache::Finish(Table::iterator it, uint32_t ip, const char* why, bool timed_out,
                       uint32_t now_ms) {
    Entry& e = it->second;
    e.pending = false;
    --pending_;
    if (ip) {
        e.ip = ip;
        e.failed = false;
        e.expires_ms = now_ms + kKeepMs;
    } else if (e.ip && timed_out) {
        // A name that resolved before and is slow now keeps its address a while.
        e.expires_ms = now_ms + kKeepFailedMs;
    } else {
        e.ip = 0;
        e.failed = true;
        e.expires_ms = now_ms + kKeepFailedMs;
    }
    std::vector<Entry::Wait> waits;
    waits.swap(e.waits);
    const uint32_t result = e.ip;
    const std::string key = it->first;
    for (const Entry::Wait& w : waits) {
        --waiting_;
        waiting_bytes_ -= std::min(waiting_bytes_, w.bytes);
    }
    // The entry may go while the waiters run: nothing of it is used after this.
    if (!ip && report_) report_(key, why);
    for (Entry::Wait& w : waits) w.waiter(result);
}

void HostCache::MakeRoom(uint32_t now_ms) {
    if (entries_.size() < kMaxEntries) return;
    // Drop what has expired; if nothing has, the entry closest to expiry.
    auto soonest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end();) {
        const Entry& e = it->second;
        if (e.pending || !e.waits.empty()) {
            ++it;
            continue;
        }
        if (Expired(e.expires_ms, now_ms)) {
            it = entries_.erase(it);
            continue;
        }
        if (soonest == entries_.end() ||
            static_cast<int32_t>(e.expires_ms - soonest->second.expires_ms) < 0) {
            soonest = it;
        }
        ++it;
    }
    if (entries_.size() >= kMaxEntries && soonest != entries_.end()) entries_.erase(soonest);
}

void HostCache::Clear() {
    entries_.clear();
    pending_ = 0;
    waiting_ = 0;
    waiting_bytes_ = 0;
}

}  // namespace kiv
