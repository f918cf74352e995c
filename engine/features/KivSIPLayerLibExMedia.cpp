// The router's media operations: rooms, voice types, waves, recording and
// answering-machine detection. Each wraps one facade operation and, when the
// facade refuses, keeps the facade's code as the router's last error.
#include "engine/features/KivSIPLayerLibEx.h"

namespace {

const char* Text(const char* s) {
    return s ? s : "";
}

}  // namespace

int32_t CKivSIPLayerLibEx::AddCallToConferenceRoom(int32_t call_id, int32_t room_id,
                                                   int32_t voice_type_id) {
    BeginFacadeCall();
    return CKivSIPLayerLib::AddCallToConferenceRoom(call_id, room_id, voice_type_id)
               ? 1
               : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::RemoveCallFromConferenceRoom(int32_t call_id) {
    BeginFacadeCall();
    return CKivSIPLayerLib::RemoveCallFromConferenceRoom(call_id) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::AdjustCallVoiceType(int32_t call_id, int32_t voice_type_id) {
    BeginFacadeCall();
    return CKivSIPLayerLib::AdjustCallVoiceType(call_id, voice_type_id) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::LoadWaveFile(const char* file_name, const uint8_t* data_pcm,
                                        int32_t size_pcm) {
    BeginFacadeCall();
    const int32_t wave = CKivSIPLayerLib::LoadWaveFile(Text(file_name), data_pcm, size_pcm);
    return wave != -1 ? wave : CopyFacadeError(-1);
}

int32_t CKivSIPLayerLibEx::PlayWaveSetModeType(int32_t call_id, int32_t play_mode_type) {
    BeginFacadeCall();
    return CKivSIPLayerLib::PlayWaveSetModeType(call_id, play_mode_type) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::PlayWaveStart(int32_t wave_id, int32_t room_id, int32_t call_id,
                                         int32_t loop_play, int32_t play_pos) {
    BeginFacadeCall();
    return CKivSIPLayerLib::PlayWaveStart(wave_id, room_id, call_id, loop_play != 0, play_pos)
               ? 1
               : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::PlayWaveStop(int32_t wave_id, int32_t room_id, int32_t call_id) {
    BeginFacadeCall();
    return CKivSIPLayerLib::PlayWaveStop(wave_id, room_id, call_id) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::PlayWaveSetVolume(int32_t wave_id, int32_t room_id, int32_t call_id,
                                             int32_t volume) {
    BeginFacadeCall();
    return CKivSIPLayerLib::PlayWaveSetVolume(wave_id, room_id, call_id, volume)
               ? 1
               : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::RecordWaveStartToConferenceRoom(const char* file_name, int32_t room_id) {
    BeginFacadeCall();
    return CKivSIPLayerLib::RecordWaveStartToConferenceRoom(Text(file_name), room_id)
               ? 1
               : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::RecordWaveStopToConferenceRoom(int32_t room_id) {
    BeginFacadeCall();
    return CKivSIPLayerLib::RecordWaveStopToConferenceRoom(room_id) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::RecordWavePauseToConferenceRoom(int32_t enable, int32_t room_id) {
    BeginFacadeCall();
    return CKivSIPLayerLib::RecordWavePauseToConferenceRoom(enable != 0, room_id)
               ? 1
               : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::RecordWaveStartToCall(const char* file_name, int32_t call_id) {
    BeginFacadeCall();
    return CKivSIPLayerLib::RecordWaveStartToCall(Text(file_name), call_id) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::RecordWaveStopToCall(int32_t call_id) {
    BeginFacadeCall();
    return CKivSIPLayerLib::RecordWaveStopToCall(call_id) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::RecordWavePauseToCall(int32_t enable, int32_t call_id) {
    BeginFacadeCall();
    return CKivSIPLayerLib::RecordWavePauseToCall(enable != 0, call_id) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::CallDetectAMD(int32_t call_id, int32_t enable, int32_t analysis_time,
                                         int32_t silence_time, int32_t silence_count) {
    BeginFacadeCall();
    return CKivSIPLayerLib::CallDetectAMD(call_id, enable != 0, analysis_time, silence_time,
                                          silence_count)
               ? 1
               : CopyFacadeError();
}
