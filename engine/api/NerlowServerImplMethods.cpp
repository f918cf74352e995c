// The API methods of the facade: each sends its request(s) to the engine
// thread; a reporting method that fails fetches the engine's error code, keeps
// it and reports it under the method's name.
#include "engine/api/NerlowServerImpl.h"
#include "engine/api/NerlowServerLib.h"

int32_t CNerlowServerImpl::AddUser(const char* user_name, const char* password,
                                   const char* codec_list) {
    return CheckBool(thread_->AddUser(user_name, password, codec_list), "AddUser");
}

void CNerlowServerImpl::RemoveUser(const char* user_name) {
    thread_->RemoveUser(user_name);
}

int32_t CNerlowServerImpl::AcceptRegister(int32_t reg_id) {
    return CheckBool(thread_->AcceptRegister(reg_id), "AcceptRegister");
}

int32_t CNerlowServerImpl::RejectRegister(int32_t reg_id, int32_t status_code,
                                          const char* reason_phrase) {
    return CheckBool(thread_->RejectRegister(reg_id, status_code, reason_phrase), "RejectRegister");
}

int32_t CNerlowServerImpl::AuthRegister(int32_t reg_id) {
    return CheckBool(thread_->AuthRegister(reg_id), "AuthRegister");
}

int32_t CNerlowServerImpl::AddLine(const char* line_name, const char* display_name,
                                   const char* user_name, const char* auth_user,
                                   const char* auth_pwd, const char* domain_realm,
                                   const char* proxy_sip, const char* outbound_proxy_sip,
                                   const char* codec_list) {
    return CheckBool(thread_->AddLine(line_name, display_name, user_name, auth_user, auth_pwd,
                                      domain_realm, proxy_sip, outbound_proxy_sip, codec_list),
                     "AddLine");
}

void CNerlowServerImpl::RemoveLine(const char* line_name) {
    thread_->RemoveLine(line_name);
}

int32_t CNerlowServerImpl::RegisterLine(const char* line_name, int32_t expire) {
    return CheckBool(thread_->RegisterLine(line_name, expire), "RegisterLine");
}

int32_t CNerlowServerImpl::UnRegisterLine(const char* line_name) {
    return CheckBool(thread_->UnRegisterLine(line_name), "UnRegisterLine");
}

int32_t CNerlowServerImpl::AddDirectProxySIP(const char* proxy_name, const char* auth_login,
                                             const char* auth_pwd, const char* domain_realm,
                                             const char* proxy_ip, int32_t proxy_port,
                                             const char* codec_list) {
    return CheckBool(thread_->AddDirectProxySIP(proxy_name, auth_login, auth_pwd, domain_realm,
                                                proxy_ip, proxy_port, codec_list),
                     "AddDirectProxySIP");
}

void CNerlowServerImpl::RemoveDirectProxySIP(const char* proxy_name) {
    thread_->RemoveDirectProxySIP(proxy_name);
}

int32_t CNerlowServerImpl::AcceptCallSession(int32_t session_id, const char* caller_name,
                                             const char* caller_id, const char* dial_no,
                                             int32_t to_peer_type, const char* to_peer_name,
                                             int32_t timeout) {
    return CheckBool(thread_->AcceptCallSession(session_id, caller_name, caller_id, dial_no,
                                                to_peer_type, to_peer_name, timeout),
                     "AcceptCallSession");
}

int32_t CNerlowServerImpl::RejectCallSession(int32_t session_id, int32_t status_code,
                                             const char* reason_phrase) {
    return CheckBool(thread_->RejectCallSession(session_id, status_code, reason_phrase),
                     "RejectCallSession");
}

int32_t CNerlowServerImpl::CloseCallSession(int32_t session_id) {
    return CheckBool(thread_->CloseCallSession(session_id, kClosedByHost), "CloseCallSession");
}

int32_t CNerlowServerImpl::DialCallSession(const char* caller_name, const char* caller_id,
                                           const char* dial_no, int32_t to_peer_type,
                                           const char* to_peer_name, int32_t timeout) {
    const int32_t session_id_new =
        CheckId(thread_->DialCallSession(caller_name, caller_id, dial_no, to_peer_type,
                                         to_peer_name, timeout),
                "DialCallSession");
    if (session_id_new != -1) AnnounceSession(session_id_new, kCreatedByDial);
    return session_id_new;
}

int32_t CNerlowServerImpl::AcceptTransferBlind(int32_t transferer_session_id,
                                               const char* caller_name, const char* caller_id,
                                               const char* transfer_to, int32_t to_peer_type,
                                               const char* to_peer_name, int32_t timeout) {
    return CheckBool(thread_->AcceptTransferBlind(transferer_session_id, caller_name, caller_id,
                                                  transfer_to, to_peer_type, to_peer_name, timeout),
                     "AcceptTransferBlind");
}

int32_t CNerlowServerImpl::AcceptTransferConsult(int32_t transferer_session_id,
                                                 int32_t transfer_to_session_id) {
    return CheckBool(thread_->AcceptTransferConsult(transferer_session_id, transfer_to_session_id),
                     "AcceptTransferConsult");
}

void CNerlowServerImpl::RejectTransfer(int32_t session_id) {
    thread_->RejectTransfer(session_id);
}

int32_t CNerlowServerImpl::PlayWaveStartToCallSession(int32_t session_id, int32_t channel_id,
                                                      int32_t wave_id, int32_t loop_play,
                                                      int32_t play_pos) {
    return CheckBool(
        thread_->PlayWaveStartToCallSession(session_id, channel_id, wave_id, loop_play, play_pos),
        "PlayWaveStartToCallSession");
}

void CNerlowServerImpl::PlayWaveStopToCallSession(int32_t session_id, int32_t channel_id,
                                                  int32_t wave_id) {
    thread_->PlayWaveStopToCallSession(session_id, channel_id, wave_id);
}

int32_t CNerlowServerImpl::RecordWaveStartToCallSession(int32_t session_id, int32_t channel_id,
                                                        const char* file_name) {
    return CheckBool(thread_->RecordWaveStartToCallSession(session_id, channel_id, file_name),
                     "RecordWaveStartToCallSession");
}

void CNerlowServerImpl::RecordWaveStopToCallSession(int32_t session_id, int32_t channel_id) {
    thread_->RecordWaveStopToCallSession(session_id, channel_id);
}

int32_t CNerlowServerImpl::RecordWavePauseToCallSession(int32_t session_id, int32_t channel_id,
                                                        int32_t enable) {
    return CheckBool(thread_->RecordWavePauseToCallSession(session_id, channel_id, enable),
                     "RecordWavePauseToCallSession");
}

int32_t CNerlowServerImpl::LoadWaveFile(const char* file_name, const void* data_pcm,
                                        int32_t size_pcm) {
    const int32_t wave_id = thread_->LoadWaveFile(file_name, data_pcm, size_pcm);
    if (wave_id != -1) return wave_id;
    // A block of length 0 is a file's name.
    if (data_pcm || size_pcm != 0) {
        Fail("LoadWaveFile");
    } else {
        FailWave("LoadWaveFile", file_name);
    }
    return -1;
}

void CNerlowServerImpl::UnLoadWaveFile(int32_t wave_id) {
    thread_->UnLoadWaveFile(wave_id);
}

int32_t CNerlowServerImpl::LoadMusicHold(const char* file_name) {
    const int32_t loaded = thread_->LoadMusicHold(file_name);
    if (!loaded) FailWave("LoadMusicHold", file_name);
    return loaded;
}

void CNerlowServerImpl::UnLoadMusicHold() {
    thread_->UnLoadMusicHold();
}

int32_t CNerlowServerImpl::AcceptOnHoldRequest(int32_t session_id) {
    return CheckBool(thread_->AcceptOnHoldRequest(session_id), "AcceptOnHoldRequest");
}

int32_t CNerlowServerImpl::AcceptOffHoldRequest(int32_t session_id) {
    return CheckBool(thread_->AcceptOffHoldRequest(session_id), "AcceptOffHoldRequest");
}

int32_t CNerlowServerImpl::AcceptChatMessage(int32_t chat_msg_id, int32_t to_peer_type,
                                             const char* to_peer_name) {
    return CheckBool(thread_->AcceptChatMessage(chat_msg_id, to_peer_type, to_peer_name),
                     "AcceptChatMessage");
}

void CNerlowServerImpl::RejectChatMessage(int32_t chat_msg_id, int32_t status_code,
                                          const char* reason_phrase) {
    thread_->RejectChatMessage(chat_msg_id, status_code, reason_phrase);
}

int32_t CNerlowServerImpl::AcceptChatStatusSubscribe(int32_t subscrb_id, const char* msg_from,
                                                     const char* msg_to, int32_t to_peer_type,
                                                     const char* to_peer_name) {
    return CheckBool(thread_->AcceptChatStatusSubscribe(subscrb_id, msg_from, msg_to, to_peer_type,
                                                        to_peer_name),
                     "AcceptChatStatusSubscribe");
}

void CNerlowServerImpl::RejectChatStatusSubscribe(int32_t subscrb_id, const char* msg_from,
                                                  const char* msg_to) {
    thread_->RejectChatStatusSubscribe(subscrb_id, msg_from, msg_to);
}

int32_t CNerlowServerImpl::OpenConferenceRoom(const char* room_name) {
    return CheckBool(thread_->OpenConferenceRoom(room_name), "OpenConferenceRoom");
}

void CNerlowServerImpl::CloseConferenceRoom(const char* room_name) {
    thread_->CloseConferenceRoom(room_name);
}

int32_t CNerlowServerImpl::AddCallSessionToConferenceRoom(const char* room_name, int32_t session_id,
                                                          int32_t voice_type_id) {
    return CheckBool(thread_->AddCallSessionToConferenceRoom(room_name, session_id, voice_type_id),
                     "AddCallSessionToConferenceRoom");
}

int32_t CNerlowServerImpl::RemoveCallSessionFromConferenceRoom(int32_t session_id) {
    return CheckBool(thread_->RemoveCallSessionFromConferenceRoom(session_id),
                     "RemoveCallSessionFromConferenceRoom");
}

int32_t CNerlowServerImpl::PlayWaveStartToConferenceRoom(const char* room_name, int32_t wave_id,
                                                         int32_t loop_play, int32_t play_pos) {
    return CheckBool(
        thread_->PlayWaveStartToConferenceRoom(room_name, wave_id, loop_play, play_pos),
        "PlayWaveStartToConferenceRoom");
}

int32_t CNerlowServerImpl::PlayWaveStopToConferenceRoom(const char* room_name, int32_t wave_id) {
    return CheckBool(thread_->PlayWaveStopToConferenceRoom(room_name, wave_id),
                     "PlayWaveStopToConferenceRoom");
}

int32_t CNerlowServerImpl::RecordWaveStartToConferenceRoom(const char* room_name,
                                                           const char* file_name) {
    return CheckBool(thread_->RecordWaveStartToConferenceRoom(room_name, file_name),
                     "RecordWaveStartToConferenceRoom");
}

int32_t CNerlowServerImpl::RecordWaveStopToConferenceRoom(const char* room_name) {
    return CheckBool(thread_->RecordWaveStopToConferenceRoom(room_name),
                     "RecordWaveStopToConferenceRoom");
}

int32_t CNerlowServerImpl::RecordWavePauseToConferenceRoom(const char* room_name, int32_t enable) {
    return CheckBool(thread_->RecordWavePauseToConferenceRoom(room_name, enable),
                     "RecordWavePauseToConferenceRoom");
}

int32_t CNerlowServerImpl::VoiceSessionLost(int32_t enable, int32_t timeout) {
    return CheckBool(thread_->VoiceSessionLost(enable, timeout), "VoiceSessionLost");
}

int32_t CNerlowServerImpl::StartNerlowTick(int32_t tick_id, int32_t elapse) {
    return CheckBool(thread_->StartNerlowTick(tick_id, elapse), "StartNerlowTick");
}

int32_t CNerlowServerImpl::StopNerlowTick(int32_t tick_id) {
    return CheckBool(thread_->StopNerlowTick(tick_id), "StopNerlowTick");
}

int32_t CNerlowServerImpl::SetUserAgentName(const char* name) {
    return CheckBool(thread_->SetUserAgentName(name), "SetUserAgentName");
}

std::string CNerlowServerImpl::GetUserAgentName() {
    return CheckText(thread_->GetUserAgentName(), "GetUserAgentName");
}

int32_t CNerlowServerImpl::SetSessionNameSDP(const char* name) {
    return CheckBool(thread_->SetSessionNameSDP(name), "SetSessionNameSDP");
}

std::string CNerlowServerImpl::GetSessionNameSDP() {
    return CheckText(thread_->GetSessionNameSDP(), "GetSessionNameSDP");
}

int32_t CNerlowServerImpl::SendDTMFCallSession(int32_t session_id, int32_t channel_id,
                                               int32_t type_dtmf, int32_t digit) {
    return CheckBool(thread_->SendDTMFCallSession(session_id, channel_id, type_dtmf, digit),
                     "SendDTMFCallSession");
}

int32_t CNerlowServerImpl::DetectDigitDTMF(int32_t session_id, int32_t channel_id,
                                           int32_t type_dtmf, int32_t enable,
                                           int32_t milli_sec_timeout) {
    return CheckBool(
        thread_->DetectDigitDTMF(session_id, channel_id, type_dtmf, enable, milli_sec_timeout),
        "DetectDTMFCallSession");
}

int32_t CNerlowServerImpl::DialToneToCallSession(int32_t enable, int32_t session_id,
                                                 int32_t wave_id) {
    return CheckBool(thread_->DialToneToCallSession(enable, session_id, wave_id),
                     "DialToneToCallSession");
}

int32_t CNerlowServerImpl::DiagnosticLogSIP(int32_t inbound, int32_t outbound) {
    return CheckBool(thread_->DiagnosticLogSIP(inbound, outbound), "DiagnosticLogSIP");
}

int32_t CNerlowServerImpl::SendInfoVM(const char* user_login, int32_t new_msg_count,
                                      int32_t old_msg_count, int32_t msg_waiting) {
    return CheckId(thread_->SendInfoVM(user_login, new_msg_count, old_msg_count, msg_waiting),
                   "SendInfoVM");
}

int32_t CNerlowServerImpl::SplitCallSession(int32_t session_id, int32_t channel_id) {
    const int32_t session_id_new =
        CheckId(thread_->SplitCallSession(session_id, channel_id), "SplitCallSession");
    if (session_id_new != -1) AnnounceSession(session_id_new, kCreatedBySplit);
    return session_id_new;
}

int32_t CNerlowServerImpl::RegisterUserExpiry(int32_t expiry) {
    return CheckBool(thread_->RegisterUserExpiry(expiry), "RegisterUserExpiry");
}

int32_t CNerlowServerImpl::CallSessionSendStatusResponse(int32_t session_id, int32_t status_code,
                                                         const char* reason_phrase,
                                                         const char* contact_uri) {
    return CheckBool(
        thread_->CallSessionSendStatusResponse(session_id, status_code, reason_phrase, contact_uri),
        "CallSessionSendStatusResponse");
}

int32_t CNerlowServerImpl::CallSessionDetectAMD(int32_t session_id, int32_t channel_id,
                                                int32_t enable, int32_t analysis_time,
                                                int32_t silence_time, int32_t silence_count) {
    return CheckBool(thread_->CallSessionDetectAMD(session_id, channel_id, enable, analysis_time,
                                                   silence_time, silence_count),
                     "CallSessionDetectAMD");
}

int32_t CNerlowServerImpl::AddCustomHeader(int32_t req_id, const char* name, const char* value) {
    return CheckBool(thread_->AddCustomHeader(req_id, name, value), "AddCustomHeader");
}

int32_t CNerlowServerImpl::RemoveCustomHeader(int32_t req_id, const char* name) {
    return CheckBool(thread_->RemoveCustomHeader(req_id, name), "RemoveCustomHeader");
}

int32_t CNerlowServerImpl::RemoveCustomHeaderAll(int32_t req_id) {
    return CheckBool(thread_->RemoveCustomHeaderAll(req_id), "RemoveCustomHeaderAll");
}

std::string CNerlowServerImpl::GetUserAgentNameCall(int32_t session_id, int32_t channel_id) {
    return CheckText(thread_->GetUserAgentNameCall(session_id, channel_id), "GetUserAgentNameCall");
}

int32_t CNerlowServerImpl::GetCallSessionCodecNo(int32_t session_id, int32_t channel_id,
                                                 int32_t direction) {
    return CheckId(thread_->GetCallSessionCodecNo(session_id, channel_id, direction),
                   "GetCallSessionCodecNo");
}

int32_t CNerlowServerImpl::BusyLampSubscribeAccept(int32_t subscrb_id, int32_t authenticate,
                                                   int32_t expires) {
    return CheckBool(thread_->BusyLampSubscribeAccept(subscrb_id, authenticate, expires),
                     "BusyLampSubscribeAccept");
}

int32_t CNerlowServerImpl::BusyLampSubscribeReject(int32_t subscrb_id, int32_t status_code,
                                                   const char* reason_phrase) {
    return CheckBool(thread_->BusyLampSubscribeReject(subscrb_id, status_code, reason_phrase),
                     "BusyLampSubscribeReject");
}

int32_t CNerlowServerImpl::SetUserData(const char* user_name, int64_t custom_data) {
    return CheckBool(thread_->SetUserData(user_name, custom_data), "SetUserData");
}

int64_t CNerlowServerImpl::GetUserData(const char* user_name) {
    int64_t value = 0;
    if (thread_->GetUserData(user_name, value) == 0) {
        Fail("GetUserData");
        return 0;
    }
    return value;
}

int32_t CNerlowServerImpl::SetLineData(const char* line_name, int64_t custom_data) {
    return CheckBool(thread_->SetLineData(line_name, custom_data), "SetLineData");
}

int64_t CNerlowServerImpl::GetLineData(const char* line_name) {
    int64_t value = 0;
    if (thread_->GetLineData(line_name, value) == 0) {
        Fail("GetLineData");
        return 0;
    }
    return value;
}

int32_t CNerlowServerImpl::SetDirectProxyData(const char* proxy_name, int64_t custom_data) {
    return CheckBool(thread_->SetDirectProxyData(proxy_name, custom_data), "SetDirectProxyData");
}

int64_t CNerlowServerImpl::GetDirectProxyData(const char* proxy_name) {
    int64_t value = 0;
    if (thread_->GetDirectProxyData(proxy_name, value) == 0) {
        Fail("GetDirectProxyData");
        return 0;
    }
    return value;
}

int32_t CNerlowServerImpl::TrvsUserStart() {
    return thread_->TrvsUserStart();
}

std::string CNerlowServerImpl::TrvsUserNext() {
    return thread_->TrvsUserNext();
}

int32_t CNerlowServerImpl::TrvsLineStart() {
    return thread_->TrvsLineStart();
}

std::string CNerlowServerImpl::TrvsLineNext() {
    return thread_->TrvsLineNext();
}

int32_t CNerlowServerImpl::TrvsDirectProxyStart() {
    return thread_->TrvsDirectProxyStart();
}

std::string CNerlowServerImpl::TrvsDirectProxyNext() {
    return thread_->TrvsDirectProxyNext();
}

int32_t CNerlowServerImpl::GetUserCount() {
    return thread_->GetUserCount();
}

int32_t CNerlowServerImpl::GetLineCount() {
    return thread_->GetLineCount();
}

int32_t CNerlowServerImpl::GetDirectProxyCount() {
    return thread_->GetDirectProxyCount();
}

int32_t CNerlowServerImpl::CustomListOpen(int32_t table_size) {
    return thread_->CustomListOpen(table_size);
}

int32_t CNerlowServerImpl::CustomListClose(int32_t list_id) {
    return thread_->CustomListClose(list_id);
}

int32_t CNerlowServerImpl::CustomListAddData(int32_t list_id, const char* key,
                                             int64_t custom_data) {
    return thread_->CustomListAddData(list_id, key, custom_data);
}

int32_t CNerlowServerImpl::CustomListRemoveData(int32_t list_id, const char* key) {
    return thread_->CustomListRemoveData(list_id, key);
}

int64_t CNerlowServerImpl::CustomListFindData(int32_t list_id, const char* key) {
    return thread_->CustomListFindData(list_id, key);
}

int32_t CNerlowServerImpl::CustomListCount(int32_t list_id) {
    return thread_->CustomListCount(list_id);
}

int32_t CNerlowServerImpl::CustomListTrvsStart(int32_t list_id) {
    return thread_->CustomListTrvsStart(list_id);
}

int64_t CNerlowServerImpl::CustomListTrvsNext(int32_t list_id) {
    return thread_->CustomListTrvsNext(list_id);
}

std::string CNerlowServerImpl::GetCallSessionHeaderCallId(int32_t session_id, int32_t channel_id) {
    return thread_->GetCallSessionHeaderCallId(session_id, channel_id);
}

int32_t CNerlowServerImpl::SetConferenceRoomData(const char* room_name, int64_t custom_data) {
    return CheckBool(thread_->SetConferenceRoomData(room_name, custom_data),
                     "SetConferenceRoomData");
}

int64_t CNerlowServerImpl::GetConferenceRoomData(const char* room_name) {
    int64_t value = 0;
    if (thread_->GetConferenceRoomData(room_name, value) == 0) {
        Fail("GetConferenceRoomData");
        return 0;
    }
    return value;
}

int32_t CNerlowServerImpl::TrvsConferenceRoomStart() {
    return thread_->TrvsConferenceRoomStart();
}

std::string CNerlowServerImpl::TrvsConferenceRoomNext() {
    return thread_->TrvsConferenceRoomNext();
}

int32_t CNerlowServerImpl::GetConferenceRoomCount() {
    return thread_->GetConferenceRoomCount();
}

int32_t CNerlowServerImpl::CustomListReset(int32_t list_id) {
    return thread_->CustomListReset(list_id);
}

int32_t CNerlowServerImpl::SetListenPortRangeRTP(int32_t listen_start_port,
                                                 int32_t listen_end_port) {
    return CheckBool(thread_->SetListenPortRangeRTP(listen_start_port, listen_end_port),
                     "SetListenPortRangeRTP");
}

int32_t CNerlowServerImpl::SendChatMessageText(const char* msg_from, const char* msg_to,
                                               const char* msg_text, int32_t to_peer_type,
                                               const char* to_peer_name) {
    return CheckId(
        thread_->SendChatMessageText(msg_from, msg_to, msg_text, to_peer_type, to_peer_name),
        "SendChatMessageText");
}

int32_t CNerlowServerImpl::CallSessionMuteVoice(int32_t session_id, int32_t channel_id,
                                                int32_t listen, int32_t speak) {
    return thread_->CallSessionMuteVoice(session_id, channel_id, listen, speak);
}

int32_t CNerlowServerImpl::VideoCOMM(int32_t enable) {
    return thread_->VideoCOMM(enable);
}

int32_t CNerlowServerImpl::PlayWaveSetVolumeToCallSession(int32_t session_id, int32_t channel_id,
                                                          int32_t wave_id, int32_t volume) {
    return CheckBool(
        thread_->PlayWaveSetVolumeToCallSession(session_id, channel_id, wave_id, volume),
        "PlayWaveSetVolumeToCallSession");
}

int32_t CNerlowServerImpl::AddRingGroup(const char* group_name) {
    return CheckBool(thread_->AddRingGroup(group_name), "AddRingGroup");
}

void CNerlowServerImpl::RemoveRingGroup(const char* group_name) {
    thread_->RemoveRingGroup(group_name);
}

int32_t CNerlowServerImpl::AddRingGroupAgent(const char* group_name, const char* user_name) {
    return CheckBool(thread_->AddRingGroupAgent(group_name, user_name), "AddRingGroupAgent");
}

void CNerlowServerImpl::RemoveRingGroupAgent(const char* group_name, const char* user_name) {
    thread_->RemoveRingGroupAgent(group_name, user_name);
}

int32_t CNerlowServerImpl::SetRingGroupProcessMode(const char* group_name, int32_t mode_id,
                                                   int32_t mode_type) {
    return CheckBool(thread_->SetRingGroupProcessMode(group_name, mode_id, mode_type),
                     "SetRingGroupProcessMode");
}

int32_t CNerlowServerImpl::SetRingGroupAgentPriority(const char* group_name, const char* user_name,
                                                     int32_t priority) {
    return CheckBool(thread_->SetRingGroupAgentPriority(group_name, user_name, priority),
                     "SetRingGroupAgentPriority");
}

int32_t CNerlowServerImpl::AddCallSessionToRingGroup(int32_t session_id, const char* caller_name,
                                                     const char* caller_id,
                                                     const char* group_name) {
    return CheckBool(
        thread_->AddCallSessionToRingGroup(session_id, caller_name, caller_id, group_name),
        "AddCallSessionToRingGroup");
}

int32_t CNerlowServerImpl::AddCallPickUpGroup(const char* group_name) {
    return CheckBool(thread_->AddCallPickUpGroup(group_name), "AddCallPickUpGroup");
}

void CNerlowServerImpl::RemoveCallPickUpGroup(const char* group_name) {
    thread_->RemoveCallPickUpGroup(group_name);
}

int32_t CNerlowServerImpl::AddCallPickUpGroupMember(const char* group_name, const char* user_name) {
    return CheckBool(thread_->AddCallPickUpGroupMember(group_name, user_name),
                     "AddCallPickUpGroupMember");
}

void CNerlowServerImpl::RemoveCallPickUpGroupMember(const char* group_name, const char* user_name) {
    thread_->RemoveCallPickUpGroupMember(group_name, user_name);
}

int32_t CNerlowServerImpl::PickUpCall(int32_t session_id, const char* user_name) {
    return CheckBool(thread_->PickUpCall(session_id, user_name), "PickUpCall");
}

int32_t CNerlowServerImpl::ParkCallSession(int32_t session_id, int32_t channel_id,
                                           int32_t slot_id) {
    return CheckBool(thread_->ParkCallSession(session_id, channel_id, slot_id), "ParkCallSession");
}

int32_t CNerlowServerImpl::ConnectToParkedCallSession(int32_t session_id, int32_t channel_id,
                                                      int32_t slot_id) {
    return CheckBool(thread_->ConnectToParkedCallSession(session_id, channel_id, slot_id),
                     "ConnectToParkedCallSession");
}

int32_t CNerlowServerImpl::AddQueue(const char* queue_name) {
    return CheckBool(thread_->AddQueue(queue_name), "AddQueue");
}

void CNerlowServerImpl::RemoveQueue(const char* queue_name) {
    thread_->RemoveQueue(queue_name);
}

int32_t CNerlowServerImpl::AddQueueAgent(const char* queue_name, const char* user_name) {
    return CheckBool(thread_->AddQueueAgent(queue_name, user_name), "AddQueueAgent");
}

void CNerlowServerImpl::RemoveQueueAgent(const char* queue_name, const char* user_name) {
    thread_->RemoveQueueAgent(queue_name, user_name);
}

int32_t CNerlowServerImpl::SetQueueAgentPriority(const char* queue_name, const char* user_name,
                                                 int32_t priority) {
    return CheckBool(thread_->SetQueueAgentPriority(queue_name, user_name, priority),
                     "SetQueueAgentPriority");
}

int32_t CNerlowServerImpl::SetQueueProcessMode(const char* queue_name, int32_t mode_id,
                                               int32_t process_mode_type) {
    return CheckBool(thread_->SetQueueProcessMode(queue_name, mode_id, process_mode_type),
                     "SetQueueProcessMode");
}

int32_t CNerlowServerImpl::AddCallSessionToQueue(const char* queue_name, const char* caller_name,
                                                 const char* caller_id, int32_t session_id,
                                                 int32_t timeout) {
    return CheckBool(
        thread_->AddCallSessionToQueue(queue_name, caller_name, caller_id, session_id, timeout),
        "AddCallSessionToQueue");
}

int32_t CNerlowServerImpl::AddStealthListener(int32_t stealth_session_id, int32_t capture_peer_type,
                                              const char* capture_peer_name,
                                              int32_t voice_type_id) {
    return CheckBool(thread_->AddStealthListener(stealth_session_id, capture_peer_type,
                                                 capture_peer_name, voice_type_id),
                     "AddStealthListener");
}

int32_t CNerlowServerImpl::MoveCall(int32_t src_session_id, int32_t channel_id,
                                    int32_t dsc_session_id) {
    return CheckBool(thread_->MoveCall(src_session_id, channel_id, dsc_session_id), "MoveCall");
}

int32_t CNerlowServerImpl::PlayWaveSetVolumeToConferenceRoom(const char* room_name, int32_t wave_id,
                                                             int32_t volume) {
    return CheckBool(thread_->PlayWaveSetVolumeToConferenceRoom(room_name, wave_id, volume),
                     "PlayWaveSetVolumeToConferenceRoom");
}

int32_t CNerlowServerImpl::PlayWaveSetModeTypeToCallSession(int32_t session_id, int32_t channel_id,
                                                            int32_t play_mode_type) {
    return CheckBool(
        thread_->PlayWaveSetModeTypeToCallSession(session_id, channel_id, play_mode_type),
        "PlayWaveSetModeTypeToCallSession");
}

int32_t CNerlowServerImpl::SendReqTransferCallBlind(int32_t session_id, int32_t channel_id,
                                                    const char* to_user_name) {
    return CheckBool(thread_->SendReqTransferCallBlind(session_id, channel_id, to_user_name),
                     "SendReqTransferCallBlind");
}

int32_t CNerlowServerImpl::SendReqTransferCallConsult(int32_t session_id, int32_t channel_id,
                                                      int32_t to_call_session_id,
                                                      int32_t to_channel_id) {
    return CheckBool(thread_->SendReqTransferCallConsult(session_id, channel_id, to_call_session_id,
                                                         to_channel_id),
                     "SendReqTransferCallConsult");
}

int32_t CNerlowServerImpl::BusyLampSendStatus(const char* from_user_name, const char* to_user_name,
                                              int32_t state_id) {
    return CheckBool(thread_->BusyLampSendStatus(from_user_name, to_user_name, state_id),
                     "BusyLampSendStatus");
}

int32_t CNerlowServerImpl::ConnectToServerREC(int32_t session_id, int32_t channel_id,
                                              const char* caller_name, const char* caller_id,
                                              const char* dial_no, int32_t to_peer_type,
                                              const char* to_peer_name, int32_t timeout) {
    return CheckBool(thread_->ConnectToServerREC(session_id, channel_id, caller_name, caller_id,
                                                 dial_no, to_peer_type, to_peer_name, timeout),
                     "ConnectToServerREC");
}

int32_t CNerlowServerImpl::SetExtDataREC(int32_t session_id, int32_t channel_id,
                                         const char* ext_data) {
    return CheckBool(thread_->SetExtDataREC(session_id, channel_id, ext_data), "SetExtDataREC");
}

int32_t CNerlowServerImpl::AdjustCallSessionVoiceType(int32_t session_id, int32_t channel_id,
                                                      int32_t voice_type_id) {
    return CheckBool(thread_->AdjustCallSessionVoiceType(session_id, channel_id, voice_type_id),
                     "AdjustCallSessionVoiceType");
}

int32_t CNerlowServerImpl::GetCallSessionPeerType(int32_t session_id, int32_t channel_id) {
    int32_t peer_type = -1;
    std::string peer_name;
    if (thread_->GetCallSessionPeer(session_id, channel_id, peer_type, peer_name) == 0) {
        Fail("GetCallSessionPeerType");
        return -1;
    }
    return peer_type;
}

std::string CNerlowServerImpl::GetCallSessionPeerName(int32_t session_id, int32_t channel_id) {
    int32_t peer_type = -1;
    std::string peer_name;
    if (thread_->GetCallSessionPeer(session_id, channel_id, peer_type, peer_name) == 0) {
        Fail("GetCallSessionPeerType");
        return std::string();
    }
    return peer_name;
}

int32_t CNerlowServerImpl::RemoveCallSessionFromRingGroup(int32_t session_id) {
    return CheckBool(thread_->RemoveCallSessionFromRingGroup(session_id),
                     "RemoveCallSessionFromRingGroup");
}

int32_t CNerlowServerImpl::AddNetworkRouteSIP(const char* assigned_ip, const char* router_ip) {
    return CheckBool(thread_->AddNetworkRouteSIP(assigned_ip, router_ip), "AddNetworkRouteSIP");
}

int32_t CNerlowServerImpl::AddNetworkRouteRTP(const char* assigned_ip, const char* router_ip) {
    return CheckBool(thread_->AddNetworkRouteRTP(assigned_ip, router_ip), "AddNetworkRouteRTP");
}

int32_t CNerlowServerImpl::RemoveCallSessionFromQueue(int32_t session_id) {
    return CheckBool(thread_->RemoveCallSessionFromQueue(session_id), "RemoveCallSessionFromQueue");
}

int32_t CNerlowServerImpl::SetQueueAgentStatus(const char* queue_name, const char* agent_name,
                                               int32_t status_id) {
    return CheckBool(thread_->SetQueueAgentStatus(queue_name, agent_name, status_id),
                     "SetQueueAgentStatus");
}

int32_t CNerlowServerImpl::RefreshCallSession(int32_t session_id, int32_t channel_id,
                                              const char* caller_name, const char* caller_id,
                                              const char* extra_text1, const char* extra_text2,
                                              int32_t timeout) {
    return CheckBool(thread_->RefreshCallSession(session_id, channel_id, caller_name, caller_id,
                                                 extra_text1, extra_text2, timeout),
                     "RefreshCallSession");
}

int32_t CNerlowServerImpl::GetCallCount() {
    return thread_->GetCallCount();
}

int32_t CNerlowServerImpl::SendNotifyMsgSIP(const char* msg_from, const char* msg_to,
                                            int32_t to_peer_type, const char* to_peer_name) {
    return CheckId(thread_->SendNotifyMsgSIP(msg_from, msg_to, to_peer_type, to_peer_name),
                   "SendNotifyMsgSIP");
}
