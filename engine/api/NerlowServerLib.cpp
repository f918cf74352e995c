#include "engine/api/NerlowServerLib.h"

#include "engine/api/NerlowServerImpl.h"

CNerlowServerLib::CNerlowServerLib(kiv::EngineFactory engine_factory)
    : facade_(std::make_unique<CNerlowServerImpl>(this, engine_factory)) {}

CNerlowServerLib::~CNerlowServerLib() = default;

// Each method forwards to the facade; LoadWavePCM, AddCallSessionToRingGroup,
// RefreshCallSession and the two codec getters adapt their arguments to it.
int32_t CNerlowServerLib::Initialize(const char* domain_realm, const char* sip_listen_ip,
                                     int32_t sip_listen_port, const char* rtp_listen_ip,
                                     int32_t rtp_listen_port) {
    return facade_->Initialize(domain_realm, sip_listen_ip, sip_listen_port, rtp_listen_ip,
                               rtp_listen_port);
}

void CNerlowServerLib::UnInitialize() {
    facade_->UnInitialize();
}

int32_t CNerlowServerLib::AddUser(const char* user_name, const char* password,
                                  const char* codec_list) {
    return facade_->AddUser(user_name, password, codec_list);
}

void CNerlowServerLib::RemoveUser(const char* user_name) {
    facade_->RemoveUser(user_name);
}

int32_t CNerlowServerLib::AcceptRegister(int32_t reg_id) {
    return facade_->AcceptRegister(reg_id);
}

int32_t CNerlowServerLib::RejectRegister(int32_t reg_id, int32_t status_code,
                                         const char* reason_phrase) {
    return facade_->RejectRegister(reg_id, status_code, reason_phrase);
}

int32_t CNerlowServerLib::AuthRegister(int32_t reg_id) {
    return facade_->AuthRegister(reg_id);
}

int32_t CNerlowServerLib::AddLine(const char* line_name, const char* display_name,
                                  const char* user_name, const char* auth_user,
                                  const char* auth_pwd, const char* domain_realm,
                                  const char* proxy_sip, const char* outbound_proxy_sip,
                                  const char* codec_list) {
    return facade_->AddLine(line_name, display_name, user_name, auth_user, auth_pwd, domain_realm,
                            proxy_sip, outbound_proxy_sip, codec_list);
}

void CNerlowServerLib::RemoveLine(const char* line_name) {
    facade_->RemoveLine(line_name);
}

int32_t CNerlowServerLib::RegisterLine(const char* line_name, int32_t expire) {
    return facade_->RegisterLine(line_name, expire);
}

int32_t CNerlowServerLib::UnRegisterLine(const char* line_name) {
    return facade_->UnRegisterLine(line_name);
}

int32_t CNerlowServerLib::AddDirectProxySIP(const char* proxy_name, const char* auth_login,
                                            const char* auth_pwd, const char* domain_realm,
                                            const char* proxy_ip, int32_t proxy_port,
                                            const char* codec_list) {
    return facade_->AddDirectProxySIP(proxy_name, auth_login, auth_pwd, domain_realm, proxy_ip,
                                      proxy_port, codec_list);
}

void CNerlowServerLib::RemoveDirectProxySIP(const char* proxy_name) {
    facade_->RemoveDirectProxySIP(proxy_name);
}

int32_t CNerlowServerLib::AcceptCallSession(int32_t session_id, const char* caller_name,
                                            const char* caller_id, const char* dial_no,
                                            int32_t to_peer_type, const char* to_peer_name,
                                            int32_t timeout) {
    return facade_->AcceptCallSession(session_id, caller_name, caller_id, dial_no, to_peer_type,
                                      to_peer_name, timeout);
}

int32_t CNerlowServerLib::RejectCallSession(int32_t session_id, int32_t status_code,
                                            const char* reason_phrase) {
    return facade_->RejectCallSession(session_id, status_code, reason_phrase);
}

int32_t CNerlowServerLib::CloseCallSession(int32_t session_id) {
    return facade_->CloseCallSession(session_id);
}

int32_t CNerlowServerLib::DialCallSession(const char* caller_name, const char* caller_id,
                                          const char* dial_no, int32_t to_peer_type,
                                          const char* to_peer_name, int32_t timeout) {
    return facade_->DialCallSession(caller_name, caller_id, dial_no, to_peer_type, to_peer_name,
                                    timeout);
}

int32_t CNerlowServerLib::AcceptTransferBlind(int32_t transferer_session_id,
                                              const char* caller_name, const char* caller_id,
                                              const char* transfer_to, int32_t to_peer_type,
                                              const char* to_peer_name, int32_t timeout) {
    return facade_->AcceptTransferBlind(transferer_session_id, caller_name, caller_id, transfer_to,
                                        to_peer_type, to_peer_name, timeout);
}

int32_t CNerlowServerLib::AcceptTransferConsult(int32_t transferer_session_id,
                                                int32_t transfer_to_session_id) {
    return facade_->AcceptTransferConsult(transferer_session_id, transfer_to_session_id);
}

void CNerlowServerLib::RejectTransfer(int32_t session_id) {
    facade_->RejectTransfer(session_id);
}

int32_t CNerlowServerLib::PlayWaveStartToCallSession(int32_t session_id, int32_t channel_id,
                                                     int32_t wave_id, int32_t loop_play,
                                                     int32_t play_pos) {
    return facade_->PlayWaveStartToCallSession(session_id, channel_id, wave_id, loop_play,
                                               play_pos);
}

void CNerlowServerLib::PlayWaveStopToCallSession(int32_t session_id, int32_t channel_id,
                                                 int32_t wave_id) {
    facade_->PlayWaveStopToCallSession(session_id, channel_id, wave_id);
}

int32_t CNerlowServerLib::RecordWaveStartToCallSession(int32_t session_id, int32_t channel_id,
                                                       const char* file_name) {
    return facade_->RecordWaveStartToCallSession(session_id, channel_id, file_name);
}

void CNerlowServerLib::RecordWaveStopToCallSession(int32_t session_id, int32_t channel_id) {
    facade_->RecordWaveStopToCallSession(session_id, channel_id);
}

int32_t CNerlowServerLib::RecordWavePauseToCallSession(int32_t session_id, int32_t channel_id,
                                                       int32_t enable) {
    return facade_->RecordWavePauseToCallSession(session_id, channel_id, enable);
}

int32_t CNerlowServerLib::LoadWaveFile(const char* file_name) {
    return facade_->LoadWaveFile(file_name, nullptr, 0);
}

void CNerlowServerLib::UnLoadWaveFile(int32_t wave_id) {
    facade_->UnLoadWaveFile(wave_id);
}

int32_t CNerlowServerLib::LoadMusicHold(const char* file_name) {
    return facade_->LoadMusicHold(file_name);
}

void CNerlowServerLib::UnLoadMusicHold() {
    facade_->UnLoadMusicHold();
}

int32_t CNerlowServerLib::AcceptOnHoldRequest(int32_t session_id) {
    return facade_->AcceptOnHoldRequest(session_id);
}

int32_t CNerlowServerLib::AcceptOffHoldRequest(int32_t session_id) {
    return facade_->AcceptOffHoldRequest(session_id);
}

int32_t CNerlowServerLib::AcceptChatMessage(int32_t chat_msg_id, int32_t to_peer_type,
                                            const char* to_peer_name) {
    return facade_->AcceptChatMessage(chat_msg_id, to_peer_type, to_peer_name);
}

void CNerlowServerLib::RejectChatMessage(int32_t chat_msg_id, int32_t status_code,
                                         const char* reason_phrase) {
    facade_->RejectChatMessage(chat_msg_id, status_code, reason_phrase);
}

int32_t CNerlowServerLib::AcceptChatStatusSubscribe(int32_t subscrb_id, const char* msg_from,
                                                    const char* msg_to, int32_t to_peer_type,
                                                    const char* to_peer_name) {
    return facade_->AcceptChatStatusSubscribe(subscrb_id, msg_from, msg_to, to_peer_type,
                                              to_peer_name);
}

void CNerlowServerLib::RejectChatStatusSubscribe(int32_t subscrb_id, const char* msg_from,
                                                 const char* msg_to) {
    facade_->RejectChatStatusSubscribe(subscrb_id, msg_from, msg_to);
}

int32_t CNerlowServerLib::OpenConferenceRoom(const char* room_name) {
    return facade_->OpenConferenceRoom(room_name);
}

void CNerlowServerLib::CloseConferenceRoom(const char* room_name) {
    facade_->CloseConferenceRoom(room_name);
}

int32_t CNerlowServerLib::AddCallSessionToConferenceRoom(const char* room_name, int32_t session_id,
                                                         int32_t voice_type_id) {
    return facade_->AddCallSessionToConferenceRoom(room_name, session_id, voice_type_id);
}

int32_t CNerlowServerLib::RemoveCallSessionFromConferenceRoom(int32_t session_id) {
    return facade_->RemoveCallSessionFromConferenceRoom(session_id);
}

int32_t CNerlowServerLib::PlayWaveStartToConferenceRoom(const char* room_name, int32_t wave_id,
                                                        int32_t loop_play, int32_t play_pos) {
    return facade_->PlayWaveStartToConferenceRoom(room_name, wave_id, loop_play, play_pos);
}

int32_t CNerlowServerLib::PlayWaveStopToConferenceRoom(const char* room_name, int32_t wave_id) {
    return facade_->PlayWaveStopToConferenceRoom(room_name, wave_id);
}

int32_t CNerlowServerLib::RecordWaveStartToConferenceRoom(const char* room_name,
                                                          const char* file_name) {
    return facade_->RecordWaveStartToConferenceRoom(room_name, file_name);
}

int32_t CNerlowServerLib::RecordWaveStopToConferenceRoom(const char* room_name) {
    return facade_->RecordWaveStopToConferenceRoom(room_name);
}

int32_t CNerlowServerLib::RecordWavePauseToConferenceRoom(const char* room_name, int32_t enable) {
    return facade_->RecordWavePauseToConferenceRoom(room_name, enable);
}

int32_t CNerlowServerLib::VoiceSessionLost(int32_t enable, int32_t timeout) {
    return facade_->VoiceSessionLost(enable, timeout);
}

int32_t CNerlowServerLib::StartNerlowTick(int32_t tick_id, int32_t elapse) {
    return facade_->StartNerlowTick(tick_id, elapse);
}

int32_t CNerlowServerLib::StopNerlowTick(int32_t tick_id) {
    return facade_->StopNerlowTick(tick_id);
}

int32_t CNerlowServerLib::SetUserAgentName(const char* name) {
    return facade_->SetUserAgentName(name);
}

std::string CNerlowServerLib::GetUserAgentName() {
    return facade_->GetUserAgentName();
}

int32_t CNerlowServerLib::SetSessionNameSDP(const char* name) {
    return facade_->SetSessionNameSDP(name);
}

std::string CNerlowServerLib::GetSessionNameSDP() {
    return facade_->GetSessionNameSDP();
}

int32_t CNerlowServerLib::SendDTMFCallSession(int32_t session_id, int32_t channel_id,
                                              int32_t type_dtmf, int32_t digit) {
    return facade_->SendDTMFCallSession(session_id, channel_id, type_dtmf, digit);
}

int32_t CNerlowServerLib::DetectDigitDTMF(int32_t session_id, int32_t channel_id, int32_t type_dtmf,
                                          int32_t enable, int32_t milli_sec_timeout) {
    return facade_->DetectDigitDTMF(session_id, channel_id, type_dtmf, enable, milli_sec_timeout);
}

int32_t CNerlowServerLib::GetKivErrorCode() {
    return facade_->GetKivErrorCode();
}

int32_t CNerlowServerLib::DialToneToCallSession(int32_t enable, int32_t session_id,
                                                int32_t wave_id) {
    return facade_->DialToneToCallSession(enable, session_id, wave_id);
}

int32_t CNerlowServerLib::DiagnosticLogSIP(int32_t inbound, int32_t outbound) {
    return facade_->DiagnosticLogSIP(inbound, outbound);
}

int32_t CNerlowServerLib::SendInfoVM(const char* user_login, int32_t new_msg_count,
                                     int32_t old_msg_count, int32_t msg_waiting) {
    return facade_->SendInfoVM(user_login, new_msg_count, old_msg_count, msg_waiting);
}

int32_t CNerlowServerLib::SplitCallSession(int32_t session_id, int32_t channel_id) {
    return facade_->SplitCallSession(session_id, channel_id);
}

int32_t CNerlowServerLib::RegisterUserExpiry(int32_t expiry) {
    return facade_->RegisterUserExpiry(expiry);
}

int32_t CNerlowServerLib::CallSessionSendStatusResponse(int32_t session_id, int32_t status_code,
                                                        const char* reason_phrase,
                                                        const char* contact_uri) {
    return facade_->CallSessionSendStatusResponse(session_id, status_code, reason_phrase,
                                                  contact_uri);
}

int32_t CNerlowServerLib::CallSessionDetectAMD(int32_t session_id, int32_t channel_id,
                                               int32_t enable, int32_t analysis_time,
                                               int32_t silence_time, int32_t silence_count) {
    return facade_->CallSessionDetectAMD(session_id, channel_id, enable, analysis_time,
                                         silence_time, silence_count);
}

int32_t CNerlowServerLib::AddCustomHeader(int32_t req_id, const char* name, const char* value) {
    return facade_->AddCustomHeader(req_id, name, value);
}

int32_t CNerlowServerLib::RemoveCustomHeader(int32_t req_id, const char* name) {
    return facade_->RemoveCustomHeader(req_id, name);
}

int32_t CNerlowServerLib::RemoveCustomHeaderAll(int32_t req_id) {
    return facade_->RemoveCustomHeaderAll(req_id);
}

std::string CNerlowServerLib::GetUserAgentNameCall(int32_t session_id, int32_t channel_id) {
    return facade_->GetUserAgentNameCall(session_id, channel_id);
}

int32_t CNerlowServerLib::GetCallSessionTxCodec(int32_t session_id, int32_t channel_id) {
    return facade_->GetCallSessionCodecNo(session_id, channel_id, 1);
}

int32_t CNerlowServerLib::GetCallSessionRxCodec(int32_t session_id, int32_t channel_id) {
    return facade_->GetCallSessionCodecNo(session_id, channel_id, 0);
}

int32_t CNerlowServerLib::BusyLampSubscribeAccept(int32_t subscrb_id, int32_t authenticate,
                                                  int32_t expires) {
    return facade_->BusyLampSubscribeAccept(subscrb_id, authenticate, expires);
}

int32_t CNerlowServerLib::BusyLampSubscribeReject(int32_t subscrb_id, int32_t status_code,
                                                  const char* reason_phrase) {
    return facade_->BusyLampSubscribeReject(subscrb_id, status_code, reason_phrase);
}

// TypePCM is accepted and not used.
int32_t CNerlowServerLib::LoadWavePCM(int64_t data_pcm, int32_t size_pcm, int32_t /*type_pcm*/) {
    return facade_->LoadWaveFile("", reinterpret_cast<const void*>(data_pcm), size_pcm);
}

int32_t CNerlowServerLib::SetCallSessionData(int32_t session_id, int64_t custom_data) {
    return facade_->SetCallSessionData(session_id, custom_data);
}

int64_t CNerlowServerLib::GetCallSessionData(int32_t session_id) {
    return facade_->GetCallSessionData(session_id);
}

int32_t CNerlowServerLib::SetUserData(const char* user_name, int64_t custom_data) {
    return facade_->SetUserData(user_name, custom_data);
}

int64_t CNerlowServerLib::GetUserData(const char* user_name) {
    return facade_->GetUserData(user_name);
}

int32_t CNerlowServerLib::SetLineData(const char* line_name, int64_t custom_data) {
    return facade_->SetLineData(line_name, custom_data);
}

int64_t CNerlowServerLib::GetLineData(const char* line_name) {
    return facade_->GetLineData(line_name);
}

int32_t CNerlowServerLib::SetDirectProxyData(const char* proxy_name, int64_t custom_data) {
    return facade_->SetDirectProxyData(proxy_name, custom_data);
}

int64_t CNerlowServerLib::GetDirectProxyData(const char* proxy_name) {
    return facade_->GetDirectProxyData(proxy_name);
}

int32_t CNerlowServerLib::TrvsUserStart() {
    return facade_->TrvsUserStart();
}

std::string CNerlowServerLib::TrvsUserNext() {
    return facade_->TrvsUserNext();
}

int32_t CNerlowServerLib::TrvsLineStart() {
    return facade_->TrvsLineStart();
}

std::string CNerlowServerLib::TrvsLineNext() {
    return facade_->TrvsLineNext();
}

int32_t CNerlowServerLib::TrvsDirectProxyStart() {
    return facade_->TrvsDirectProxyStart();
}

std::string CNerlowServerLib::TrvsDirectProxyNext() {
    return facade_->TrvsDirectProxyNext();
}

int32_t CNerlowServerLib::TrvsCallSessionStart() {
    return facade_->TrvsCallSessionStart();
}

int32_t CNerlowServerLib::TrvsCallSessionNext() {
    return facade_->TrvsCallSessionNext();
}

int32_t CNerlowServerLib::GetUserCount() {
    return facade_->GetUserCount();
}

int32_t CNerlowServerLib::GetLineCount() {
    return facade_->GetLineCount();
}

int32_t CNerlowServerLib::GetDirectProxyCount() {
    return facade_->GetDirectProxyCount();
}

int32_t CNerlowServerLib::GetCallSessionCount() {
    return facade_->GetCallSessionCount();
}

int32_t CNerlowServerLib::CustomListOpen(int32_t table_size) {
    return facade_->CustomListOpen(table_size);
}

int32_t CNerlowServerLib::CustomListClose(int32_t list_id) {
    return facade_->CustomListClose(list_id);
}

int32_t CNerlowServerLib::CustomListAddData(int32_t list_id, const char* key, int64_t custom_data) {
    return facade_->CustomListAddData(list_id, key, custom_data);
}

int32_t CNerlowServerLib::CustomListRemoveData(int32_t list_id, const char* key) {
    return facade_->CustomListRemoveData(list_id, key);
}

int64_t CNerlowServerLib::CustomListFindData(int32_t list_id, const char* key) {
    return facade_->CustomListFindData(list_id, key);
}

int32_t CNerlowServerLib::CustomListCount(int32_t list_id) {
    return facade_->CustomListCount(list_id);
}

int32_t CNerlowServerLib::CustomListTrvsStart(int32_t list_id) {
    return facade_->CustomListTrvsStart(list_id);
}

int64_t CNerlowServerLib::CustomListTrvsNext(int32_t list_id) {
    return facade_->CustomListTrvsNext(list_id);
}

std::string CNerlowServerLib::GetCallSessionHeaderCallId(int32_t session_id, int32_t channel_id) {
    return facade_->GetCallSessionHeaderCallId(session_id, channel_id);
}

int32_t CNerlowServerLib::SetConferenceRoomData(const char* room_name, int64_t custom_data) {
    return facade_->SetConferenceRoomData(room_name, custom_data);
}

int64_t CNerlowServerLib::GetConferenceRoomData(const char* room_name) {
    return facade_->GetConferenceRoomData(room_name);
}

int32_t CNerlowServerLib::TrvsConferenceRoomStart() {
    return facade_->TrvsConferenceRoomStart();
}

std::string CNerlowServerLib::TrvsConferenceRoomNext() {
    return facade_->TrvsConferenceRoomNext();
}

int32_t CNerlowServerLib::GetConferenceRoomCount() {
    return facade_->GetConferenceRoomCount();
}

int32_t CNerlowServerLib::CustomListReset(int32_t list_id) {
    return facade_->CustomListReset(list_id);
}

int32_t CNerlowServerLib::SetListenPortRangeRTP(int32_t listen_start_port,
                                                int32_t listen_end_port) {
    return facade_->SetListenPortRangeRTP(listen_start_port, listen_end_port);
}

int32_t CNerlowServerLib::SendChatMessageText(const char* msg_from, const char* msg_to,
                                              const char* msg_text, int32_t to_peer_type,
                                              const char* to_peer_name) {
    return facade_->SendChatMessageText(msg_from, msg_to, msg_text, to_peer_type, to_peer_name);
}

int32_t CNerlowServerLib::CallSessionMuteVoice(int32_t session_id, int32_t channel_id,
                                               int32_t listen, int32_t speak) {
    return facade_->CallSessionMuteVoice(session_id, channel_id, listen, speak);
}

int32_t CNerlowServerLib::VideoCOMM(int32_t enable) {
    return facade_->VideoCOMM(enable);
}

int32_t CNerlowServerLib::PlayWaveSetVolumeToCallSession(int32_t session_id, int32_t channel_id,
                                                         int32_t wave_id, int32_t volume) {
    return facade_->PlayWaveSetVolumeToCallSession(session_id, channel_id, wave_id, volume);
}

int32_t CNerlowServerLib::AddRingGroup(const char* group_name) {
    return facade_->AddRingGroup(group_name);
}

void CNerlowServerLib::RemoveRingGroup(const char* group_name) {
    facade_->RemoveRingGroup(group_name);
}

int32_t CNerlowServerLib::AddRingGroupAgent(const char* group_name, const char* user_name) {
    return facade_->AddRingGroupAgent(group_name, user_name);
}

void CNerlowServerLib::RemoveRingGroupAgent(const char* group_name, const char* user_name) {
    facade_->RemoveRingGroupAgent(group_name, user_name);
}

int32_t CNerlowServerLib::SetRingGroupProcessMode(const char* group_name, int32_t mode_id,
                                                  int32_t mode_type) {
    return facade_->SetRingGroupProcessMode(group_name, mode_id, mode_type);
}

int32_t CNerlowServerLib::SetRingGroupAgentPriority(const char* group_name, const char* user_name,
                                                    int32_t priority) {
    return facade_->SetRingGroupAgentPriority(group_name, user_name, priority);
}

int32_t CNerlowServerLib::AddCallSessionToRingGroup(const char* group_name, const char* caller_name,
                                                    const char* caller_id, int32_t session_id) {
    return facade_->AddCallSessionToRingGroup(session_id, caller_name, caller_id, group_name);
}

int32_t CNerlowServerLib::AddCallPickUpGroup(const char* group_name) {
    return facade_->AddCallPickUpGroup(group_name);
}

void CNerlowServerLib::RemoveCallPickUpGroup(const char* group_name) {
    facade_->RemoveCallPickUpGroup(group_name);
}

int32_t CNerlowServerLib::AddCallPickUpGroupMember(const char* group_name, const char* user_name) {
    return facade_->AddCallPickUpGroupMember(group_name, user_name);
}

void CNerlowServerLib::RemoveCallPickUpGroupMember(const char* group_name, const char* user_name) {
    facade_->RemoveCallPickUpGroupMember(group_name, user_name);
}

int32_t CNerlowServerLib::PickUpCall(int32_t session_id, const char* user_name) {
    return facade_->PickUpCall(session_id, user_name);
}

int32_t CNerlowServerLib::ParkCallSession(int32_t session_id, int32_t channel_id, int32_t slot_id) {
    return facade_->ParkCallSession(session_id, channel_id, slot_id);
}

int32_t CNerlowServerLib::ConnectToParkedCallSession(int32_t session_id, int32_t channel_id,
                                                     int32_t slot_id) {
    return facade_->ConnectToParkedCallSession(session_id, channel_id, slot_id);
}

int32_t CNerlowServerLib::AddQueue(const char* queue_name) {
    return facade_->AddQueue(queue_name);
}

void CNerlowServerLib::RemoveQueue(const char* queue_name) {
    facade_->RemoveQueue(queue_name);
}

int32_t CNerlowServerLib::AddQueueAgent(const char* queue_name, const char* user_name) {
    return facade_->AddQueueAgent(queue_name, user_name);
}

void CNerlowServerLib::RemoveQueueAgent(const char* queue_name, const char* user_name) {
    facade_->RemoveQueueAgent(queue_name, user_name);
}

int32_t CNerlowServerLib::SetQueueAgentPriority(const char* queue_name, const char* user_name,
                                                int32_t priority) {
    return facade_->SetQueueAgentPriority(queue_name, user_name, priority);
}

int32_t CNerlowServerLib::SetQueueProcessMode(const char* queue_name, int32_t mode_id,
                                              int32_t process_mode_type) {
    return facade_->SetQueueProcessMode(queue_name, mode_id, process_mode_type);
}

int32_t CNerlowServerLib::AddCallSessionToQueue(const char* queue_name, const char* caller_name,
                                                const char* caller_id, int32_t session_id,
                                                int32_t timeout) {
    return facade_->AddCallSessionToQueue(queue_name, caller_name, caller_id, session_id, timeout);
}

int32_t CNerlowServerLib::AddStealthListener(int32_t stealth_session_id, int32_t capture_peer_type,
                                             const char* capture_peer_name, int32_t voice_type_id) {
    return facade_->AddStealthListener(stealth_session_id, capture_peer_type, capture_peer_name,
                                       voice_type_id);
}

int32_t CNerlowServerLib::MoveCall(int32_t src_session_id, int32_t channel_id,
                                   int32_t dsc_session_id) {
    return facade_->MoveCall(src_session_id, channel_id, dsc_session_id);
}

int32_t CNerlowServerLib::PlayWaveSetVolumeToConferenceRoom(const char* room_name, int32_t wave_id,
                                                            int32_t volume) {
    return facade_->PlayWaveSetVolumeToConferenceRoom(room_name, wave_id, volume);
}

int32_t CNerlowServerLib::PlayWaveSetModeTypeToCallSession(int32_t session_id, int32_t channel_id,
                                                           int32_t play_mode_type) {
    return facade_->PlayWaveSetModeTypeToCallSession(session_id, channel_id, play_mode_type);
}

int32_t CNerlowServerLib::SendReqTransferCallBlind(int32_t session_id, int32_t channel_id,
                                                   const char* to_user_name) {
    return facade_->SendReqTransferCallBlind(session_id, channel_id, to_user_name);
}

int32_t CNerlowServerLib::SendReqTransferCallConsult(int32_t session_id, int32_t channel_id,
                                                     int32_t to_call_session_id,
                                                     int32_t to_channel_id) {
    return facade_->SendReqTransferCallConsult(session_id, channel_id, to_call_session_id,
                                               to_channel_id);
}

int32_t CNerlowServerLib::BusyLampSendStatus(const char* from_user_name, const char* to_user_name,
                                             int32_t state_id) {
    return facade_->BusyLampSendStatus(from_user_name, to_user_name, state_id);
}

int32_t CNerlowServerLib::ConnectToServerREC(int32_t session_id, int32_t channel_id,
                                             const char* caller_name, const char* caller_id,
                                             const char* dial_no, int32_t to_peer_type,
                                             const char* to_peer_name, int32_t timeout) {
    return facade_->ConnectToServerREC(session_id, channel_id, caller_name, caller_id, dial_no,
                                       to_peer_type, to_peer_name, timeout);
}

int32_t CNerlowServerLib::SetExtDataREC(int32_t session_id, int32_t channel_id,
                                        const char* ext_data) {
    return facade_->SetExtDataREC(session_id, channel_id, ext_data);
}

int32_t CNerlowServerLib::AdjustCallSessionVoiceType(int32_t session_id, int32_t channel_id,
                                                     int32_t voice_type_id) {
    return facade_->AdjustCallSessionVoiceType(session_id, channel_id, voice_type_id);
}

int32_t CNerlowServerLib::GetCallSessionPeerType(int32_t session_id, int32_t channel_id) {
    return facade_->GetCallSessionPeerType(session_id, channel_id);
}

std::string CNerlowServerLib::GetCallSessionPeerName(int32_t session_id, int32_t channel_id) {
    return facade_->GetCallSessionPeerName(session_id, channel_id);
}

int32_t CNerlowServerLib::RemoveCallSessionFromRingGroup(int32_t session_id) {
    return facade_->RemoveCallSessionFromRingGroup(session_id);
}

int32_t CNerlowServerLib::AddNetworkRouteSIP(const char* assigned_ip, const char* router_ip) {
    return facade_->AddNetworkRouteSIP(assigned_ip, router_ip);
}

int32_t CNerlowServerLib::AddNetworkRouteRTP(const char* assigned_ip, const char* router_ip) {
    return facade_->AddNetworkRouteRTP(assigned_ip, router_ip);
}

int32_t CNerlowServerLib::RemoveCallSessionFromQueue(int32_t session_id) {
    return facade_->RemoveCallSessionFromQueue(session_id);
}

int32_t CNerlowServerLib::SetQueueAgentStatus(const char* queue_name, const char* agent_name,
                                              int32_t status_id) {
    return facade_->SetQueueAgentStatus(queue_name, agent_name, status_id);
}

int32_t CNerlowServerLib::RefreshCallSession(int32_t session_id, int32_t channel_id,
                                             const char* caller_name, const char* caller_id,
                                             int32_t timeout) {
    return facade_->RefreshCallSession(session_id, channel_id, caller_name, caller_id, "", "",
                                       timeout);
}

int32_t CNerlowServerLib::GetCallCount() {
    return facade_->GetCallCount();
}

int32_t CNerlowServerLib::SendNotifyMsgSIP(const char* msg_from, const char* msg_to,
                                           int32_t to_peer_type, const char* to_peer_name) {
    return facade_->SendNotifyMsgSIP(msg_from, msg_to, to_peer_type, to_peer_name);
}
