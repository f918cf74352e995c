// The engine core as the engine thread sees it.
//
// The dispatcher of the engine thread calls one operation of the core for each
// request of the API (the request numbers are noted beside them), and the
// custom-list store for the custom-list requests. The engine thread builds both
// with the EngineFactory it is given: the library's assembly gives the feature
// layer's (FeatureEngineFactory), tests give a scriptable one. Everything here
// runs on the engine thread only.
//
// Conventions: strings are narrow UTF-8, never null, borrowed for the call.
// BOOL results are 1 for success and 0 for failure, identifiers -1 for
// failure. A failed operation leaves its error code (200 to 260) as the core's
// last error, which GetKivErrorCode returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/features/EngineEventSink.h"
#include "engine/frame/KivHash.h"

namespace kiv {

// The names a traversal start hands back, in order.
using NameList = CKivList<std::string, const std::string&>;

class EngineCore {
  public:
    virtual ~EngineCore() = default;

    // Stores the event sink first: events raised while the engine starts
    // already reach it. The sink outlives the core's use of it (null: events
    // go nowhere).
    virtual int32_t Initialize(const char* domain_realm, const char* sip_listen_ip,
                               int32_t sip_listen_port, const char* rtp_listen_ip,
                               int32_t rtp_listen_port, EngineEventSink* event_sink) = 0;  // 1003
    // Stops the engine and rebuilds the core as after construction.
    virtual void UnInitialize() = 0;        // 1004
    virtual int32_t GetKivErrorCode() = 0;  // 1006
    virtual int32_t AddUser(const char* user_name, const char* password,
                            const char* codec_list) = 0;     // 1007
    virtual void RemoveUser(const char* user_name) = 0;      // 1008
    virtual int32_t RegisterUserExpiry(int32_t expiry) = 0;  // 1009
    virtual int32_t AcceptRegister(int32_t reg_id) = 0;      // 1010
    virtual int32_t RejectRegister(int32_t reg_id, int32_t status_code,
                                   const char* reason_phrase) = 0;  // 1011
    virtual int32_t AuthRegister(int32_t reg_id) = 0;               // 1012
    virtual int32_t AddLine(const char* line_name, const char* display_name, const char* user_name,
                            const char* auth_user, const char* auth_pwd, const char* domain_realm,
                            const char* proxy_sip, const char* outbound_proxy_sip,
                            const char* codec_list) = 0;                      // 1013
    virtual void RemoveLine(const char* line_name) = 0;                       // 1014
    virtual int32_t RegisterLine(const char* line_name, int32_t expire) = 0;  // 1015
    virtual int32_t UnRegisterLine(const char* line_name) = 0;                // 1016
    virtual int32_t AddDirectProxySIP(const char* proxy_name, const char* auth_login,
                                      const char* auth_pwd, const char* domain_realm,
                                      const char* proxy_ip, int32_t proxy_port,
                                      const char* codec_list) = 0;  // 1017
    virtual void RemoveDirectProxySIP(const char* proxy_name) = 0;  // 1018
    virtual int32_t AcceptCallSession(int32_t session_id, const char* caller_name,
                                      const char* caller_id, const char* dial_no,
                                      int32_t to_peer_type, const char* to_peer_name,
                                      int32_t timeout) = 0;  // 1019
    virtual int32_t RejectCallSession(int32_t session_id, int32_t status_code,
                                      const char* reason_phrase) = 0;               // 1020
    virtual int32_t CloseCallSession(int32_t session_id, int32_t reason_code) = 0;  // 1021
    virtual int32_t DialCallSession(const char* caller_name, const char* caller_id,
                                    const char* dial_no, int32_t to_peer_type,
                                    const char* to_peer_name, int32_t timeout) = 0;  // 1022
    virtual int32_t AcceptTransferBlind(int32_t transferer_session_id, const char* caller_name,
                                        const char* caller_id, const char* transfer_to,
                                        int32_t to_peer_type, const char* to_peer_name,
                                        int32_t timeout) = 0;  // 1023
    virtual int32_t AcceptTransferConsult(int32_t transferer_session_id,
                                          int32_t transfer_to_session_id) = 0;  // 1024
    virtual void RejectTransfer(int32_t session_id) = 0;                        // 1025
    virtual int32_t PlayWaveStartToCallSession(int32_t session_id, int32_t channel_id,
                                               int32_t wave_id, int32_t loop_play,
                                               int32_t play_pos) = 0;  // 1026
    virtual int32_t PlayWaveStopToCallSession(int32_t session_id, int32_t channel_id,
                                              int32_t wave_id) = 0;  // 1027
    virtual int32_t RecordWaveStartToCallSession(int32_t session_id, int32_t channel_id,
                                                 const char* file_name) = 0;  // 1028
    virtual int32_t RecordWaveStopToCallSession(int32_t session_id,
                                                int32_t channel_id) = 0;  // 1029
    virtual int32_t RecordWavePauseToCallSession(int32_t session_id, int32_t channel_id,
                                                 int32_t enable) = 0;  // 1030
    virtual int32_t LoadWaveFile(const char* file_name, const void* data_pcm,
                                 int32_t size_pcm) = 0;  // 1031
    virtual void UnLoadWaveFile(int32_t wave_id) = 0;    // 1032
    // The file's samples when the caller read them already (else null, 0).
    virtual int32_t LoadMusicHold(const char* file_name, const void* data_pcm,
                                  int32_t size_pcm) = 0;           // 1033
    virtual void UnLoadMusicHold() = 0;                            // 1034
    virtual int32_t AcceptOnHoldRequest(int32_t session_id) = 0;   // 1035
    virtual int32_t AcceptOffHoldRequest(int32_t session_id) = 0;  // 1036
    virtual int32_t AcceptChatMessage(int32_t chat_msg_id, int32_t to_peer_type,
                                      const char* to_peer_name) = 0;  // 1037
    virtual void RejectChatMessage(int32_t chat_msg_id, int32_t status_code,
                                   const char* reason_phrase) = 0;  // 1038
    virtual int32_t AcceptChatStatusSubscribe(int32_t subscrb_id, const char* msg_from,
                                              const char* msg_to, int32_t to_peer_type,
                                              const char* to_peer_name) = 0;  // 1039
    virtual void RejectChatStatusSubscribe(int32_t subscrb_id, const char* msg_from,
                                           const char* msg_to) = 0;  // 1040
    virtual int32_t OpenConferenceRoom(const char* room_name) = 0;   // 1041
    virtual void CloseConferenceRoom(const char* room_name) = 0;     // 1042
    virtual int32_t AddCallSessionToConferenceRoom(const char* room_name, int32_t session_id,
                                                   int32_t voice_type_id) = 0;    // 1043
    virtual int32_t RemoveCallSessionFromConferenceRoom(int32_t session_id) = 0;  // 1044
    virtual int32_t PlayWaveStartToConferenceRoom(const char* room_name, int32_t wave_id,
                                                  int32_t loop_play, int32_t play_pos) = 0;  // 1045
    virtual int32_t PlayWaveStopToConferenceRoom(const char* room_name,
                                                 int32_t wave_id) = 0;  // 1046
    virtual int32_t RecordWaveStartToConferenceRoom(const char* room_name,
                                                    const char* file_name) = 0;  // 1047
    virtual int32_t RecordWaveStopToConferenceRoom(const char* room_name) = 0;   // 1048
    virtual int32_t RecordWavePauseToConferenceRoom(const char* room_name,
                                                    int32_t enable) = 0;    // 1049
    virtual int32_t VoiceSessionLost(int32_t enable, int32_t timeout) = 0;  // 1050
    virtual int32_t SendInfoVM(const char* user_login, int32_t new_msg_count, int32_t old_msg_count,
                               int32_t msg_waiting) = 0;                   // 1051
    virtual int32_t StartNerlowTick(int32_t tick_id, int32_t elapse) = 0;  // 1052
    virtual int32_t StopNerlowTick(int32_t tick_id) = 0;                   // 1053
    virtual int32_t SetUserAgentName(const char* name) = 0;                // 1054
    virtual std::string GetUserAgentName() = 0;                            // 1055
    virtual int32_t SetSessionNameSDP(const char* name) = 0;               // 1056
    virtual std::string GetSessionNameSDP() = 0;                           // 1057
    virtual int32_t SendDTMFCallSession(int32_t session_id, int32_t channel_id, int32_t type_dtmf,
                                        int32_t digit) = 0;  // 1058
    virtual int32_t DetectDigitDTMF(int32_t session_id, int32_t channel_id, int32_t type_dtmf,
                                    int32_t enable, int32_t milli_sec_timeout) = 0;  // 1059
    virtual int32_t DialToneToCallSession(int32_t enable, int32_t session_id,
                                          int32_t wave_id) = 0;               // 1060
    virtual int32_t DiagnosticLogSIP(int32_t inbound, int32_t outbound) = 0;  // 1061
    virtual int32_t CallSessionSendStatusResponse(int32_t session_id, int32_t status_code,
                                                  const char* reason_phrase,
                                                  const char* contact_uri) = 0;  // 1064
    virtual int32_t CallSessionDetectAMD(int32_t session_id, int32_t channel_id, int32_t enable,
                                         int32_t analysis_time, int32_t silence_time,
                                         int32_t silence_count) = 0;  // 1066
    virtual int32_t AddCustomHeader(int32_t req_id, const char* name,
                                    const char* value) = 0;                    // 1067
    virtual int32_t RemoveCustomHeader(int32_t req_id, const char* name) = 0;  // 1068
    virtual int32_t RemoveCustomHeaderAll(int32_t req_id) = 0;                 // 1069
    virtual int32_t GetCallSessionCodecNo(int32_t session_id, int32_t channel_id,
                                          int32_t direction) = 0;  // 1071
    virtual int32_t BusyLampSubscribeAccept(int32_t subscrb_id, int32_t authenticate,
                                            int32_t expires) = 0;  // 1072
    virtual int32_t BusyLampSubscribeReject(int32_t subscrb_id, int32_t status_code,
                                            const char* reason_phrase) = 0;                 // 1073
    virtual int32_t SetUserData(const char* user_name, int64_t custom_data) = 0;            // 1074
    virtual int32_t GetUserData(const char* user_name, int64_t& value) = 0;                 // 1074
    virtual int32_t SetLineData(const char* line_name, int64_t custom_data) = 0;            // 1075
    virtual int32_t GetLineData(const char* line_name, int64_t& value) = 0;                 // 1075
    virtual int32_t SetDirectProxyData(const char* proxy_name, int64_t custom_data) = 0;    // 1076
    virtual int32_t GetDirectProxyData(const char* proxy_name, int64_t& value) = 0;         // 1076
    virtual int32_t SetConferenceRoomData(const char* room_name, int64_t custom_data) = 0;  // 1078
    virtual int32_t GetConferenceRoomData(const char* room_name, int64_t& value) = 0;       // 1078
    virtual int32_t GetUserCount() = 0;                                                     // 1079
    virtual int32_t GetLineCount() = 0;                                                     // 1080
    virtual int32_t GetDirectProxyCount() = 0;                                              // 1081
    virtual int32_t GetConferenceRoomCount() = 0;                                           // 1083
    virtual std::string GetCallSessionHeaderCallId(int32_t session_id,
                                                   int32_t channel_id) = 0;  // 1084
    virtual int32_t SetListenPortRangeRTP(int32_t listen_start_port,
                                          int32_t listen_end_port) = 0;  // 1085
    virtual int32_t SendChatMessageText(int32_t entry_kind, int32_t incoming_id,
                                        const char* msg_from, const char* msg_to,
                                        const char* msg_text, int32_t to_peer_type,
                                        const char* to_peer_name) = 0;  // 1086
    virtual int32_t CallSessionMuteVoice(int32_t session_id, int32_t channel_id, int32_t listen,
                                         int32_t speak) = 0;  // 1087
    virtual int32_t VideoCOMM(int32_t enable) = 0;            // 1088
    virtual int32_t PlayWaveSetVolumeToCallSession(int32_t session_id, int32_t channel_id,
                                                   int32_t wave_id, int32_t volume) = 0;  // 1089
    virtual int32_t PlayWaveSetVolumeToConferenceRoom(const char* room_name, int32_t wave_id,
                                                      int32_t volume) = 0;                 // 1090
    virtual int32_t AddRingGroup(const char* group_name) = 0;                              // 1091
    virtual void RemoveRingGroup(const char* group_name) = 0;                              // 1092
    virtual int32_t AddRingGroupAgent(const char* group_name, const char* user_name) = 0;  // 1093
    virtual void RemoveRingGroupAgent(const char* group_name, const char* user_name) = 0;  // 1094
    virtual int32_t AddCallSessionToRingGroup(int32_t session_id, const char* caller_name,
                                              const char* caller_id,
                                              const char* group_name) = 0;   // 1095
    virtual int32_t RemoveCallSessionFromRingGroup(int32_t session_id) = 0;  // 1096
    virtual int32_t SetRingGroupProcessMode(const char* group_name, int32_t mode_id,
                                            int32_t mode_type) = 0;                    // 1097
    virtual int32_t AddQueue(const char* queue_name) = 0;                              // 1098
    virtual void RemoveQueue(const char* queue_name) = 0;                              // 1099
    virtual int32_t AddQueueAgent(const char* queue_name, const char* user_name) = 0;  // 2000
    virtual void RemoveQueueAgent(const char* queue_name, const char* user_name) = 0;  // 2001
    virtual int32_t AddCallSessionToQueue(const char* queue_name, const char* caller_id,
                                          const char* caller_name, int32_t session_id,
                                          int32_t timeout) = 0;  // 2002
    virtual int32_t SetQueueProcessMode(const char* queue_name, int32_t mode_id,
                                        int32_t process_mode_type) = 0;  // 2003
    virtual int32_t SetQueueAgentPriority(const char* queue_name, const char* user_name,
                                          int32_t priority) = 0;  // 2004
    virtual int32_t SetRingGroupAgentPriority(const char* group_name, const char* user_name,
                                              int32_t priority) = 0;  // 2005
    virtual int32_t AddStealthListener(int32_t stealth_session_id, int32_t capture_peer_type,
                                       const char* capture_peer_name,
                                       int32_t voice_type_id) = 0;   // 2006
    virtual int32_t AddCallPickUpGroup(const char* group_name) = 0;  // 2008
    virtual void RemoveCallPickUpGroup(const char* group_name) = 0;  // 2009
    virtual int32_t AddCallPickUpGroupMember(const char* group_name,
                                             const char* user_name) = 0;  // 2010
    virtual void RemoveCallPickUpGroupMember(const char* group_name,
                                             const char* user_name) = 0;        // 2011
    virtual int32_t PickUpCall(int32_t session_id, const char* user_name) = 0;  // 2013
    virtual int32_t MoveCall(int32_t src_session_id, int32_t channel_id,
                             int32_t dsc_session_id) = 0;  // 2014
    virtual int32_t ParkCallSession(int32_t session_id, int32_t channel_id,
                                    int32_t slot_id) = 0;  // 2015
    virtual int32_t ConnectToParkedCallSession(int32_t session_id, int32_t channel_id,
                                               int32_t slot_id) = 0;  // 2016
    virtual int32_t ConnectToServerREC(int32_t session_id, int32_t channel_id,
                                       const char* caller_name, const char* caller_id,
                                       const char* dial_no, int32_t to_peer_type,
                                       const char* to_peer_name, int32_t timeout) = 0;  // 2017
    virtual int32_t SetExtDataREC(int32_t session_id, int32_t channel_id,
                                  const char* ext_data) = 0;  // 2018
    virtual int32_t PlayWaveSetModeTypeToCallSession(int32_t session_id, int32_t channel_id,
                                                     int32_t play_mode_type) = 0;          // 2019
    virtual std::string GetUserAgentNameCall(int32_t session_id, int32_t channel_id) = 0;  // 2020
    virtual int32_t SendReqTransferCallBlind(int32_t session_id, int32_t channel_id,
                                             const char* to_user_name) = 0;  // 2021
    virtual int32_t SendReqTransferCallConsult(int32_t session_id, int32_t channel_id,
                                               int32_t to_call_session_id,
                                               int32_t to_channel_id) = 0;         // 2022
    virtual int32_t SplitCallSession(int32_t session_id, int32_t channel_id) = 0;  // 2023
    virtual int32_t BusyLampSendStatus(const char* from_user_name, const char* to_user_name,
                                       int32_t state_id) = 0;  // 2024
    virtual int32_t AdjustCallSessionVoiceType(int32_t session_id, int32_t channel_id,
                                               int32_t voice_type_id) = 0;  // 2025
    virtual int32_t TrvsConferenceRoomStart(kiv::NameList& names) = 0;      // 2035
    virtual int32_t TrvsDirectProxyStart(kiv::NameList& names) = 0;         // 2037
    virtual int32_t TrvsUserStart(kiv::NameList& names) = 0;                // 2039
    virtual int32_t TrvsLineStart(kiv::NameList& names) = 0;                // 2041
    virtual int32_t GetCallSessionPeer(int32_t session_id, int32_t channel_id, int32_t& peer_type,
                                       std::string& peer_name) = 0;                          // 2043
    virtual int32_t AddNetworkRouteSIP(const char* assigned_ip, const char* router_ip) = 0;  // 2044
    virtual int32_t AddNetworkRouteRTP(const char* assigned_ip, const char* router_ip) = 0;  // 2045
    virtual int32_t RemoveCallSessionFromQueue(int32_t session_id) = 0;                      // 2047
    virtual int32_t SetQueueAgentStatus(const char* queue_name, const char* agent_name,
                                        int32_t status_id) = 0;  // 2048
    virtual int32_t RefreshCallSession(int32_t session_id, int32_t channel_id,
                                       const char* caller_name, const char* caller_id,
                                       const char* extra_text1, const char* extra_text2,
                                       int32_t timeout) = 0;  // 2049
    virtual int32_t GetCallCount() = 0;                       // 2050
    virtual int32_t SendNotifyMsgSIP(const char* msg_from, const char* msg_to, int32_t to_peer_type,
                                     const char* to_peer_name) = 0;  // 2051
};

// The host's custom lists: string keys (compared without regard to case) to
// 64-bit values. The store lives as long as the engine thread and survives
// UnInitialize.
class CustomListStore {
  public:
    virtual ~CustomListStore() = default;

    virtual int32_t Open(int32_t table_size) = 0;                                  // 2026
    virtual int32_t Close(int32_t list_id) = 0;                                    // 2027
    virtual int32_t AddData(int32_t list_id, const char* key, int64_t value) = 0;  // 2028
    virtual int32_t RemoveData(int32_t list_id, const char* key) = 0;              // 2029
    virtual int64_t FindData(int32_t list_id, const char* key) = 0;                // 2030
    virtual int32_t GetCount(int32_t list_id) = 0;                                 // 2031
    virtual int32_t TrvsStart(int32_t list_id) = 0;                                // 2032
    virtual int64_t TrvsNext(int32_t list_id) = 0;                                 // 2033
    virtual int32_t Reset(int32_t list_id) = 0;                                    // 2034
};

// How an engine thread gets its core and its custom-list store: it calls each
// function once when it starts, on that thread. A missing function, or a null
// result, means the part could not be built, and its requests then fail as
// refused ones do.
struct EngineFactory {
    std::unique_ptr<EngineCore> (*make_core)() = nullptr;
    std::unique_ptr<CustomListStore> (*make_custom_lists)() = nullptr;
};

// The feature layer's factory: the engine core CSIPLayerExObject and the
// custom-data list store CCustomDataListStore.
EngineFactory FeatureEngineFactory();

}  // namespace kiv
