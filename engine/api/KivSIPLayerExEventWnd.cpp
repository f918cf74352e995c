#include "engine/api/KivSIPLayerExEventWnd.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/NerlowServerImpl.h"
#include "engine/api/NerlowServerLib.h"
#include "engine/frame/KivClock.h"
#include "engine/frame/KivThreadUI.h"
#include "kiv/message_queue.h"

namespace {

std::atomic<CKivSIPLayerExEventWnd*> g_event_window{nullptr};

void FreeRecord(uint32_t, uintptr_t, intptr_t lparam) {
    delete reinterpret_cast<CKivEventRecord*>(lparam);
}

// What a record holds in memory: itself, texts longer than a string keeps in
// place, and its PCM block.
size_t RecordBytes(const CKivEventRecord& record) {
    size_t bytes = sizeof(CKivEventRecord) + static_cast<size_t>(record.data_size);
    for (const std::string& text : record.text) {
        if (text.capacity() > std::string().capacity()) bytes += text.capacity() + 1;
    }
    return bytes;
}

constexpr uint32_t kReportIntervalMs = 1000;

// On a worker thread (the engine thread), events are queued quietly and the
// host's queue is signalled once at the thread's next pause: a run of events
// raised while the host sleeps wakes it once, not once each.
class QuietSignals final : public kiv::PauseFollower {
  public:
    // Queues the message; quietly when the calling thread pauses later.
    bool Post(const std::shared_ptr<kiv::MessageWindow>& window, uint32_t code, intptr_t record) {
        if (!CKivThreadUI::FollowPause(this)) return window->Post(code, 0, record);
        if (!window->PostQuiet(code, 0, record)) return false;
        if (windows_.empty() || windows_.back().lock() != window) windows_.push_back(window);
        return true;
    }
    void AtPause() override {
        std::vector<std::weak_ptr<kiv::MessageWindow>> windows;
        windows.swap(windows_);
        for (const auto& weak : windows) {
            if (std::shared_ptr<kiv::MessageWindow> window = weak.lock()) window->Signal();
        }
        windows.clear();
        if (windows_.empty()) windows_.swap(windows);  // keeps the capacity
    }

  private:
    std::vector<std::weak_ptr<kiv::MessageWindow>> windows_;
};

thread_local QuietSignals t_quiet_signals;

}  // namespace

std::shared_ptr<CKivSIPLayerExEventWnd> CKivSIPLayerExEventWnd::Make() {
    std::shared_ptr<CKivSIPLayerExEventWnd> window(new CKivSIPLayerExEventWnd());
    g_event_window.store(window.get());
    return window;
}

CKivSIPLayerExEventWnd* CKivSIPLayerExEventWnd::Instance() {
    return g_event_window.load();
}

CKivSIPLayerExEventWnd::~CKivSIPLayerExEventWnd() {
    Close();
    CKivSIPLayerExEventWnd* self = this;
    g_event_window.compare_exchange_strong(self, nullptr);
}

bool CKivSIPLayerExEventWnd::Create(CNerlowServerImpl* facade) {
    std::weak_ptr<CKivSIPLayerExEventWnd> weak = weak_from_this();
    std::shared_ptr<kiv::MessageWindow> window =
        kiv::MessageWindow::Create([weak](uint32_t message, uintptr_t, intptr_t lparam) {
            // The object stays alive through the call even when the host
            // releases the engine from inside an event handler.
            if (std::shared_ptr<CKivSIPLayerExEventWnd> self = weak.lock()) {
                self->WindowProcedure(message, lparam);
            } else if (message >= kFirstCode && message <= kLastCode) {
                FreeRecord(message, 0, lparam);
            }
        });
    std::shared_ptr<kiv::MessageWindow> old;
    {
        std::lock_guard lock(mu_);
        facade_ = facade;
        old = std::exchange(window_, std::move(window));
        if (old) {
            // What the old window held is freed with it; what is pending stays.
            held_records_ = pending_.size();
            held_bytes_ = 0;
            for (const auto& record : pending_) held_bytes_ += record->held_bytes;
        }
    }
    // Callers deliver and destroy a window before making the next; should one
    // be left, what it still holds is freed, not lost.
    if (old) old->Destroy(FreeRecord);
    return HasWindow();
}

bool CKivSIPLayerExEventWnd::HasWindow() const {
    std::lock_guard lock(mu_);
    return window_ != nullptr;
}

size_t CKivSIPLayerExEventWnd::PendingCount() const {
    std::lock_guard lock(mu_);
    return pending_.size();
}

size_t CKivSIPLayerExEventWnd::HeldRecords() const {
    std::lock_guard lock(mu_);
    return held_records_;
}

size_t CKivSIPLayerExEventWnd::HeldBytes() const {
    std::lock_guard lock(mu_);
    return held_bytes_;
}

uint64_t CKivSIPLayerExEventWnd::DroppedCount() const {
    std::lock_guard lock(mu_);
    return dropped_;
}

void CKivSIPLayerExEventWnd::SetHoldLimits(size_t max_records, size_t max_bytes) {
    std::lock_guard lock(mu_);
    max_held_records_ = max_records;
    max_held_bytes_ = max_bytes;
}

CNerlowServerImpl* CKivSIPLayerExEventWnd::Facade() const {
    std::lock_guard lock(mu_);
    return facade_;
}

void CKivSIPLayerExEventWnd::Post(int32_t code, std::unique_ptr<CKivEventRecord> record) {
    if (!record) return;
    record->code = code;
    std::lock_guard lock(mu_);
    if (!window_) return;  // nobody to deliver to: the record is freed on return
    // Records that wait go first, as far as the queue has room: when the
    // queue was filled by other windows' messages, nothing of this window is
    // handled that would repost them, so each new event moves them on.
    RepostPendingLocked();
    if (!HoldLocked(*record, false)) {
        ++dropped_;
        ++unreported_;
        ReportDropsLocked(false);
        return;  // dropped: freed on return
    }
    if (unreported_ != 0) ReportDropsLocked(false);
    PostHeldLocked(std::move(record));
}

void CKivSIPLayerExEventWnd::PostFollowUp(int32_t code, std::unique_ptr<CKivEventRecord> record) {
    record->code = code;
    std::lock_guard lock(mu_);
    if (!window_) return;
    RepostPendingLocked();
    // It carries on a record that was held already: it is never dropped.
    HoldLocked(*record, true);
    PostHeldLocked(std::move(record));
}

void CKivSIPLayerExEventWnd::PostHeldLocked(std::unique_ptr<CKivEventRecord> record) {
    // The post happens under the lock, so that a record never slips past one
    // that is waiting in the pending list.
    if (pending_.empty() && t_quiet_signals.Post(window_, static_cast<uint32_t>(record->code),
                                                 reinterpret_cast<intptr_t>(record.get()))) {
        record.release();  // the message owns it now
        return;
    }
    pending_.push_back(std::move(record));
}

bool CKivSIPLayerExEventWnd::HoldLocked(CKivEventRecord& record, bool exempt) {
    const size_t bytes = RecordBytes(record);
    if (!exempt && (held_records_ >= max_held_records_ || held_bytes_ + bytes > max_held_bytes_)) {
        return false;
    }
    record.held_bytes = bytes;
    ++held_records_;
    held_bytes_ += bytes;
    return true;
}

void CKivSIPLayerExEventWnd::ReleaseHeld(const CKivEventRecord& record) {
    std::lock_guard lock(mu_);
    if (held_records_ > 0) --held_records_;
    held_bytes_ -= std::min(held_bytes_, record.held_bytes);
    if (record.drop_report) {
        report_waiting_ = false;
        // The host took the last report: what was dropped since follows now.
        if (unreported_ != 0 && window_) ReportDropsLocked(true);
    }
}

void CKivSIPLayerExEventWnd::ReportDropsLocked(bool after_report) {
    if (report_waiting_ || unreported_ == 0) return;
    const uint32_t now = kiv::TickCount();
    if (!after_report && reported_once_ && now - last_report_ms_ < kReportIntervalMs) return;
    auto report = std::make_unique<CKivEventRecord>();
    report->code = 3078;
    report->drop_report = true;
    report->text[0] = kDropReportName;
    report->text[1] =
        std::to_string(unreported_) + " events dropped: the host took none for a while";
    report->integer[0] = kDropReportCode;
    unreported_ = 0;
    report_waiting_ = true;
    reported_once_ = true;
    last_report_ms_ = now;
    // A report is small and only one waits at a time: it passes the bound.
    HoldLocked(*report, true);
    PostHeldLocked(std::move(report));
}

void CKivSIPLayerExEventWnd::RepostPending() {
    std::lock_guard lock(mu_);
    RepostPendingLocked();
}

void CKivSIPLayerExEventWnd::RepostPendingLocked() {
    if (!window_) return;
    while (!pending_.empty()) {
        CKivEventRecord* head = pending_.front().get();
        if (!t_quiet_signals.Post(window_, static_cast<uint32_t>(head->code),
                                  reinterpret_cast<intptr_t>(head))) {
            break;
        }
        pending_.front().release();
        pending_.pop_front();
    }
}

void CKivSIPLayerExEventWnd::DeliverAndDestroy() {
    for (;;) {
        std::shared_ptr<kiv::MessageWindow> window;
        {
            std::lock_guard lock(mu_);
            window = window_;
        }
        if (!window) return;
        window->Deliver();
        std::unique_ptr<CKivEventRecord> next;
        {
            std::lock_guard lock(mu_);
            if (window_ != window) return;  // closed, or replaced, by a handler
            if (!pending_.empty()) {
                // Every record queued for the window is older than those waiting
                // here, so they follow now, directly.
                next = std::move(pending_.front());
                pending_.pop_front();
            } else if (window->DestroyIfIdle()) {
                window_.reset();
                return;
            }
        }
        if (next) Handle(std::move(next));
    }
}

void CKivSIPLayerExEventWnd::Close() {
    std::shared_ptr<kiv::MessageWindow> window;
    std::deque<std::unique_ptr<CKivEventRecord>> pending;
    {
        std::lock_guard lock(mu_);
        facade_ = nullptr;
        window = std::move(window_);
        pending.swap(pending_);
        held_records_ = 0;
        held_bytes_ = 0;
        unreported_ = 0;
        report_waiting_ = false;
    }
    if (window) window->Destroy(FreeRecord);
    // pending frees its records here, outside the lock.
}

void CKivSIPLayerExEventWnd::WindowProcedure(uint32_t message, intptr_t lparam) {
    // Only event codes carry records; nothing else is posted to this window.
    if (message < kFirstCode || message > kLastCode) return;
    Handle(std::unique_ptr<CKivEventRecord>(reinterpret_cast<CKivEventRecord*>(lparam)));
}

void CKivSIPLayerExEventWnd::Handle(std::unique_ptr<CKivEventRecord> record) {
    ReleaseHeld(*record);
    try {
        Deliver(*record);
    } catch (...) {
        // A callback's failure ends its own delivery only.
    }
    RepostPending();
    // record is freed here, with everything it carries.
}

void CKivSIPLayerExEventWnd::Deliver(CKivEventRecord& r) {
    CNerlowServerImpl* facade = Facade();
    if (!facade) return;
    CNerlowServerLib& sink = *facade->GetEventSink();
    auto T = [&](int i) { return r.text[i].c_str(); };
    auto I = [&](int i) { return r.integer[i]; };
    // A callback may release the engine; after one returns, go on only while
    // the facade is still there.
    auto alive = [&] { return Facade() == facade; };
    switch (r.code) {
        case 3029:
            facade->EnterSession(I(0));
            sink.OnCallSessionCreated(I(0), CNerlowServerImpl::kCreatedByIncomingCall);
            if (!alive()) return;
            sink.OnIncomingCall(I(0), T(0), T(1), T(2), I(1), T(3), T(4), T(5), I(2));
            break;
        case 3033: {
            // Closed: posted again, so that it reaches the host behind every
            // event that was queued before it.
            auto closed = std::make_unique<CKivEventRecord>();
            closed->integer[0] = I(0);
            closed->integer[1] = I(1);
            closed->integer[2] = I(2);
            PostFollowUp(3099, std::move(closed));
            break;
        }
        case 3099:
            // Only for a session the host was told about, and then once.
            if (!facade->IsSessionKnown(I(0))) break;
            sink.OnCallSessionClosed(I(0), I(1), I(2));
            if (alive()) facade->ForgetSession(I(0));
            break;
        case 3041:
            sink.OnCallSessionTransferConsult(I(0), I(1), I(2), I(3), I(4), I(5), T(0), T(1), T(2));
            break;
        case 3070:
            facade->SendDeferredCall(std::move(r.deferred));
            break;
        case 3076:
            sink.OnCallSessionRecordedPCM(I(0), I(1), r.data.get(), r.data_size, 0);
            break;
        case 3077:
            sink.OnConferenceRoomRecordedPCM(T(0), r.data.get(), r.data_size, 0);
            break;
        case 3098:
            switch (I(0)) {
                case 0:
                    sink.OnQueueAgentConnectStarted(T(0), T(1), I(1));
                    break;
                case 1:
                    sink.OnQueueAgentConnectTrying(T(0), T(1), I(1), I(2), T(2));
                    break;
                case 2:
                    sink.OnQueueAgentConnectFailed(T(0), T(1), I(1), I(2), T(2));
                    break;
                case 3:
                    sink.OnQueueAgentConnectTimeout(T(0), T(1), I(1));
                    break;
                case 4:
                    sink.OnQueueAgentConnectSuccess(T(0), T(1), I(1));
                    break;
                default:
                    break;  // an unknown sub-type calls nothing
            }
            break;
        // clang-format off
        case 3025: sink.OnRegisterUser(T(0), T(1), T(2), T(3), I(0), I(1)); break;
        case 3026: sink.OnRegisterUserSuccess(T(0), T(1), I(0), I(1)); break;
        case 3027: sink.OnRegisterUserFailed(T(0), T(1), I(0), I(1)); break;
        case 3028: sink.OnUnRegisterUser(T(0)); break;
        case 3030: sink.OnCallSessionConnecting(I(0), I(1), I(2), T(0)); break;
        case 3031: sink.OnCallSessionFailed(I(0), I(1), I(2), T(0)); break;
        case 3032: sink.OnCallSessionConnected(I(0)); break;
        case 3034: sink.OnCallSessionLost(I(0), I(1)); break;
        case 3035: sink.OnCallSessionHangup(I(0), I(1)); break;
        case 3036: sink.OnCallSessionTimeout(I(0), I(1)); break;
        case 3037: sink.OnCallSessionCancelled(I(0)); break;
        case 3038: sink.OnCallSessionOnHold(I(0), I(1)); break;
        case 3039: sink.OnCallSessionOffHold(I(0), I(1)); break;
        case 3040: sink.OnCallSessionTransferBlind(I(0), I(1), T(0), T(1), T(2)); break;
        case 3042: sink.OnCallSessionTransfering(I(0), I(1), I(2), I(3), T(0)); break;
        case 3043: sink.OnCallSessionTransferFailed(I(0), I(1), I(2), I(3), T(0)); break;
        case 3044: sink.OnCallSessionTransferTimeout(I(0), I(1), I(2)); break;
        case 3045: sink.OnCallSessionTransfered(I(0), I(1)); break;
        case 3046: sink.OnLineRegisterTrying(T(0)); break;
        case 3047: sink.OnLineRegisterFailed(T(0), I(0), T(1)); break;
        case 3048: sink.OnLineRegisterSuccess(T(0)); break;
        case 3049: sink.OnLineUnRegisterTrying(T(0)); break;
        case 3050: sink.OnLineUnRegisterFailed(T(0), I(0), T(1)); break;
        case 3051: sink.OnLineUnRegisterSuccess(T(0)); break;
        case 3052: sink.OnChatMessageText(I(0), T(0), T(1), T(2), I(1), T(3), T(4), I(2)); break;
        case 3053: sink.OnChatMessageTyping(I(0), T(0), T(1), r.flag, I(1), T(2), T(3), I(2)); break;
        case 3054: sink.OnChatStatusSubscribe(I(0), T(0), T(1), I(1), T(2), T(3), I(2)); break;
        case 3055: sink.OnChatMessageSuccess(I(0)); break;
        case 3056: sink.OnChatMessageFailed(I(0), I(1), T(0)); break;
        case 3057: sink.OnChatMessageTimeout(I(0)); break;
        case 3058: sink.OnOutgoingDiagnosticLog(T(0), T(1), I(0)); break;
        case 3059: sink.OnIncomingDiagnosticLog(T(0), T(1), I(0)); break;
        case 3060: sink.OnDetectedDigitDTMF(I(0), I(1), T(0)); break;
        case 3061: sink.OnNerlowTick(I(0)); break;
        case 3062: sink.OnSendTimeoutVM(I(0)); break;
        case 3063: sink.OnSendSuccessVM(I(0)); break;
        case 3064: sink.OnCallSessionDialToneStart(I(0), I(1), I(2)); break;
        case 3065: sink.OnCallSessionDialToneStop(I(0), I(1), I(2)); break;
        case 3066: sink.OnCallSessionPlayWaveDone(I(0), I(1), I(2)); break;
        case 3067: sink.OnConferenceRoomPlayWaveDone(T(0), I(0)); break;
        case 3071: sink.OnCallSessionDetectedAMD(I(0), I(1), r.flag); break;
        case 3072: sink.OnBusyLampSubscribe(I(0), T(0), T(1), T(2), I(1)); break;
        case 3073: sink.OnBusyLampUnSubscribe(I(0), T(0), T(1), T(2), I(1)); break;
        case 3074: sink.OnBusyLampSubscribeSuccess(I(0), T(0)); break;
        case 3075: sink.OnBusyLampSubscribeFailed(I(0), T(0)); break;
        case 3080: sink.OnAddCallSessionToRingGroupSuccess(T(0), I(0)); break;
        case 3081: sink.OnAddCallSessionToRingGroupFailed(T(0), I(0)); break;
        case 3082: sink.OnAddCallSessionToQueueFailed(T(0), I(0)); break;
        case 3083: sink.OnAddCallSessionToQueueSuccess(T(0), I(0)); break;
        case 3084: sink.OnServerConnectingREC(I(0), I(1), I(2), T(0)); break;
        case 3085: sink.OnServerConnectedREC(I(0), I(1)); break;
        case 3086: sink.OnServerFailedREC(I(0), I(1), I(2), T(0)); break;
        case 3087: sink.OnServerTimeoutREC(I(0), I(1)); break;
        case 3088: sink.OnServerHungupREC(I(0), I(1)); break;
        case 3089: sink.OnSendReqTransferCallTimeout(I(0), I(1)); break;
        case 3090: sink.OnSendReqTransferCallAccepted(I(0), I(1)); break;
        case 3091: sink.OnSendReqTransferCallFailed(I(0), I(1), I(2), T(0)); break;
        case 3092: sink.OnQualityReportPUBLISH(T(0), T(1), T(2), I(0)); break;
        case 3093: sink.OnBusyLampSendStatus(T(0), T(1), I(0)); break;
        case 3094: sink.OnQueuePlayWaveStart(I(0), T(0), I(1)); break;
        case 3095: sink.OnQueuePlayWaveStop(I(0), T(0), I(1)); break;
        case 3096: sink.OnChatStatusSendSubscribeFailed(I(0), I(1), T(0)); break;
        case 3097: sink.OnChatStatusSendSubscribeSuccess(I(0)); break;
        case 3100: sink.OnSendNotifyMsgSuccess(I(0)); break;
        case 3101: sink.OnSendNotifyMsgFailed(I(0), I(1), T(0)); break;
        case 3078: sink.OnKivErrorLog(T(0), I(0), T(1)); break;
        // clang-format on
        default:
            break;
    }
}

// ---------------------------------------------------------------------------

void DeferCallback(int32_t after_host, KivDeferredFunction function, void* context, int64_t value,
                   KivDeferredFunction release) {
    auto call = std::make_unique<CKivDeferredCall>(function, context, value, release);
    if (after_host == 0) {
        if (CKivSIPLayerExThread* thread = CKivSIPLayerExThread::Instance()) {
            thread->SendDeferred(std::move(call));
        }
        return;  // without an engine thread the call is dropped here
    }
    // Through the host's queue first: it runs after every event posted before it.
    if (CKivSIPLayerExEventWnd* window = CKivSIPLayerExEventWnd::Instance()) {
        auto record = std::make_unique<CKivEventRecord>();
        record->deferred = std::move(call);
        window->Post(3070, std::move(record));
    }
}
