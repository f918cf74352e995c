#include "engine/media/MediaObject.h"

#include <cstring>
#include <memory>

#include "engine/frame/UdpSendBatch.h"
#include "engine/media/MediaObjectLib.h"
#include "engine/media/PlayWave.h"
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
    thread_pool_.SetWaveSource(&wave_files_);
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
    record_writer_.SetSink(this);
    if (!record_writer_.Start()) {
        Stop();
        last_error_ = 210;
        return false;
    }
    return true;
}

void CMediaObject::Stop() {
    thread_pool_.Stop();
    // Every recording still open is closed with its file.
    record_writer_.Stop();
    // The threads are gone with their wave caches: the waves can go.
    wave_files_.FreeAll();
    runnable_.Detach();
    tick_.Stop();
    call_pool_.DeleteAll();
    FreeSessions();
    FreePendingEvents();
}

void CMediaObject::FreeSessions() {
    sessions_by_serial_.RemoveAll();
    sessions_.RemoveAll();  // head first, each session with its node
}

CSessionPoolObject* CMediaObject::AddSession(int32_t session_id) {
    uint32_t serial;
    do {
        serial = ++next_session_serial_;
    } while (serial == 0 || sessions_by_serial_.FindValue(serial) != nullptr);
    auto owned = std::make_unique<CSessionPoolObject>(session_id, this, serial);
    CSessionPoolObject* session = owned.get();
    session->core_node = sessions_.AddTail(std::move(owned));
    sessions_by_serial_.SetAt(serial, session);
    return session;
}

void CMediaObject::RemoveSession(CSessionPoolObject* session) {
    sessions_by_serial_.RemoveKey(session->GetSerial());
    sessions_.RemoveAt(session->core_node);  // destroys the session
}

std::unique_ptr<CSessionPoolObject> CMediaObject::TakeSession(CSessionPoolObject* session) {
    sessions_by_serial_.RemoveKey(session->GetSerial());
    std::unique_ptr<CSessionPoolObject> owned = std::move(*sessions_.GetAt(session->core_node));
    sessions_.RemoveAt(session->core_node);
    session->core_node = nullptr;
    return owned;
}

CPlayWaveFile* CMediaObject::LoadWave(const std::string& file_name, const uint8_t* pcm,
                                      int32_t length) {
    CPlayWaveFile* wave = wave_files_.LoadWave(file_name, pcm, length);
    if (!wave) {
        last_error_ = wave_files_.GetLastError();
        return nullptr;
    }
    thread_pool_.RegisterWaveAll(*wave);
    return wave;
}

void CMediaObject::UnLoadWave(CPlayWaveFile* wave) {
    if (!wave_files_.Contains(wave)) return;
    wave->RequestUnload();
    if (wave->CanFree()) FreeWave(wave);
}

void CMediaObject::OnWaveReleased(CPlayWaveFile* wave) {
    wave->Release();
    if (wave->CanFree()) FreeWave(wave);
}

void CMediaObject::FreeWave(CPlayWaveFile* wave) {
    // Every thread lets go of its cache (and stops the wave) before the PCM goes.
    thread_pool_.UnregisterWaveAll(wave->GetSerial());
    wave_files_.FreeWave(wave);
}

void CMediaObject::FreePendingEvents() {
    std::lock_guard lock(events_mu_);
    events_.RemoveAll();
}

void CMediaObject::SetEventTimer(uint32_t timer_id) {
    if (timer_id != kTimerVoiceLost) return;
    // The next check is a whole period after this one as it actually runs: a
    // check held up by a busy engine thread does not bring the next one
    // closer, so silence shorter than the period is never reported.
    if (voice_lost_armed_) tick_.SetTimer(kTimerVoiceLost, voice_lost_period_ms_);
    call_pool_.TimerAll(timer_id);
}

void CMediaObject::SetVoiceLostTimer(bool enable, uint32_t period_ms) {
    voice_lost_armed_ = enable;
    voice_lost_period_ms_ = period_ms;
    if (enable) {
        tick_.SetTimer(kTimerVoiceLost, period_ms);
    } else {
        tick_.KillTimer(kTimerVoiceLost);
    }
}

void CMediaObject::PostCallEvent(int32_t id, const CCallObject& call, int32_t digit) {
    auto record = std::make_unique<kiv::MediaCallEvent>();
    record->call_id = call.GetCallId();
    record->generation = call.GetGeneration();
    record->digit = digit;
    PostEvent(id, std::move(record));
}

void CMediaObject::PostEvent(int32_t id, std::unique_ptr<kiv::MediaCallEvent> record) {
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

void CMediaObject::PostWaveEvent(int32_t id, const CPlayWave& wave) {
    auto record = std::make_unique<kiv::MediaCallEvent>();
    record->wave_serial = wave.GetSerial();
    PostEvent(id, std::move(record));
}

void CMediaObject::PostPlayWaveDone(const CPlayWave& wave, CSessionPoolObject* session,
                                    CCallObject* call) {
    if (auto* thread = dynamic_cast<CMediaThread*>(CKivThreadUI::Current())) {
        thread->QueueDoneStop(wave.GetSerial(), session, call);
    }
    // The wave's last frame may still wait in this thread's send batch: it
    // leaves before the report, so whoever acts on the report (a hang-up,
    // the next prompt) comes after it on the wire.
    kiv::UdpSendBatch::FlushThisThread();
    auto record = std::make_unique<kiv::MediaCallEvent>();
    record->wave_serial = wave.GetSerial();
    record->session_serial = session ? session->GetSerial() : 0;
    if (call) {
        record->call_id = call->GetCallId();
        record->generation = call->GetGeneration();
    }
    PostEvent(MediaEvtPlayWaveDone, std::move(record));
}

void CMediaObject::PostForkedRTP(const CCallObject& call, int32_t direction, int32_t codec,
                                 const uint8_t* packet, int32_t length) {
    if (!packet || length <= 0) return;
    auto record = std::make_unique<kiv::MediaCallEvent>();
    record->call_id = call.GetCallId();
    record->generation = call.GetGeneration();
    record->direction = direction;
    record->codec = codec;
    record->data.reset(new uint8_t[static_cast<size_t>(length)]);
    std::memcpy(record->data.get(), packet, static_cast<size_t>(length));
    record->length = length;
    PostEvent(MediaEvtForkedRTP, std::move(record));
}

void CMediaObject::FeedLinkedLeg(CCallPoolObject* call, kiv::MediaCallEvent& event) {
    CCallPoolObject* leg = call->IsLinkedAsLeg() ? nullptr : call->GetLinkedCall();
    if (!leg) return;
    if (!leg->HasMediaThread()) {
        leg->Feed(event.direction, event.codec, event.data.get(), event.length);
        return;
    }
    auto data = std::make_unique<CMediaCmdData>();
    data->call = leg;
    data->fork_direction = event.direction;
    data->fork_codec = event.codec;
    data->fork_copy = std::move(event.data);
    data->fork_length = event.length;
    if (leg->PostCommand(MediaCmdFeedForkedRTP, data.get(), nullptr)) data.release();
}

void CMediaObject::PostRecordedPCM(int32_t session_id, int32_t call_id,
                                   std::unique_ptr<uint8_t[]> pcm, int32_t length) {
    auto record = std::make_unique<kiv::MediaCallEvent>();
    record->session_id = session_id;
    record->call_id = call_id;
    record->data = std::move(pcm);
    record->length = length;
    PostEvent(MediaEvtRecordedPCM, std::move(record));
}

void CMediaObject::OnMediaEvent(int32_t id, kiv::MediaCallEvent* record) {
    std::unique_ptr<kiv::MediaCallEvent> event;
    {
        std::lock_guard lock(events_mu_);
        if (record) event = events_.Take(record);
    }
    if (!event) return;
    if (id == MediaEvtRecordedPCM) {
        // Named by the ids it is reported under; the block is the owner's.
        owner_->OnRecordedPCM(event->session_id, event->call_id, std::move(event->data),
                              event->length);
        return;
    }
    if (id == MediaEvtPlayWaveDone || id == MediaEvtWaveInUse || id == MediaEvtWaveReleased) {
        OnWaveEvent(id, *event);
        return;
    }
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
        case MediaEvtForkedRTP:
            FeedLinkedLeg(call, *event);
            break;
        default:
            break;
    }
}

void CMediaObject::OnWaveEvent(int32_t id, const kiv::MediaCallEvent& event) {
    // The wave may have been freed since the event was posted.
    CPlayWaveFile* wave = wave_files_.Find(event.wave_serial);
    if (!wave) return;
    switch (id) {
        case MediaEvtWaveInUse:
            wave->AddUse();
            break;
        case MediaEvtWaveReleased:
            OnWaveReleased(wave);
            break;
        case MediaEvtPlayWaveDone: {
            // So may the session or the call the wave played on.
            CSessionPoolObject* session = nullptr;
            if (event.session_serial != 0) {
                session = sessions_by_serial_.FindValue(event.session_serial);
                if (!session) return;
            }
            CCallPoolObject* call = nullptr;
            if (event.generation != 0) {
                call = call_pool_.Find(event.call_id, event.generation);
                if (!call) return;
            }
            owner_->OnPlayWaveDone(wave, session, call);
            break;
        }
        default:
            break;
    }
}
