// Host names of the SIP layer, resolved without ever holding up the engine
// thread.
//
// Dotted quads are read at once and never reach the cache. A name is looked
// up by a blocking resolver on worker threads of the cache's own; the
// engine thread only asks and later hears the answer (a runnable attached
// to it). Meanwhile a message for that name waits in the cache and leaves
// when the answer comes. A result is fresh for a minute; after that it is
// still used while a new lookup runs in the background, so a name once
// resolved never makes anything wait again. A failed lookup is kept for a
// shorter time, so that a name that does not resolve is not asked again at
// every send.
//
// Bounds: at most kMaxLookups lookups outstanding (queued or running), at
// most kMaxWaiting messages and kMaxWaitingBytes waiting in all, and
// kMaxEntries names. A lookup that does not answer within the timeout has
// failed: what waited on it is dropped, and each failure (no address, a
// timeout, too many lookups at once) is reported once through the failure
// callback. A lookup that answers after its timeout still fills the cache.
//
// Worker threads that are inside a lookup when the cache goes away are left
// to finish it on their own: they hold only state they share with no one
// but the cache, and their answer is then thrown away.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/frame/KeyedHash.h"
#include "engine/frame/KivThreadUI.h"

namespace kiv {

class HostCache : private CKivRunnableUI {
  public:
    static constexpr uint32_t kKeepMs = 60000;
    static constexpr uint32_t kKeepFailedMs = 10000;
    static constexpr uint32_t kLookupTimeoutMs = 10000;
    static constexpr size_t kMaxEntries = 256;
    static constexpr size_t kMaxLookups = 16;
    static constexpr size_t kMaxWaiting = 64;
    static constexpr size_t kMaxWaitingBytes = 256 * 1024;
    static constexpr int kWorkers = 2;

    // A host name to an IPv4 address (network order), 0 when none. It may
    // block: it runs on the cache's worker threads only.
    using Resolver = std::function<uint32_t(const char*)>;
    // Called (engine thread) once per failed lookup with the name and why.
    using FailureReport = std::function<void(const std::string& host, const char* why)>;
    // What waits for a name: called with its address, or 0 when it failed.
    using Waiter = std::function<void(uint32_t ip)>;

    explicit HostCache(Resolver resolver);
    ~HostCache() override;
    HostCache(const HostCache&) = delete;
    HostCache& operator=(const HostCache&) = delete;

    void SetFailureReport(FailureReport report) { report_ = std::move(report); }
    // Replaces the resolver; only before the first lookup (tests use a slow one).
    void SetResolver(Resolver resolver);
    void SetLookupTimeout(uint32_t ms) { timeout_ms_ = ms; }

    enum class State { kResolved, kPending, kFailed };
    struct Answer {
        uint32_t ip = 0;
        State state = State::kFailed;
    };
    // The address when it is known (a stale one starts a new lookup); else
    // a lookup is started (or was already) and the state says so. now_ms is
    // the millisecond tick count.
    Answer Find(const char* host, uint32_t now_ms);
    // Find's address, 0 unless it is known now.
    uint32_t Resolve(const char* host, uint32_t now_ms) { return Find(host, now_ms).ip; }
    // Runs waiter at once when the address is known, else when the lookup
    // answers (bytes: what it holds, for the bound). False, and waiter not
    // kept, when the name failed or the bounds are reached.
    bool WhenResolved(const char* host, uint32_t now_ms, size_t bytes, Waiter waiter);

    // Ends the lookups that passed their timeout; also done by every Find.
    void CheckTimeouts(uint32_t now_ms);
    // Takes the answers the workers have given so far (they are also handed
    // over through the engine thread by themselves, at the tick count).
    void DeliverAnswers(uint32_t now_ms);

    void Clear();
    size_t Size() const { return entries_.size(); }
    size_t Outstanding() const;
    size_t WaitingCount() const { return waiting_; }

  private:
    struct Shared;
    struct Entry {
        uint32_t ip = 0;          // the last address found; 0 when none yet
        uint32_t expires_ms = 0;  // until then the entry is fresh
        bool failed = false;      // the last lookup found nothing
        bool pending = false;     // a lookup runs
        uint32_t started_ms = 0;  // of the running lookup
        uint64_t lookup = 0;      // its number
        struct Wait {
            Waiter waiter;
            size_t bytes;
        };
        std::vector<Wait> waits;
    };
    using Table = std::unordered_map<std::string, Entry, KeyedStringHash>;

    void OnRunnable(int32_t id, void* data, int64_t value) override;
    bool StartLookup(const std::string& host, Entry& entry, uint32_t now_ms);
    // The end of a lookup: an address, or none with why (timed_out when it
    // did not answer in time).
    void Finish(Table::iterator it, uint32_t ip, const char* why, bool timed_out, uint32_t now_ms);
    void MakeRoom(uint32_t now_ms);
    static bool Expired(uint32_t expires_ms, uint32_t now_ms) {
        return static_cast<int32_t>(now_ms - expires_ms) >= 0;
    }

    std::shared_ptr<Shared> shared_;
    Table entries_;
    FailureReport report_;
    uint32_t timeout_ms_ = kLookupTimeoutMs;
    uint64_t next_lookup_ = 1;
    size_t pending_ = 0;  // lookups started and not yet finished here
    size_t waiting_ = 0;
    size_t waiting_bytes_ = 0;
    bool attached_ = false;
};

}  // namespace kiv
