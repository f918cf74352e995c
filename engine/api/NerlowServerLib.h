// The engine's programming interface: one method per method of the automation
// interface, and one callback per event.
//
// The automation object converts its arguments into engine values and calls
// these methods on its CNerlowSIP, which implements the callbacks by firing
// the automation events. Behind the methods stands the API facade
// (CNerlowServerImpl), which this class owns. Strings are narrow UTF-8.
//
// The callbacks run on the thread that called Initialize, from its message
// loop; OnCallSessionCreated for DialCallSession and SplitCallSession runs
// inside that method. A callback may call any method.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/features/EngineCore.h"

class CNerlowServerImpl;

class CNerlowServerLib {
  public:
    // The facade's engine thread builds its core and custom-list store with
    // engine_factory.
    explicit CNerlowServerLib(kiv::EngineFactory engine_factory);
    CNerlowServerLib(const CNerlowServerLib&) = delete;
    CNerlowServerLib& operator=(const CNerlowServerLib&) = delete;

    CNerlowServerImpl& Facade() { return *facade_; }

    // Methods, in the automation interface's DISPID order. Results: BOOL 1 or
    // 0, identifiers -1 for failure, strings empty for failure.
    int32_t Initialize(const char* domain_realm, const char* sip_listen_ip, int32_t sip_listen_port,
                       const char* rtp_listen_ip, int32_t rtp_listen_port);
    void UnInitialize();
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
    int32_t LoadWaveFile(const char* file_name);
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
    int32_t GetCallSessionTxCodec(int32_t session_id, int32_t channel_id);
    int32_t GetCallSessionRxCodec(int32_t session_id, int32_t channel_id);
    int32_t BusyLampSubscribeAccept(int32_t subscrb_id, int32_t authenticate, int32_t expires);
    int32_t BusyLampSubscribeReject(int32_t subscrb_id, int32_t status_code,
                                    const char* reason_phrase);
    int32_t LoadWavePCM(int64_t data_pcm, int32_t size_pcm, int32_t type_pcm);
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
    int32_t AddCallSessionToRingGroup(const char* group_name, const char* caller_name,
                                      const char* caller_id, int32_t session_id);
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
                               const char* caller_id, int32_t timeout);
    int32_t GetCallCount();
    int32_t SendNotifyMsgSIP(const char* msg_from, const char* msg_to, int32_t to_peer_type,
                             const char* to_peer_name);

    // Callbacks, one per event, in this fixed order. A string may be null. The
    // PCM data of the two recorded-PCM events is valid only during the call.
    // OnCallSessionTransferConsult takes six integers: the transferer's session
    // (twice), the session transferred to, the transferer's channel, the other
    // channel of the transferer's session and the channel in the session
    // transferred to.
    virtual void OnRegisterUser(const char* user_login, const char* domain,
                                const char* user_agent_name, const char* from_ip, int32_t from_port,
                                int32_t reg_id) = 0;
    virtual void OnRegisterUserSuccess(const char* user_login, const char* from_ip,
                                       int32_t from_port, int32_t reg_id) = 0;
    virtual void OnRegisterUserFailed(const char* user_login, const char* from_ip,
                                      int32_t from_port, int32_t reg_id) = 0;
    virtual void OnUnRegisterUser(const char* user_login) = 0;
    virtual void OnCallSessionConnecting(int32_t session_id, int32_t channel_id,
                                         int32_t status_code, const char* reason_phrase) = 0;
    virtual void OnCallSessionFailed(int32_t session_id, int32_t channel_id, int32_t status_code,
                                     const char* reason_phrase) = 0;
    virtual void OnCallSessionConnected(int32_t session_id) = 0;
    virtual void OnIncomingCall(int32_t session_id, const char* caller_name, const char* caller_id,
                                const char* dial_no, int32_t from_peer_type,
                                const char* from_peer_name, const char* user_agent_name,
                                const char* from_ip, int32_t from_port) = 0;
    virtual void OnCallSessionCreated(int32_t session_id, int32_t reason_code) = 0;
    virtual void OnCallSessionClosed(int32_t session_id, int32_t channel_id,
                                     int32_t reason_code) = 0;
    virtual void OnCallSessionLost(int32_t session_id, int32_t channel_id) = 0;
    virtual void OnCallSessionHangup(int32_t session_id, int32_t channel_id) = 0;
    virtual void OnCallSessionTimeout(int32_t session_id, int32_t channel_id) = 0;
    virtual void OnCallSessionCancelled(int32_t session_id) = 0;
    virtual void OnCallSessionOnHold(int32_t session_id, int32_t channel_id) = 0;
    virtual void OnCallSessionOffHold(int32_t session_id, int32_t channel_id) = 0;
    virtual void OnCallSessionTransferBlind(int32_t transferer_session_id,
                                            int32_t transferer_channel_id, const char* transferer,
                                            const char* transferee, const char* transfer_to) = 0;
    virtual void OnCallSessionTransferConsult(
        int32_t transferer_session_id, int32_t transferer_session_again,
        int32_t transfer_to_session_id, int32_t transferer_channel_id, int32_t other_channel_id,
        int32_t transfer_to_channel_id, const char* transferer, const char* transferee,
        const char* transfer_to) = 0;
    virtual void OnCallSessionTransfering(int32_t session_id, int32_t transfer_type,
                                          int32_t channel_id, int32_t status_code,
                                          const char* reason_phrase) = 0;
    virtual void OnCallSessionTransferFailed(int32_t session_id, int32_t transfer_type,
                                             int32_t channel_id, int32_t status_code,
                                             const char* reason_phrase) = 0;
    virtual void OnCallSessionTransferTimeout(int32_t session_id, int32_t transfer_type,
                                              int32_t channel_id) = 0;
    virtual void OnCallSessionTransfered(int32_t session_id, int32_t transfer_type) = 0;
    virtual void OnLineRegisterTrying(const char* line_name) = 0;
    virtual void OnLineRegisterFailed(const char* line_name, int32_t status_code,
                                      const char* reason_phrase) = 0;
    virtual void OnLineRegisterSuccess(const char* line_name) = 0;
    virtual void OnLineUnRegisterTrying(const char* line_name) = 0;
    virtual void OnLineUnRegisterFailed(const char* line_name, int32_t status_code,
                                        const char* reason_phrase) = 0;
    virtual void OnLineUnRegisterSuccess(const char* line_name) = 0;
    virtual void OnChatMessageText(int32_t chat_msg_id, const char* msg_from, const char* msg_to,
                                   const char* msg_text, int32_t from_peer_type,
                                   const char* from_peer_name, const char* from_ip,
                                   int32_t from_port) = 0;
    virtual void OnChatMessageTyping(int32_t chat_msg_id, const char* msg_from, const char* msg_to,
                                     int32_t is_typing_start, int32_t from_peer_type,
                                     const char* from_peer_name, const char* from_ip,
                                     int32_t from_port) = 0;
    virtual void OnChatStatusSubscribe(int32_t subscrb_id, const char* msg_from, const char* msg_to,
                                       int32_t from_peer_type, const char* from_peer_name,
                                       const char* from_ip, int32_t from_port) = 0;
    virtual void OnChatStatusSendSubscribeSuccess(int32_t subscrb_id) = 0;
    virtual void OnChatStatusSendSubscribeFailed(int32_t subscrb_id, int32_t status_code,
                                                 const char* reason_phrase) = 0;
    virtual void OnChatMessageSuccess(int32_t chat_msg_id) = 0;
    virtual void OnChatMessageFailed(int32_t chat_msg_id, int32_t status_code,
                                     const char* reason_phrase) = 0;
    virtual void OnChatMessageTimeout(int32_t chat_msg_id) = 0;
    virtual void OnOutgoingDiagnosticLog(const char* msg_sip, const char* to_ip,
                                         int32_t to_port) = 0;
    virtual void OnIncomingDiagnosticLog(const char* msg_sip, const char* from_ip,
                                         int32_t from_port) = 0;
    virtual void OnDetectedDigitDTMF(int32_t session_id, int32_t channel_id,
                                     const char* digit_dtmf) = 0;
    virtual void OnNerlowTick(int32_t tick_id) = 0;
    virtual void OnSendTimeoutVM(int32_t msg_id_vm) = 0;
    virtual void OnSendSuccessVM(int32_t msg_id_vm) = 0;
    virtual void OnCallSessionDialToneStart(int32_t session_id, int32_t channel_id,
                                            int32_t wave_id) = 0;
    virtual void OnCallSessionDialToneStop(int32_t session_id, int32_t channel_id,
                                           int32_t wave_id) = 0;
    virtual void OnCallSessionPlayWaveDone(int32_t session_id, int32_t channel_id,
                                           int32_t wave_id) = 0;
    virtual void OnConferenceRoomPlayWaveDone(const char* room_name, int32_t wave_id) = 0;
    virtual void OnCallSessionDetectedAMD(int32_t session_id, int32_t channel_id,
                                          int32_t is_human) = 0;
    virtual void OnCallSessionRecordedPCM(int32_t session_id, int32_t channel_id,
                                          const void* data_pcm, int32_t size_pcm,
                                          int32_t type_pcm) = 0;
    virtual void OnConferenceRoomRecordedPCM(const char* room_name, const void* data_pcm,
                                             int32_t size_pcm, int32_t type_pcm) = 0;
    virtual void OnBusyLampSubscribe(int32_t subscrb_id, const char* user_name,
                                     const char* to_user_name, const char* from_ip,
                                     int32_t from_port) = 0;
    virtual void OnBusyLampUnSubscribe(int32_t subscrb_id, const char* user_name,
                                       const char* to_user_name, const char* from_ip,
                                       int32_t from_port) = 0;
    virtual void OnBusyLampSubscribeSuccess(int32_t subscrb_id, const char* user_name) = 0;
    virtual void OnBusyLampSubscribeFailed(int32_t subscrb_id, const char* user_name) = 0;
    virtual void OnBusyLampSendStatus(const char* from_user_name, const char* to_user_name,
                                      int32_t state_id) = 0;
    virtual void OnKivErrorLog(const char* func_name, int32_t error_code,
                               const char* error_msg) = 0;
    virtual void OnAddCallSessionToQueueSuccess(const char* queue_name, int32_t session_id) = 0;
    virtual void OnAddCallSessionToQueueFailed(const char* queue_name, int32_t session_id) = 0;
    virtual void OnQueuePlayWaveStart(int32_t event_type, const char* queue_name,
                                      int32_t session_id) = 0;
    virtual void OnQueuePlayWaveStop(int32_t event_type, const char* queue_name,
                                     int32_t session_id) = 0;
    virtual void OnQueueAgentConnectStarted(const char* queue_name, const char* agent_name,
                                            int32_t session_id) = 0;
    virtual void OnQueueAgentConnectTrying(const char* queue_name, const char* agent_name,
                                           int32_t session_id, int32_t status_code,
                                           const char* reason_phrase) = 0;
    virtual void OnQueueAgentConnectFailed(const char* queue_name, const char* agent_name,
                                           int32_t session_id, int32_t status_code,
                                           const char* reason_phrase) = 0;
    virtual void OnQueueAgentConnectTimeout(const char* queue_name, const char* agent_name,
                                            int32_t session_id) = 0;
    virtual void OnQueueAgentConnectSuccess(const char* queue_name, const char* agent_name,
                                            int32_t session_id) = 0;
    virtual void OnAddCallSessionToRingGroupSuccess(const char* group_name, int32_t session_id) = 0;
    virtual void OnAddCallSessionToRingGroupFailed(const char* group_name, int32_t session_id) = 0;
    virtual void OnServerConnectingREC(int32_t session_id, int32_t channel_id, int32_t status_code,
                                       const char* reason_phrase) = 0;
    virtual void OnServerConnectedREC(int32_t session_id, int32_t channel_id) = 0;
    virtual void OnServerFailedREC(int32_t session_id, int32_t channel_id, int32_t status_code,
                                   const char* reason_phrase) = 0;
    virtual void OnServerTimeoutREC(int32_t session_id, int32_t channel_id) = 0;
    virtual void OnServerHungupREC(int32_t session_id, int32_t channel_id) = 0;
    virtual void OnSendReqTransferCallTimeout(int32_t session_id, int32_t channel_id) = 0;
    virtual void OnSendReqTransferCallAccepted(int32_t session_id, int32_t channel_id) = 0;
    virtual void OnSendReqTransferCallFailed(int32_t session_id, int32_t channel_id,
                                             int32_t status_code, const char* reason_phrase) = 0;
    virtual void OnQualityReportPUBLISH(const char* msg_sip, const char* msg_sdp,
                                        const char* from_ip, int32_t from_port) = 0;
    virtual void OnSendNotifyMsgSuccess(int32_t msg_id) = 0;
    virtual void OnSendNotifyMsgFailed(int32_t msg_id, int32_t status_code,
                                       const char* reason_phrase) = 0;

  protected:
    // Not deleted through this class: the owner destroys its derived object.
    ~CNerlowServerLib();

  private:
    std::unique_ptr<CNerlowServerImpl> facade_;
};
