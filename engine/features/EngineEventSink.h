// The engine core's event output: one entry per event, called on the engine
// thread, with the event code the API posts for it noted beside each.
//
// The feature layer raises every event through this interface and knows
// nothing of who receives it. The API facade (CNerlowServerImpl) implements it
// by posting each event to the host's thread; feature tests implement it with
// a recorder. An entry never waits for the host. Strings are narrow UTF-8,
// borrowed for the call.
#pragma once

#include <cstdint>
#include <memory>

namespace kiv {

class EngineEventSink {
  public:
    virtual void OnRegisterUser(const char* user_login, const char* domain,
                                const char* user_agent_name, const char* from_ip, int32_t from_port,
                                int32_t reg_id) = 0;  // 3025
    virtual void OnRegisterUserSuccess(const char* user_login, const char* from_ip,
                                       int32_t from_port, int32_t reg_id) = 0;  // 3026
    virtual void OnRegisterUserFailed(const char* user_login, const char* from_ip,
                                      int32_t from_port, int32_t reg_id) = 0;  // 3027
    virtual void OnUnRegisterUser(const char* user_login) = 0;                 // 3028
    // A notice the engine gives of its own, not a method's failure (a flooding
    // source, a failed name lookup, a guessing source held back): the name of
    // what it concerns, a code (0 when none of the table fits) and its text.
    virtual void OnKivErrorLog(const char* /*func_name*/, int32_t /*code*/, const char* /*text*/) {
    }  // 3078
    virtual void OnCallSessionConnecting(int32_t session_id, int32_t channel_id,
                                         int32_t status_code,
                                         const char* reason_phrase) = 0;  // 3030
    virtual void OnCallSessionFailed(int32_t session_id, int32_t channel_id, int32_t status_code,
                                     const char* reason_phrase) = 0;  // 3031
    virtual void OnCallSessionConnected(int32_t session_id) = 0;      // 3032
    virtual void OnIncomingCall(int32_t session_id, const char* caller_name, const char* caller_id,
                                const char* dial_no, int32_t from_peer_type,
                                const char* from_peer_name, const char* user_agent_name,
                                const char* from_ip, int32_t from_port) = 0;  // 3029
    virtual void OnCallSessionClosed(int32_t session_id, int32_t channel_id,
                                     int32_t reason_code) = 0;                      // 3033
    virtual void OnCallSessionLost(int32_t session_id, int32_t channel_id) = 0;     // 3034
    virtual void OnCallSessionHangup(int32_t session_id, int32_t channel_id) = 0;   // 3035
    virtual void OnCallSessionTimeout(int32_t session_id, int32_t channel_id) = 0;  // 3036
    virtual void OnCallSessionCancelled(int32_t session_id) = 0;                    // 3037
    virtual void OnCallSessionOnHold(int32_t session_id, int32_t channel_id) = 0;   // 3038
    virtual void OnCallSessionOffHold(int32_t session_id, int32_t channel_id) = 0;  // 3039
    virtual void OnCallSessionTransferBlind(int32_t transferer_session_id,
                                            int32_t transferer_channel_id, const char* transferer,
                                            const char* transferee,
                                            const char* transfer_to) = 0;  // 3040
    virtual void OnCallSessionTransferConsult(
        int32_t transferer_session_id, int32_t transferer_session_again,
        int32_t transfer_to_session_id, int32_t transferer_channel_id, int32_t other_channel_id,
        int32_t transfer_to_channel_id, const char* transferer, const char* transferee,
        const char* transfer_to) = 0;  // 3041
    virtual void OnCallSessionTransfering(int32_t session_id, int32_t transfer_type,
                                          int32_t channel_id, int32_t status_code,
                                          const char* reason_phrase) = 0;  // 3042
    virtual void OnCallSessionTransferFailed(int32_t session_id, int32_t transfer_type,
                                             int32_t channel_id, int32_t status_code,
                                             const char* reason_phrase) = 0;  // 3043
    virtual void OnCallSessionTransferTimeout(int32_t session_id, int32_t transfer_type,
                                              int32_t channel_id) = 0;                    // 3044
    virtual void OnCallSessionTransfered(int32_t session_id, int32_t transfer_type) = 0;  // 3045
    virtual void OnLineRegisterTrying(const char* line_name) = 0;                         // 3046
    virtual void OnLineRegisterFailed(const char* line_name, int32_t status_code,
                                      const char* reason_phrase) = 0;  // 3047
    virtual void OnLineRegisterSuccess(const char* line_name) = 0;     // 3048
    virtual void OnLineUnRegisterTrying(const char* line_name) = 0;    // 3049
    virtual void OnLineUnRegisterFailed(const char* line_name, int32_t status_code,
                                        const char* reason_phrase) = 0;  // 3050
    virtual void OnLineUnRegisterSuccess(const char* line_name) = 0;     // 3051
    virtual void OnChatMessageText(int32_t chat_msg_id, const char* msg_from, const char* msg_to,
                                   const char* msg_text, int32_t from_peer_type,
                                   const char* from_peer_name, const char* from_ip,
                                   int32_t from_port) = 0;  // 3052
    virtual void OnChatMessageTyping(int32_t chat_msg_id, const char* msg_from, const char* msg_to,
                                     int32_t is_typing_start, int32_t from_peer_type,
                                     const char* from_peer_name, const char* from_ip,
                                     int32_t from_port) = 0;  // 3053
    virtual void OnChatStatusSubscribe(int32_t subscrb_id, const char* msg_from, const char* msg_to,
                                       int32_t from_peer_type, const char* from_peer_name,
                                       const char* from_ip, int32_t from_port) = 0;  // 3054
    virtual void OnChatStatusSendSubscribeSuccess(int32_t subscrb_id) = 0;           // 3097
    virtual void OnChatStatusSendSubscribeFailed(int32_t subscrb_id, int32_t status_code,
                                                 const char* reason_phrase) = 0;  // 3096
    virtual void OnChatMessageSuccess(int32_t chat_msg_id) = 0;                   // 3055
    virtual void OnChatMessageFailed(int32_t chat_msg_id, int32_t status_code,
                                     const char* reason_phrase) = 0;  // 3056
    virtual void OnChatMessageTimeout(int32_t chat_msg_id) = 0;       // 3057
    virtual void OnOutgoingDiagnosticLog(const char* msg_sip, const char* to_ip,
                                         int32_t to_port) = 0;  // 3058
    virtual void OnIncomingDiagnosticLog(const char* msg_sip, const char* from_ip,
                                         int32_t from_port) = 0;  // 3059
    virtual void OnDetectedDigitDTMF(int32_t session_id, int32_t channel_id,
                                     const char* digit_dtmf) = 0;  // 3060
    virtual void OnNerlowTick(int32_t tick_id) = 0;                // 3061
    virtual void OnSendTimeoutVM(int32_t msg_id_vm) = 0;           // 3062
    virtual void OnSendSuccessVM(int32_t msg_id_vm) = 0;           // 3063
    virtual void OnCallSessionDialToneStart(int32_t session_id, int32_t channel_id,
                                            int32_t wave_id) = 0;  // 3064
    virtual void OnCallSessionDialToneStop(int32_t session_id, int32_t channel_id,
                                           int32_t wave_id) = 0;  // 3065
    virtual void OnCallSessionPlayWaveDone(int32_t session_id, int32_t channel_id,
                                           int32_t wave_id) = 0;                            // 3066
    virtual void OnConferenceRoomPlayWaveDone(const char* room_name, int32_t wave_id) = 0;  // 3067
    virtual void OnCallSessionDetectedAMD(int32_t session_id, int32_t channel_id,
                                          int32_t is_human) = 0;  // 3071
    // Takes the block over.
    virtual void OnCallSessionRecordedPCM(int32_t session_id, int32_t channel_id,
                                          std::unique_ptr<uint8_t[]> data_pcm,
                                          int32_t size_pcm) = 0;  // 3076
    // The block is borrowed for the call.
    virtual void OnConferenceRoomRecordedPCM(const char* room_name, const void* data_pcm,
                                             int32_t size_pcm) = 0;  // 3077
    virtual void OnBusyLampSubscribe(int32_t subscrb_id, const char* user_name,
                                     const char* to_user_name, const char* from_ip,
                                     int32_t from_port) = 0;  // 3072
    virtual void OnBusyLampUnSubscribe(int32_t subscrb_id, const char* user_name,
                                       const char* to_user_name, const char* from_ip,
                                       int32_t from_port) = 0;                               // 3073
    virtual void OnBusyLampSubscribeSuccess(int32_t subscrb_id, const char* user_name) = 0;  // 3074
    virtual void OnBusyLampSubscribeFailed(int32_t subscrb_id, const char* user_name) = 0;   // 3075
    virtual void OnBusyLampSendStatus(const char* from_user_name, const char* to_user_name,
                                      int32_t state_id) = 0;  // 3093
    virtual void OnAddCallSessionToQueueSuccess(const char* queue_name,
                                                int32_t session_id) = 0;  // 3083
    virtual void OnAddCallSessionToQueueFailed(const char* queue_name,
                                               int32_t session_id) = 0;  // 3082
    virtual void OnQueuePlayWaveStart(int32_t event_type, const char* queue_name,
                                      int32_t session_id) = 0;  // 3094
    virtual void OnQueuePlayWaveStop(int32_t event_type, const char* queue_name,
                                     int32_t session_id) = 0;  // 3095
    virtual void OnAddCallSessionToRingGroupSuccess(const char* group_name,
                                                    int32_t session_id) = 0;  // 3080
    virtual void OnAddCallSessionToRingGroupFailed(const char* group_name,
                                                   int32_t session_id) = 0;  // 3081
    virtual void OnServerConnectingREC(int32_t session_id, int32_t channel_id, int32_t status_code,
                                       const char* reason_phrase) = 0;              // 3084
    virtual void OnServerConnectedREC(int32_t session_id, int32_t channel_id) = 0;  // 3085
    virtual void OnServerFailedREC(int32_t session_id, int32_t channel_id, int32_t status_code,
                                   const char* reason_phrase) = 0;                           // 3086
    virtual void OnServerTimeoutREC(int32_t session_id, int32_t channel_id) = 0;             // 3087
    virtual void OnServerHungupREC(int32_t session_id, int32_t channel_id) = 0;              // 3088
    virtual void OnSendReqTransferCallTimeout(int32_t session_id, int32_t channel_id) = 0;   // 3089
    virtual void OnSendReqTransferCallAccepted(int32_t session_id, int32_t channel_id) = 0;  // 3090
    virtual void OnSendReqTransferCallFailed(int32_t session_id, int32_t channel_id,
                                             int32_t status_code,
                                             const char* reason_phrase) = 0;  // 3091
    virtual void OnQualityReportPUBLISH(const char* msg_sip, const char* msg_sdp,
                                        const char* from_ip, int32_t from_port) = 0;  // 3092
    virtual void OnSendNotifyMsgSuccess(int32_t msg_id) = 0;                          // 3100
    virtual void OnSendNotifyMsgFailed(int32_t msg_id, int32_t status_code,
                                       const char* reason_phrase) = 0;  // 3101
    // The five queue-agent events by sub-type 0 to 4 (started, trying, failed,
    // timeout, success).
    virtual void OnQueueAgentConnect(const char* queue_name, const char* agent_name,
                                     int32_t sub_type, int32_t session_id, int32_t status_code,
                                     const char* reason_phrase) = 0;  // 3098

  protected:
    // The core does not own its sink and never deletes it.
    ~EngineEventSink() = default;
};

}  // namespace kiv
