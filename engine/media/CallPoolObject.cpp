#include "engine/media/CallPoolObject.h"

#include <memory>

#include "engine/media/MediaCommands.h"
#include "engine/media/MediaObject.h"
#include "engine/media/MediaThread.h"

int32_t CCallPoolObject::GetAudioPort(const std::string& listen_ip) {
    if (audio_port_ == -1) audio_port_ = AllocPort(false, listen_ip);
    return audio_port_;
}

int32_t CCallPoolObject::GetVideoPort(const std::string& listen_ip) {
    if (video_port_ == -1) video_port_ = AllocPort(true, listen_ip);
    return video_port_;
}

int32_t CCallPoolObject::AllocPort(bool video, const std::string& listen_ip) {
    // A thousand draws, then the rest of the range: a call is refused only
    // when no port of the range can be bound.
    const int32_t limit = allocator_->TryLimit(kMaxPortTries);
    int32_t port = -1;
    for (int32_t tries = 0; tries < limit; ++tries) {
        port = tries < kMaxPortTries ? allocator_->NextPort() : allocator_->PortAfter(port);
        // A range without an even port gives nothing to try.
        if (port < 0) break;
        const bool opened =
            video ? OpenVideoSocket(listen_ip, port) : OpenAudioSocket(listen_ip, port);
        if (opened) {
            // Receives complete on the thread that arms them: the call's own,
            // at its next step, as the call's join does. What waits on the
            // sockets is dropped now; what a peer sends from here on waits
            // until the thread arms them. A full queue is waited on.
            if (media_thread_) {
                DiscardQueuedMedia();
                auto data = std::make_unique<CMediaCmdData>();
                data->call = this;
                if (PostForNextStep(MediaCmdRearmSockets, data.get(), nullptr) ||
                    media_thread_->SendRequired(MediaCmdRearmSockets, data.get(), nullptr)) {
                    data.release();
                }
            }
            return port;
        }
    }
    CloseSockets();
    audio_port_ = -1;
    video_port_ = -1;
    return -1;
}

bool CCallPoolObject::PostCommand(int32_t id, void* first, void* second) {
    return media_thread_ && media_thread_->SendMsg(id, first, second, false);
}

bool CCallPoolObject::PostForNextStep(int32_t id, void* first, void* second) {
    return media_thread_ && media_thread_->PostForNextStep(id, first, second);
}

void CCallPoolObject::StartAudioStream(int32_t leg_index, uint32_t remote_ip, int32_t remote_port,
                                       const CAudioCodecList& codecs, int32_t event_payload_type) {
    if (!media_thread_) {
        StartAudio(leg_index, remote_ip, remote_port, codecs, event_payload_type);
        return;
    }
    auto data = std::make_unique<CMediaCmdData>();
    data->call = this;
    data->leg_index = leg_index;
    data->remote_ip_audio = remote_ip;
    data->remote_port_audio = remote_port;
    data->audio_list.Assign(codecs);
    data->event_payload_type = event_payload_type;
    if (PostForNextStep(MediaCmdStartAudio, data.get(), nullptr)) data.release();
}

void CCallPoolObject::StopAudioStream() {
    if (!media_thread_) {
        StopAudio();
        return;
    }
    PostForNextStep(MediaCmdStopAudio, this, nullptr);
}

void CCallPoolObject::StartVideoStream(uint32_t remote_ip, int32_t remote_port,
                                       const CVideoCodecList& local,
                                       const CVideoCodecList& negotiated) {
    if (!media_thread_) {
        StartVideo(remote_ip, remote_port, local, negotiated);
        return;
    }
    auto data = std::make_unique<CMediaCmdData>();
    data->call = this;
    data->remote_ip_video = remote_ip;
    data->remote_port_video = remote_port;
    data->video_local.CopyFrom(local);
    data->video_negotiated.CopyFrom(negotiated);
    if (PostForNextStep(MediaCmdStartVideo, data.get(), nullptr)) data.release();
}

void CCallPoolObject::StopVideoStream() {
    if (!media_thread_) {
        StopVideo();
        return;
    }
    PostForNextStep(MediaCmdStopVideo, this, nullptr);
}

void CCallPoolObject::StopStreamsAndWait() {
    if (!media_thread_) {
        StopAudio();
        StopVideo();
        return;
    }
    // Each in its place behind the ticks and commands queued before it, so
    // that a step still waiting to send the call's packets runs first.
    media_thread_->SendRequired(MediaCmdStopAudio, this, nullptr);
    media_thread_->SendRequired(MediaCmdStopVideo, this, nullptr);
}

void CCallPoolObject::DetectDigit(int32_t command, bool flag) {
    if (!media_thread_) {
        if (command == MediaCmdDetectDigitInband) {
            SetDetectInband(flag);
        } else {
            SetReportEvents(flag);
        }
        return;
    }
    auto data = std::make_unique<CMediaCmdData>();
    data->call = this;
    data->flag = flag ? 1 : 0;
    if (PostForNextStep(command, data.get(), nullptr)) data.release();
}

void CCallPoolObject::ApplyVoiceType(int32_t voice_type) {
    if (!media_thread_) {
        SetVoiceType(voice_type);
        return;
    }
    auto data = std::make_unique<CMediaCmdData>();
    data->call = this;
    data->voice_type = voice_type;
    if (PostForNextStep(MediaCmdSetVoiceType, data.get(), nullptr)) data.release();
}

void CCallPoolObject::DetectAMD(bool enable, int32_t analysis_ms, int32_t silence_ms,
                                int32_t silence_count) {
    if (!media_thread_) {
        DetectorAMD().Detect(enable, analysis_ms, silence_ms, silence_count);
        return;
    }
    CMediaCmdData data;
    data.call = this;
    data.amd_enable = enable ? 1 : 0;
    data.amd_analysis_ms = analysis_ms;
    data.amd_silence_ms = silence_ms;
    data.amd_silence_count = silence_count;
    media_thread_->SendMsg(MediaCmdDetectAMD, &data, nullptr, true);
}

void CCallPoolObject::SuspendMedia(int32_t flag, int32_t second) {
    if (!media_thread_) {
        SetMediaSuspended(flag != 0);
        return;
    }
    auto data = std::make_unique<CMediaCmdData>();
    data->call = this;
    data->suspend = flag;
    data->suspend_second = second;
    if (PostForNextStep(MediaCmdSuspendCall, data.get(), nullptr)) data.release();
}

void CCallPoolObject::SetPlayModeType(int32_t mode) {
    if (!media_thread_) {
        SetPlayMode(mode);
        return;
    }
    PostCommand(MediaCmdPlayWaveSetModeType, this, kiv::IntToArg(mode));
}

void CCallPoolObject::SetForkFlagAt(bool flag) {
    if (!media_thread_) {
        SetForkFlag(flag);
        return;
    }
    PostCommand(MediaCmdEnableRTPFork, this, kiv::IntToArg(flag ? 1 : 0));
}

void CCallPoolObject::SetRecordingLegAt(bool flag) {
    if (!media_thread_) {
        SetRecordingLeg(flag);
        return;
    }
    PostCommand(MediaCmdSetRecordingLeg, this, kiv::IntToArg(flag ? 1 : 0));
}

void CCallPoolObject::CheckTimer(uint32_t timer_id) {
    if (!media_thread_) {
        OnTimerCheck(timer_id);
        return;
    }
    PostCommand(MediaCmdCheckVoiceLost, this, kiv::IntToArg(timer_id));
}

CCallPoolObject* CMediaCallPool::CreateCall(int32_t call_id) {
    // A generation that a living call still holds (after 2^32 calls) is skipped.
    uint32_t generation;
    do {
        generation = ++next_generation_;
    } while (generation == 0 || by_generation_.FindValue(generation) != nullptr);
    auto owned = std::make_unique<CCallPoolObject>(call_id, generation, core_, &allocator_);
    CCallPoolObject* call = owned.get();
    calls_.Add(call, std::move(owned));
    by_generation_.SetAt(generation, call);
    return call;
}

void CMediaCallPool::DeleteCall(CCallPoolObject* call) {
    if (!call) return;
    call->CloseSockets();
    // Taken out of the table, the call goes on return, after its generation.
    const std::unique_ptr<CCallPoolObject> owned = calls_.Take(call);
    by_generation_.RemoveKey(call->GetGeneration());
}

std::unique_ptr<CCallPoolObject> CMediaCallPool::Release(CCallPoolObject* call) {
    if (!call) return nullptr;
    std::unique_ptr<CCallPoolObject> owned = calls_.Take(call);
    if (owned) by_generation_.RemoveKey(call->GetGeneration());
    return owned;
}

void CMediaCallPool::DeleteAll() {
    // Each call closes its sockets and goes before the next one is looked at.
    calls_.ForEach([this](CCallPoolObject* key, CCallPoolObject& call) {
        call.CloseSockets();
        calls_.Remove(key);
    });
    by_generation_.RemoveAll();
}

void CMediaCallPool::TimerAll(uint32_t timer_id) {
    calls_.ForEach(
        [timer_id](CCallPoolObject*, CCallPoolObject& call) { call.CheckTimer(timer_id); });
}

void CMediaCallPool::Configure(const std::string& /*listen_ip*/, bool random, int32_t start_port) {
    allocator_.Configure(random, start_port);
}

bool CMediaCallPool::Contains(CCallPoolObject* call) const {
    return call && calls_.Contains(call);
}

CCallPoolObject* CMediaCallPool::Find(int32_t call_id, uint32_t generation) const {
    CCallPoolObject* call = by_generation_.FindValue(generation);
    return call && call->GetCallId() == call_id ? call : nullptr;
}
