#include "engine/media/MediaObjectLib.h"

#include <memory>

#include "engine/media/MediaObject.h"

CMediaObjectLib::CMediaObjectLib() : core_(std::make_unique<CMediaObject>(this)) {}

CMediaObjectLib::~CMediaObjectLib() {
    core_->Stop();
}

bool CMediaObjectLib::Open(int32_t thread_count, const std::string& listen_ip, int32_t start_port) {
    return core_->Open(thread_count, listen_ip, start_port);
}

int32_t CMediaObjectLib::GetLastError() const {
    return core_->GetLastError();
}

void CMediaObjectLib::Stop() {
    core_->Stop();
}

void CMediaObjectLib::SetListenPortRangeRTP(int32_t first, int32_t last) {
    core_->GetCallPool().GetAllocator().SetRange(first, last);
}

void CMediaObjectLib::SetVoiceLostTimer(bool enable, uint32_t period_ms) {
    core_->SetVoiceLostTimer(enable, period_ms);
}

CSessionPoolObject* CMediaObjectLib::CreateSession(int32_t session_id) {
    CSessionPoolObject* session = core_->AddSession(session_id);
    CMediaThread* thread = core_->GetThreadPool().NextThread();
    if (thread) {
        // The thread lists it at its next step; everything sent for the
        // session afterwards queues behind.
        session->SetMediaThread(thread);
        if (!thread->PostForNextStep(MediaCmdAttachSession, session, nullptr)) {
            session->SetMediaThread(nullptr);
        }
    }
    return session;
}

void CMediaObjectLib::CloseSession(CSessionPoolObject* session) {
    if (!session) return;
    if (session->MayRecord()) RecordWaveStopToSession(session);
    CMediaThread* thread = session->GetMediaThread();
    if (!thread) {
        core_->RemoveSession(session);
        return;
    }
    // The thread takes it out of its lists and deletes it; until then events
    // naming it find nothing. Refused, the detach is waited for here.
    std::unique_ptr<CSessionPoolObject> owned = core_->TakeSession(session);
    if (thread->PostForNextStep(MediaCmdReleaseSession, session, nullptr)) {
        owned.release();
        return;
    }
    thread->SendRequired(MediaCmdDetachSession, session, nullptr);
}  // the session goes here

CCallPoolObject* CMediaObjectLib::CreateCall(int32_t call_id) {
    return core_->GetCallPool().CreateCall(call_id);
}

void CMediaObjectLib::CloseCall(CCallPoolObject* call) {
    if (!call) return;
    // A recording link ends with either of its calls.
    if (CCallPoolObject* linked = call->GetLinkedCall()) {
        if (call->IsLinkedAsLeg()) {
            LinkRecordingLeg(false, linked, call);
        } else {
            LinkRecordingLeg(false, call, linked);
        }
    }
    if (call->MayRecord()) RecordWaveStopToCall(call);
    CMediaThread* thread = call->GetMediaThread();
    if (!thread) {
        core_->GetCallPool().DeleteCall(call);
        return;
    }
    // The thread takes the call out of its session, players and lists (its
    // waves stop with it) and deletes it, sockets and all; events naming it
    // find nothing from here on. Refused, the removal is waited for here.
    std::unique_ptr<CCallPoolObject> owned = core_->GetCallPool().Release(call);
    if (thread->PostForNextStep(MediaCmdReleaseCall, call, nullptr)) {
        owned.release();
        return;
    }
    thread->SendRequired(MediaCmdRemoveCallFromSession, call, nullptr);
}  // the call goes here, with its sockets

bool CMediaObjectLib::OpenCallPorts(CCallPoolObject* call, bool video, std::string* listen_ip,
                                    int32_t* audio_port, int32_t* video_port) {
    const std::string& ip = core_->GetListenIp();
    if (listen_ip) *listen_ip = ip;
    int32_t audio = call->GetAudioPort(ip);
    const int32_t vport = video && audio >= 0 ? call->GetVideoPort(ip) : -1;
    // A failed allocation closes both sockets of the call.
    if (video && vport < 0) audio = -1;
    if (audio_port) *audio_port = audio;
    if (video_port) *video_port = vport;
    if (audio < 0) {
        core_->SetLastError(200);
        return false;
    }
    return true;
}

bool CMediaObjectLib::AddCallToSession(CSessionPoolObject* session, CCallPoolObject* call,
                                       int32_t voice_type) {
    RemoveCallFromSession(call);
    CMediaThread* thread = session->GetMediaThread();
    // The join runs at the thread's next step, as every change to a session
    // does, without waking the thread for it. What waits on the call's
    // sockets is dropped here, now; what a peer sends from here on (as soon
    // as the host's request returns) waits in the sockets until the join
    // arms their receiving on the session's thread, and is taken then.
    auto data = std::make_unique<CMediaCmdData>();
    data->session = session;
    data->call = call;
    data->voice_type = voice_type;
    if (thread) call->DiscardQueuedMedia();
    if (!thread || !thread->PostForNextStep(MediaCmdAddCallToSession, data.get(), nullptr)) {
        core_->SetLastError(204);
        return false;
    }
    data.release();
    call->SetMediaThread(thread);
    return true;
}

void CMediaObjectLib::RemoveCallFromSession(CCallPoolObject* call) {
    CMediaThread* thread = call->GetMediaThread();
    if (!thread) return;
    thread->SendRequired(MediaCmdRemoveCallFromSession, call, nullptr);
    call->SetMediaThread(nullptr);
}

CSessionPoolObject* CMediaObjectLib::GetCallSession(CCallPoolObject* call) {
    CMediaThread* thread = call->GetMediaThread();
    if (!thread) return nullptr;
    CMediaCmdData data;
    data.call = call;
    if (!thread->SendMsgInOrder(MediaCmdGetCallSession, &data, nullptr)) return nullptr;
    return static_cast<CSessionPoolObject*>(data.result);
}

void CMediaObjectLib::SetCallVoiceType(CCallPoolObject* call, int32_t voice_type) {
    call->ApplyVoiceType(voice_type);
}

void CMediaObjectLib::StartAudioStream(CCallPoolObject* call, int32_t leg_index, uint32_t remote_ip,
                                       int32_t remote_port, const CAudioCodecList& codecs,
                                       int32_t event_payload_type) {
    call->StartAudioStream(leg_index, remote_ip, remote_port, codecs, event_payload_type);
}

void CMediaObjectLib::StopAudioStream(CCallPoolObject* call) {
    call->StopAudioStream();
}

void CMediaObjectLib::StartVideoStream(CCallPoolObject* call, uint32_t remote_ip,
                                       int32_t remote_port, const CVideoCodecList& local,
                                       const CVideoCodecList& negotiated) {
    call->StartVideoStream(remote_ip, remote_port, local, negotiated);
}

void CMediaObjectLib::StopVideoStream(CCallPoolObject* call) {
    call->StopVideoStream();
}

bool CMediaObjectLib::DetectDigit(int32_t command, CSessionPoolObject* session,
                                  CCallPoolObject* call, bool flag) {
    if (session) {
        if (CMediaThread* thread = session->GetMediaThread()) {
            auto data = std::make_unique<CMediaCmdData>();
            data->session = session;
            data->flag = flag ? 1 : 0;
            if (thread->SendMsg(command, data.get(), nullptr, false)) data.release();
        }
    } else if (call) {
        call->DetectDigit(command, flag);
    }
    return true;
}

bool CMediaObjectLib::DetectDigitRFC2833(CSessionPoolObject* session, CCallPoolObject* call,
                                         bool flag) {
    return DetectDigit(MediaCmdDetectDigitRFC2833, session, call, flag);
}

bool CMediaObjectLib::DetectDigitInband(CSessionPoolObject* session, CCallPoolObject* call,
                                        bool flag) {
    return DetectDigit(MediaCmdDetectDigitInband, session, call, flag);
}

bool CMediaObjectLib::SendDigitDTMF(int32_t type, CCallPoolObject* call, int32_t digit) {
    if (!call->HasMediaThread()) {
        core_->SetLastError(211);
        return false;
    }
    if (type != kDtmfTelephoneEvent && type != kDtmfInband) {
        core_->SetLastError(235);
        return false;
    }
    auto data = std::make_unique<CMediaCmdData>();
    data->call = call;
    data->dtmf_type = type;
    data->digit = digit;
    if (!call->PostCommand(MediaCmdSendDigit, data.get(), nullptr)) {
        core_->SetLastError(211);
        return false;
    }
    data.release();
    return true;
}

bool CMediaObjectLib::DetectAMD(CCallPoolObject* call, bool enable, int32_t analysis_ms,
                                int32_t silence_ms, int32_t silence_count) {
    call->DetectAMD(enable, analysis_ms, silence_ms, silence_count);
    return true;
}

void CMediaObjectLib::MuteVoice(CCallPoolObject* call, bool mute_sending, bool mute_receiving) {
    call->SetMute(mute_sending, mute_receiving);
}

void CMediaObjectLib::SuspendCallMedia(CCallPoolObject* call, int32_t suspend, int32_t second) {
    call->SuspendMedia(suspend, second);
}

int32_t CMediaObjectLib::GetTxCodec(CCallPoolObject* call) const {
    return call ? call->GetTxCodecCopy() : -1;
}

int32_t CMediaObjectLib::GetRxCodec(CCallPoolObject* call) const {
    return call ? call->GetRxCodec() : -1;
}

bool CMediaObjectLib::LinkRecordingLeg(bool flag, CCallPoolObject* recorded, CCallPoolObject* leg) {
    recorded->SetForkFlagAt(flag);
    leg->SetRecordingLegAt(flag);
    if (flag) {
        recorded->SetLinkedCall(leg, false);
        leg->SetLinkedCall(recorded, true);
    } else {
        if (recorded->GetLinkedCall() == leg) recorded->SetLinkedCall(nullptr, false);
        if (leg->GetLinkedCall() == recorded) leg->SetLinkedCall(nullptr, false);
    }
    return true;
}

// ---- waves ----

CPlayWaveFile* CMediaObjectLib::LoadWave(const std::string& file_name, const uint8_t* pcm,
                                         int32_t length) {
    return core_->LoadWave(file_name, pcm, length);
}

void CMediaObjectLib::UnLoadWave(CPlayWaveFile* wave) {
    core_->UnLoadWave(wave);
}

bool CMediaObjectLib::PostWaveCommand(int32_t command, CPlayWaveFile* wave,
                                      CSessionPoolObject* session, CCallPoolObject* call, bool loop,
                                      int32_t start_position, int32_t volume) {
    CMediaThread* thread =
        session ? session->GetMediaThread() : (call ? call->GetMediaThread() : nullptr);
    if (!thread) {
        // Nothing plays where no media thread runs: the session or call is
        // not set up, which is what 211 says.
        core_->SetLastError(kNoMediaThread);
        return false;
    }
    auto data = std::make_unique<CMediaCmdData>();
    data->wave = wave;
    data->wave_serial = wave ? wave->GetSerial() : 0;
    data->session = session;
    data->call = session ? nullptr : call;
    data->loop = loop ? 1 : 0;
    data->start_position = start_position;
    data->volume = volume;
    if (!thread->SendMsg(command, data.get(), nullptr, false)) {
        core_->SetLastError(kNoMediaThread);
        return false;
    }
    data.release();
    return true;
}

bool CMediaObjectLib::PlayWaveStart(CPlayWaveFile* wave, CSessionPoolObject* session,
                                    CCallPoolObject* call, bool loop, int32_t start_position) {
    if (!wave || !core_->GetWaveFiles().Contains(wave)) {
        core_->SetLastError(kUnknownWave);
        return false;
    }
    return PostWaveCommand(MediaCmdPlayWaveStart, wave, session, call, loop, start_position, 0);
}

bool CMediaObjectLib::PlayWaveStop(CPlayWaveFile* wave, CSessionPoolObject* session,
                                   CCallPoolObject* call) {
    return PostWaveCommand(MediaCmdPlayWaveStop, wave, session, call, false, 0, 0);
}

bool CMediaObjectLib::PlayWaveSetVolume(CPlayWaveFile* wave, CSessionPoolObject* session,
                                        CCallPoolObject* call, int32_t volume) {
    return PostWaveCommand(MediaCmdPlayWaveSetVolume, wave, session, call, false, 0, volume);
}

bool CMediaObjectLib::PlayWaveSetModeType(CCallPoolObject* call, int32_t mode) {
    call->SetPlayModeType(mode);
    return true;
}

// ---- recording ----

bool CMediaObjectLib::RecordWaveStartToSession(const std::string& file_name,
                                               CSessionPoolObject* session) {
    CRecordWriteThread& writers = core_->GetRecordWriter();
    CMediaThread* thread = session->GetMediaThread();
    if (!thread) {
        core_->SetLastError(kNoMediaThread);
        return false;
    }
    CWaveWrite* writer = writers.OpenWriter(file_name, session->GetSessionId(), -1);
    if (!writer) {
        core_->SetLastError(kNoWriter);
        return false;
    }
    CMediaCmdData data;
    data.session = session;
    data.result = writer;
    if (!thread->SendRequired(MediaCmdSessionRecordStart, &data, &writers)) {
        writers.CloseWriter(writer);
        core_->SetLastError(kNoMediaThread);
        return false;
    }
    session->SetMayRecord(true);
    // A recording that ran before gives way to the new one.
    writers.CloseWriter(static_cast<CWaveWrite*>(data.result));
    return true;
}

void CMediaObjectLib::RecordWaveStopToSession(CSessionPoolObject* session) {
    CMediaThread* thread = session->GetMediaThread();
    if (!thread) return;
    CMediaCmdData data;
    data.session = session;
    if (thread->SendRequired(MediaCmdSessionRecordStop, &data, nullptr)) {
        session->SetMayRecord(false);
        core_->GetRecordWriter().CloseWriter(static_cast<CWaveWrite*>(data.result));
    }
}

bool CMediaObjectLib::RecordWavePauseToSession(bool pause, CSessionPoolObject* session) {
    CMediaThread* thread = session->GetMediaThread();
    auto data = std::make_unique<CMediaCmdData>();
    data->session = session;
    data->flag = pause ? 1 : 0;
    if (!thread || !thread->SendMsg(MediaCmdSessionRecordPause, data.get(), nullptr, false)) {
        core_->SetLastError(kNoMediaThread);
        return false;
    }
    data.release();
    return true;
}

bool CMediaObjectLib::RecordWaveStartToCall(const std::string& file_name, CCallPoolObject* call) {
    CRecordWriteThread& writers = core_->GetRecordWriter();
    CWaveWrite* writer = writers.OpenWriter(file_name, -1, call->GetCallId());
    if (!writer) {
        core_->SetLastError(kNoWriter);
        return false;
    }
    CWaveWrite* previous = nullptr;
    if (CMediaThread* thread = call->GetMediaThread()) {
        CMediaCmdData data;
        data.call = call;
        data.result = writer;
        if (!thread->SendRequired(MediaCmdCallRecordStart, &data, &writers)) {
            writers.CloseWriter(writer);
            core_->SetLastError(kNoMediaThread);
            return false;
        }
        previous = static_cast<CWaveWrite*>(data.result);
    } else {
        previous = call->StartRecording(writer, &writers);
    }
    call->SetMayRecord(true);
    writers.CloseWriter(previous);
    return true;
}

void CMediaObjectLib::RecordWaveStopToCall(CCallPoolObject* call) {
    CWaveWrite* writer = nullptr;
    if (CMediaThread* thread = call->GetMediaThread()) {
        CMediaCmdData data;
        data.call = call;
        if (!thread->SendRequired(MediaCmdCallRecordStop, &data, nullptr)) return;
        writer = static_cast<CWaveWrite*>(data.result);
    } else {
        writer = call->StopRecording();
    }
    call->SetMayRecord(false);
    core_->GetRecordWriter().CloseWriter(writer);
}

void CMediaObjectLib::RecordWavePauseToCall(bool pause, CCallPoolObject* call) {
    CMediaThread* thread = call->GetMediaThread();
    if (!thread) {
        call->SetRecordPaused(pause);
        return;
    }
    auto data = std::make_unique<CMediaCmdData>();
    data->call = call;
    data->flag = pause ? 1 : 0;
    if (call->PostCommand(MediaCmdCallRecordPause, data.get(), nullptr)) data.release();
}
