// The media worker threads, their tick, and the pool that starts them.
//
// Each media thread owns the sessions bound to it (and so their calls), runs
// the media commands sent to it and, on every tick command, three 10 ms
// steps over its sessions, call players and temp-listed calls. A separate
// tick thread posts one tick command to every media thread per 30 ms, on
// absolute deadlines: a thread that falls behind posts without sleeping
// until it has caught up, and a media thread with 20 tick commands waiting
// is skipped until it has run them, so a busy thread never builds a backlog.
// A tick handled a tick's length late or more first takes in what the
// thread's sockets received, unless commands wait behind it: a thread that
// was held up then steps through audio that came on time instead of
// treating it as late (a call whose join is still queued has no socket armed
// yet, so what its peer sent still waits for the join).
//
// Calls join and leave sessions, and waves start and stop, by commands like
// any other: they run between steps, so a step never sees a half-changed
// session. The stop that goes with a wave's done report is queued during the
// step and run at its end, for the same reason. Commands whose result the
// engine thread does not use are posted, not waited for; those that act only
// on the next step or the next packet (a new session listed, a call's
// streams started or stopped, its voice type, suspension or detection
// switches, a call joining a session, a call or session leaving for good)
// are posted quietly: they wait for the thread's next wake, at the latest
// its next tick, and run before whatever woke it, so they cost the engine
// thread no wake-up and change nothing a peer sees. Joining arms the call's
// receiving on the thread; what waited on its sockets before the join is
// dropped by the engine thread as it posts the join, and what a peer sends
// once the host's join returned waits in the sockets until the join runs, so
// it loses nothing. The stop of a held call's streams is waited for, in its
// place behind what was posted before it: the peer's receive-only answer and
// the host's hold event follow it, and nothing of the call may go out after
// them. A call or session that leaves for good is handed over with its
// release command and deleted by the thread once it is out of its lists, so
// the engine thread need not wait for that.
//
// The pool is sized to the processors the engine may run on, and starts its
// threads as the round robin first reaches them: a lightly used engine runs
// few media threads, each ticked every 30 ms.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/frame/KivHash.h"
#include "engine/frame/KivThreadUI.h"
#include "engine/media/CallObject.h"
#include "engine/media/CallPlayWave.h"
#include "engine/media/PlayWave.h"
#include "engine/media/TickLateness.h"

class CCallPoolObject;
class CPlayWaveFile;
class CPlayWaveFilePool;
class CSessionObject;
class CSessionPoolObject;
struct CMediaCmdData;

class CMediaThread : public CKivThreadUI {
  public:
    static constexpr int32_t kQueueLimit = 8192;
    static constexpr int32_t kMaxPendingTicks = 20;
    static constexpr int32_t kStepsPerTick = 3;
    static constexpr int32_t kStepBytes = 160;
    // A tick handled this late (one tick's steps of 10 ms) takes in what the
    // thread's sockets received before its steps.
    static constexpr int64_t kLateTickNs = int64_t{kStepsPerTick} * 10000000;

    explicit CMediaThread(int32_t index) : index_(index) { done_stops_.reserve(64); }
    ~CMediaThread() override;

    // Starts the thread with the default stack and a queue of 8192 messages.
    bool StartQueued();

    void OnThreadStart() override;
    void OnThreadStop() override;
    void OnThreadMessage(int32_t id, void* first, void* second) override;

    // From the tick thread: one tick command of count steps, unless 20 wait.
    // The deadline (CLOCK_MONOTONIC, ns) the tick was due at travels along.
    void PostTick(int32_t count, int64_t deadline_ns);
    // A synchronous command that must run (the caller frees what it names
    // afterwards), in its place behind what was posted before it: while the
    // queue is full it is sent again until the thread takes it; false only
    // when the thread is stopping or gone.
    bool SendRequired(int32_t id, void* first, void* second);
    // A command that takes effect at the next step, posted quietly (see
    // above); false when the thread refuses it.
    bool PostForNextStep(int32_t id, void* first, void* second) {
        return PostQuiet(id, first, second);
    }

    // From this thread's own step: the stop that goes with a wave's done
    // event, run when the step has finished.
    void QueueDoneStop(uint32_t wave_serial, CSessionObject* session, CCallObject* call);

    // Runs count 10 ms steps now (the work of one tick command).
    void RunSteps(int32_t count);

    int32_t GetIndex() const { return index_; }
    int32_t GetPendingTicks() const { return pending_ticks_.load(); }
    int32_t GetSessionCount() const { return sessions_.GetCount(); }
    int32_t GetTempTickCount() const { return temp_ticks_.GetCount(); }
    int32_t GetWaveCount() const { return waves_.GetCount(); }
    int32_t GetPlayerCount() const { return players_.GetCount(); }
    uint64_t GetStepCount() const { return steps_.load(std::memory_order_relaxed); }
    kiv::TickLateness& GetLateness() { return lateness_; }

  private:
    // Takes in what the sockets hold before a tick's steps, when nothing but
    // ticks waits behind it: a thread that was held back wakes to a backlog
    // of ticks and to the packets that came meanwhile, and stepping first
    // would take those packets in only after their time had passed (a jitter
    // buffer run dry, a call recording that sees a gap its far end never left).
    void ReceiveBeforeSteps();
    void Step();
    void AttachSession(CSessionPoolObject* session);
    void DetachSession(CSessionPoolObject* session);
    void AddCallToSession(CMediaCmdData* data);
    // The call or session leaves for good and is deleted.
    void ReleaseCall(CCallPoolObject* call);
    void ReleaseSession(CSessionPoolObject* session);
    // Runs a posted (asynchronous) command; its record goes when it returns.
    void RunPosted(int32_t id, std::unique_ptr<CMediaCmdData> data);
    void RemoveCallFromSession(CCallObject* call);
    void RunDoneStops();
    // The registered wave of a command: null for serial 0, and for a wave
    // that is not (or no longer) registered here.
    CPlayWave* WaveOf(uint32_t serial) const { return waves_.Find(serial); }
    void PlayWaveStart(const CMediaCmdData& data);
    // Stop (107), rewind (108) and volume (124) name a wave or, with serial
    // 0, every wave; a wave unknown here leaves the others alone.
    void PlayWaveChange(int32_t id, const CMediaCmdData& data);
    void RegisterWave(const CPlayWaveFile& wave);
    void UnregisterWave(uint32_t serial);

    struct DoneStop {
        uint32_t wave_serial;
        CSessionObject* session;
        CCallObject* call;
    };

    int32_t index_;
    CKivList<CSessionPoolObject*> sessions_;
    CPlayWavePool waves_;
    CCallPlayWavePool players_;
    std::vector<DoneStop> done_stops_;
    CCallObjectTempTickList temp_ticks_;
    std::atomic<int32_t> pending_ticks_{0};
    std::atomic<uint64_t> steps_{0};
    kiv::TickLateness lateness_;
};

class CMediaThreadPool {
  public:
    static constexpr int32_t kTickPeriodMs = 30;

    CMediaThreadPool() = default;
    ~CMediaThreadPool() { Stop(); }
    CMediaThreadPool(const CMediaThreadPool&) = delete;
    CMediaThreadPool& operator=(const CMediaThreadPool&) = delete;

    // Makes count media threads and starts the first, then the tick thread;
    // the others start when the round robin first hands them out. A first
    // thread that fails to start gives error 203.
    bool Start(int32_t count);
    // The waves a thread started later must know: each is registered on it
    // before it takes its first session. Set before Start.
    void SetWaveSource(const CPlayWaveFilePool* waves) { waves_ = waves; }
    // The next thread in round-robin order, started first if it has not run
    // yet; null when there is none. A thread that cannot start is skipped
    // for the first one, so the round robin goes on over those that run.
    CMediaThread* NextThread();
    // Registers a loaded wave on every running thread, waiting for each.
    void RegisterWaveAll(CPlayWaveFile& wave);
    // Every running thread stops the wave on its sessions and players and
    // drops its cache, in array order, each waited for.
    void UnregisterWaveAll(uint32_t serial);
    // Ends the tick thread, then stops and deletes every media thread.
    void Stop();

    // The threads the pool may run, and how many of them run.
    int32_t GetCount() const { return count_; }
    int32_t GetStartedCount() const { return started_.load(std::memory_order_acquire); }
    CMediaThread* GetThread(int32_t index) const;
    int32_t GetLastError() const { return last_error_; }

  private:
    void TickThreadProc();
    // Starts the next thread not yet running, with the loaded waves.
    bool StartNext();

    // Made by Start and kept until Stop, so the tick thread can read the
    // first started_ of them while more start.
    std::vector<std::unique_ptr<CMediaThread>> threads_;
    int32_t count_ = 0;
    std::atomic<int32_t> started_{0};
    int32_t index_ = -1;
    int32_t last_error_ = 0;
    const CPlayWaveFilePool* waves_ = nullptr;
    std::thread tick_thread_;
    std::atomic<bool> tick_stop_{false};
};
