// CKivSIPLayerLib: the operations on calls, rooms and waves. Each refuses
// with 212 while the layer is not initialised, then hands the work to the
// layer object; the ids of dialled calls enter the map of announced calls,
// so that their events pass the filter.
#include "KivSIPLayerLib.h"
#include "SIPLayerLibImpl.h"
#include "SIPLayerObject.h"

namespace {

constexpr int32_t kBadDtmfType = 235;
constexpr int32_t kBadDigit = 240;
constexpr int32_t kMaxDigit = 11;

}  // namespace

int32_t CKivSIPLayerLib::DialCallToUser(const char* user_name, const char* caller_name,
                                        const char* caller_id, const char* dial_no,
                                        const char* audio_codec_list, const char* video_codec_list,
                                        int32_t timeout, const char* from_host, int32_t from_port) {
    if (!impl_->Guard()) return -1;
    const int32_t id =
        impl_->Layer()->DialCallToUser(user_name, caller_name, caller_id, dial_no, audio_codec_list,
                                       video_codec_list, timeout, from_host, from_port);
    if (id != -1) impl_->AddCall(id);
    return id;
}

int32_t CKivSIPLayerLib::DialCallToLine(int32_t line_id, const char* caller_name,
                                        const char* caller_id, const char* dial_no,
                                        const char* audio_codec_list, const char* video_codec_list,
                                        int32_t timeout) {
    if (!impl_->Guard()) return -1;
    const int32_t id = impl_->Layer()->DialCallToLine(line_id, caller_name, caller_id, dial_no,
                                                      audio_codec_list, video_codec_list, timeout);
    if (id != -1) impl_->AddCall(id);
    return id;
}

int32_t CKivSIPLayerLib::DialCallToURI(const char* from_uri, const char* to_uri,
                                       const char* request_uri, const char* auth_user,
                                       const char* auth_pwd, const char* audio_codec_list,
                                       const char* video_codec_list, int32_t timeout) {
    if (!impl_->Guard()) return -1;
    const int32_t id =
        impl_->Layer()->DialCallToURI(from_uri, to_uri, request_uri, auth_user, auth_pwd,
                                      audio_codec_list, video_codec_list, timeout);
    if (id != -1) impl_->AddCall(id);
    return id;
}

bool CKivSIPLayerLib::SendCallStatusResponse(int32_t call_id, int32_t status_code,
                                             const char* reason_phrase, const char* contact_uri,
                                             int32_t* final_out, const char* audio_codec_list) {
    if (final_out) *final_out = 0;
    if (!impl_->Guard()) return false;
    return impl_->Layer()->SendCallStatusResponse(call_id, status_code, reason_phrase, contact_uri,
                                                  final_out, audio_codec_list);
}

bool CKivSIPLayerLib::AcceptCall(int32_t call_id, const char* audio_codec_list,
                                 const char* video_codec_list, const char* auth_user,
                                 const char* auth_pwd, int32_t timeout) {
    if (!impl_->Guard()) return false;
    return impl_->Layer()->AcceptCall(call_id, audio_codec_list, video_codec_list, auth_user,
                                      auth_pwd, timeout);
}

bool CKivSIPLayerLib::CloseCall(int32_t call_id) {
    return impl_->Guard() && impl_->Layer()->CloseCall(call_id);
}

bool CKivSIPLayerLib::AcceptTransfer(int32_t call_id) {
    return impl_->Guard() && impl_->Layer()->AcceptTransfer(call_id);
}

bool CKivSIPLayerLib::RejectTransfer(int32_t call_id) {
    return impl_->Guard() && impl_->Layer()->RejectTransfer(call_id);
}

bool CKivSIPLayerLib::ReportTransferResult(int32_t call_id, int32_t status, const char* reason) {
    return impl_->Guard() && impl_->Layer()->ReportTransferResult(call_id, status, reason);
}

bool CKivSIPLayerLib::SendReqTransferCallBlind(int32_t call_id, const char* to_user_name) {
    return impl_->Guard() && impl_->Layer()->SendReqTransferCallBlind(call_id, to_user_name);
}

bool CKivSIPLayerLib::SendReqTransferCallConsult(int32_t call_id, int32_t to_call_id) {
    return impl_->Guard() && impl_->Layer()->SendReqTransferCallConsult(call_id, to_call_id);
}

bool CKivSIPLayerLib::RefreshCallSession(int32_t call_id, const char* caller_name,
                                         const char* caller_id, const char* audio_codec_list,
                                         int32_t timeout) {
    return impl_->Guard() && impl_->Layer()->RefreshCallSession(call_id, caller_name, caller_id,
                                                                audio_codec_list, timeout);
}

bool CKivSIPLayerLib::SendDTMF(int32_t type_dtmf, int32_t call_id, int32_t digit) {
    if (!impl_->Guard()) return false;
    if (digit > kMaxDigit) {
        impl_->Layer()->SetErrorCode(kBadDigit);
        return false;
    }
    if (type_dtmf != 0 && type_dtmf != 1) {
        impl_->Layer()->SetErrorCode(kBadDtmfType);
        return false;
    }
    return impl_->Layer()->SendDTMF(type_dtmf, call_id, digit);
}

bool CKivSIPLayerLib::DetectDigitDTMF(int32_t type_dtmf, int32_t call_id, bool enable) {
    if (!impl_->Guard()) return false;
    if (call_id == -1) return false;
    return impl_->Layer()->DetectDigitDTMF(type_dtmf, call_id, enable);
}

bool CKivSIPLayerLib::CallDetectAMD(int32_t call_id, bool enable, int32_t analysis_time,
                                    int32_t silence_time, int32_t silence_count) {
    return impl_->Guard() && impl_->Layer()->CallDetectAMD(call_id, enable, analysis_time,
                                                           silence_time, silence_count);
}

bool CKivSIPLayerLib::CallMuteVoice(int32_t call_id, bool listen, bool speak) {
    return impl_->Guard() && impl_->Layer()->CallMuteVoice(call_id, listen, speak);
}

bool CKivSIPLayerLib::DialToneToCall(int32_t call_id, int32_t room_id) {
    return impl_->Guard() && impl_->Layer()->DialToneToCall(call_id, room_id);
}

bool CKivSIPLayerLib::StopDialToneToCall(int32_t call_id) {
    return impl_->Guard() && impl_->Layer()->StopDialToneToCall(call_id);
}

int32_t CKivSIPLayerLib::GetCallTxCodec(int32_t call_id) {
    return impl_->Guard() ? impl_->Layer()->GetCallTxCodec(call_id) : 0;
}

int32_t CKivSIPLayerLib::GetCallRxCodec(int32_t call_id) {
    return impl_->Guard() ? impl_->Layer()->GetCallRxCodec(call_id) : 0;
}

bool CKivSIPLayerLib::GetCallRemoteAddress(int32_t call_id, std::string& ip, int32_t& port) {
    return impl_->Guard() && impl_->Layer()->GetCallRemoteAddress(call_id, ip, port);
}

std::string CKivSIPLayerLib::GetCallHeaderCallId(int32_t call_id) {
    return impl_->Guard() ? impl_->Layer()->GetCallHeaderCallId(call_id) : std::string();
}

std::string CKivSIPLayerLib::GetCallRemoteAudioCodecList(int32_t call_id) {
    return impl_->Guard() ? impl_->Layer()->GetCallAudioCodecList(call_id, true) : std::string();
}

std::string CKivSIPLayerLib::GetCallLocalAudioCodecList(int32_t call_id) {
    return impl_->Guard() ? impl_->Layer()->GetCallAudioCodecList(call_id, false) : std::string();
}

std::string CKivSIPLayerLib::GetCallRemoteVideoCodecList(int32_t call_id) {
    return impl_->Guard() ? impl_->Layer()->GetCallVideoCodecList(call_id, true) : std::string();
}

std::string CKivSIPLayerLib::GetCallLocalVideoCodecList(int32_t call_id) {
    return impl_->Guard() ? impl_->Layer()->GetCallVideoCodecList(call_id, false) : std::string();
}

std::string CKivSIPLayerLib::GetUserAgentNameCall(int32_t call_id) {
    return impl_->Guard() ? impl_->Layer()->GetUserAgentNameCall(call_id) : std::string();
}

bool CKivSIPLayerLib::SetExtDataREC(int32_t call_id, const char* ext_data) {
    return impl_->Guard() && impl_->Layer()->SetExtDataREC(call_id, ext_data);
}

// Recording legs stay out of the map of announced calls.
bool CKivSIPLayerLib::ConnectToServerRECUser(int32_t call_id, const char* user_name,
                                             const char* caller_name, const char* caller_id,
                                             const char* dial_no, const char* audio_codec_list,
                                             int32_t timeout) {
    return impl_->Guard() &&
           impl_->Layer()->ConnectToServerRECUser(call_id, user_name, caller_name, caller_id,
                                                  dial_no, audio_codec_list, timeout);
}

bool CKivSIPLayerLib::ConnectToServerRECLine(int32_t call_id, int32_t line_id,
                                             const char* caller_name, const char* caller_id,
                                             const char* dial_no, const char* audio_codec_list,
                                             int32_t timeout) {
    return impl_->Guard() &&
           impl_->Layer()->ConnectToServerRECLine(call_id, line_id, caller_name, caller_id, dial_no,
                                                  audio_codec_list, timeout);
}

bool CKivSIPLayerLib::ConnectToServerRECURI(int32_t call_id, const char* from_uri,
                                            const char* to_uri, const char* request_uri,
                                            const char* auth_user, const char* auth_pwd,
                                            const char* audio_codec_list, int32_t timeout) {
    return impl_->Guard() &&
           impl_->Layer()->ConnectToServerRECURI(call_id, from_uri, to_uri, request_uri, auth_user,
                                                 auth_pwd, audio_codec_list, timeout);
}

// ---- rooms and waves ----

int32_t CKivSIPLayerLib::OpenConferenceRoom() {
    return impl_->Guard() ? impl_->Layer()->OpenConferenceRoom() : -1;
}

bool CKivSIPLayerLib::CloseConferenceRoom(int32_t room_id) {
    return impl_->Guard() && impl_->Layer()->CloseConferenceRoom(room_id);
}

bool CKivSIPLayerLib::AddCallToConferenceRoom(int32_t call_id, int32_t room_id,
                                              int32_t voice_type_id) {
    return impl_->Guard() &&
           impl_->Layer()->AddCallToConferenceRoom(call_id, room_id, voice_type_id);
}

bool CKivSIPLayerLib::AdjustCallVoiceType(int32_t call_id, int32_t voice_type_id) {
    return impl_->Guard() && impl_->Layer()->AdjustCallVoiceType(call_id, voice_type_id);
}

bool CKivSIPLayerLib::RemoveCallFromConferenceRoom(int32_t call_id) {
    return impl_->Guard() && impl_->Layer()->RemoveCallFromConferenceRoom(call_id);
}

int32_t CKivSIPLayerLib::LoadWaveFile(const char* file_name, const uint8_t* data_pcm,
                                      int32_t size_pcm) {
    return impl_->Guard() ? impl_->Layer()->LoadWaveFile(file_name, data_pcm, size_pcm) : -1;
}

bool CKivSIPLayerLib::UnLoadWaveFile(int32_t wave_id) {
    return impl_->Guard() && impl_->Layer()->UnLoadWaveFile(wave_id);
}

bool CKivSIPLayerLib::PlayWaveSetModeType(int32_t call_id, int32_t play_mode_type) {
    return impl_->Guard() && impl_->Layer()->PlayWaveSetModeType(call_id, play_mode_type);
}

bool CKivSIPLayerLib::PlayWaveStart(int32_t wave_id, int32_t room_id, int32_t call_id,
                                    bool loop_play, int32_t play_pos) {
    return impl_->Guard() &&
           impl_->Layer()->PlayWaveStart(wave_id, room_id, call_id, loop_play, play_pos);
}

bool CKivSIPLayerLib::PlayWaveStop(int32_t wave_id, int32_t room_id, int32_t call_id) {
    return impl_->Guard() && impl_->Layer()->PlayWaveStop(wave_id, room_id, call_id);
}

bool CKivSIPLayerLib::PlayWaveSetVolume(int32_t wave_id, int32_t room_id, int32_t call_id,
                                        int32_t volume) {
    return impl_->Guard() && impl_->Layer()->PlayWaveSetVolume(wave_id, room_id, call_id, volume);
}

bool CKivSIPLayerLib::RecordWaveStartToConferenceRoom(const char* file_name, int32_t room_id) {
    return impl_->Guard() && impl_->Layer()->RecordWaveStartToConferenceRoom(file_name, room_id);
}

bool CKivSIPLayerLib::RecordWaveStopToConferenceRoom(int32_t room_id) {
    return impl_->Guard() && impl_->Layer()->RecordWaveStopToConferenceRoom(room_id);
}

bool CKivSIPLayerLib::RecordWavePauseToConferenceRoom(bool enable, int32_t room_id) {
    return impl_->Guard() && impl_->Layer()->RecordWavePauseToConferenceRoom(enable, room_id);
}

bool CKivSIPLayerLib::RecordWaveStartToCall(const char* file_name, int32_t call_id) {
    return impl_->Guard() && impl_->Layer()->RecordWaveStartToCall(file_name, call_id);
}

bool CKivSIPLayerLib::RecordWaveStopToCall(int32_t call_id) {
    return impl_->Guard() && impl_->Layer()->RecordWaveStopToCall(call_id);
}

bool CKivSIPLayerLib::RecordWavePauseToCall(bool enable, int32_t call_id) {
    return impl_->Guard() && impl_->Layer()->RecordWavePauseToCall(enable, call_id);
}
