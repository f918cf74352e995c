#include "MediaLayer.h"

#include "engine/frame/KivRandom.h"
#include "engine/media/CallPoolObject.h"
#include "engine/media/SessionObject.h"

namespace {

// The media engine's failures leave their code; one that leaves none still
// reports a failure of the media engine.
constexpr int32_t kMediaFailed = 202;
constexpr uint32_t kMaxVoiceLostSeconds = 0xFFFFFFFFu / 1000;

}  // namespace

CMediaLayer::CMediaLayer(kiv::SipMediaEvents& events)
    : events_(events), ids_(kiv::SecureRandom32() & 0xFFFFu) {}

CMediaLayer::~CMediaLayer() {
    Close();
}

// ---- start and stop ----

bool CMediaLayer::Open(int32_t thread_count, const std::string& rtp_listen_ip,
                       int32_t rtp_start_port) {
    Close();
    if (CMediaObjectLib::Open(thread_count, rtp_listen_ip, rtp_start_port)) return true;
    return FailMedia();
}

void CMediaLayer::Close() {
    CMediaObjectLib::Stop();
    ClearMaps();
}

int32_t CMediaLayer::Start(int32_t workers, const char* rtp_ip, int32_t rtp_port) {
    return Open(workers, rtp_ip ? rtp_ip : "", rtp_port) ? 0 : last_error_;
}

bool CMediaLayer::SetPortRangeRTP(int32_t first, int32_t last) {
    CMediaObjectLib::SetListenPortRangeRTP(first, last);
    return true;
}

void CMediaLayer::SetVoiceLostTimer(bool enable, int32_t seconds) {
    uint32_t period = seconds < 1 ? 1 : static_cast<uint32_t>(seconds);
    if (period > kMaxVoiceLostSeconds) period = kMaxVoiceLostSeconds;
    CMediaObjectLib::SetVoiceLostTimer(enable, period * 1000);
}

void CMediaLayer::ClearMaps() {
    // The media core has deleted every call and session with its stop.
    calls_.RemoveAll();
    objects_.RemoveAll();
    reverse_.RemoveAll();
}

bool CMediaLayer::FailMedia() {
    const int32_t code = CMediaObjectLib::GetLastError();
    return Fail(code != 0 ? code : kMediaFailed);
}

// ---- lookups ----

bool CMediaLayer::RtpPacketsTaken(int32_t call_id, uint32_t& count) {
    CCallPoolObject* call = FindCall(call_id);
    if (!call) return false;
    count = call->AudioSocket().PacketsTaken();
    return true;
}

CCallPoolObject* CMediaLayer::FindCall(int32_t call_id) const {
    return calls_.FindValue(call_id);
}

CSessionPoolObject* CMediaLayer::FindRoom(int32_t room_id) const {
    MediaEntry entry;
    return objects_.Lookup(room_id, entry) ? entry.room : nullptr;
}

int32_t CMediaLayer::IdOf(const void* object) const {
    int32_t id = -1;
    return object && reverse_.Lookup(object, id) ? id : -1;
}

CPlayWaveFile* CMediaLayer::FindWave(int32_t wave_id) const {
    MediaEntry entry;
    return objects_.Lookup(wave_id, entry) ? entry.wave : nullptr;
}

bool CMediaLayer::OptionalWave(int32_t wave_id, CPlayWaveFile** wave) {
    *wave = nullptr;
    if (wave_id == -1) return true;
    *wave = FindWave(wave_id);
    return *wave != nullptr || Fail(kUnknownId);
}

bool CMediaLayer::OptionalTargets(int32_t room_id, int32_t call_id) {
    if (room_id != -1 && !FindRoom(room_id)) return Fail(kUnknownId);
    if (call_id != -1 && !FindCall(call_id)) return Fail(kUnknownId);
    return true;
}

// ---- calls ----

bool CMediaLayer::CreateCallMedia(int32_t call_id) {
    if (FindCall(call_id)) return true;
    CCallPoolObject* call = CreateCall(call_id);
    calls_.SetAt(call_id, call);
    reverse_.SetAt(call, call_id);
    return true;
}

void CMediaLayer::ReleaseCallMedia(int32_t call_id) {
    CCallPoolObject* call = FindCall(call_id);
    if (!call) return;
    calls_.RemoveKey(call_id);
    reverse_.RemoveKey(call);
    CloseCall(call);
}

bool CMediaLayer::OpenCallPorts(int32_t call_id, bool video, int32_t* audio_port,
                                int32_t* video_port) {
    CCallPoolObject* call = FindCall(call_id);
    if (!call) return Fail(kUnknownId);
    if (CMediaObjectLib::OpenCallPorts(call, video, nullptr, audio_port, video_port)) return true;
    return FailMedia();
}

void CMediaLayer::StartAudio(int32_t call_id, int32_t leg, uint32_t remote_ip, int32_t remote_port,
                             const CAudioCodecList& codecs, int32_t event_payload_type) {
    if (CCallPoolObject* call = FindCall(call_id))
        StartAudioStream(call, leg, remote_ip, remote_port, codecs, event_payload_type);
}

void CMediaLayer::StopAudio(int32_t call_id) {
    if (CCallPoolObject* call = FindCall(call_id)) StopAudioStream(call);
}

void CMediaLayer::StartVideo(int32_t call_id, uint32_t remote_ip, int32_t remote_port,
                             const CVideoCodecList& local, const CVideoCodecList& negotiated) {
    if (CCallPoolObject* call = FindCall(call_id))
        StartVideoStream(call, remote_ip, remote_port, local, negotiated);
}

void CMediaLayer::StopVideo(int32_t call_id) {
    if (CCallPoolObject* call = FindCall(call_id)) StopVideoStream(call);
}

void CMediaLayer::StopStreamsAndWait(int32_t call_id) {
    if (CCallPoolObject* call = FindCall(call_id)) call->StopStreamsAndWait();
}

bool CMediaLayer::SendDigit(int32_t type, int32_t call_id, int32_t digit) {
    CCallPoolObject* call = FindCall(call_id);
    if (!call) return false;
    return SendDigitDTMF(type, call, digit) || FailMedia();
}

bool CMediaLayer::DetectDigitRFC2833Call(int32_t call_id, bool enable) {
    CCallPoolObject* call = FindCall(call_id);
    if (!call) return Fail(kUnknownId);
    return DetectDigitRFC2833(nullptr, call, enable);
}

bool CMediaLayer::DetectDigitInbandCall(int32_t call_id, bool enable) {
    CCallPoolObject* call = FindCall(call_id);
    if (!call) return Fail(kUnknownId);
    return DetectDigitInband(nullptr, call, enable);
}

int32_t CMediaLayer::GetTxCodec(int32_t call_id) {
    CCallPoolObject* call = FindCall(call_id);
    if (!call) {
        Fail(kUnknownId);
        return -1;
    }
    return CMediaObjectLib::GetTxCodec(call);
}

int32_t CMediaLayer::GetRxCodec(int32_t call_id) {
    CCallPoolObject* call = FindCall(call_id);
    if (!call) {
        Fail(kUnknownId);
        return -1;
    }
    return CMediaObjectLib::GetRxCodec(call);
}

bool CMediaLayer::DetectAMD(int32_t call_id, bool enable, int32_t analysis_ms, int32_t silence_ms,
                            int32_t silence_count) {
    CCallPoolObject* call = FindCall(call_id);
    if (!call) return Fail(kUnknownId);
    return CMediaObjectLib::DetectAMD(call, enable, analysis_ms, silence_ms, silence_count) ||
           FailMedia();
}

bool CMediaLayer::MuteVoice(int32_t call_id, bool mute_sending, bool mute_receiving) {
    CCallPoolObject* call = FindCall(call_id);
    if (!call) return Fail(kUnknownId);
    CMediaObjectLib::MuteVoice(call, mute_sending, mute_receiving);
    return true;
}

void CMediaLayer::SuspendCallMedia(int32_t call_id, int32_t suspend, int32_t second) {
    CCallPoolObject* call = FindCall(call_id);
    if (!call) {
        Fail(kUnknownId);
        return;
    }
    CMediaObjectLib::SuspendCallMedia(call, suspend, second);
}

bool CMediaLayer::LinkRecordingLeg(bool link, int32_t recorded_call_id, int32_t leg_call_id) {
    CCallPoolObject* recorded = FindCall(recorded_call_id);
    CCallPoolObject* leg = FindCall(leg_call_id);
    if (!recorded || !leg) return Fail(kUnknownId);
    return CMediaObjectLib::LinkRecordingLeg(link, recorded, leg);
}

bool CMediaLayer::SetCallVoiceType(int32_t call_id, int32_t voice_type) {
    CCallPoolObject* call = FindCall(call_id);
    if (!call) return Fail(kUnknownId);
    CMediaObjectLib::SetCallVoiceType(call, voice_type);
    return true;
}

// ---- rooms ----

int32_t CMediaLayer::OpenRoom() {
    const int32_t id = ids_.Draw([this](int32_t taken) { return RoomExists(taken); });
    if (id == -1) {
        Fail(kNoFreeId);
        return -1;
    }
    CSessionPoolObject* room = CreateSession(id);
    objects_.SetAt(id, MediaEntry{room, nullptr});
    reverse_.SetAt(room, id);
    return id;
}

void CMediaLayer::CloseRoom(int32_t room_id) {
    CSessionPoolObject* room = FindRoom(room_id);
    if (!room) return;
    objects_.RemoveKey(room_id);
    reverse_.RemoveKey(room);
    CloseSession(room);
}

bool CMediaLayer::RoomExists(int32_t id) const {
    MediaEntry entry;
    return objects_.Lookup(id, entry);
}

int32_t CMediaLayer::GetCallRoom(int32_t call_id) {
    CCallPoolObject* call = FindCall(call_id);
    if (!call) {
        Fail(kUnknownId);
        return -1;
    }
    return IdOf(GetCallSession(call));
}

bool CMediaLayer::AddCallToRoom(int32_t room_id, int32_t call_id, int32_t voice_type) {
    CSessionPoolObject* room = FindRoom(room_id);
    CCallPoolObject* call = FindCall(call_id);
    if (!room || !call) return Fail(kUnknownId);
    return AddCallToSession(room, call, voice_type) || FailMedia();
}

void CMediaLayer::RemoveCallFromRoom(int32_t call_id) {
    if (CCallPoolObject* call = FindCall(call_id)) RemoveCallFromSession(call);
}

bool CMediaLayer::DetectDigitRFC2833Room(int32_t room_id, bool enable) {
    CSessionPoolObject* room = FindRoom(room_id);
    if (!room) return Fail(kUnknownId);
    return DetectDigitRFC2833(room, nullptr, enable);
}

bool CMediaLayer::DetectDigitInbandRoom(int32_t room_id, bool enable) {
    CSessionPoolObject* room = FindRoom(room_id);
    if (!room) return Fail(kUnknownId);
    return DetectDigitInband(room, nullptr, enable);
}

// ---- waves and recording ----

int32_t CMediaLayer::LoadWave(const char* file_name, const uint8_t* pcm, int32_t pcm_length) {
    // The id is drawn first: a wave that does not load leaves it unused.
    const int32_t id = ids_.Draw([this](int32_t taken) { return RoomExists(taken); });
    if (id == -1) {
        Fail(kNoFreeId);
        return -1;
    }
    CPlayWaveFile* wave = CMediaObjectLib::LoadWave(file_name ? file_name : "", pcm, pcm_length);
    if (!wave) {
        FailMedia();
        return -1;
    }
    objects_.SetAt(id, MediaEntry{nullptr, wave});
    reverse_.SetAt(wave, id);
    return id;
}

bool CMediaLayer::UnloadWave(int32_t wave_id) {
    CPlayWaveFile* wave = FindWave(wave_id);
    if (!wave) return false;
    objects_.RemoveKey(wave_id);
    reverse_.RemoveKey(wave);
    // It goes when no call plays it any more; its events raise nothing now.
    UnLoadWave(wave);
    return true;
}

bool CMediaLayer::PlayWaveStart(int32_t wave_id, int32_t room_id, int32_t call_id, bool loop,
                                int32_t start_position) {
    CPlayWaveFile* wave = FindWave(wave_id);
    if (!wave) return Fail(kUnknownId);
    if (!OptionalTargets(room_id, call_id)) return false;
    return CMediaObjectLib::PlayWaveStart(wave, FindRoom(room_id), FindCall(call_id), loop,
                                          start_position) ||
           FailMedia();
}

bool CMediaLayer::PlayWaveStop(int32_t wave_id, int32_t room_id, int32_t call_id) {
    CPlayWaveFile* wave = nullptr;
    if (!OptionalWave(wave_id, &wave) || !OptionalTargets(room_id, call_id)) return false;
    return CMediaObjectLib::PlayWaveStop(wave, FindRoom(room_id), FindCall(call_id)) || FailMedia();
}

bool CMediaLayer::PlayWaveSetVolume(int32_t wave_id, int32_t room_id, int32_t call_id,
                                    int32_t volume) {
    CPlayWaveFile* wave = nullptr;
    if (!OptionalWave(wave_id, &wave) || !OptionalTargets(room_id, call_id)) return false;
    return CMediaObjectLib::PlayWaveSetVolume(wave, FindRoom(room_id), FindCall(call_id), volume) ||
           FailMedia();
}

bool CMediaLayer::PlayWaveSetModeType(int32_t call_id, int32_t mode) {
    CCallPoolObject* call = FindCall(call_id);
    if (!call) return Fail(kUnknownId);
    return CMediaObjectLib::PlayWaveSetModeType(call, mode);
}

bool CMediaLayer::RecordRoomStart(const char* file_name, int32_t room_id) {
    CSessionPoolObject* room = FindRoom(room_id);
    if (!room) return Fail(kUnknownId);
    return RecordWaveStartToSession(file_name ? file_name : "", room) || FailMedia();
}

void CMediaLayer::RecordRoomStop(int32_t room_id) {
    if (CSessionPoolObject* room = FindRoom(room_id)) RecordWaveStopToSession(room);
}

void CMediaLayer::RecordRoomPause(bool pause, int32_t room_id) {
    if (CSessionPoolObject* room = FindRoom(room_id)) RecordWavePauseToSession(pause, room);
}

bool CMediaLayer::RecordCallStart(const char* file_name, int32_t call_id) {
    CCallPoolObject* call = FindCall(call_id);
    if (!call) return Fail(kUnknownId);
    return RecordWaveStartToCall(file_name ? file_name : "", call) || FailMedia();
}

bool CMediaLayer::RecordCallStop(int32_t call_id) {
    CCallPoolObject* call = FindCall(call_id);
    if (!call) return Fail(kUnknownId);
    RecordWaveStopToCall(call);
    return true;
}

bool CMediaLayer::RecordCallPause(bool pause, int32_t call_id) {
    CCallPoolObject* call = FindCall(call_id);
    if (!call) return Fail(kUnknownId);
    RecordWavePauseToCall(pause, call);
    return true;
}

// ---- events ----

void CMediaLayer::OnPlayWaveDone(CPlayWaveFile* wave, CSessionPoolObject* session,
                                 CCallPoolObject* call) {
    const int32_t wave_id = IdOf(wave);
    if (wave_id == -1) return;  // unloaded meanwhile
    events_.RaisePlayWaveDone(wave_id, IdOf(session), IdOf(call));
}

void CMediaLayer::OnDigitDetected(CSessionPoolObject* session, CCallPoolObject* call,
                                  int32_t digit) {
    events_.RaiseDetectedDigitDTMF(IdOf(session), IdOf(call), digit);
}

void CMediaLayer::OnVoiceLost(CCallPoolObject* call) {
    const int32_t call_id = IdOf(call);
    if (call_id == -1) return;
    ReleaseCallMedia(call_id);
    events_.RaiseCallLost(call_id);
}

void CMediaLayer::OnDetectedAMD(CCallPoolObject* call, bool is_human) {
    const int32_t call_id = IdOf(call);
    if (call_id != -1) events_.RaiseDetectedAMD(call_id, is_human ? 1 : 0);
}

void CMediaLayer::OnRecordedPCM(int32_t session_id, int32_t call_id, std::unique_ptr<uint8_t[]> pcm,
                                int32_t length) {
    events_.RaiseRecordedPCM(session_id, call_id, std::move(pcm), length);
}
