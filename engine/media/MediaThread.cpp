#include "engine/media/MediaThread.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "engine/frame/Reactor.h"
#include "engine/frame/UdpSendBatch.h"
#include "engine/media/CallPoolObject.h"
#include "engine/media/MediaCommands.h"
#include "engine/media/PlayWaveFile.h"
#include "engine/media/RecordWriteThread.h"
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

void CMediaThread::OnThreadStart() {
    // The datagrams of a turn go to the kernel together (each still from its
    // own leg's socket); without io_uring they go one by one.
    kiv::UdpSendBatch::OpenOnThisThread();
}

void CMediaThread::OnThreadStop() {
    // The sessions and calls belong to the core; only the thread's lists go,
    // with the wave caches.
    temp_ticks_.RemoveAll();
    players_.UnlistAll();
    done_stops_.clear();
    auto pos = sessions_.GetHeadPosition();
    while (pos) {
        CSessionPoolObject* session = *sessions_.GetNext(pos);
        session->thread_node = nullptr;
        session->SetPlayers(nullptr);
    }
    sessions_.RemoveAll();
    waves_.RemoveAll();
    kiv::UdpSendBatch::CloseOnThisThread();
}

void CMediaThread::PostTick(int32_t count, int64_t deadline_ns) {
    if (pending_ticks_.load() >= kMaxPendingTicks) return;
    pending_ticks_.fetch_add(1);
    if (!SendMsg(MediaCmdTick, kiv::IntToArg(count), kiv::IntToArg(deadline_ns), false)) {
        pending_ticks_.fetch_sub(1);
    }
}

bool CMediaThread::SendRequired(int32_t id, void* first, void* second) {
    if (IsCurrentThread()) return false;  // it would wait for itself
    for (;;) {
        if (SendMsgInOrder(id, first, second)) return true;
        if (IsClosed()) return false;
        // The queue is full: the thread is running it down.
        usleep(1000);
    }
}

void CMediaThread::QueueDoneStop(uint32_t wave_serial, CSessionObject* session, CCallObject* call) {
    done_stops_.push_back({wave_serial, session, call});
}

void CMediaThread::RunDoneStops() {
    // The stops of the waves that ended in this step: the sessions and calls
    // they name cannot have gone, nothing else ran since.
    for (const DoneStop& stop : done_stops_) {
        CPlayWave* wave = WaveOf(stop.wave_serial);
        if (!wave) continue;
        if (stop.session) {
            stop.session->StopForSession(wave);
        } else if (stop.call) {
            players_.StopOnCall(stop.call, wave);
        }
    }
    done_stops_.clear();
}

void CMediaThread::ReceiveBeforeSteps() {
    // A tick this late was held up with the thread: what the peers sent
    // meanwhile waits in the sockets, and the steps that catch up must find
    // it in the jitter buffers, or a steady stream would play out as a gap
    // (or a repeated packet) followed by a burst. A command queued behind
    // this tick keeps its place before the packets, as everything queued
    // before a wake does.
    if (QueuedCount() > pending_ticks_.load()) return;
    if (kiv::Reactor* reactor = kiv::Reactor::Current()) reactor->Poll(0);
}

void CMediaThread::RunSteps(int32_t count) {
    for (int32_t i = 0; i < count; ++i) Step();
}

void CMediaThread::Step() {
    auto pos = sessions_.GetHeadPosition();
    while (pos) (*sessions_.GetNext(pos))->Step();
    players_.Tick();
    RunDoneStops();
    temp_ticks_.Tick();
    steps_.fetch_add(1, std::memory_order_relaxed);
}

void CMediaThread::AttachSession(CSessionPoolObject* session) {
    session->thread_node = sessions_.AddTail(session);
    session->SetMediaThread(this);
    session->SetPlayers(&players_);
}

void CMediaThread::DetachSession(CSessionPoolObject* session) {
    session->StopForSession(nullptr);
    CKivList<CCallObject*>& calls = session->GetCalls();
    while (!calls.IsEmpty()) RemoveCallFromSession(*calls.GetHeadData());
    session->SetPlayers(nullptr);
    if (session->thread_node) {
        sessions_.RemoveAt(session->thread_node);
        session->thread_node = nullptr;
    }
}

void CMediaThread::AddCallToSession(CMediaCmdData* data) {
    CCallObject* call = data->call;
    data->session->AddCall(call);
    // The sender dropped what waited on the call's sockets when it posted the
    // join; what came since is the peer's and is kept.
    call->AttachToSession(data->session, data->voice_type, false);
    temp_ticks_.Add(call, CCallObjectTempTickList::kTypeStartup);
}

void CMediaThread::ReleaseCall(CCallPoolObject* call) {
    // Nothing of this thread refers to the call once it is out of its
    // session, its players and the temp tick list.
    RemoveCallFromSession(call);
    delete call;
}

void CMediaThread::ReleaseSession(CSessionPoolObject* session) {
    DetachSession(session);
    delete session;
}

void CMediaThread::RemoveCallFromSession(CCallObject* call) {
    temp_ticks_.Remove(call);
    players_.StopOnCall(call, nullptr);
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
        case MediaCmdRemoveCallFromSession:
            RemoveCallFromSession(CallArg(first));
            break;
        case MediaCmdTick: {
            pending_ticks_.fetch_sub(1);
            const int64_t late_ns = MonotonicNs() - kiv::ArgToInt(second);
            lateness_.Record(late_ns);
            if (late_ns >= kLateTickNs) ReceiveBeforeSteps();
            RunSteps(static_cast<int32_t>(kiv::ArgToInt(first)));
            break;
        }
        case MediaCmdSendDigit:
        case MediaCmdStartAudio:
        case MediaCmdStartVideo:
        case MediaCmdDetectDigitInband:
        case MediaCmdDetectDigitRFC2833:
        case MediaCmdSuspendCall:
        case MediaCmdPlayWaveStart:
        case MediaCmdPlayWaveStop:
        case MediaCmdPlayWaveRewind:
        case MediaCmdPlayWaveSetVolume:
        case MediaCmdSessionRecordPause:
        case MediaCmdCallRecordPause:
        case MediaCmdFeedForkedRTP:
        case MediaCmdSetVoiceType:
        case MediaCmdRearmSockets:
            // Posted commands: their record is the thread's from here on.
            RunPosted(id, std::unique_ptr<CMediaCmdData>(data));
            break;
        case MediaCmdAddCallToSession:
            // Posted for the next step: the record is the thread's.
            AddCallToSession(std::unique_ptr<CMediaCmdData>(data).get());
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
            players_.StopOnCall(CallArg(first), nullptr);
            break;
        case MediaCmdRegisterWave:
            RegisterWave(*static_cast<const CPlayWaveFile*>(first));
            break;
        case MediaCmdUnregisterWave:
            UnregisterWave(static_cast<uint32_t>(kiv::ArgToInt(first)));
            break;
        case MediaCmdPlayWaveSetModeType:
            CallArg(first)->SetPlayMode(static_cast<int32_t>(kiv::ArgToInt(second)));
            break;
        case MediaCmdEnableRTPFork:
            CallArg(first)->SetForkFlag(kiv::ArgToInt(second) != 0);
            break;
        case MediaCmdSetRecordingLeg:
            CallArg(first)->SetRecordingLeg(kiv::ArgToInt(second) != 0);
            break;
        case MediaCmdSessionRecordStart:
            data->result = data->session->RecordStart(static_cast<CWaveWrite*>(data->result),
                                                      static_cast<CRecordWriteThread*>(second));
            break;
        case MediaCmdSessionRecordStop:
            data->result = data->session->RecordStop();
            break;
        case MediaCmdCallRecordStart:
            data->result = data->call->StartRecording(static_cast<CWaveWrite*>(data->result),
                                                      static_cast<CRecordWriteThread*>(second));
            break;
        case MediaCmdCallRecordStop:
            data->result = data->call->StopRecording();
            break;
        case MediaCmdDetectAMD:
            data->call->DetectorAMD().Detect(data->amd_enable != 0, data->amd_analysis_ms,
                                             data->amd_silence_ms, data->amd_silence_count);
            break;
        case MediaCmdCheckVoiceLost:
            CallArg(first)->OnTimerCheck(static_cast<uint32_t>(kiv::ArgToInt(second)));
            break;
        case MediaCmdReleaseCall:
            ReleaseCall(static_cast<CCallPoolObject*>(first));
            break;
        case MediaCmdReleaseSession:
            ReleaseSession(static_cast<CSessionPoolObject*>(first));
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
        case MediaCmdPlayWaveStart:
            PlayWaveStart(*data);
            break;
        case MediaCmdPlayWaveStop:
        case MediaCmdPlayWaveRewind:
        case MediaCmdPlayWaveSetVolume:
            PlayWaveChange(id, *data);
            break;
        case MediaCmdSessionRecordPause:
            data->session->RecordPause(data->flag != 0);
            break;
        case MediaCmdCallRecordPause:
            data->call->SetRecordPaused(data->flag != 0);
            break;
        case MediaCmdFeedForkedRTP:
            data->call->Feed(data->fork_direction, data->fork_codec, data->fork_copy.get(),
                             data->fork_length);
            break;
        case MediaCmdSetVoiceType:
            data->call->SetVoiceType(data->voice_type);
            break;
        case MediaCmdRearmSockets:
            data->call->RearmSockets();
            break;
        default:
            break;
    }
}

void CMediaThread::PlayWaveStart(const CMediaCmdData& data) {
    CPlayWave* wave = WaveOf(data.wave_serial);
    if (!wave) return;
    if (data.session) {
        data.session->StartForSession(wave, data.loop != 0, data.start_position);
    } else if (data.call) {
        players_.StartOnCall(data.call, wave, data.loop != 0, data.start_position);
    }
}

void CMediaThread::PlayWaveChange(int32_t id, const CMediaCmdData& data) {
    CPlayWave* wave = WaveOf(data.wave_serial);
    if (data.wave_serial != 0 && !wave) return;
    CSessionPoolObject* session = data.session;
    CCallObject* call = data.call;
    switch (id) {
        case MediaCmdPlayWaveStop:
            if (session) {
                session->StopForSession(wave);
            } else if (call) {
                players_.StopOnCall(call, wave);
            }
            break;
        case MediaCmdPlayWaveRewind:
            if (session) {
                session->RewindForSession(wave);
            } else if (call) {
                call->Rewind(wave);
            }
            break;
        case MediaCmdPlayWaveSetVolume:
            if (session) {
                session->SetVolumeForSession(wave, data.volume);
            } else if (call) {
                call->SetVolume(wave, data.volume);
            }
            break;
        default:
            break;
    }
}

void CMediaThread::RegisterWave(const CPlayWaveFile& wave) {
    waves_.Register(wave.GetSerial(), wave.GetPcm(), wave.GetLength());
}

void CMediaThread::UnregisterWave(uint32_t serial) {
    CPlayWave* wave = WaveOf(serial);
    if (!wave) return;
    // Nothing of this thread may hold the cache when it goes.
    auto pos = sessions_.GetHeadPosition();
    while (pos) (*sessions_.GetNext(pos))->StopForSession(wave);
    players_.StopEverywhere(wave);
    waves_.Unregister(serial);
}

CMediaThread* CMediaThreadPool::GetThread(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(threads_.size())) return nullptr;
    return threads_[static_cast<size_t>(index)].get();
}

bool CMediaThreadPool::Start(int32_t count) {
    Stop();
    last_error_ = 0;
    for (int32_t i = 0; i < count; ++i) threads_.push_back(std::make_unique<CMediaThread>(i));
    count_ = static_cast<int32_t>(threads_.size());
    // The first thread at once: a pool that cannot run one fails here.
    if (count_ > 0 && !StartNext()) {
        last_error_ = 203;
        return false;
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

bool CMediaThreadPool::StartNext() {
    const int32_t next = started_.load(std::memory_order_relaxed);
    if (next >= count_) return false;
    CMediaThread& thread = *threads_[static_cast<size_t>(next)];
    if (!thread.StartQueued()) return false;
    if (waves_) {
        waves_->ForEach([&](CPlayWaveFile& wave) {
            thread.SendRequired(MediaCmdRegisterWave, &wave, nullptr);
        });
    }
    // From here on the tick thread ticks it too.
    started_.store(next + 1, std::memory_order_release);
    return true;
}

void CMediaThreadPool::RegisterWaveAll(CPlayWaveFile& wave) {
    const int32_t started = GetStartedCount();
    for (int32_t i = 0; i < started; ++i) {
        threads_[static_cast<size_t>(i)]->SendRequired(MediaCmdRegisterWave, &wave, nullptr);
    }
}

void CMediaThreadPool::UnregisterWaveAll(uint32_t serial) {
    const int32_t started = GetStartedCount();
    for (int32_t i = 0; i < started; ++i) {
        threads_[static_cast<size_t>(i)]->SendRequired(MediaCmdUnregisterWave,
                                                       kiv::IntToArg(serial), nullptr);
    }
}

CMediaThread* CMediaThreadPool::NextThread() {
    if (count_ <= 0 || GetStartedCount() <= 0) return nullptr;
    if (++index_ >= count_) index_ = 0;
    if (index_ >= GetStartedCount() && !StartNext()) index_ = 0;
    return threads_[static_cast<size_t>(index_)].get();
}

void CMediaThreadPool::Stop() {
    tick_stop_.store(true);
    if (tick_thread_.joinable()) tick_thread_.join();
    for (auto& thread : threads_) thread->Stop();
    threads_.clear();
    count_ = 0;
    started_.store(0);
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
        const int32_t started = GetStartedCount();
        for (int32_t i = 0; i < started; ++i) {
            threads_[static_cast<size_t>(i)]->PostTick(CMediaThread::kStepsPerTick, deadline);
        }
    }
}
