// The engine-thread entry points of the facade: each copies its event's
// arguments into a record and posts it to the event window; none waits for the
// host.
#include "engine/api/KivSIPLayerExEventWnd.h"
#include "engine/api/NerlowServerImpl.h"

void CNerlowServerImpl::OnRegisterUser(const char* user_login, const char* domain,
                                       const char* user_agent_name, const char* from_ip,
                                       int32_t from_port, int32_t reg_id) {
    Post(3025, MakeRecord({user_login, domain, user_agent_name, from_ip}, {from_port, reg_id}));
}

void CNerlowServerImpl::OnRegisterUserSuccess(const char* user_login, const char* from_ip,
                                              int32_t from_port, int32_t reg_id) {
    Post(3026, MakeRecord({user_login, from_ip}, {from_port, reg_id}));
}

void CNerlowServerImpl::OnRegisterUserFailed(const char* user_login, const char* from_ip,
                                             int32_t from_port, int32_t reg_id) {
    Post(3027, MakeRecord({user_login, from_ip}, {from_port, reg_id}));
}

void CNerlowServerImpl::OnKivErrorLog(const char* func_name, int32_t code, const char* text) {
    Post(3078, MakeRecord({func_name, text}, {code}));
}

void CNerlowServerImpl::OnUnRegisterUser(const char* user_login) {
    Post(3028, MakeRecord({user_login}, {}));
}

void CNerlowServerImpl::OnCallSessionConnecting(int32_t session_id, int32_t channel_id,
                                                int32_t status_code, const char* reason_phrase) {
    Post(3030, MakeRecord({reason_phrase}, {session_id, channel_id, status_code}));
}

void CNerlowServerImpl::OnCallSessionFailed(int32_t session_id, int32_t channel_id,
                                            int32_t status_code, const char* reason_phrase) {
    Post(3031, MakeRecord({reason_phrase}, {session_id, channel_id, status_code}));
}

void CNerlowServerImpl::OnCallSessionConnected(int32_t session_id) {
    Post(3032, MakeRecord({}, {session_id}));
}

void CNerlowServerImpl::OnIncomingCall(int32_t session_id, const char* caller_name,
                                       const char* caller_id, const char* dial_no,
                                       int32_t from_peer_type, const char* from_peer_name,
                                       const char* user_agent_name, const char* from_ip,
                                       int32_t from_port) {
    Post(3029,
         MakeRecord({caller_name, caller_id, dial_no, from_peer_name, user_agent_name, from_ip},
                    {session_id, from_peer_type, from_port}));
}

void CNerlowServerImpl::OnCallSessionClosed(int32_t session_id, int32_t channel_id,
                                            int32_t reason_code) {
    Post(3033, MakeRecord({}, {session_id, channel_id, reason_code}));
}

void CNerlowServerImpl::OnCallSessionLost(int32_t session_id, int32_t channel_id) {
    Post(3034, MakeRecord({}, {session_id, channel_id}));
}

void CNerlowServerImpl::OnCallSessionHangup(int32_t session_id, int32_t channel_id) {
    Post(3035, MakeRecord({}, {session_id, channel_id}));
}

void CNerlowServerImpl::OnCallSessionTimeout(int32_t session_id, int32_t channel_id) {
    Post(3036, MakeRecord({}, {session_id, channel_id}));
}

void CNerlowServerImpl::OnCallSessionCancelled(int32_t session_id) {
    Post(3037, MakeRecord({}, {session_id}));
}

void CNerlowServerImpl::OnCallSessionOnHold(int32_t session_id, int32_t channel_id) {
    Post(3038, MakeRecord({}, {session_id, channel_id}));
}

void CNerlowServerImpl::OnCallSessionOffHold(int32_t session_id, int32_t channel_id) {
    Post(3039, MakeRecord({}, {session_id, channel_id}));
}

void CNerlowServerImpl::OnCallSessionTransferBlind(int32_t transferer_session_id,
                                                   int32_t transferer_channel_id,
                                                   const char* transferer, const char* transferee,
                                                   const char* transfer_to) {
    Post(3040, MakeRecord({transferer, transferee, transfer_to},
                          {transferer_session_id, transferer_channel_id}));
}

void CNerlowServerImpl::OnCallSessionTransferConsult(
    int32_t transferer_session_id, int32_t transferer_session_again, int32_t transfer_to_session_id,
    int32_t transferer_channel_id, int32_t other_channel_id, int32_t transfer_to_channel_id,
    const char* transferer, const char* transferee, const char* transfer_to) {
    Post(3041, MakeRecord({transferer, transferee, transfer_to},
                          {transferer_session_id, transferer_session_again, transfer_to_session_id,
                           transferer_channel_id, other_channel_id, transfer_to_channel_id}));
}

void CNerlowServerImpl::OnCallSessionTransfering(int32_t session_id, int32_t transfer_type,
                                                 int32_t channel_id, int32_t status_code,
                                                 const char* reason_phrase) {
    Post(3042, MakeRecord({reason_phrase}, {session_id, transfer_type, channel_id, status_code}));
}

void CNerlowServerImpl::OnCallSessionTransferFailed(int32_t session_id, int32_t transfer_type,
                                                    int32_t channel_id, int32_t status_code,
                                                    const char* reason_phrase) {
    Post(3043, MakeRecord({reason_phrase}, {session_id, transfer_type, channel_id, status_code}));
}

void CNerlowServerImpl::OnCallSessionTransferTimeout(int32_t session_id, int32_t transfer_type,
                                                     int32_t channel_id) {
    Post(3044, MakeRecord({}, {session_id, transfer_type, channel_id}));
}

void CNerlowServerImpl::OnCallSessionTransfered(int32_t session_id, int32_t transfer_type) {
    Post(3045, MakeRecord({}, {session_id, transfer_type}));
}

void CNerlowServerImpl::OnLineRegisterTrying(const char* line_name) {
    Post(3046, MakeRecord({line_name}, {}));
}

void CNerlowServerImpl::OnLineRegisterFailed(const char* line_name, int32_t status_code,
                                             const char* reason_phrase) {
    Post(3047, MakeRecord({line_name, reason_phrase}, {status_code}));
}

void CNerlowServerImpl::OnLineRegisterSuccess(const char* line_name) {
    Post(3048, MakeRecord({line_name}, {}));
}

void CNerlowServerImpl::OnLineUnRegisterTrying(const char* line_name) {
    Post(3049, MakeRecord({line_name}, {}));
}

void CNerlowServerImpl::OnLineUnRegisterFailed(const char* line_name, int32_t status_code,
                                               const char* reason_phrase) {
    Post(3050, MakeRecord({line_name, reason_phrase}, {status_code}));
}

void CNerlowServerImpl::OnLineUnRegisterSuccess(const char* line_name) {
    Post(3051, MakeRecord({line_name}, {}));
}

void CNerlowServerImpl::OnChatMessageText(int32_t chat_msg_id, const char* msg_from,
                                          const char* msg_to, const char* msg_text,
                                          int32_t from_peer_type, const char* from_peer_name,
                                          const char* from_ip, int32_t from_port) {
    Post(3052, MakeRecord({msg_from, msg_to, msg_text, from_peer_name, from_ip},
                          {chat_msg_id, from_peer_type, from_port}));
}

void CNerlowServerImpl::OnChatMessageTyping(int32_t chat_msg_id, const char* msg_from,
                                            const char* msg_to, int32_t is_typing_start,
                                            int32_t from_peer_type, const char* from_peer_name,
                                            const char* from_ip, int32_t from_port) {
    Post(3053, MakeRecord({msg_from, msg_to, from_peer_name, from_ip},
                          {chat_msg_id, from_peer_type, from_port}, is_typing_start));
}

void CNerlowServerImpl::OnChatStatusSubscribe(int32_t subscrb_id, const char* msg_from,
                                              const char* msg_to, int32_t from_peer_type,
                                              const char* from_peer_name, const char* from_ip,
                                              int32_t from_port) {
    Post(3054, MakeRecord({msg_from, msg_to, from_peer_name, from_ip},
                          {subscrb_id, from_peer_type, from_port}));
}

void CNerlowServerImpl::OnChatStatusSendSubscribeSuccess(int32_t subscrb_id) {
    Post(3097, MakeRecord({}, {subscrb_id}));
}

void CNerlowServerImpl::OnChatStatusSendSubscribeFailed(int32_t subscrb_id, int32_t status_code,
                                                        const char* reason_phrase) {
    Post(3096, MakeRecord({reason_phrase}, {subscrb_id, status_code}));
}

void CNerlowServerImpl::OnChatMessageSuccess(int32_t chat_msg_id) {
    Post(3055, MakeRecord({}, {chat_msg_id}));
}

void CNerlowServerImpl::OnChatMessageFailed(int32_t chat_msg_id, int32_t status_code,
                                            const char* reason_phrase) {
    Post(3056, MakeRecord({reason_phrase}, {chat_msg_id, status_code}));
}

void CNerlowServerImpl::OnChatMessageTimeout(int32_t chat_msg_id) {
    Post(3057, MakeRecord({}, {chat_msg_id}));
}

void CNerlowServerImpl::OnOutgoingDiagnosticLog(const char* msg_sip, const char* to_ip,
                                                int32_t to_port) {
    Post(3058, MakeRecord({msg_sip, to_ip}, {to_port}));
}

void CNerlowServerImpl::OnIncomingDiagnosticLog(const char* msg_sip, const char* from_ip,
                                                int32_t from_port) {
    Post(3059, MakeRecord({msg_sip, from_ip}, {from_port}));
}

void CNerlowServerImpl::OnDetectedDigitDTMF(int32_t session_id, int32_t channel_id,
                                            const char* digit_dtmf) {
    Post(3060, MakeRecord({digit_dtmf}, {session_id, channel_id}));
}

void CNerlowServerImpl::OnNerlowTick(int32_t tick_id) {
    Post(3061, MakeRecord({}, {tick_id}));
}

void CNerlowServerImpl::OnSendTimeoutVM(int32_t msg_id_vm) {
    Post(3062, MakeRecord({}, {msg_id_vm}));
}

void CNerlowServerImpl::OnSendSuccessVM(int32_t msg_id_vm) {
    Post(3063, MakeRecord({}, {msg_id_vm}));
}

void CNerlowServerImpl::OnCallSessionDialToneStart(int32_t session_id, int32_t channel_id,
                                                   int32_t wave_id) {
    Post(3064, MakeRecord({}, {session_id, channel_id, wave_id}));
}

void CNerlowServerImpl::OnCallSessionDialToneStop(int32_t session_id, int32_t channel_id,
                                                  int32_t wave_id) {
    Post(3065, MakeRecord({}, {session_id, channel_id, wave_id}));
}

void CNerlowServerImpl::OnCallSessionPlayWaveDone(int32_t session_id, int32_t channel_id,
                                                  int32_t wave_id) {
    Post(3066, MakeRecord({}, {session_id, channel_id, wave_id}));
}

void CNerlowServerImpl::OnConferenceRoomPlayWaveDone(const char* room_name, int32_t wave_id) {
    Post(3067, MakeRecord({room_name}, {wave_id}));
}

void CNerlowServerImpl::OnCallSessionDetectedAMD(int32_t session_id, int32_t channel_id,
                                                 int32_t is_human) {
    Post(3071, MakeRecord({}, {session_id, channel_id}, is_human));
}

void CNerlowServerImpl::OnBusyLampSubscribe(int32_t subscrb_id, const char* user_name,
                                            const char* to_user_name, const char* from_ip,
                                            int32_t from_port) {
    Post(3072, MakeRecord({user_name, to_user_name, from_ip}, {subscrb_id, from_port}));
}

void CNerlowServerImpl::OnBusyLampUnSubscribe(int32_t subscrb_id, const char* user_name,
                                              const char* to_user_name, const char* from_ip,
                                              int32_t from_port) {
    Post(3073, MakeRecord({user_name, to_user_name, from_ip}, {subscrb_id, from_port}));
}

void CNerlowServerImpl::OnBusyLampSubscribeSuccess(int32_t subscrb_id, const char* user_name) {
    Post(3074, MakeRecord({user_name}, {subscrb_id}));
}

void CNerlowServerImpl::OnBusyLampSubscribeFailed(int32_t subscrb_id, const char* user_name) {
    Post(3075, MakeRecord({user_name}, {subscrb_id}));
}

void CNerlowServerImpl::OnBusyLampSendStatus(const char* from_user_name, const char* to_user_name,
                                             int32_t state_id) {
    Post(3093, MakeRecord({from_user_name, to_user_name}, {state_id}));
}

void CNerlowServerImpl::OnAddCallSessionToQueueSuccess(const char* queue_name, int32_t session_id) {
    Post(3083, MakeRecord({queue_name}, {session_id}));
}

void CNerlowServerImpl::OnAddCallSessionToQueueFailed(const char* queue_name, int32_t session_id) {
    Post(3082, MakeRecord({queue_name}, {session_id}));
}

void CNerlowServerImpl::OnQueuePlayWaveStart(int32_t event_type, const char* queue_name,
                                             int32_t session_id) {
    Post(3094, MakeRecord({queue_name}, {event_type, session_id}));
}

void CNerlowServerImpl::OnQueuePlayWaveStop(int32_t event_type, const char* queue_name,
                                            int32_t session_id) {
    Post(3095, MakeRecord({queue_name}, {event_type, session_id}));
}

void CNerlowServerImpl::OnAddCallSessionToRingGroupSuccess(const char* group_name,
                                                           int32_t session_id) {
    Post(3080, MakeRecord({group_name}, {session_id}));
}

void CNerlowServerImpl::OnAddCallSessionToRingGroupFailed(const char* group_name,
                                                          int32_t session_id) {
    Post(3081, MakeRecord({group_name}, {session_id}));
}

void CNerlowServerImpl::OnServerConnectingREC(int32_t session_id, int32_t channel_id,
                                              int32_t status_code, const char* reason_phrase) {
    Post(3084, MakeRecord({reason_phrase}, {session_id, channel_id, status_code}));
}

void CNerlowServerImpl::OnServerConnectedREC(int32_t session_id, int32_t channel_id) {
    Post(3085, MakeRecord({}, {session_id, channel_id}));
}

void CNerlowServerImpl::OnServerFailedREC(int32_t session_id, int32_t channel_id,
                                          int32_t status_code, const char* reason_phrase) {
    Post(3086, MakeRecord({reason_phrase}, {session_id, channel_id, status_code}));
}

void CNerlowServerImpl::OnServerTimeoutREC(int32_t session_id, int32_t channel_id) {
    Post(3087, MakeRecord({}, {session_id, channel_id}));
}

void CNerlowServerImpl::OnServerHungupREC(int32_t session_id, int32_t channel_id) {
    Post(3088, MakeRecord({}, {session_id, channel_id}));
}

void CNerlowServerImpl::OnSendReqTransferCallTimeout(int32_t session_id, int32_t channel_id) {
    Post(3089, MakeRecord({}, {session_id, channel_id}));
}

void CNerlowServerImpl::OnSendReqTransferCallAccepted(int32_t session_id, int32_t channel_id) {
    Post(3090, MakeRecord({}, {session_id, channel_id}));
}

void CNerlowServerImpl::OnSendReqTransferCallFailed(int32_t session_id, int32_t channel_id,
                                                    int32_t status_code,
                                                    const char* reason_phrase) {
    Post(3091, MakeRecord({reason_phrase}, {session_id, channel_id, status_code}));
}

void CNerlowServerImpl::OnQualityReportPUBLISH(const char* msg_sip, const char* msg_sdp,
                                               const char* from_ip, int32_t from_port) {
    Post(3092, MakeRecord({msg_sip, msg_sdp, from_ip}, {from_port}));
}

void CNerlowServerImpl::OnSendNotifyMsgSuccess(int32_t msg_id) {
    Post(3100, MakeRecord({}, {msg_id}));
}

void CNerlowServerImpl::OnSendNotifyMsgFailed(int32_t msg_id, int32_t status_code,
                                              const char* reason_phrase) {
    Post(3101, MakeRecord({reason_phrase}, {msg_id, status_code}));
}
