// The engine core's requests of conference rooms, waves and recordings on call
// sessions, answering-machine detection and stealth listening: each goes to
// its module, and a failure keeps the module's code as the engine's last error.
#include "engine/features/CallAMDSIP.h"
#include "engine/features/ConfRoomSIP.h"
#include "engine/features/PlayCallSIP.h"
#include "engine/features/RecordCallSIP.h"
#include "engine/features/SIPLayerExObject.h"
#include "engine/features/StealthSIP.h"

// ---- conference rooms ----

int32_t CSIPLayerExObject::OpenConferenceRoom(const char* room_name) {
    return conf_room_->OpenConferenceRoom(room_name) ? 1 : Copy(conf_room_->GetLastError());
}

void CSIPLayerExObject::CloseConferenceRoom(const char* room_name) {
    conf_room_->CloseConferenceRoom(room_name);
}

int32_t CSIPLayerExObject::AddCallSessionToConferenceRoom(const char* room_name, int32_t session_id,
                                                          int32_t voice_type_id) {
    return conf_room_->AddCallSessionToConferenceRoom(room_name, session_id, voice_type_id)
               ? 1
               : Copy(conf_room_->GetLastError());
}

int32_t CSIPLayerExObject::RemoveCallSessionFromConferenceRoom(int32_t session_id) {
    return conf_room_->RemoveCallSessionFromConferenceRoom(session_id)
               ? 1
               : Copy(conf_room_->GetLastError());
}

int32_t CSIPLayerExObject::PlayWaveStartToConferenceRoom(const char* room_name, int32_t wave_id,
                                                         int32_t loop_play, int32_t play_pos) {
    return conf_room_->PlayWaveStartToConferenceRoom(room_name, wave_id, loop_play, play_pos)
               ? 1
               : Copy(conf_room_->GetLastError());
}

int32_t CSIPLayerExObject::PlayWaveStopToConferenceRoom(const char* room_name, int32_t wave_id) {
    return conf_room_->PlayWaveStopToConferenceRoom(room_name, wave_id)
               ? 1
               : Copy(conf_room_->GetLastError());
}

int32_t CSIPLayerExObject::PlayWaveSetVolumeToConferenceRoom(const char* room_name, int32_t wave_id,
                                                             int32_t volume) {
    return conf_room_->PlayWaveSetVolumeToConferenceRoom(room_name, wave_id, volume)
               ? 1
               : Copy(conf_room_->GetLastError());
}

int32_t CSIPLayerExObject::RecordWaveStartToConferenceRoom(const char* room_name,
                                                           const char* file_name) {
    return conf_room_->RecordWaveStartToConferenceRoom(room_name, file_name)
               ? 1
               : Copy(conf_room_->GetLastError());
}

int32_t CSIPLayerExObject::RecordWaveStopToConferenceRoom(const char* room_name) {
    return conf_room_->RecordWaveStopToConferenceRoom(room_name) ? 1
                                                                 : Copy(conf_room_->GetLastError());
}

int32_t CSIPLayerExObject::RecordWavePauseToConferenceRoom(const char* room_name, int32_t enable) {
    return conf_room_->RecordWavePauseToConferenceRoom(room_name, enable)
               ? 1
               : Copy(conf_room_->GetLastError());
}

int32_t CSIPLayerExObject::SetConferenceRoomData(const char* room_name, int64_t custom_data) {
    return conf_room_->SetConferenceRoomData(room_name, custom_data)
               ? 1
               : Copy(conf_room_->GetLastError());
}

int32_t CSIPLayerExObject::GetConferenceRoomData(const char* room_name, int64_t& value) {
    value = 0;
    return conf_room_->GetConferenceRoomData(room_name, value) ? 1
                                                               : Copy(conf_room_->GetLastError());
}

int32_t CSIPLayerExObject::GetConferenceRoomCount() {
    return conf_room_->GetConferenceRoomCount();
}

int32_t CSIPLayerExObject::TrvsConferenceRoomStart(kiv::NameList& names) {
    return conf_room_->TrvsConferenceRoomStart(names);
}

int32_t CSIPLayerExObject::AdjustCallSessionVoiceType(int32_t session_id, int32_t channel_id,
                                                      int32_t voice_type_id) {
    return conf_room_->AdjustCallSessionVoiceType(session_id, channel_id, voice_type_id)
               ? 1
               : Copy(conf_room_->GetLastError());
}

// ---- waves on call sessions ----

int32_t CSIPLayerExObject::LoadWaveFile(const char* file_name, const void* data_pcm,
                                        int32_t size_pcm) {
    const int32_t wave = play_call_->LoadWaveFile(file_name, data_pcm, size_pcm);
    return wave != -1 ? wave : Copy(play_call_->GetLastError(), -1);
}

void CSIPLayerExObject::UnLoadWaveFile(int32_t wave_id) {
    play_call_->UnLoadWaveFile(wave_id);
}

int32_t CSIPLayerExObject::PlayWaveStartToCallSession(int32_t session_id, int32_t channel_id,
                                                      int32_t wave_id, int32_t loop_play,
                                                      int32_t play_pos) {
    return play_call_->PlayWaveStartToCallSession(session_id, channel_id, wave_id, loop_play,
                                                  play_pos)
               ? 1
               : Copy(play_call_->GetLastError());
}

int32_t CSIPLayerExObject::PlayWaveStopToCallSession(int32_t session_id, int32_t channel_id,
                                                     int32_t wave_id) {
    return play_call_->PlayWaveStopToCallSession(session_id, channel_id, wave_id)
               ? 1
               : Copy(play_call_->GetLastError());
}

int32_t CSIPLayerExObject::PlayWaveSetVolumeToCallSession(int32_t session_id, int32_t channel_id,
                                                          int32_t wave_id, int32_t volume) {
    return play_call_->PlayWaveSetVolumeToCallSession(session_id, channel_id, wave_id, volume)
               ? 1
               : Copy(play_call_->GetLastError());
}

int32_t CSIPLayerExObject::PlayWaveSetModeTypeToCallSession(int32_t session_id, int32_t channel_id,
                                                            int32_t play_mode_type) {
    return play_call_->PlayWaveSetModeTypeToCallSession(session_id, channel_id, play_mode_type)
               ? 1
               : Copy(play_call_->GetLastError());
}

// ---- recording call sessions ----

int32_t CSIPLayerExObject::RecordWaveStartToCallSession(int32_t session_id, int32_t channel_id,
                                                        const char* file_name) {
    return record_call_->RecordWaveStartToCallSession(session_id, channel_id, file_name)
               ? 1
               : Copy(record_call_->GetLastError());
}

int32_t CSIPLayerExObject::RecordWaveStopToCallSession(int32_t session_id, int32_t channel_id) {
    return record_call_->RecordWaveStopToCallSession(session_id, channel_id)
               ? 1
               : Copy(record_call_->GetLastError());
}

int32_t CSIPLayerExObject::RecordWavePauseToCallSession(int32_t session_id, int32_t channel_id,
                                                        int32_t enable) {
    return record_call_->RecordWavePauseToCallSession(session_id, channel_id, enable)
               ? 1
               : Copy(record_call_->GetLastError());
}

// ---- answering-machine detection ----

int32_t CSIPLayerExObject::CallSessionDetectAMD(int32_t session_id, int32_t channel_id,
                                                int32_t enable, int32_t analysis_time,
                                                int32_t silence_time, int32_t silence_count) {
    return call_amd_->CallSessionDetectAMD(session_id, channel_id, enable, analysis_time,
                                           silence_time, silence_count)
               ? 1
               : Copy(call_amd_->GetLastError());
}

// ---- stealth listening ----

int32_t CSIPLayerExObject::AddStealthListener(int32_t stealth_session_id, int32_t capture_peer_type,
                                              const char* capture_peer_name,
                                              int32_t voice_type_id) {
    return stealth_->AddStealthListener(stealth_session_id, capture_peer_type, capture_peer_name,
                                        voice_type_id);
}
