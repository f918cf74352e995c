#include "engine/media/MediaObject.h"

#include <memory>

#include "engine/media/MediaObjectLib.h"
#include "engine/media/codecs/ilbc/IlbcCore.h"

void CMediaRunnableUI::OnRunnable(int32_t id, void* data, int64_t /*value*/) {
    core_->OnMediaEvent(id, static_cast<kiv::MediaCallEvent*>(data));
}

void CMediaTick::OnTimer(uint32_t timer_id) {
    core_->SetEventTimer(timer_id);
}

CMediaObject::CMediaObject(CMediaObjectLib* owner)
    : call_pool_(this), owner_(owner), runnable_(this), tick_(this) {}

CMediaObject::~CMediaObject() {
    Stop();
}

bool CMediaObject::Open(int32_t thread_count, const std::string& listen_ip, int32_t start_port) {
    if (thread_pool_.GetCount() > 0) Stop();
    listen_ip_ = listen_ip;
    // Our iLBC core, before any media thread can encode or decode; a core
    // already installed (a test's) is left in place.
    if (!kiv::InstalledILbcCore()) kiv::ilbc::InstallCore();
    call_pool_.Configure(listen_ip, start_port == -1, start_port);
    if (!runnable_.AttachToThread(kEventPendingLimit) || !tick_.Start()) {
        Stop();
        last_error_ = 202;
        return false;
    }
    if (!thread_pool_.Start(thread_count)) {
        const int32_t error = thread_pool_.GetLastError();
        Stop();
        last_error_ = error;
        return false;
    }
    // Nothing records, so no record writer thread starts.
    return true;
}

void CMediaObject::Stop() {
    thread_pool_.Stop();
    runnable_.Detach();
    tick_.Stop();
    call_pool_.DeleteAll();
    FreeSessions();
    FreePendingEvents();
}

void CMediaObject::FreeSessions() {
    sessions_.RemoveAll();  // head first, each session with its node
}

void CMediaObject::FreePendingEvents() {
    std::lock_guard lock(events_mu_);
    events_.RemoveAll();
}

void CMediaObject::SetEventTimer(uint32_t timer_id) {
    if (timer_id == kTimerVoiceLost) call_pool_.TimerAll(timer_id);
}

void CMediaObject::SetVoiceLostTimer(bool enable, uint32_t period_ms) {
    if (enable) {
        tick_.SetTimer(kTimerVoiceLost, period_ms);
    } else {
        tick_.KillTimer(kTimerVoiceLost);
    }
}

void CMediaObject::PostCallEvent(int32_t id, const CCallObject& call, int32_t digit) {
    auto record = std::make_unique<kiv::MediaCallEvent>(
        kiv::MediaCallEvent{call.GetCallId(), call.GetGeneration(), digit});
    kiv::MediaCallEvent* event = record.get();
    {
        std::lock_guard lock(events_mu_);
        events_.Add(event, std::move(record));
    }
    if (runnable_.PostRunnable(id, event, 0, false)) return;
    // Refused (the engine thread is far behind, or the core is stopping): the event is lost.
    std::lock_guard lock(events_mu_);
    events_.Remove(event);
}

void CMediaObject::PostDigitDetected(const CCallObject& call, int32_t digit) {
    PostCallEvent(MediaEvtDigitDetected, call, digit);
}

void CMediaObject::PostVoiceLost(const CCallObject& call) {
    PostCallEvent(MediaEvtVoiceLost, call, -1);
}

void CMediaObject::PostRelayDigit(const CCallObject& call, int32_t digit) {
    PostCallEvent(MediaEvtRelayDigit, call, digit);
}

void CMediaObject::PostDetectedAMD(const CCallObject& call, bool is_human) {
    PostCallEvent(MediaEvtDetectedAMD, call, is_human ? 1 : 0);
}

void CMediaObject::OnMediaEvent(int32_t id, kiv::MediaCallEvent* record) {
    std::unique_ptr<kiv::MediaCallEvent> event;
    {
        std::lock_guard lock(events_mu_);
        if (record) event = events_.Take(record);
    }
    if (!event) return;
    // The call may have been closed since the event was posted.
    CCallPoolObject* call = call_pool_.Find(event->call_id, event->generation);
    if (!call) return;
    switch (id) {
        case MediaEvtDigitDetected:
            owner_->OnDigitDetected(nullptr, call, event->digit);
            break;
        case MediaEvtVoiceLost:
            owner_->OnVoiceLost(call);
            break;
        case MediaEvtRelayDigit:
            owner_->SendDigitDTMF(CMediaObjectLib::kDtmfTelephoneEvent, call, event->digit);
            break;
        case MediaEvtDetectedAMD:
            owner_->OnDetectedAMD(call, event->digit != 0);
            break;
        default:
            break;
    }
}
