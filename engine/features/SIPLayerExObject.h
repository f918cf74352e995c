// CSIPLayerExObject: the engine core. The engine thread's dispatcher calls one
// of its operations per request; the core forwards it to the feature module
// that owns the feature and, when the module fails, keeps the module's error
// code as the engine's last error, which GetKivErrorCode returns. The core
// builds, owns and rebuilds the modules (UnInitialize rebuilds them, and with
// them the event router and the SIP layer facade), and its event entries are
// the one road by which module events leave the feature layer, to the event
// sink that Initialize stored.
//
// Engine thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/features/EngineCore.h"

class CKivMainSIP;
class CKivRegisterSIP;
class CKivLineSIP;
class CKivDirectProxySIP;
class CKivCallSIP;
class CKivCallMain;
class CKivTransferCall;
class CKivHoldCall;
class CKivDialTone;
class CKivDigitDTMF;
class CKivCallPickUp;
class CKivCallParking;
class CKivConfRoom;
class CKivPlayCall;
class CKivRecordCall;
class CKivCallAMD;
class CKivStealth;
class CKivQueue;
class CKivRingGroup;
class CKivServerREC;
class CKivChatSIP;
class CKivVM;
class CKivTick;
class CKivDiagnosticLog;
class CKivNotifySIP;
class CKivBusyLamp;
class CKivSIPLayerLibEx;

class CSIPLayerExObject : public kiv::EngineCore {
  public:
    CSIPLayerExObject();
    ~CSIPLayerExObject() override;
    CSIPLayerExObject(const CSIPLayerExObject&) = delete;
    CSIPLayerExObject& operator=(const CSIPLayerExObject&) = delete;

    // The router of the modules (for tests and for modules that look up names).
    CKivSIPLayerLibEx* Router() const;
    bool IsBuilt() const { return built_ != 0; }
    kiv::EngineEventSink* EventSink() const { return sink_; }

    // ---- requests ----
    int32_t Initialize(const char* domain_realm, const char* sip_listen_ip, int32_t sip_listen_port,
                       const char* rtp_listen_ip, int32_t rtp_listen_port,
                       kiv::EngineEventSink* event_sink) override;
    void UnInitialize() override;
    int32_t GetKivErrorCode() override;
    int32_t AddUser(const char* user_name, const char* password, const char* codec_list) override;
    void RemoveUser(const char* user_name) override;
    int32_t RegisterUserExpiry(int32_t expiry) override;
    int32_t AcceptRegister(int32_t reg_id) override;
    int32_t RejectRegister(int32_t reg_id, int32_t status_code, const char* reason_phrase) override;
    int32_t AuthRegister(int32_t reg_id) override;
    int32_t AddLine(const char* line_name, const char* display_name, const char* user_name,
                    const char* auth_user, const char* auth_pwd, const char* domain_realm,
                    const char* proxy_sip, const char* outbound_proxy_sip,
                    const char* codec_list) override;
    void RemoveLine(const char* line_name) override;
    int32_t RegisterLine(const char* line_name, int32_t expire) override;
    int32_t UnRegisterLine(const char* line_name) override;
    int32_t AddDirectProxySIP(const char* proxy_name, const char* auth_login, const char* auth_pwd,
                              const char* domain_realm, const char* proxy_ip, int32_t proxy_port,
                              const char* codec_list) override;
    void RemoveDirectProxySIP(const char* proxy_name) override;
    int32_t AcceptCallSession(int32_t session_id, const char* caller_name, const char* caller_id,
                              const char* dial_no, int32_t to_peer_type, const char* to_peer_name,
                              int32_t timeout) override;
    int32_t RejectCallSession(int32_t session_id, int32_t status_code,
                              const char* reason_phrase) override;
    int32_t CloseCallSession(int32_t session_id, int32_t reason_code) override;
    int32_t DialCallSession(const char* caller_name, const char* caller_id, const char* dial_no,
                            int32_t to_peer_type, const char* to_peer_name,
                            int32_t timeout) override;
    int32_t AcceptTransferBlind(int32_t transferer_session_id, const char* caller_name,
                                const char* caller_id, const char* transfer_to,
                                int32_t to_peer_type, const char* to_peer_name,
                                int32_t timeout) override;
    int32_t AcceptTransferConsult(int32_t transferer_session_id,
                                  int32_t transfer_to_session_id) override;
    void RejectTransfer(int32_t session_id) override;
    int32_t PlayWaveStartToCallSession(int32_t session_id, int32_t channel_id, int32_t wave_id,
                                       int32_t loop_play, int32_t play_pos) override;
    int32_t PlayWaveStopToCallSession(int32_t session_id, int32_t channel_id,
                                      int32_t wave_id) override;
    int32_t RecordWaveStartToCallSession(int32_t session_id, int32_t channel_id,
                                         const char* file_name) override;
    int32_t RecordWaveStopToCallSession(int32_t session_id, int32_t channel_id) override;
    int32_t RecordWavePauseToCallSession(int32_t session_id, int32_t channel_id,
                                         int32_t enable) override;
    int32_t LoadWaveFile(const char* file_name, const void* data_pcm, int32_t size_pcm) override;
    void UnLoadWaveFile(int32_t wave_id) override;
    int32_t LoadMusicHold(const char* file_name, const void* data_pcm, int32_t size_pcm) override;
    void UnLoadMusicHold() override;
    int32_t AcceptOnHoldRequest(int32_t session_id) override;
    int32_t AcceptOffHoldRequest(int32_t session_id) override;
    int32_t AcceptChatMessage(int32_t chat_msg_id, int32_t to_peer_type,
                              const char* to_peer_name) override;
    void RejectChatMessage(int32_t chat_msg_id, int32_t status_code,
                           const char* reason_phrase) override;
    int32_t AcceptChatStatusSubscribe(int32_t subscrb_id, const char* msg_from, const char* msg_to,
                                      int32_t to_peer_type, const char* to_peer_name) override;
    void RejectChatStatusSubscribe(int32_t subscrb_id, const char* msg_from,
                                   const char* msg_to) override;
    int32_t OpenConferenceRoom(const char* room_name) override;
    void CloseConferenceRoom(const char* room_name) override;
    int32_t AddCallSessionToConferenceRoom(const char* room_name, int32_t session_id,
                                           int32_t voice_type_id) override;
    int32_t RemoveCallSessionFromConferenceRoom(int32_t session_id) override;
    int32_t PlayWaveStartToConferenceRoom(const char* room_name, int32_t wave_id, int32_t loop_play,
                                          int32_t play_pos) override;
    int32_t PlayWaveStopToConferenceRoom(const char* room_name, int32_t wave_id) override;
    int32_t RecordWaveStartToConferenceRoom(const char* room_name, const char* file_name) override;
    int32_t RecordWaveStopToConferenceRoom(const char* room_name) override;
    int32_t RecordWavePauseToConferenceRoom(const char* room_name, int32_t enable) override;
    int32_t VoiceSessionLost(int32_t enable, int32_t timeout) override;
    int32_t SendInfoVM(const char* user_login, int32_t new_msg_count, int32_t old_msg_count,
                       int32_t msg_waiting) override;
    int32_t StartNerlowTick(int32_t tick_id, int32_t elapse) override;
    int32_t StopNerlowTick(int32_t tick_id) override;
    int32_t SetUserAgentName(const char* name) override;
    std::string GetUserAgentName() override;
    int32_t SetSessionNameSDP(const char* name) override;
    std::string GetSessionNameSDP() override;
    int32_t SendDTMFCallSession(int32_t session_id, int32_t channel_id, int32_t type_dtmf,
                                int32_t digit) override;
    int32_t DetectDigitDTMF(int32_t session_id, int32_t channel_id, int32_t type_dtmf,
                            int32_t enable, int32_t milli_sec_timeout) override;
    int32_t DialToneToCallSession(int32_t enable, int32_t session_id, int32_t wave_id) override;
    int32_t DiagnosticLogSIP(int32_t inbound, int32_t outbound) override;
    int32_t CallSessionSendStatusResponse(int32_t session_id, int32_t status_code,
                                          const char* reason_phrase,
                                          const char* contact_uri) override;
    int32_t CallSessionDetectAMD(int32_t session_id, int32_t channel_id, int32_t enable,
                                 int32_t analysis_time, int32_t silence_time,
                                 int32_t silence_count) override;
    int32_t AddCustomHeader(int32_t req_id, const char* name, const char* value) override;
    int32_t RemoveCustomHeader(int32_t req_id, const char* name) override;
    int32_t RemoveCustomHeaderAll(int32_t req_id) override;
    int32_t GetCallSessionCodecNo(int32_t session_id, int32_t channel_id,
                                  int32_t direction) override;
    int32_t BusyLampSubscribeAccept(int32_t subscrb_id, int32_t authenticate,
                                    int32_t expires) override;
    int32_t BusyLampSubscribeReject(int32_t subscrb_id, int32_t status_code,
                                    const char* reason_phrase) override;
    int32_t SetUserData(const char* user_name, int64_t custom_data) override;
    int32_t GetUserData(const char* user_name, int64_t& value) override;
    int32_t SetLineData(const char* line_name, int64_t custom_data) override;
    int32_t GetLineData(const char* line_name, int64_t& value) override;
    int32_t SetDirectProxyData(const char* proxy_name, int64_t custom_data) override;
    int32_t GetDirectProxyData(const char* proxy_name, int64_t& value) override;
    int32_t SetConferenceRoomData(const char* room_name, int64_t custom_data) override;
    int32_t GetConferenceRoomData(const char* room_name, int64_t& value) override;
    int32_t GetUserCount() override;
    int32_t GetLineCount() override;
    int32_t GetDirectProxyCount() override;
    int32_t GetConferenceRoomCount() override;
    std::string GetCallSessionHeaderCallId(int32_t session_id, int32_t channel_id) override;
    int32_t SetListenPortRangeRTP(int32_t listen_start_port, int32_t listen_end_port) override;
    int32_t SendChatMessageText(int32_t entry_kind, int32_t incoming_id, const char* msg_from,
                                const char* msg_to, const char* msg_text, int32_t to_peer_type,
                                const char* to_peer_name) override;
    int32_t CallSessionMuteVoice(int32_t session_id, int32_t channel_id, int32_t listen,
                                 int32_t speak) override;
    int32_t VideoCOMM(int32_t enable) override;
    int32_t PlayWaveSetVolumeToCallSession(int32_t session_id, int32_t channel_id, int32_t wave_id,
                                           int32_t volume) override;
    int32_t PlayWaveSetVolumeToConferenceRoom(const char* room_name, int32_t wave_id,
                                              int32_t volume) override;
    int32_t AddRingGroup(const char* group_name) override;
    void RemoveRingGroup(const char* group_name) override;
    int32_t AddRingGroupAgent(const char* group_name, const char* user_name) override;
    void RemoveRingGroupAgent(const char* group_name, const char* user_name) override;
    int32_t AddCallSessionToRingGroup(int32_t session_id, const char* caller_name,
                                      const char* caller_id, const char* group_name) override;
    int32_t RemoveCallSessionFromRingGroup(int32_t session_id) override;
    int32_t SetRingGroupProcessMode(const char* group_name, int32_t mode_id,
                                    int32_t mode_type) override;
    int32_t AddQueue(const char* queue_name) override;
    void RemoveQueue(const char* queue_name) override;
    int32_t AddQueueAgent(const char* queue_name, const char* user_name) override;
    void RemoveQueueAgent(const char* queue_name, const char* user_name) override;
    int32_t AddCallSessionToQueue(const char* queue_name, const char* caller_id,
                                  const char* caller_name, int32_t session_id,
                                  int32_t timeout) override;
    int32_t SetQueueProcessMode(const char* queue_name, int32_t mode_id,
                                int32_t process_mode_type) override;
    int32_t SetQueueAgentPriority(const char* queue_name, const char* user_name,
                                  int32_t priority) override;
    int32_t SetRingGroupAgentPriority(const char* group_name, const char* user_name,
                                      int32_t priority) override;
    int32_t AddStealthListener(int32_t stealth_session_id, int32_t capture_peer_type,
                               const char* capture_peer_name, int32_t voice_type_id) override;
    int32_t AddCallPickUpGroup(const char* group_name) override;
    void RemoveCallPickUpGroup(const char* group_name) override;
    int32_t AddCallPickUpGroupMember(const char* group_name, const char* user_name) override;
    void RemoveCallPickUpGroupMember(const char* group_name, const char* user_name) override;
    int32_t PickUpCall(int32_t session_id, const char* user_name) override;
    int32_t MoveCall(int32_t src_session_id, int32_t channel_id, int32_t dsc_session_id) override;
    int32_t ParkCallSession(int32_t session_id, int32_t channel_id, int32_t slot_id) override;
    int32_t ConnectToParkedCallSession(int32_t session_id, int32_t channel_id,
                                       int32_t slot_id) override;
    int32_t ConnectToServerREC(int32_t session_id, int32_t channel_id, const char* caller_name,
                               const char* caller_id, const char* dial_no, int32_t to_peer_type,
                               const char* to_peer_name, int32_t timeout) override;
    int32_t SetExtDataREC(int32_t session_id, int32_t channel_id, const char* ext_data) override;
    int32_t PlayWaveSetModeTypeToCallSession(int32_t session_id, int32_t channel_id,
                                             int32_t play_mode_type) override;
    std::string GetUserAgentNameCall(int32_t session_id, int32_t channel_id) override;
    int32_t SendReqTransferCallBlind(int32_t session_id, int32_t channel_id,
                                     const char* to_user_name) override;
    int32_t SendReqTransferCallConsult(int32_t session_id, int32_t channel_id,
                                       int32_t to_call_session_id, int32_t to_channel_id) override;
    int32_t SplitCallSession(int32_t session_id, int32_t channel_id) override;
    int32_t BusyLampSendStatus(const char* from_user_name, const char* to_user_name,
                               int32_t state_id) override;
    int32_t AdjustCallSessionVoiceType(int32_t session_id, int32_t channel_id,
                                       int32_t voice_type_id) override;
    int32_t TrvsConferenceRoomStart(kiv::NameList& names) override;
    int32_t TrvsDirectProxyStart(kiv::NameList& names) override;
    int32_t TrvsUserStart(kiv::NameList& names) override;
    int32_t TrvsLineStart(kiv::NameList& names) override;
    int32_t GetCallSessionPeer(int32_t session_id, int32_t channel_id, int32_t& peer_type,
                               std::string& peer_name) override;
    int32_t AddNetworkRouteSIP(const char* assigned_ip, const char* router_ip) override;
    int32_t AddNetworkRouteRTP(const char* assigned_ip, const char* router_ip) override;
    int32_t RemoveCallSessionFromQueue(int32_t session_id) override;
    int32_t SetQueueAgentStatus(const char* queue_name, const char* agent_name,
                                int32_t status_id) override;
    int32_t RefreshCallSession(int32_t session_id, int32_t channel_id, const char* caller_name,
                               const char* caller_id, const char* extra_text1,
                               const char* extra_text2, int32_t timeout) override;
    int32_t GetCallCount() override;
    int32_t SendNotifyMsgSIP(const char* msg_from, const char* msg_to, int32_t to_peer_type,
                             const char* to_peer_name) override;

    // ---- event output: each entry passes its arguments to the event sink's
    // entry of the same name; before the first Initialize they go nowhere ----
    void OnRegisterUser(const char* user_login, const char* domain, const char* user_agent_name,
                        const char* from_ip, int32_t from_port, int32_t reg_id);
    void OnRegisterUserSuccess(const char* user_login, const char* from_ip, int32_t from_port,
                               int32_t reg_id);
    void OnRegisterUserFailed(const char* user_login, const char* from_ip, int32_t from_port,
                              int32_t reg_id);
    void OnUnRegisterUser(const char* user_login);
    // A notice for the host's error log that no method call caused.
    void OnKivErrorLog(const char* func_name, int32_t code, const char* text);
    void OnCallSessionConnecting(int32_t session_id, int32_t channel_id, int32_t status_code,
                                 const char* reason_phrase);
    void OnCallSessionFailed(int32_t session_id, int32_t channel_id, int32_t status_code,
                             const char* reason_phrase);
    void OnCallSessionConnected(int32_t session_id);
    void OnIncomingCall(int32_t session_id, const char* caller_name, const char* caller_id,
                        const char* dial_no, int32_t from_peer_type, const char* from_peer_name,
                        const char* user_agent_name, const char* from_ip, int32_t from_port);
    void OnCallSessionClosed(int32_t session_id, int32_t channel_id, int32_t reason_code);
    void OnCallSessionLost(int32_t session_id, int32_t channel_id);
    void OnCallSessionHangup(int32_t session_id, int32_t channel_id);
    void OnCallSessionTimeout(int32_t session_id, int32_t channel_id);
    void OnCallSessionCancelled(int32_t session_id);
    void OnCallSessionOnHold(int32_t session_id, int32_t channel_id);
    void OnCallSessionOffHold(int32_t session_id, int32_t channel_id);
    void OnCallSessionTransferBlind(int32_t transferer_session_id, int32_t transferer_channel_id,
                                    const char* transferer, const char* transferee,
                                    const char* transfer_to);
    void OnCallSessionTransferConsult(int32_t transferer_session_id,
                                      int32_t transferer_session_again,
                                      int32_t transfer_to_session_id, int32_t transferer_channel_id,
                                      int32_t other_channel_id, int32_t transfer_to_channel_id,
                                      const char* transferer, const char* transferee,
                                      const char* transfer_to);
    void OnCallSessionTransfering(int32_t session_id, int32_t transfer_type, int32_t channel_id,
                                  int32_t status_code, const char* reason_phrase);
    void OnCallSessionTransferFailed(int32_t session_id, int32_t transfer_type, int32_t channel_id,
                                     int32_t status_code, const char* reason_phrase);
    void OnCallSessionTransferTimeout(int32_t session_id, int32_t transfer_type,
                                      int32_t channel_id);
    void OnCallSessionTransfered(int32_t session_id, int32_t transfer_type);
    void OnLineRegisterTrying(const char* line_name);
    void OnLineRegisterFailed(const char* line_name, int32_t status_code,
                              const char* reason_phrase);
    void OnLineRegisterSuccess(const char* line_name);
    void OnLineUnRegisterTrying(const char* line_name);
    void OnLineUnRegisterFailed(const char* line_name, int32_t status_code,
                                const char* reason_phrase);
    void OnLineUnRegisterSuccess(const char* line_name);
    void OnChatMessageText(int32_t chat_msg_id, const char* msg_from, const char* msg_to,
                           const char* msg_text, int32_t from_peer_type, const char* from_peer_name,
                           const char* from_ip, int32_t from_port);
    void OnChatMessageTyping(int32_t chat_msg_id, const char* msg_from, const char* msg_to,
                             int32_t is_typing_start, int32_t from_peer_type,
                             const char* from_peer_name, const char* from_ip, int32_t from_port);
    void OnChatStatusSubscribe(int32_t subscrb_id, const char* msg_from, const char* msg_to,
                               int32_t from_peer_type, const char* from_peer_name,
                               const char* from_ip, int32_t from_port);
    void OnChatStatusSendSubscribeSuccess(int32_t subscrb_id);
    void OnChatStatusSendSubscribeFailed(int32_t subscrb_id, int32_t status_code,
                                         const char* reason_phrase);
    void OnChatMessageSuccess(int32_t chat_msg_id);
    void OnChatMessageFailed(int32_t chat_msg_id, int32_t status_code, const char* reason_phrase);
    void OnChatMessageTimeout(int32_t chat_msg_id);
    void OnOutgoingDiagnosticLog(const char* msg_sip, const char* to_ip, int32_t to_port);
    void OnIncomingDiagnosticLog(const char* msg_sip, const char* from_ip, int32_t from_port);
    void OnDetectedDigitDTMF(int32_t session_id, int32_t channel_id, const char* digit_dtmf);
    void OnNerlowTick(int32_t tick_id);
    void OnSendTimeoutVM(int32_t msg_id_vm);
    void OnSendSuccessVM(int32_t msg_id_vm);
    void OnCallSessionDialToneStart(int32_t session_id, int32_t channel_id, int32_t wave_id);
    void OnCallSessionDialToneStop(int32_t session_id, int32_t channel_id, int32_t wave_id);
    void OnCallSessionPlayWaveDone(int32_t session_id, int32_t channel_id, int32_t wave_id);
    void OnConferenceRoomPlayWaveDone(const char* room_name, int32_t wave_id);
    void OnCallSessionDetectedAMD(int32_t session_id, int32_t channel_id, int32_t is_human);
    void OnCallSessionRecordedPCM(int32_t session_id, int32_t channel_id,
                                  std::unique_ptr<uint8_t[]> data_pcm, int32_t size_pcm);
    void OnConferenceRoomRecordedPCM(const char* room_name, const void* data_pcm, int32_t size_pcm);
    void OnBusyLampSubscribe(int32_t subscrb_id, const char* user_name, const char* to_user_name,
                             const char* from_ip, int32_t from_port);
    void OnBusyLampUnSubscribe(int32_t subscrb_id, const char* user_name, const char* to_user_name,
                               const char* from_ip, int32_t from_port);
    void OnBusyLampSubscribeSuccess(int32_t subscrb_id, const char* user_name);
    void OnBusyLampSubscribeFailed(int32_t subscrb_id, const char* user_name);
    void OnBusyLampSendStatus(const char* from_user_name, const char* to_user_name,
                              int32_t state_id);
    void OnAddCallSessionToQueueSuccess(const char* queue_name, int32_t session_id);
    void OnAddCallSessionToQueueFailed(const char* queue_name, int32_t session_id);
    void OnQueuePlayWaveStart(int32_t event_type, const char* queue_name, int32_t session_id);
    void OnQueuePlayWaveStop(int32_t event_type, const char* queue_name, int32_t session_id);
    void OnAddCallSessionToRingGroupSuccess(const char* group_name, int32_t session_id);
    void OnAddCallSessionToRingGroupFailed(const char* group_name, int32_t session_id);
    void OnServerConnectingREC(int32_t session_id, int32_t channel_id, int32_t status_code,
                               const char* reason_phrase);
    void OnServerConnectedREC(int32_t session_id, int32_t channel_id);
    void OnServerFailedREC(int32_t session_id, int32_t channel_id, int32_t status_code,
                           const char* reason_phrase);
    void OnServerTimeoutREC(int32_t session_id, int32_t channel_id);
    void OnServerHungupREC(int32_t session_id, int32_t channel_id);
    void OnSendReqTransferCallTimeout(int32_t session_id, int32_t channel_id);
    void OnSendReqTransferCallAccepted(int32_t session_id, int32_t channel_id);
    void OnSendReqTransferCallFailed(int32_t session_id, int32_t channel_id, int32_t status_code,
                                     const char* reason_phrase);
    void OnQualityReportPUBLISH(const char* msg_sip, const char* msg_sdp, const char* from_ip,
                                int32_t from_port);
    void OnSendNotifyMsgSuccess(int32_t msg_id);
    void OnSendNotifyMsgFailed(int32_t msg_id, int32_t status_code, const char* reason_phrase);
    void OnQueueAgentConnect(const char* queue_name, const char* agent_name, int32_t sub_type,
                             int32_t session_id, int32_t status_code, const char* reason_phrase);

  private:
    void Build();
    void Teardown();
    // A module failure: the last error becomes the module's code (247 when
    // the module gave none). Returns fail_value.
    int32_t Copy(int32_t module_code, int32_t fail_value = 0);

    std::unique_ptr<CKivMainSIP> main_sip_;
    std::unique_ptr<CKivRegisterSIP> register_sip_;
    std::unique_ptr<CKivLineSIP> line_sip_;
    std::unique_ptr<CKivDirectProxySIP> direct_proxy_sip_;
    std::unique_ptr<CKivCallSIP> call_sip_;
    std::unique_ptr<CKivCallMain> call_main_;
    std::unique_ptr<CKivTransferCall> transfer_call_;
    std::unique_ptr<CKivHoldCall> hold_call_;
    std::unique_ptr<CKivDialTone> dial_tone_;
    std::unique_ptr<CKivDigitDTMF> digit_dtmf_;
    std::unique_ptr<CKivCallPickUp> call_pick_up_;
    std::unique_ptr<CKivCallParking> call_parking_;
    std::unique_ptr<CKivConfRoom> conf_room_;
    std::unique_ptr<CKivPlayCall> play_call_;
    std::unique_ptr<CKivRecordCall> record_call_;
    std::unique_ptr<CKivCallAMD> call_amd_;
    std::unique_ptr<CKivStealth> stealth_;
    std::unique_ptr<CKivRingGroup> ring_group_;
    std::unique_ptr<CKivServerREC> server_rec_;
    std::unique_ptr<CKivChatSIP> chat_sip_;
    std::unique_ptr<CKivVM> message_waiting_;
    std::unique_ptr<CKivTick> ticks_;
    std::unique_ptr<CKivDiagnosticLog> diagnostic_log_;
    std::unique_ptr<CKivNotifySIP> notify_sip_;
    std::unique_ptr<CKivBusyLamp> busy_lamp_;
    std::unique_ptr<CKivQueue> queue_;
    kiv::EngineEventSink* sink_ = nullptr;
    int32_t last_error_ = 0;
    int32_t built_ = 0;
};
