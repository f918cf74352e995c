// Request functions of the engine thread for users, lines, direct proxies,
// rooms, chat, presence, groups, queues, custom lists and settings. Each packs
// its arguments into a record on this stack and waits for the dispatcher.
#include <utility>

#include "engine/api/KivSIPLayerExThread.h"

namespace {

// Requests 2032 to 2034 carry the list id itself in the first pointer.
void* ListIdPointer(int32_t list_id) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(list_id));
}

}  // namespace

int32_t CKivSIPLayerExThread::AddUser(const char* user_name, const char* password,
                                      const char* codec_list) {
    CKivEngineRequest request{.text = {user_name, password, codec_list}};
    return SendForInt(1007, &request, 0);
}

void CKivSIPLayerExThread::RemoveUser(const char* user_name) {
    CKivEngineRequest request{.text = {user_name}};
    SendMsg(1008, &request, nullptr, true);
}

int32_t CKivSIPLayerExThread::RegisterUserExpiry(int32_t expiry) {
    CKivEngineRequest request{.number = {expiry}};
    return SendForInt(1009, &request, 0);
}

int32_t CKivSIPLayerExThread::AcceptRegister(int32_t reg_id) {
    CKivEngineRequest request{.number = {reg_id}};
    return SendForInt(1010, &request, 0);
}

int32_t CKivSIPLayerExThread::RejectRegister(int32_t reg_id, int32_t status_code,
                                             const char* reason_phrase) {
    CKivEngineRequest request{.text = {reason_phrase}, .number = {reg_id, status_code}};
    return SendForInt(1011, &request, 0);
}

int32_t CKivSIPLayerExThread::AuthRegister(int32_t reg_id) {
    CKivEngineRequest request{.number = {reg_id}};
    return SendForInt(1012, &request, 0);
}

int32_t CKivSIPLayerExThread::AddLine(const char* line_name, const char* display_name,
                                      const char* user_name, const char* auth_user,
                                      const char* auth_pwd, const char* domain_realm,
                                      const char* proxy_sip, const char* outbound_proxy_sip,
                                      const char* codec_list) {
    CKivEngineRequest request{.text = {line_name, display_name, user_name, auth_user, auth_pwd,
                                       domain_realm, proxy_sip, outbound_proxy_sip, codec_list}};
    return SendForInt(1013, &request, 0);
}

void CKivSIPLayerExThread::RemoveLine(const char* line_name) {
    CKivEngineRequest request{.text = {line_name}};
    SendMsg(1014, &request, nullptr, true);
}

int32_t CKivSIPLayerExThread::RegisterLine(const char* line_name, int32_t expire) {
    CKivEngineRequest request{.text = {line_name}, .number = {expire}};
    return SendForInt(1015, &request, 0);
}

int32_t CKivSIPLayerExThread::UnRegisterLine(const char* line_name) {
    CKivEngineRequest request{.text = {line_name}};
    return SendForInt(1016, &request, 0);
}

int32_t CKivSIPLayerExThread::AddDirectProxySIP(const char* proxy_name, const char* auth_login,
                                                const char* auth_pwd, const char* domain_realm,
                                                const char* proxy_ip, int32_t proxy_port,
                                                const char* codec_list) {
    CKivEngineRequest request{
        .text = {proxy_name, auth_login, auth_pwd, domain_realm, proxy_ip, codec_list},
        .number = {proxy_port}};
    return SendForInt(1017, &request, 0);
}

void CKivSIPLayerExThread::RemoveDirectProxySIP(const char* proxy_name) {
    CKivEngineRequest request{.text = {proxy_name}};
    SendMsg(1018, &request, nullptr, true);
}

int32_t CKivSIPLayerExThread::AcceptChatMessage(int32_t chat_msg_id, int32_t to_peer_type,
                                                const char* to_peer_name) {
    CKivEngineRequest request{.text = {to_peer_name}, .number = {chat_msg_id, to_peer_type}};
    return SendForInt(1037, &request, 0);
}

void CKivSIPLayerExThread::RejectChatMessage(int32_t chat_msg_id, int32_t status_code,
                                             const char* reason_phrase) {
    CKivEngineRequest request{.text = {reason_phrase}, .number = {chat_msg_id, status_code}};
    SendMsg(1038, &request, nullptr, true);
}

int32_t CKivSIPLayerExThread::AcceptChatStatusSubscribe(int32_t subscrb_id, const char* msg_from,
                                                        const char* msg_to, int32_t to_peer_type,
                                                        const char* to_peer_name) {
    CKivEngineRequest request{.text = {msg_from, msg_to, to_peer_name},
                              .number = {subscrb_id, to_peer_type}};
    return SendForInt(1039, &request, 0);
}

void CKivSIPLayerExThread::RejectChatStatusSubscribe(int32_t subscrb_id, const char* msg_from,
                                                     const char* msg_to) {
    CKivEngineRequest request{.text = {msg_from, msg_to}, .number = {subscrb_id}};
    SendMsg(1040, &request, nullptr, true);
}

int32_t CKivSIPLayerExThread::OpenConferenceRoom(const char* room_name) {
    CKivEngineRequest request{.text = {room_name}};
    return SendForInt(1041, &request, 0);
}

void CKivSIPLayerExThread::CloseConferenceRoom(const char* room_name) {
    CKivEngineRequest request{.text = {room_name}};
    SendMsg(1042, &request, nullptr, true);
}

int32_t CKivSIPLayerExThread::AddCallSessionToConferenceRoom(const char* room_name,
                                                             int32_t session_id,
                                                             int32_t voice_type_id) {
    CKivEngineRequest request{.text = {room_name}, .number = {session_id, voice_type_id}};
    return SendForInt(1043, &request, 0);
}

int32_t CKivSIPLayerExThread::RemoveCallSessionFromConferenceRoom(int32_t session_id) {
    CKivEngineRequest request{.number = {session_id}};
    return SendForInt(1044, &request, 0);
}

int32_t CKivSIPLayerExThread::PlayWaveStartToConferenceRoom(const char* room_name, int32_t wave_id,
                                                            int32_t loop_play, int32_t play_pos) {
    CKivEngineRequest request{.text = {room_name}, .number = {wave_id, loop_play, play_pos}};
    return SendForInt(1045, &request, 0);
}

int32_t CKivSIPLayerExThread::PlayWaveStopToConferenceRoom(const char* room_name, int32_t wave_id) {
    CKivEngineRequest request{.text = {room_name}, .number = {wave_id}};
    return SendForInt(1046, &request, 0);
}

int32_t CKivSIPLayerExThread::RecordWaveStartToConferenceRoom(const char* room_name,
                                                              const char* file_name) {
    CKivEngineRequest request{.text = {room_name, file_name}};
    return SendForInt(1047, &request, 0);
}

int32_t CKivSIPLayerExThread::RecordWaveStopToConferenceRoom(const char* room_name) {
    CKivEngineRequest request{.text = {room_name}};
    return SendForInt(1048, &request, 0);
}

int32_t CKivSIPLayerExThread::RecordWavePauseToConferenceRoom(const char* room_name,
                                                              int32_t enable) {
    CKivEngineRequest request{.text = {room_name}, .number = {enable}};
    return SendForInt(1049, &request, 0);
}

int32_t CKivSIPLayerExThread::VoiceSessionLost(int32_t enable, int32_t timeout) {
    CKivEngineRequest request{.number = {enable, timeout}};
    return SendForInt(1050, &request, 0);
}

int32_t CKivSIPLayerExThread::SendInfoVM(const char* user_login, int32_t new_msg_count,
                                         int32_t old_msg_count, int32_t msg_waiting) {
    CKivEngineRequest request{.text = {user_login},
                              .number = {new_msg_count, old_msg_count, msg_waiting}};
    return SendForInt(1051, &request, -1);
}

int32_t CKivSIPLayerExThread::StartNerlowTick(int32_t tick_id, int32_t elapse) {
    CKivEngineRequest request{.number = {tick_id, elapse}};
    return SendForInt(1052, &request, 0);
}

int32_t CKivSIPLayerExThread::StopNerlowTick(int32_t tick_id) {
    CKivEngineRequest request{.number = {tick_id}};
    return SendForInt(1053, &request, 0);
}

int32_t CKivSIPLayerExThread::SetUserAgentName(const char* name) {
    CKivEngineRequest request{.text = {name}};
    return SendForInt(1054, &request, 0);
}

std::string CKivSIPLayerExThread::GetUserAgentName() {
    return SendForString(1055);
}

int32_t CKivSIPLayerExThread::SetSessionNameSDP(const char* name) {
    CKivEngineRequest request{.text = {name}};
    return SendForInt(1056, &request, 0);
}

std::string CKivSIPLayerExThread::GetSessionNameSDP() {
    return SendForString(1057);
}

int32_t CKivSIPLayerExThread::BusyLampSubscribeAccept(int32_t subscrb_id, int32_t authenticate,
                                                      int32_t expires) {
    CKivEngineRequest request{.number = {subscrb_id, authenticate, expires}};
    return SendForInt(1072, &request, 0);
}

int32_t CKivSIPLayerExThread::BusyLampSubscribeReject(int32_t subscrb_id, int32_t status_code,
                                                      const char* reason_phrase) {
    CKivEngineRequest request{.text = {reason_phrase}, .number = {subscrb_id, status_code}};
    return SendForInt(1073, &request, 0);
}

int32_t CKivSIPLayerExThread::SetUserData(const char* user_name, int64_t custom_data) {
    CKivEngineRequest request{.text = {user_name}, .number = {1}, .value = custom_data};
    return SendMsg(1074, &request, nullptr, true) ? request.result : 0;
}

int32_t CKivSIPLayerExThread::GetUserData(const char* user_name, int64_t& value) {
    CKivEngineRequest request{.text = {user_name}, .number = {0}};
    value = 0;
    if (!SendMsg(1074, &request, nullptr, true) || request.result == 0) return 0;
    value = request.result_value;
    return request.result;
}

int32_t CKivSIPLayerExThread::SetLineData(const char* line_name, int64_t custom_data) {
    CKivEngineRequest request{.text = {line_name}, .number = {1}, .value = custom_data};
    return SendMsg(1075, &request, nullptr, true) ? request.result : 0;
}

int32_t CKivSIPLayerExThread::GetLineData(const char* line_name, int64_t& value) {
    CKivEngineRequest request{.text = {line_name}, .number = {0}};
    value = 0;
    if (!SendMsg(1075, &request, nullptr, true) || request.result == 0) return 0;
    value = request.result_value;
    return request.result;
}

int32_t CKivSIPLayerExThread::SetDirectProxyData(const char* proxy_name, int64_t custom_data) {
    CKivEngineRequest request{.text = {proxy_name}, .number = {1}, .value = custom_data};
    return SendMsg(1076, &request, nullptr, true) ? request.result : 0;
}

int32_t CKivSIPLayerExThread::GetDirectProxyData(const char* proxy_name, int64_t& value) {
    CKivEngineRequest request{.text = {proxy_name}, .number = {0}};
    value = 0;
    if (!SendMsg(1076, &request, nullptr, true) || request.result == 0) return 0;
    value = request.result_value;
    return request.result;
}

int32_t CKivSIPLayerExThread::SetConferenceRoomData(const char* room_name, int64_t custom_data) {
    CKivEngineRequest request{.text = {room_name}, .number = {1}, .value = custom_data};
    return SendMsg(1078, &request, nullptr, true) ? request.result : 0;
}

int32_t CKivSIPLayerExThread::GetConferenceRoomData(const char* room_name, int64_t& value) {
    CKivEngineRequest request{.text = {room_name}, .number = {0}};
    value = 0;
    if (!SendMsg(1078, &request, nullptr, true) || request.result == 0) return 0;
    value = request.result_value;
    return request.result;
}

int32_t CKivSIPLayerExThread::GetUserCount() {
    return SendForInt(1079, nullptr, 0);
}

int32_t CKivSIPLayerExThread::GetLineCount() {
    return SendForInt(1080, nullptr, 0);
}

int32_t CKivSIPLayerExThread::GetDirectProxyCount() {
    return SendForInt(1081, nullptr, 0);
}

int32_t CKivSIPLayerExThread::GetConferenceRoomCount() {
    return SendForInt(1083, nullptr, 0);
}

int32_t CKivSIPLayerExThread::SetListenPortRangeRTP(int32_t listen_start_port,
                                                    int32_t listen_end_port) {
    CKivEngineRequest request{.number = {listen_start_port, listen_end_port}};
    return SendForInt(1085, &request, 0);
}

int32_t CKivSIPLayerExThread::SendChatMessageText(const char* msg_from, const char* msg_to,
                                                  const char* msg_text, int32_t to_peer_type,
                                                  const char* to_peer_name) {
    CKivEngineRequest request{.text = {msg_from, msg_to, msg_text, to_peer_name},
                              .number = {to_peer_type}};
    return SendForInt(1086, &request, -1);
}

int32_t CKivSIPLayerExThread::VideoCOMM(int32_t enable) {
    CKivEngineRequest request{.number = {enable}};
    return SendForInt(1088, &request, 0);
}

int32_t CKivSIPLayerExThread::PlayWaveSetVolumeToConferenceRoom(const char* room_name,
                                                                int32_t wave_id, int32_t volume) {
    CKivEngineRequest request{.text = {room_name}, .number = {wave_id, volume}};
    return SendForInt(1090, &request, 0);
}

int32_t CKivSIPLayerExThread::AddRingGroup(const char* group_name) {
    CKivEngineRequest request{.text = {group_name}};
    return SendForInt(1091, &request, 0);
}

void CKivSIPLayerExThread::RemoveRingGroup(const char* group_name) {
    CKivEngineRequest request{.text = {group_name}};
    SendMsg(1092, &request, nullptr, true);
}

int32_t CKivSIPLayerExThread::AddRingGroupAgent(const char* group_name, const char* user_name) {
    CKivEngineRequest request{.text = {group_name, user_name}};
    return SendForInt(1093, &request, 0);
}

void CKivSIPLayerExThread::RemoveRingGroupAgent(const char* group_name, const char* user_name) {
    CKivEngineRequest request{.text = {group_name, user_name}};
    SendMsg(1094, &request, nullptr, true);
}

int32_t CKivSIPLayerExThread::AddCallSessionToRingGroup(int32_t session_id, const char* caller_name,
                                                        const char* caller_id,
                                                        const char* group_name) {
    CKivEngineRequest request{.text = {caller_name, caller_id, group_name}, .number = {session_id}};
    return SendForInt(1095, &request, 0);
}

int32_t CKivSIPLayerExThread::RemoveCallSessionFromRingGroup(int32_t session_id) {
    CKivEngineRequest request{.number = {session_id}};
    return SendForInt(1096, &request, 0);
}

int32_t CKivSIPLayerExThread::SetRingGroupProcessMode(const char* group_name, int32_t mode_id,
                                                      int32_t mode_type) {
    CKivEngineRequest request{.text = {group_name}, .number = {mode_id, mode_type}};
    return SendForInt(1097, &request, 0);
}

int32_t CKivSIPLayerExThread::AddQueue(const char* queue_name) {
    CKivEngineRequest request{.text = {queue_name}};
    return SendForInt(1098, &request, 0);
}

void CKivSIPLayerExThread::RemoveQueue(const char* queue_name) {
    CKivEngineRequest request{.text = {queue_name}};
    SendMsg(1099, &request, nullptr, true);
}

int32_t CKivSIPLayerExThread::AddQueueAgent(const char* queue_name, const char* user_name) {
    CKivEngineRequest request{.text = {queue_name, user_name}};
    return SendForInt(2000, &request, 0);
}

void CKivSIPLayerExThread::RemoveQueueAgent(const char* queue_name, const char* user_name) {
    CKivEngineRequest request{.text = {queue_name, user_name}};
    SendMsg(2001, &request, nullptr, true);
}

int32_t CKivSIPLayerExThread::AddCallSessionToQueue(const char* queue_name, const char* caller_name,
                                                    const char* caller_id, int32_t session_id,
                                                    int32_t timeout) {
    CKivEngineRequest request{.text = {queue_name, caller_name, caller_id},
                              .number = {session_id, timeout}};
    return SendForInt(2002, &request, 0);
}

int32_t CKivSIPLayerExThread::SetQueueProcessMode(const char* queue_name, int32_t mode_id,
                                                  int32_t process_mode_type) {
    CKivEngineRequest request{.text = {queue_name}, .number = {mode_id, process_mode_type}};
    return SendForInt(2003, &request, 0);
}

int32_t CKivSIPLayerExThread::SetQueueAgentPriority(const char* queue_name, const char* user_name,
                                                    int32_t priority) {
    CKivEngineRequest request{.text = {queue_name, user_name}, .number = {priority}};
    return SendForInt(2004, &request, 0);
}

int32_t CKivSIPLayerExThread::SetRingGroupAgentPriority(const char* group_name,
                                                        const char* user_name, int32_t priority) {
    CKivEngineRequest request{.text = {group_name, user_name}, .number = {priority}};
    return SendForInt(2005, &request, 0);
}

int32_t CKivSIPLayerExThread::AddStealthListener(int32_t stealth_session_id,
                                                 int32_t capture_peer_type,
                                                 const char* capture_peer_name,
                                                 int32_t voice_type_id) {
    CKivEngineRequest request{.text = {capture_peer_name},
                              .number = {stealth_session_id, capture_peer_type, voice_type_id}};
    return SendForInt(2006, &request, 0);
}

int32_t CKivSIPLayerExThread::AddCallPickUpGroup(const char* group_name) {
    CKivEngineRequest request{.text = {group_name}};
    return SendForInt(2008, &request, 0);
}

void CKivSIPLayerExThread::RemoveCallPickUpGroup(const char* group_name) {
    CKivEngineRequest request{.text = {group_name}};
    SendMsg(2009, &request, nullptr, true);
}

int32_t CKivSIPLayerExThread::AddCallPickUpGroupMember(const char* group_name,
                                                       const char* user_name) {
    CKivEngineRequest request{.text = {group_name, user_name}};
    return SendForInt(2010, &request, 0);
}

void CKivSIPLayerExThread::RemoveCallPickUpGroupMember(const char* group_name,
                                                       const char* user_name) {
    CKivEngineRequest request{.text = {group_name, user_name}};
    SendMsg(2011, &request, nullptr, true);
}

int32_t CKivSIPLayerExThread::BusyLampSendStatus(const char* from_user_name,
                                                 const char* to_user_name, int32_t state_id) {
    CKivEngineRequest request{.text = {from_user_name, to_user_name}, .number = {state_id}};
    return SendForInt(2024, &request, 0);
}

int32_t CKivSIPLayerExThread::CustomListOpen(int32_t table_size) {
    CKivEngineRequest request{.number = {table_size}};
    return SendForInt(2026, &request, -1);
}

int32_t CKivSIPLayerExThread::CustomListClose(int32_t list_id) {
    CKivEngineRequest request{.list_id = list_id};
    return SendForInt(2027, &request, 0);
}

int32_t CKivSIPLayerExThread::CustomListAddData(int32_t list_id, const char* key,
                                                int64_t custom_data) {
    CKivEngineRequest request{.text = {key}, .value = custom_data, .list_id = list_id};
    return SendForInt(2028, &request, 0);
}

int32_t CKivSIPLayerExThread::CustomListRemoveData(int32_t list_id, const char* key) {
    CKivEngineRequest request{.text = {key}, .list_id = list_id};
    return SendForInt(2029, &request, 0);
}

int64_t CKivSIPLayerExThread::CustomListFindData(int32_t list_id, const char* key) {
    CKivEngineRequest request{.text = {key}, .list_id = list_id};
    return SendForValue(2030, &request);
}

int32_t CKivSIPLayerExThread::CustomListCount(int32_t list_id) {
    CKivEngineRequest request{.list_id = list_id};
    return SendForInt(2031, &request, 0);
}

int32_t CKivSIPLayerExThread::CustomListTrvsStart(int32_t list_id) {
    return SendForInt(2032, ListIdPointer(list_id), 0);
}

int64_t CKivSIPLayerExThread::CustomListTrvsNext(int32_t list_id) {
    return SendForValue(2033, ListIdPointer(list_id));
}

int32_t CKivSIPLayerExThread::CustomListReset(int32_t list_id) {
    return SendForInt(2034, ListIdPointer(list_id), 0);
}

int32_t CKivSIPLayerExThread::TrvsConferenceRoomStart() {
    return SendForInt(2035, nullptr, 0);
}

std::string CKivSIPLayerExThread::TrvsConferenceRoomNext() {
    return SendForString(2036);
}

int32_t CKivSIPLayerExThread::TrvsDirectProxyStart() {
    return SendForInt(2037, nullptr, 0);
}

std::string CKivSIPLayerExThread::TrvsDirectProxyNext() {
    return SendForString(2038);
}

int32_t CKivSIPLayerExThread::TrvsUserStart() {
    return SendForInt(2039, nullptr, 0);
}

std::string CKivSIPLayerExThread::TrvsUserNext() {
    return SendForString(2040);
}

int32_t CKivSIPLayerExThread::TrvsLineStart() {
    return SendForInt(2041, nullptr, 0);
}

std::string CKivSIPLayerExThread::TrvsLineNext() {
    return SendForString(2042);
}

int32_t CKivSIPLayerExThread::AddNetworkRouteSIP(const char* assigned_ip, const char* router_ip) {
    CKivEngineRequest request{.text = {assigned_ip, router_ip}};
    return SendForInt(2044, &request, 0);
}

int32_t CKivSIPLayerExThread::AddNetworkRouteRTP(const char* assigned_ip, const char* router_ip) {
    CKivEngineRequest request{.text = {assigned_ip, router_ip}};
    return SendForInt(2045, &request, 0);
}

int32_t CKivSIPLayerExThread::RemoveCallSessionFromQueue(int32_t session_id) {
    CKivEngineRequest request{.number = {session_id}};
    return SendForInt(2047, &request, 0);
}

int32_t CKivSIPLayerExThread::SetQueueAgentStatus(const char* queue_name, const char* agent_name,
                                                  int32_t status_id) {
    CKivEngineRequest request{.text = {queue_name, agent_name}, .number = {status_id}};
    return SendForInt(2048, &request, 0);
}

int32_t CKivSIPLayerExThread::GetCallCount() {
    return SendForInt(2050, nullptr, 0);
}

int32_t CKivSIPLayerExThread::SendNotifyMsgSIP(const char* msg_from, const char* msg_to,
                                               int32_t to_peer_type, const char* to_peer_name) {
    CKivEngineRequest request{.text = {msg_from, msg_to, to_peer_name}, .number = {to_peer_type}};
    return SendForInt(2051, &request, -1);
}
