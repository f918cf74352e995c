// The event window: carries engine events from the engine thread to the host's
// thread.
//
// An entry point of the facade copies the event's arguments into a record and
// posts it to this window, a message window on the thread that called
// Initialize, with the event code (3025 to 3101) as message id. The host's
// message loop runs the window procedure, which hands the record to the event
// sink's callback and frees it. A record whose post fails (the host's queue is
// full) waits in the pending list and is posted again after the next event the
// window handles, or before the next record is posted; while any record waits
// there, later records queue behind it, so none overtakes another.
//
// What waits for the host is bounded, in records and in bytes: a host that
// stops taking events cannot make the engine hold every event a stranger can
// cause. Beyond the bound new records are dropped and counted, and the count
// reaches the host as an error-log event (one such report waits at a time;
// while dropping goes on, a new one at most once a second).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "engine/api/KivSIPLayerExThread.h"

namespace kiv {
class MessageWindow;
}
class CNerlowServerImpl;

// One event on its way to the host. It owns what it carries: freeing an
// undelivered record frees its PCM block and drops its deferred call (running
// the call's release).
struct CKivEventRecord {
    int32_t code = 0;
    std::string text[7];
    int32_t integer[8] = {};
    int32_t flag = 0;                 // IsTypingStart of 3053, IsHuman of 3071
    std::unique_ptr<uint8_t[]> data;  // PCM block of 3076 and 3077
    int32_t data_size = 0;
    std::unique_ptr<CKivDeferredCall> deferred;  // the call of 3070
    size_t held_bytes = 0;                       // what it counts against the window's bound
    bool drop_report = false;
};

class CKivSIPLayerExEventWnd : public std::enable_shared_from_this<CKivSIPLayerExEventWnd> {
  public:
    static constexpr int32_t kFirstCode = 3025;
    static constexpr int32_t kLastCode = 3101;
    // What may wait for the host at once, posted or pending.
    static constexpr size_t kDefaultMaxHeldRecords = 50000;
    static constexpr size_t kDefaultMaxHeldBytes = 64u << 20;
    // The error-log event that reports dropped events.
    static constexpr const char* kDropReportName = "EventDelivery";
    static constexpr int32_t kDropReportCode = 238;

    // The object of the process; the pointer is set here and cleared when it goes.
    static std::shared_ptr<CKivSIPLayerExEventWnd> Make();
    static CKivSIPLayerExEventWnd* Instance();
    ~CKivSIPLayerExEventWnd();
    CKivSIPLayerExEventWnd(const CKivSIPLayerExEventWnd&) = delete;
    CKivSIPLayerExEventWnd& operator=(const CKivSIPLayerExEventWnd&) = delete;

    // Creates the window on the calling thread; deliveries go to the facade's
    // event sink. False when the window cannot be made.
    bool Create(CNerlowServerImpl* facade);
    // On the window's thread: delivers every event queued for the window (those
    // waiting in the pending list too, in order), then destroys the window.
    void DeliverAndDestroy();
    // Forgets the facade and destroys the window, freeing every queued and
    // pending record undelivered. The facade's destructor calls it; it is safe
    // inside a delivery, which then stops.
    void Close();

    // Any thread: posts the record as event `code`. Without a window the record
    // is freed.
    void Post(int32_t code, std::unique_ptr<CKivEventRecord> record);
    // Posts waiting records again, oldest first, until one fails.
    void RepostPending();

    bool HasWindow() const;
    size_t PendingCount() const;
    // Records and bytes posted or pending and not yet delivered or freed.
    size_t HeldRecords() const;
    size_t HeldBytes() const;
    // Events dropped since the window was made.
    uint64_t DroppedCount() const;
    void SetHoldLimits(size_t max_records, size_t max_bytes);

  private:
    CKivSIPLayerExEventWnd() = default;

    void WindowProcedure(uint32_t message, intptr_t lparam);
    // Delivers one record and frees it; then reposts what waits.
    void Handle(std::unique_ptr<CKivEventRecord> record);
    void Deliver(CKivEventRecord& record);
    void RepostPendingLocked();  // with mu_ held
    // Posts a record made while delivering another; it passes the bound.
    void PostFollowUp(int32_t code, std::unique_ptr<CKivEventRecord> record);
    // Posts (or queues in the pending list) a record already counted as held.
    void PostHeldLocked(std::unique_ptr<CKivEventRecord> record);
    // Counts a record as held; false when the bound is reached.
    bool HoldLocked(CKivEventRecord& record, bool exempt);
    void ReleaseHeld(const CKivEventRecord& record);
    // Posts the count of dropped events when one is due.
    void ReportDropsLocked(bool after_report);
    CNerlowServerImpl* Facade() const;

    mutable std::mutex mu_;  // guards the three fields below
    std::shared_ptr<kiv::MessageWindow> window_;
    CNerlowServerImpl* facade_ = nullptr;
    std::deque<std::unique_ptr<CKivEventRecord>> pending_;
    size_t max_held_records_ = kDefaultMaxHeldRecords;
    size_t max_held_bytes_ = kDefaultMaxHeldBytes;
    size_t held_records_ = 0;
    size_t held_bytes_ = 0;
    uint64_t dropped_ = 0;
    uint64_t unreported_ = 0;
    bool report_waiting_ = false;
    uint32_t last_report_ms_ = 0;
    bool reported_once_ = false;
};
