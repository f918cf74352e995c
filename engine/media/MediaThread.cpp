#include "engine/media/MediaThread.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "engine/media/CallPoolObject.h"
#include "engine/media/MediaCommands.h"
#include "engine/media/SessionObject.h"

namespace {

int64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

CCallObject* CallArg(void* arg) {
    return static_cast<CCallPoolObject*>(arg);
}

}  // namespace

CMediaThread::~CMediaThread() {
    Stop();
}

bool CMediaThread::StartQueued() {
    // Reset before the thread runs: ticks may be posted as soon as Start returns.
    pending_ticks_.store(0);
    if (!Start()) return false;
    SetQueueLimit(kQueueLimit);
    return true;
}

void CMediaThread::OnThreadStop() {
    // The sessions and calls belong to the core; only the thread's lists go.
    temp_ticks_.RemoveAll();
    auto pos = sessions_.GetHeadPosition();
    while (pos) (*sessions_.GetNext(pos))->thread_node = nullptr;
    sessions_.RemoveAll();
}

void CMediaThread::PostTick(int32_t count, int64_t deadline_ns) {
    if (pending_ticks_.load() >= kMaxPendingTicks) return;
    pending_ticks_.fetch_add(1);
    if (!SendMsg(MediaCmdTick, kiv::IntToArg(count), kiv::IntToArg(deadline_ns), false)) {
        pending_ticks_.fetch_sub(1);
    }
}

bool CMediaThread::SendRequired(int32_t id, void* first, void* second) {
    for (;;) {
        if (SendMsgInOrder(id, first, second)) return true;
        if (IsClosed()) return false;
        // The queue is full: the thread is running it down.
        usleep(1000);
    }
}

void CMediaThread::RunSteps(int32_t count) {
    for (int32_t i = 0; i < count; ++i) Step();
}

void CMediaThread::Step() {
    auto pos = sessions_.GetHeadPosition();
    while (pos) (*sessions_.GetNext(pos))->Step();
    // Calls carry no wave players: nothing else steps here.
    temp_ticks_.Tick();
    steps_.fetch_add(1, std::memory_order_relaxed);
}

void CMediaThread::AttachSession(CSessionPoolObject* session) {
    session->thread_node = sessions_.AddTail(session);
    session->SetMediaThread(this);
}

void CMediaThread::DetachSession(CSessionPoolObject* session) {
    // Sessions play no waves, so none stop here.
    CKivList<CCallObject*>& calls = session->GetCalls();
    while (!calls.IsEmpty()) RemoveCallFromSession(*calls.GetHeadData());
    if (session->thread_node) {
        sessions_.RemoveAt(session->thread_node);
        session->thread_node = nullptr;
    }
}

void CMediaThread::AddCallToSession(CMediaCmdData* data) {
    CCallObject* call = data->call;
    data->session->AddCall(call);
    call->AttachToSession(data->session, data->voice_type);
    temp_ticks_.Add(call, CCallObjectTempTickList::kTypeStartup);
}

void CMediaThread::RemoveCallFromSession(CCallObject* call) {
    temp_ticks_.Remove(call);
    if (CSessionObject* session = call->GetSession()) session->RemoveCall(call);
    call->DetachFromSession();
}

void CMediaThread::OnThreadMessage(int32_t id, void* first, void* second) {
    auto* data = static_cast<CMediaCmdData*>(first);
    switch (id) {
        case MediaCmdAttachSession:
            AttachSession(static_cast<CSessionPoolObject*>(first));
            break;
        case MediaCmdDetachSession:
            DetachSession(static_cast<CSessionPoolObject*>(first));
            break;
        case MediaCmdAddCallToSession:
            AddCallToSession(data);
            break;
        case MediaCmdRemoveCallFromSession:
            RemoveCallFromSession(CallArg(first));
            break;
        case MediaCmdTick:
            pending_ticks_.fetch_sub(1);
            lateness_.Record(MonotonicNs() - kiv::ArgToInt(second));
            RunSteps(static_cast<int32_t>(kiv::ArgToInt(first)));
            break;
        case MediaCmdSendDigit:
        case MediaCmdStartAudio:
        case MediaCmdStartVideo:
        case MediaCmdDetectDigitInband:
        case MediaCmdDetectDigitRFC2833:
        case MediaCmdSuspendCall:
            // Posted commands: their record is the thread's from here on.
            RunPosted(id, std::unique_ptr<CMediaCmdData>(data));
            break;
        case MediaCmdGetCallSession:
            data->result = static_cast<CSessionPoolObject*>(data->call->GetSession());
            break;
        case MediaCmdStopAudio:
            CallArg(first)->StopAudio();
            break;
        case MediaCmdStopVideo:
            CallArg(first)->StopVideo();
            break;
        case MediaCmdStopCallWaves:
            // Calls carry no wave players, so a call has no waves to stop.
            break;
        case MediaCmdSetVoiceType:
            data->call->SetVoiceType(data->voice_type);
            break;
        case MediaCmdDetectAMD:
            data->call->DetectorAMD().Detect(data->amd_enable != 0, data->amd_analysis_ms,
                                             data->amd_silence_ms, data->amd_silence_count);
            break;
        case MediaCmdCheckVoiceLost:
            CallArg(first)->OnTimerCheck(static_cast<uint32_t>(kiv::ArgToInt(second)));
            break;
        case MediaCmdRearmSockets:
            data->call->RearmSockets();
            break;
        default:
            break;
    }
}

void CMediaThread::RunPosted(int32_t id, std::unique_ptr<CMediaCmdData> data) {
    switch (id) {
        case MediaCmdSendDigit:
            if (data->dtmf_type == 0) {
                data->call->QueueDigitRFC2833(data->digit);
                temp_ticks_.Add(data->call, CCallObjectTempTickList::kTypeDigit);
            } else {
                data->call->SendDigitInband(data->digit);
            }
            break;
        case MediaCmdStartAudio:
            data->call->StartAudio(data->leg_index, data->remote_ip_audio, data->remote_port_audio,
                                   data->audio_list, data->event_payload_type);
            temp_ticks_.Add(data->call, CCallObjectTempTickList::kTypeStartup);
            break;
        case MediaCmdStartVideo:
            data->call->StartVideo(data->remote_ip_video, data->remote_port_video,
                                   data->video_local, data->video_negotiated);
            break;
        case MediaCmdDetectDigitInband:
        case MediaCmdDetectDigitRFC2833: {
            const bool flag = data->flag != 0;
            const bool inband = id == MediaCmdDetectDigitInband;
            if (data->call) {
                if (inband) {
                    data->call->SetDetectInband(flag);
                } else {
                    data->call->SetReportEvents(flag);
                }
            } else if (data->session) {
                if (inband) {
                    data->session->SetDetectInband(flag);
                } else {
                    data->session->SetReportRFC2833(flag);
                }
            }
            break;
        }
        case MediaCmdSuspendCall:
            data->call->SetMediaSuspended(data->suspend != 0);
            break;
        default:
            break;
    }
}

CMediaThread* CMediaThreadPool::GetThread(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(threads_.size())) return nullptr;
    return threads_[static_cast<size_t>(index)].get();
}

bool CMediaThreadPool::Start(int32_t count) {
    Stop();
    last_error_ = 0;
    for (int32_t i = 0; i < count; ++i) {
        auto thread = std::make_unique<CMediaThread>(i);
        if (!thread->StartQueued()) {
            last_error_ = 203;
            return false;
        }
        threads_.push_back(std::move(thread));
        count_ = static_cast<int32_t>(threads_.size());
    }
    index_ = -1;
    tick_stop_.store(false);
    try {
        tick_thread_ = std::thread([this] { TickThreadProc(); });
    } catch (const std::system_error&) {
        last_error_ = 203;
        return false;
    }
    return true;
}

CMediaThread* CMediaThreadPool::NextThread() {
    if (count_ <= 0) return nullptr;
    if (++index_ >= count_) index_ = 0;
    return threads_[static_cast<size_t>(index_)].get();
}

void CMediaThreadPool::Stop() {
    tick_stop_.store(true);
    if (tick_thread_.joinable()) tick_thread_.join();
    for (auto& thread : threads_) thread->Stop();
    threads_.clear();
    count_ = 0;
    index_ = -1;
}

void CMediaThreadPool::TickThreadProc() {
    constexpr int64_t kPeriodNs = int64_t{kTickPeriodMs} * 1000000;
    int64_t deadline = MonotonicNs();
    while (!tick_stop_.load()) {
        deadline += kPeriodNs;
        // Absolute deadlines keep the pace exact over hours; when the thread
        // is late it posts at once, without sleeping, until it has caught up.
        if (MonotonicNs() < deadline) {
            timespec at;
            at.tv_sec = static_cast<time_t>(deadline / 1000000000);
            at.tv_nsec = static_cast<long>(deadline % 1000000000);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
        }
        if (tick_stop_.load()) break;
        for (auto& thread : threads_) thread->PostTick(CMediaThread::kStepsPerTick, deadline);
    }
}
