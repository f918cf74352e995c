// Request functions of the engine thread for call sessions: accepting,
// dialling, transfer, hold, waves, recording, DTMF, tones and per-call
// queries. Each packs its arguments into a record on this stack and waits for
// the dispatcher.
#include <memory>
#include <utility>

#include "engine/api/KivSIPLayerExThread.h"
#include "engine/media/WaveFileRead.h"

int32_t CKivSIPLayerExThread::AcceptCallSession(int32_t session_id, const char* caller_name,
                                                const char* caller_id, const char* dial_no,
                                                int32_t to_peer_type, const char* to_peer_name,
                                                int32_t timeout) {
    CKivEngineRequest request{.text = {caller_name, caller_id, dial_no, to_peer_name},
                              .number = {session_id, to_peer_type, timeout}};
    return SendForInt(1019, &request, 0);
}

int32_t CKivSIPLayerExThread::RejectCallSession(int32_t session_id, int32_t status_code,
                                                const char* reason_phrase) {
    CKivEngineRequest request{.text = {reason_phrase}, .number = {session_id, status_code}};
    return SendForInt(1020, &request, 0);
}

int32_t CKivSIPLayerExThread::CloseCallSession(int32_t session_id, int32_t reason_code) {
    CKivEngineRequest request{.number = {session_id, reason_code}};
    return SendForInt(1021, &request, 0);
}

int32_t CKivSIPLayerExThread::DialCallSession(const char* caller_name, const char* caller_id,
                                              const char* dial_no, int32_t to_peer_type,
                                              const char* to_peer_name, int32_t timeout) {
    CKivEngineRequest request{.text = {caller_name, caller_id, dial_no, to_peer_name},
                              .number = {to_peer_type, timeout}};
    return SendForInt(1022, &request, -1);
}

int32_t CKivSIPLayerExThread::AcceptTransferBlind(int32_t transferer_session_id,
                                                  const char* caller_name, const char* caller_id,
                                                  const char* transfer_to, int32_t to_peer_type,
                                                  const char* to_peer_name, int32_t timeout) {
    CKivEngineRequest request{.text = {caller_name, caller_id, transfer_to, to_peer_name},
                              .number = {transferer_session_id, to_peer_type, timeout}};
    return SendForInt(1023, &request, 0);
}

int32_t CKivSIPLayerExThread::AcceptTransferConsult(int32_t transferer_session_id,
                                                    int32_t transfer_to_session_id) {
    CKivEngineRequest request{.number = {transferer_session_id, transfer_to_session_id}};
    return SendForInt(1024, &request, 0);
}

void CKivSIPLayerExThread::RejectTransfer(int32_t session_id) {
    CKivEngineRequest request{.number = {session_id}};
    SendMsg(1025, &request, nullptr, true);
}

int32_t CKivSIPLayerExThread::PlayWaveStartToCallSession(int32_t session_id, int32_t channel_id,
                                                         int32_t wave_id, int32_t loop_play,
                                                         int32_t play_pos) {
    CKivEngineRequest request{.number = {session_id, channel_id, wave_id, loop_play, play_pos}};
    return SendForInt(1026, &request, 0);
}

int32_t CKivSIPLayerExThread::PlayWaveStopToCallSession(int32_t session_id, int32_t channel_id,
                                                        int32_t wave_id) {
    CKivEngineRequest request{.number = {session_id, channel_id, wave_id}};
    return SendForInt(1027, &request, 0);
}

int32_t CKivSIPLayerExThread::RecordWaveStartToCallSession(int32_t session_id, int32_t channel_id,
                                                           const char* file_name) {
    CKivEngineRequest request{.text = {file_name}, .number = {session_id, channel_id}};
    return SendForInt(1028, &request, 0);
}

int32_t CKivSIPLayerExThread::RecordWaveStopToCallSession(int32_t session_id, int32_t channel_id) {
    CKivEngineRequest request{.number = {session_id, channel_id}};
    return SendForInt(1029, &request, 0);
}

int32_t CKivSIPLayerExThread::RecordWavePauseToCallSession(int32_t session_id, int32_t channel_id,
                                                           int32_t enable) {
    CKivEngineRequest request{.number = {session_id, channel_id, enable}};
    return SendForInt(1030, &request, 0);
}

namespace {

// A wave file is read here, on the caller's thread, so that the engine thread
// (and the SIP traffic it serves) never waits on the disk: it only takes the
// samples over. A file that does not read goes on by its name, and the engine
// thread's own attempt, which stops at the same check before reading any
// samples, reports why. True when the samples were read.
bool ReadWaveBeforehand(const char* file_name, std::unique_ptr<uint8_t[]>* samples,
                        int32_t* length) {
    return file_name && *file_name && CWaveFileRead().ReadWhole(file_name, samples, length);
}

}  // namespace

int32_t CKivSIPLayerExThread::LoadWaveFile(const char* file_name, const void* data_pcm,
                                           int32_t size_pcm) {
    std::unique_ptr<uint8_t[]> samples;
    int32_t length = 0;
    if ((!data_pcm || size_pcm == 0) && ReadWaveBeforehand(file_name, &samples, &length)) {
        data_pcm = samples.get();
        size_pcm = length;
    }
    CKivEngineRequest request{.text = {file_name}, .number = {size_pcm}, .data = data_pcm};
    return SendForInt(1031, &request, -1);
}

void CKivSIPLayerExThread::UnLoadWaveFile(int32_t wave_id) {
    CKivEngineRequest request{.number = {wave_id}};
    SendMsg(1032, &request, nullptr, true);
}

int32_t CKivSIPLayerExThread::LoadMusicHold(const char* file_name) {
    std::unique_ptr<uint8_t[]> samples;
    int32_t length = 0;
    const bool read = ReadWaveBeforehand(file_name, &samples, &length);
    CKivEngineRequest request{
        .text = {file_name}, .number = {read ? length : 0}, .data = samples.get()};
    return SendForInt(1033, &request, 0);
}

void CKivSIPLayerExThread::UnLoadMusicHold() {
    SendMsg(1034, nullptr, nullptr, true);
}

int32_t CKivSIPLayerExThread::AcceptOnHoldRequest(int32_t session_id) {
    CKivEngineRequest request{.number = {session_id}};
    return SendForInt(1035, &request, 0);
}

int32_t CKivSIPLayerExThread::AcceptOffHoldRequest(int32_t session_id) {
    CKivEngineRequest request{.number = {session_id}};
    return SendForInt(1036, &request, 0);
}

int32_t CKivSIPLayerExThread::SendDTMFCallSession(int32_t session_id, int32_t channel_id,
                                                  int32_t type_dtmf, int32_t digit) {
    CKivEngineRequest request{.number = {session_id, channel_id, type_dtmf, digit}};
    return SendForInt(1058, &request, 0);
}

int32_t CKivSIPLayerExThread::DetectDigitDTMF(int32_t session_id, int32_t channel_id,
                                              int32_t type_dtmf, int32_t enable,
                                              int32_t milli_sec_timeout) {
    CKivEngineRequest request{
        .number = {session_id, channel_id, type_dtmf, enable, milli_sec_timeout}};
    return SendForInt(1059, &request, 0);
}

int32_t CKivSIPLayerExThread::DialToneToCallSession(int32_t enable, int32_t session_id,
                                                    int32_t wave_id) {
    CKivEngineRequest request{.number = {enable, session_id, wave_id}};
    return SendForInt(1060, &request, 0);
}

int32_t CKivSIPLayerExThread::DiagnosticLogSIP(int32_t inbound, int32_t outbound) {
    CKivEngineRequest request{.number = {inbound, outbound}};
    return SendForInt(1061, &request, 0);
}

int32_t CKivSIPLayerExThread::CallSessionSendStatusResponse(int32_t session_id, int32_t status_code,
                                                            const char* reason_phrase,
                                                            const char* contact_uri) {
    CKivEngineRequest request{.text = {reason_phrase, contact_uri},
                              .number = {session_id, status_code}};
    return SendForInt(1064, &request, 0);
}

int32_t CKivSIPLayerExThread::CallSessionDetectAMD(int32_t session_id, int32_t channel_id,
                                                   int32_t enable, int32_t analysis_time,
                                                   int32_t silence_time, int32_t silence_count) {
    CKivEngineRequest request{
        .number = {session_id, channel_id, enable, analysis_time, silence_time, silence_count}};
    return SendForInt(1066, &request, 0);
}

int32_t CKivSIPLayerExThread::AddCustomHeader(int32_t req_id, const char* name, const char* value) {
    CKivEngineRequest request{.text = {name, value}, .number = {req_id}};
    return SendForInt(1067, &request, 0);
}

int32_t CKivSIPLayerExThread::RemoveCustomHeader(int32_t req_id, const char* name) {
    CKivEngineRequest request{.text = {name}, .number = {req_id}};
    return SendForInt(1068, &request, 0);
}

int32_t CKivSIPLayerExThread::RemoveCustomHeaderAll(int32_t req_id) {
    CKivEngineRequest request{.number = {req_id}};
    return SendForInt(1069, &request, 0);
}

int32_t CKivSIPLayerExThread::GetCallSessionCodecNo(int32_t session_id, int32_t channel_id,
                                                    int32_t direction) {
    CKivEngineRequest request{.number = {session_id, channel_id, direction}};
    return SendForInt(1071, &request, -1);
}

std::string CKivSIPLayerExThread::GetCallSessionHeaderCallId(int32_t session_id,
                                                             int32_t channel_id) {
    CKivEngineRequest request{.number = {session_id, channel_id}};
    SendMsg(1084, &request, nullptr, true);
    return std::move(request.result_text);
}

int32_t CKivSIPLayerExThread::CallSessionMuteVoice(int32_t session_id, int32_t channel_id,
                                                   int32_t listen, int32_t speak) {
    CKivEngineRequest request{.number = {session_id, channel_id, listen, speak}};
    return SendForInt(1087, &request, 0);
}

int32_t CKivSIPLayerExThread::PlayWaveSetVolumeToCallSession(int32_t session_id, int32_t channel_id,
                                                             int32_t wave_id, int32_t volume) {
    CKivEngineRequest request{.number = {session_id, channel_id, wave_id, volume}};
    return SendForInt(1089, &request, 0);
}

int32_t CKivSIPLayerExThread::PickUpCall(int32_t session_id, const char* user_name) {
    CKivEngineRequest request{.text = {user_name}, .number = {session_id}};
    return SendForInt(2013, &request, 0);
}

int32_t CKivSIPLayerExThread::MoveCall(int32_t src_session_id, int32_t channel_id,
                                       int32_t dsc_session_id) {
    CKivEngineRequest request{.number = {src_session_id, channel_id, dsc_session_id}};
    return SendForInt(2014, &request, 0);
}

int32_t CKivSIPLayerExThread::ParkCallSession(int32_t session_id, int32_t channel_id,
                                              int32_t slot_id) {
    CKivEngineRequest request{.number = {session_id, channel_id, slot_id}};
    return SendForInt(2015, &request, 0);
}

int32_t CKivSIPLayerExThread::ConnectToParkedCallSession(int32_t session_id, int32_t channel_id,
                                                         int32_t slot_id) {
    CKivEngineRequest request{.number = {session_id, channel_id, slot_id}};
    return SendForInt(2016, &request, 0);
}

int32_t CKivSIPLayerExThread::ConnectToServerREC(int32_t session_id, int32_t channel_id,
                                                 const char* caller_name, const char* caller_id,
                                                 const char* dial_no, int32_t to_peer_type,
                                                 const char* to_peer_name, int32_t timeout) {
    CKivEngineRequest request{.text = {caller_name, caller_id, dial_no, to_peer_name},
                              .number = {session_id, channel_id, to_peer_type, timeout}};
    return SendForInt(2017, &request, 0);
}

int32_t CKivSIPLayerExThread::SetExtDataREC(int32_t session_id, int32_t channel_id,
                                            const char* ext_data) {
    CKivEngineRequest request{.text = {ext_data}, .number = {session_id, channel_id}};
    return SendForInt(2018, &request, 0);
}

int32_t CKivSIPLayerExThread::PlayWaveSetModeTypeToCallSession(int32_t session_id,
                                                               int32_t channel_id,
                                                               int32_t play_mode_type) {
    CKivEngineRequest request{.number = {session_id, channel_id, play_mode_type}};
    return SendForInt(2019, &request, 0);
}

std::string CKivSIPLayerExThread::GetUserAgentNameCall(int32_t session_id, int32_t channel_id) {
    CKivEngineRequest request{.number = {session_id, channel_id}};
    SendMsg(2020, &request, nullptr, true);
    return std::move(request.result_text);
}

int32_t CKivSIPLayerExThread::SendReqTransferCallBlind(int32_t session_id, int32_t channel_id,
                                                       const char* to_user_name) {
    CKivEngineRequest request{.text = {to_user_name}, .number = {session_id, channel_id}};
    return SendForInt(2021, &request, 0);
}

int32_t CKivSIPLayerExThread::SendReqTransferCallConsult(int32_t session_id, int32_t channel_id,
                                                         int32_t to_call_session_id,
                                                         int32_t to_channel_id) {
    CKivEngineRequest request{
        .number = {session_id, channel_id, to_call_session_id, to_channel_id}};
    return SendForInt(2022, &request, 0);
}

int32_t CKivSIPLayerExThread::SplitCallSession(int32_t session_id, int32_t channel_id) {
    CKivEngineRequest request{.number = {session_id, channel_id}};
    return SendForInt(2023, &request, -1);
}

int32_t CKivSIPLayerExThread::AdjustCallSessionVoiceType(int32_t session_id, int32_t channel_id,
                                                         int32_t voice_type_id) {
    CKivEngineRequest request{.number = {session_id, channel_id, voice_type_id}};
    return SendForInt(2025, &request, 0);
}

int32_t CKivSIPLayerExThread::GetCallSessionPeer(int32_t session_id, int32_t channel_id,
                                                 int32_t& peer_type, std::string& peer_name) {
    CKivEngineRequest request{.number = {session_id, channel_id}};
    peer_type = -1;
    peer_name.clear();
    if (!SendMsg(2043, &request, nullptr, true) || request.result == 0) return 0;
    peer_type = request.result2;
    peer_name = std::move(request.result_text);
    return request.result;
}

int32_t CKivSIPLayerExThread::RefreshCallSession(int32_t session_id, int32_t channel_id,
                                                 const char* caller_name, const char* caller_id,
                                                 const char* extra_text1, const char* extra_text2,
                                                 int32_t timeout) {
    CKivEngineRequest request{.text = {caller_name, caller_id, extra_text1, extra_text2},
                              .number = {session_id, channel_id, timeout}};
    return SendForInt(2049, &request, 0);
}
