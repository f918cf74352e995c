// The API facade: turns each API method into requests to the engine thread,
// keeps the last error code and reports failures, runs Initialize and
// UnInitialize, keeps the table of call sessions the host was told about, and
// is the engine core's event sink: its engine-thread entry points post records
// to the event window (see KivSIPLayerExEventWnd.h).
//
// Methods run on the host's thread, the one that calls Initialize; the entry
// points run on the engine thread and never wait for the host.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/api/KivSIPLayerExThread.h"
#include "engine/features/EngineCore.h"
#include "engine/features/EngineEventSink.h"
#include "engine/frame/KivHash.h"

class CNerlowServerLib;
class CKivSIPLayerExEventWnd;
struct CKivEventRecord;

class CNerlowServerImpl final : public kiv::EngineEventSink {
  public:
    // Reason codes of OnCallSessionCreated, and the close reason of CloseCallSession.
    static constexpr int32_t kCreatedByIncomingCall = 1001;
    static constexpr int32_t kCreatedByDial = 1002;
    static constexpr int32_t kCreatedBySplit = 1003;
    static constexpr int32_t kClosedByHost = 2009;
    // The facade's own error codes.
    static constexpr int32_t kNoEngineThread = 212;
    static constexpr int32_t kNoEventWindow = 238;
    static constexpr int32_t kUnknownSession = 253;

    // Starts the engine thread at once, which builds its core and custom-list
    // store with engine_factory; no event window exists until Initialize.
    CNerlowServerImpl(CNerlowServerLib* event_sink, kiv::EngineFactory engine_factory);
    // Stops the engine thread (its queued requests run first), then closes the
    // event window: events still queued are freed undelivered, since the
    // object that would receive them is going away.
    ~CNerlowServerImpl();
    CNerlowServerImpl(const CNerlowServerImpl&) = delete;
    CNerlowServerImpl& operator=(const CNerlowServerImpl&) = delete;

    CNerlowServerLib* GetEventSink() const { return sink_; }
    CKivSIPLayerExThread* GetEngineThread() const { return thread_.get(); }

    // Resets the engine, delivers and destroys the old event window, creates
    // one on this thread and starts the engine. A failure is reported (and
    // delivered) before it returns 0.
    int32_t Initialize(const char* domain_realm, const char* sip_listen_ip, int32_t sip_listen_port,
                       const char* rtp_listen_ip, int32_t rtp_listen_port);
    // Resets the engine and delivers every event still queued before it returns.
    void UnInitialize();

    // Posts OnKivErrorLog (name, code, text of the code); it reaches the host
    // from its message loop, in order with the other events.
    void ReportError(const char* func_name, int32_t code);

    int32_t AddUser(const char* user_name, const char* password, const char* codec_list);
    void RemoveUser(const char* user_name);
    int32_t AcceptRegister(int32_t reg_id);
    int32_t RejectRegister(int32_t reg_id, int32_t status_code, const char* reason_phrase);
    int32_t AuthRegister(int32_t reg_id);
    int32_t AddLine(const char* line_name, const char* display_name, const char* user_name,
                    const char* auth_user, const char* auth_pwd, const char* domain_realm,
                    const char* proxy_sip, const char* outbound_proxy_sip, const char* codec_list);
    void RemoveLine(const char* line_name);
    int32_t RegisterLine(const char* line_name, int32_t expire);
    int32_t UnRegisterLine(const char* line_name);
    int32_t AddDirectProxySIP(const char* proxy_name, const char* auth_login, const char* auth_pwd,
                              const char* domain_realm, const char* proxy_ip, int32_t proxy_port,
                              const char* codec_list);
    void RemoveDirectProxySIP(const char* proxy_name);
    int32_t AcceptCallSession(int32_t session_id, const char* caller_name, const char* caller_id,
                              const char* dial_no, int32_t to_peer_type, const char* to_peer_name,
                              int32_t timeout);
    int32_t RejectCallSession(int32_t session_id, int32_t status_code, const char* reason_phrase);
    int32_t CloseCallSession(int32_t session_id);
    int32_t DialCallSession(const char* caller_name, const char* caller_id, const char* dial_no,
                            int32_t to_peer_type, const char* to_peer_name, int32_t timeout);
    int32_t AcceptTransferBlind(int32_t transferer_session_id, const char* caller_name,
                                const char* caller_id, const char* transfer_to,
                                int32_t to_peer_type, const char* to_peer_name, int32_t timeout);
    int32_t AcceptTransferConsult(int32_t transferer_session_id, int32_t transfer_to_session_id);
    void RejectTransfer(int32_t session_id);
    int32_t PlayWaveStartToCallSession(int32_t session_id, int32_t channel_id, int32_t wave_id,
                                       int32_t loop_play, int32_t play_pos);
    void PlayWaveStopToCallSession(int32_t session_id, int32_t channel_id, int32_t wave_id);
    int32_t RecordWaveStartToCallSession(int32_t session_id, int32_t channel_id,
                                         const char* file_name);
    void RecordWaveStopToCallSession(int32_t session_id, int32_t channel_id);
    int32_t RecordWavePauseToCallSession(int32_t session_id, int32_t channel_id, int32_t enable);
    int32_t LoadWaveFile(const char* file_name, const void* data_pcm, int32_t size_pcm);
    void UnLoadWaveFile(int32_t wave_id);
    int32_t LoadMusicHold(const char* file_name);
    void UnLoadMusicHold();
    int32_t AcceptOnHoldRequest(int32_t session_id);
    int32_t AcceptOffHoldRequest(int32_t session_id);
    int32_t AcceptChatMessage(int32_t chat_msg_id, int32_t to_peer_type, const char* to_peer_name);
    void RejectChatMessage(int32_t chat_msg_id, int32_t status_code, const char* reason_phrase);
    int32_t AcceptChatStatusSubscribe(int32_t subscrb_id, const char* msg_from, const char* msg_to,
                                      int32_t to_peer_type, const char* to_peer_name);
    void RejectChatStatusSubscribe(int32_t subscrb_id, const char* msg_from, const char* msg_to);
    int32_t OpenConferenceRoom(const char* room_name);
    void CloseConferenceRoom(const char* room_name);
    int32_t AddCallSessionToConferenceRoom(const char* room_name, int32_t session_id,
                                           int32_t voice_type_id);
    int32_t RemoveCallSessionFromConferenceRoom(int32_t session_id);
    int32_t PlayWaveStartToConferenceRoom(const char* room_name, int32_t wave_id, int32_t loop_play,
                                          int32_t play_pos);
    int32_t PlayWaveStopToConferenceRoom(const char* room_name, int32_t wave_id);
    int32_t RecordWaveStartToConferenceRoom(const char* room_name, const char* file_name);
    int32_t RecordWaveStopToConferenceRoom(const char* room_name);
    int32_t RecordWavePauseToConferenceRoom(const char* room_name, int32_t enable);
    int32_t VoiceSessionLost(int32_t enable, int32_t timeout);
    int32_t StartNerlowTick(int32_t tick_id, int32_t elapse);
    int32_t StopNerlowTick(int32_t tick_id);
    int32_t SetUserAgentName(const char* name);
    std::string GetUserAgentName();
    int32_t SetSessionNameSDP(const char* name);
    std::string GetSessionNameSDP();
    int32_t SendDTMFCallSession(int32_t session_id, int32_t channel_id, int32_t type_dtmf,
                                int32_t digit);
    int32_t DetectDigitDTMF(int32_t session_id, int32_t channel_id, int32_t type_dtmf,
                            int32_t enable, int32_t milli_sec_timeout);
    int32_t GetKivErrorCode();
    int32_t DialToneToCallSession(int32_t enable, int32_t session_id, int32_t wave_id);
    int32_t DiagnosticLogSIP(int32_t inbound, int32_t outbound);
    int32_t SendInfoVM(const char* user_login, int32_t new_msg_count, int32_t old_msg_count,
                       int32_t msg_waiting);
    int32_t SplitCallSession(int32_t session_id, int32_t channel_id);
    int32_t RegisterUserExpiry(int32_t expiry);
    int32_t CallSessionSendStatusResponse(int32_t session_id, int32_t status_code,
                                          const char* reason_phrase, const char* contact_uri);
    int32_t CallSessionDetectAMD(int32_t session_id, int32_t channel_id, int32_t enable,
                                 int32_t analysis_time, int32_t silence_time,
                                 int32_t silence_count);
    int32_t AddCustomHeader(int32_t req_id, const char* name, const char* value);
    int32_t RemoveCustomHeader(int32_t req_id, const char* name);
    int32_t RemoveCustomHeaderAll(int32_t req_id);
    std::string GetUserAgentNameCall(int32_t session_id, int32_t channel_id);
    int32_t GetCallSessionCodecNo(int32_t session_id, int32_t channel_id, int32_t direction);
    int32_t BusyLampSubscribeAccept(int32_t subscrb_id, int32_t authenticate, int32_t expires);
    int32_t BusyLampSubscribeReject(int32_t subscrb_id, int32_t status_code,
                                    const char* reason_phrase);
    int32_t SetCallSessionData(int32_t session_id, int64_t custom_data);
    int64_t GetCallSessionData(int32_t session_id);
    int32_t SetUserData(const char* user_name, int64_t custom_data);
    int64_t GetUserData(const char* user_name);
    int32_t SetLineData(const char* line_name, int64_t custom_data);
    int64_t GetLineData(const char* line_name);
    int32_t SetDirectProxyData(const char* proxy_name, int64_t custom_data);
    int64_t GetDirectProxyData(const char* proxy_name);
    int32_t TrvsUserStart();
    std::string TrvsUserNext();
    int32_t TrvsLineStart();
    std::string TrvsLineNext();
    int32_t TrvsDirectProxyStart();
    std::string TrvsDirectProxyNext();
    int32_t TrvsCallSessionStart();
    int32_t TrvsCallSessionNext();
    int32_t GetUserCount();
    int32_t GetLineCount();
    int32_t GetDirectProxyCount();
    int32_t GetCallSessionCount();
    int32_t CustomListOpen(int32_t table_size);
    int32_t CustomListClose(int32_t list_id);
    int32_t CustomListAddData(int32_t list_id, const char* key, int64_t custom_data);
    int32_t CustomListRemoveData(int32_t list_id, const char* key);
    int64_t CustomListFindData(int32_t list_id, const char* key);
    int32_t CustomListCount(int32_t list_id);
    int32_t CustomListTrvsStart(int32_t list_id);
    int64_t CustomListTrvsNext(int32_t list_id);
    std::string GetCallSessionHeaderCallId(int32_t session_id, int32_t channel_id);
    int32_t SetConferenceRoomData(const char* room_name, int64_t custom_data);
    int64_t GetConferenceRoomData(const char* room_name);
    int32_t TrvsConferenceRoomStart();
    std::string TrvsConferenceRoomNext();
    int32_t GetConferenceRoomCount();
    int32_t CustomListReset(int32_t list_id);
    int32_t SetListenPortRangeRTP(int32_t listen_start_port, int32_t listen_end_port);
    int32_t SendChatMessageText(const char* msg_from, const char* msg_to, const char* msg_text,
                                int32_t to_peer_type, const char* to_peer_name);
    int32_t CallSessionMuteVoice(int32_t session_id, int32_t channel_id, int32_t listen,
                                 int32_t speak);
    int32_t VideoCOMM(int32_t enable);
    int32_t PlayWaveSetVolumeToCallSession(int32_t session_id, int32_t channel_id, int32_t wave_id,
                                           int32_t volume);
    int32_t AddRingGroup(const char* group_name);
    void RemoveRingGroup(const char* group_name);
    int32_t AddRingGroupAgent(const char* group_name, const char* user_name);
    void RemoveRingGroupAgent(const char* group_name, const char* user_name);
    int32_t SetRingGroupProcessMode(const char* group_name, int32_t mode_id, int32_t mode_type);
    int32_t SetRingGroupAgentPriority(const char* group_name, const char* user_name,
                                      int32_t priority);
    int32_t AddCallSessionToRingGroup(int32_t session_id, const char* caller_name,
                                      const char* caller_id, const char* group_name);
    int32_t AddCallPickUpGroup(const char* group_name);
    void RemoveCallPickUpGroup(const char* group_name);
    int32_t AddCallPickUpGroupMember(const char* group_name, const char* user_name);
    void RemoveCallPickUpGroupMember(const char* group_name, const char* user_name);
    int32_t PickUpCall(int32_t session_id, const char* user_name);
    int32_t ParkCallSession(int32_t session_id, int32_t channel_id, int32_t slot_id);
    int32_t ConnectToParkedCallSession(int32_t session_id, int32_t channel_id, int32_t slot_id);
    int32_t AddQueue(const char* queue_name);
    void RemoveQueue(const char* queue_name);
    int32_t AddQueueAgent(const char* queue_name, const char* user_name);
    void RemoveQueueAgent(const char* queue_name, const char* user_name);
    int32_t SetQueueAgentPriority(const char* queue_name, const char* user_name, int32_t priority);
    int32_t SetQueueProcessMode(const char* queue_name, int32_t mode_id, int32_t process_mode_type);
    int32_t AddCallSessionToQueue(const char* queue_name, const char* caller_name,
                                  const char* caller_id, int32_t session_id, int32_t timeout);
    int32_t AddStealthListener(int32_t stealth_session_id, int32_t capture_peer_type,
                               const char* capture_peer_name, int32_t voice_type_id);
    int32_t MoveCall(int32_t src_session_id, int32_t channel_id, int32_t dsc_session_id);
    int32_t PlayWaveSetVolumeToConferenceRoom(const char* room_name, int32_t wave_id,
                                              int32_t volume);
    int32_t PlayWaveSetModeTypeToCallSession(int32_t session_id, int32_t channel_id,
                                             int32_t play_mode_type);
    int32_t SendReqTransferCallBlind(int32_t session_id, int32_t channel_id,
                                     const char* to_user_name);
    int32_t SendReqTransferCallConsult(int32_t session_id, int32_t channel_id,
                                       int32_t to_call_session_id, int32_t to_channel_id);
    int32_t BusyLampSendStatus(const char* from_user_name, const char* to_user_name,
                               int32_t state_id);
    int32_t ConnectToServerREC(int32_t session_id, int32_t channel_id, const char* caller_name,
                               const char* caller_id, const char* dial_no, int32_t to_peer_type,
                               const char* to_peer_name, int32_t timeout);
    int32_t SetExtDataREC(int32_t session_id, int32_t channel_id, const char* ext_data);
    int32_t AdjustCallSessionVoiceType(int32_t session_id, int32_t channel_id,
                                       int32_t voice_type_id);
    int32_t GetCallSessionPeerType(int32_t session_id, int32_t channel_id);
    std::string GetCallSessionPeerName(int32_t session_id, int32_t channel_id);
    int32_t RemoveCallSessionFromRingGroup(int32_t session_id);
    int32_t AddNetworkRouteSIP(const char* assigned_ip, const char* router_ip);
    int32_t AddNetworkRouteRTP(const char* assigned_ip, const char* router_ip);
    int32_t RemoveCallSessionFromQueue(int32_t session_id);
    int32_t SetQueueAgentStatus(const char* queue_name, const char* agent_name, int32_t status_id);
    int32_t RefreshCallSession(int32_t session_id, int32_t channel_id, const char* caller_name,
                               const char* caller_id, const char* extra_text1,
                               const char* extra_text2, int32_t timeout);
    int32_t GetCallCount();
    int32_t SendNotifyMsgSIP(const char* msg_from, const char* msg_to, int32_t to_peer_type,
                             const char* to_peer_name);

    // kiv::EngineEventSink: the engine-thread entry points, one per event
    // (with the event code posted). OnCallSessionClosed posts 3033, which the
    // host's side turns into the closed event behind everything queued before
    // it.
    void OnRegisterUser(const char* user_login, const char* domain, const char* user_agent_name,
                        const char* from_ip, int32_t from_port, int32_t reg_id) override;  // 3025
    void OnRegisterUserSuccess(const char* user_login, const char* from_ip, int32_t from_port,
                               int32_t reg_id) override;  // 3026
    void OnRegisterUserFailed(const char* user_login, const char* from_ip, int32_t from_port,
                              int32_t reg_id) override;                                  // 3027
    void OnUnRegisterUser(const char* user_login) override;                              // 3028
    void OnKivErrorLog(const char* func_name, int32_t code, const char* text) override;  // 3078
    void OnCallSessionConnecting(int32_t session_id, int32_t channel_id, int32_t status_code,
                                 const char* reason_phrase) override;  // 3030
    void OnCallSessionFailed(int32_t session_id, int32_t channel_id, int32_t status_code,
                             const char* reason_phrase) override;  // 3031
    void OnCallSessionConnected(int32_t session_id) override;      // 3032
    void OnIncomingCall(int32_t session_id, const char* caller_name, const char* caller_id,
                        const char* dial_no, int32_t from_peer_type, const char* from_peer_name,
                        const char* user_agent_name, const char* from_ip,
                        int32_t from_port) override;  // 3029
    void OnCallSessionClosed(int32_t session_id, int32_t channel_id,
                             int32_t reason_code) override;                      // 3033
    void OnCallSessionLost(int32_t session_id, int32_t channel_id) override;     // 3034
    void OnCallSessionHangup(int32_t session_id, int32_t channel_id) override;   // 3035
    void OnCallSessionTimeout(int32_t session_id, int32_t channel_id) override;  // 3036
    void OnCallSessionCancelled(int32_t session_id) override;                    // 3037
    void OnCallSessionOnHold(int32_t session_id, int32_t channel_id) override;   // 3038
    void OnCallSessionOffHold(int32_t session_id, int32_t channel_id) override;  // 3039
    void OnCallSessionTransferBlind(int32_t transferer_session_id, int32_t transferer_channel_id,
                                    const char* transferer, const char* transferee,
                                    const char* transfer_to) override;  // 3040
    void OnCallSessionTransferConsult(int32_t transferer_session_id,
                                      int32_t transferer_session_again,
                                      int32_t transfer_to_session_id, int32_t transferer_channel_id,
                                      int32_t other_channel_id, int32_t transfer_to_channel_id,
                                      const char* transferer, const char* transferee,
                                      const char* transfer_to) override;  // 3041
    void OnCallSessionTransfering(int32_t session_id, int32_t transfer_type, int32_t channel_id,
                                  int32_t status_code, const char* reason_phrase) override;  // 3042
    void OnCallSessionTransferFailed(int32_t session_id, int32_t transfer_type, int32_t channel_id,
                                     int32_t status_code,
                                     const char* reason_phrase) override;  // 3043
    void OnCallSessionTransferTimeout(int32_t session_id, int32_t transfer_type,
                                      int32_t channel_id) override;                    // 3044
    void OnCallSessionTransfered(int32_t session_id, int32_t transfer_type) override;  // 3045
    void OnLineRegisterTrying(const char* line_name) override;                         // 3046
    void OnLineRegisterFailed(const char* line_name, int32_t status_code,
                              const char* reason_phrase) override;  // 3047
    void OnLineRegisterSuccess(const char* line_name) override;     // 3048
    void OnLineUnRegisterTrying(const char* line_name) override;    // 3049
    void OnLineUnRegisterFailed(const char* line_name, int32_t status_code,
                                const char* reason_phrase) override;  // 3050
    void OnLineUnRegisterSuccess(const char* line_name) override;     // 3051
    void OnChatMessageText(int32_t chat_msg_id, const char* msg_from, const char* msg_to,
                           const char* msg_text, int32_t from_peer_type, const char* from_peer_name,
                           const char* from_ip, int32_t from_port) override;  // 3052
    void OnChatMessageTyping(int32_t chat_msg_id, const char* msg_from, const char* msg_to,
                             int32_t is_typing_start, int32_t from_peer_type,
                             const char* from_peer_name, const char* from_ip,
                             int32_t from_port) override;  // 3053
    void OnChatStatusSubscribe(int32_t subscrb_id, const char* msg_from, const char* msg_to,
                               int32_t from_peer_type, const char* from_peer_name,
                               const char* from_ip, int32_t from_port) override;  // 3054
    void OnChatStatusSendSubscribeSuccess(int32_t subscrb_id) override;           // 3097
    void OnChatStatusSendSubscribeFailed(int32_t subscrb_id, int32_t status_code,
                                         const char* reason_phrase) override;  // 3096
    void OnChatMessageSuccess(int32_t chat_msg_id) override;                   // 3055
    void OnChatMessageFailed(int32_t chat_msg_id, int32_t status_code,
                             const char* reason_phrase) override;  // 3056
    void OnChatMessageTimeout(int32_t chat_msg_id) override;       // 3057
    void OnOutgoingDiagnosticLog(const char* msg_sip, const char* to_ip,
                                 int32_t to_port) override;  // 3058
    void OnIncomingDiagnosticLog(const char* msg_sip, const char* from_ip,
                                 int32_t from_port) override;  // 3059
    void OnDetectedDigitDTMF(int32_t session_id, int32_t channel_id,
                             const char* digit_dtmf) override;  // 3060
    void OnNerlowTick(int32_t tick_id) override;                // 3061
    void OnSendTimeoutVM(int32_t msg_id_vm) override;           // 3062
    void OnSendSuccessVM(int32_t msg_id_vm) override;           // 3063
    void OnCallSessionDialToneStart(int32_t session_id, int32_t channel_id,
                                    int32_t wave_id) override;  // 3064
    void OnCallSessionDialToneStop(int32_t session_id, int32_t channel_id,
                                   int32_t wave_id) override;  // 3065
    void OnCallSessionPlayWaveDone(int32_t session_id, int32_t channel_id,
                                   int32_t wave_id) override;                            // 3066
    void OnConferenceRoomPlayWaveDone(const char* room_name, int32_t wave_id) override;  // 3067
    void OnCallSessionDetectedAMD(int32_t session_id, int32_t channel_id,
                                  int32_t is_human) override;  // 3071
    // Takes the block over; it is freed after the host's event (or when the
    // event cannot be delivered).
    void OnCallSessionRecordedPCM(int32_t session_id, int32_t channel_id,
                                  std::unique_ptr<uint8_t[]> data_pcm,
                                  int32_t size_pcm) override;  // 3076
    // Copies the block; the caller keeps its own.
    void OnConferenceRoomRecordedPCM(const char* room_name, const void* data_pcm,
                                     int32_t size_pcm) override;  // 3077
    void OnBusyLampSubscribe(int32_t subscrb_id, const char* user_name, const char* to_user_name,
                             const char* from_ip, int32_t from_port) override;  // 3072
    void OnBusyLampUnSubscribe(int32_t subscrb_id, const char* user_name, const char* to_user_name,
                               const char* from_ip, int32_t from_port) override;          // 3073
    void OnBusyLampSubscribeSuccess(int32_t subscrb_id, const char* user_name) override;  // 3074
    void OnBusyLampSubscribeFailed(int32_t subscrb_id, const char* user_name) override;   // 3075
    void OnBusyLampSendStatus(const char* from_user_name, const char* to_user_name,
                              int32_t state_id) override;  // 3093
    void OnAddCallSessionToQueueSuccess(const char* queue_name,
                                        int32_t session_id) override;  // 3083
    void OnAddCallSessionToQueueFailed(const char* queue_name,
                                       int32_t session_id) override;  // 3082
    void OnQueuePlayWaveStart(int32_t event_type, const char* queue_name,
                              int32_t session_id) override;  // 3094
    void OnQueuePlayWaveStop(int32_t event_type, const char* queue_name,
                             int32_t session_id) override;  // 3095
    void OnAddCallSessionToRingGroupSuccess(const char* group_name,
                                            int32_t session_id) override;  // 3080
    void OnAddCallSessionToRingGroupFailed(const char* group_name,
                                           int32_t session_id) override;  // 3081
    void OnServerConnectingREC(int32_t session_id, int32_t channel_id, int32_t status_code,
                               const char* reason_phrase) override;              // 3084
    void OnServerConnectedREC(int32_t session_id, int32_t channel_id) override;  // 3085
    void OnServerFailedREC(int32_t session_id, int32_t channel_id, int32_t status_code,
                           const char* reason_phrase) override;                           // 3086
    void OnServerTimeoutREC(int32_t session_id, int32_t channel_id) override;             // 3087
    void OnServerHungupREC(int32_t session_id, int32_t channel_id) override;              // 3088
    void OnSendReqTransferCallTimeout(int32_t session_id, int32_t channel_id) override;   // 3089
    void OnSendReqTransferCallAccepted(int32_t session_id, int32_t channel_id) override;  // 3090
    void OnSendReqTransferCallFailed(int32_t session_id, int32_t channel_id, int32_t status_code,
                                     const char* reason_phrase) override;  // 3091
    void OnQualityReportPUBLISH(const char* msg_sip, const char* msg_sdp, const char* from_ip,
                                int32_t from_port) override;  // 3092
    void OnSendNotifyMsgSuccess(int32_t msg_id) override;     // 3100
    void OnSendNotifyMsgFailed(int32_t msg_id, int32_t status_code,
                               const char* reason_phrase) override;  // 3101
    // The five queue-agent events by sub-type 0 to 4 (started, trying, failed,
    // timeout, success).
    void OnQueueAgentConnect(const char* queue_name, const char* agent_name, int32_t sub_type,
                             int32_t session_id, int32_t status_code,
                             const char* reason_phrase) override;  // 3098

    // Used by the event window, on the host's thread.
    void EnterSession(int32_t session_id);
    bool IsSessionKnown(int32_t session_id) const;
    void ForgetSession(int32_t session_id);
    // The host-side step of a deferred call: on to the engine thread while the
    // engine is initialized, else dropped.
    void SendDeferredCall(std::unique_ptr<CKivDeferredCall> call);

  private:
    int32_t CheckBool(int32_t result, const char* func_name);
    int32_t CheckId(int32_t result, const char* func_name);
    std::string CheckText(std::string result, const char* func_name);
    // Fetches the engine's error code, keeps it and reports it.
    void Fail(const char* func_name);
    // A wave that did not load from its file: the report's text names the
    // file, so the host can tell the operator which one.
    void FailWave(const char* func_name, const char* file_name);
    int32_t FailInitialize(int32_t code);
    void AnnounceSession(int32_t session_id, int32_t reason_code);
    void RemoveSession(int32_t session_id);
    void ClearSessions();

    void Post(int32_t code, std::unique_ptr<CKivEventRecord> record);
    static std::unique_ptr<CKivEventRecord> MakeRecord(std::initializer_list<const char*> texts,
                                                       std::initializer_list<int32_t> integers,
                                                       int32_t flag = 0);

    using SessionTable = CKivHash<int32_t, int32_t, int64_t>;

    int32_t last_error_ = 0;
    CNerlowServerLib* sink_;
    std::unique_ptr<CKivSIPLayerExThread> thread_;
    std::shared_ptr<CKivSIPLayerExEventWnd> event_window_;
    SessionTable sessions_{8096};
    SessionTable::Position session_position_;
};
