// The core's event output: every module event leaves the feature layer here,
// to the event sink's entry of the same name (in the engine library, the API
// facade, which posts it to the host's thread). Before the first Initialize
// there is no sink.
#include <utility>

#include "engine/features/EngineEventSink.h"
#include "engine/features/SIPLayerExObject.h"

void CSIPLayerExObject::OnRegisterUser(const char* user_login, const char* domain,
                                       const char* user_agent_name, const char* from_ip,
                                       int32_t from_port, int32_t reg_id) {
    if (sink_)
        sink_->OnRegisterUser(user_login, domain, user_agent_name, from_ip, from_port, reg_id);
}

void CSIPLayerExObject::OnRegisterUserSuccess(const char* user_login, const char* from_ip,
                                              int32_t from_port, int32_t reg_id) {
    if (sink_) sink_->OnRegisterUserSuccess(user_login, from_ip, from_port, reg_id);
}

void CSIPLayerExObject::OnRegisterUserFailed(const char* user_login, const char* from_ip,
                                             int32_t from_port, int32_t reg_id) {
    if (sink_) sink_->OnRegisterUserFailed(user_login, from_ip, from_port, reg_id);
}

void CSIPLayerExObject::OnKivErrorLog(const char* func_name, int32_t code, const char* text) {
    if (sink_) sink_->OnKivErrorLog(func_name, code, text);
}

void CSIPLayerExObject::OnUnRegisterUser(const char* user_login) {
    if (sink_) sink_->OnUnRegisterUser(user_login);
}

void CSIPLayerExObject::OnCallSessionConnecting(int32_t session_id, int32_t channel_id,
                                                int32_t status_code, const char* reason_phrase) {
    if (sink_) sink_->OnCallSessionConnecting(session_id, channel_id, status_code, reason_phrase);
}

void CSIPLayerExObject::OnCallSessionFailed(int32_t session_id, int32_t channel_id,
                                            int32_t status_code, const char* reason_phrase) {
    if (sink_) sink_->OnCallSessionFailed(session_id, channel_id, status_code, reason_phrase);
}

void CSIPLayerExObject::OnCallSessionConnected(int32_t session_id) {
    if (sink_) sink_->OnCallSessionConnected(session_id);
}

void CSIPLayerExObject::OnIncomingCall(int32_t session_id, const char* caller_name,
                                       const char* caller_id, const char* dial_no,
                                       int32_t from_peer_type, const char* from_peer_name,
                                       const char* user_agent_name, const char* from_ip,
                                       int32_t from_port) {
    if (sink_)
        sink_->OnIncomingCall(session_id, caller_name, caller_id, dial_no, from_peer_type,
                              from_peer_name, user_agent_name, from_ip, from_port);
}

void CSIPLayerExObject::OnCallSessionClosed(int32_t session_id, int32_t channel_id,
                                            int32_t reason_code) {
    if (sink_) sink_->OnCallSessionClosed(session_id, channel_id, reason_code);
}

void CSIPLayerExObject::OnCallSessionLost(int32_t session_id, int32_t channel_id) {
    if (sink_) sink_->OnCallSessionLost(session_id, channel_id);
}

void CSIPLayerExObject::OnCallSessionHangup(int32_t session_id, int32_t channel_id) {
    if (sink_) sink_->OnCallSessionHangup(session_id, channel_id);
}

void CSIPLayerExObject::OnCallSessionTimeout(int32_t session_id, int32_t channel_id) {
    if (sink_) sink_->OnCallSessionTimeout(session_id, channel_id);
}

void CSIPLayerExObject::OnCallSessionCancelled(int32_t session_id) {
    if (sink_) sink_->OnCallSessionCancelled(session_id);
}

void CSIPLayerExObject::OnCallSessionOnHold(int32_t session_id, int32_t channel_id) {
    if (sink_) sink_->OnCallSessionOnHold(session_id, channel_id);
}

void CSIPLayerExObject::OnCallSessionOffHold(int32_t session_id, int32_t channel_id) {
    if (sink_) sink_->OnCallSessionOffHold(session_id, channel_id);
}

void CSIPLayerExObject::OnCallSessionTransferBlind(int32_t transferer_session_id,
                                                   int32_t transferer_channel_id,
                                                   const char* transferer, const char* transferee,
                                                   const char* transfer_to) {
    if (sink_)
        sink_->OnCallSessionTransferBlind(transferer_session_id, transferer_channel_id, transferer,
                                          transferee, transfer_to);
}

void CSIPLayerExObject::OnCallSessionTransferConsult(
    int32_t transferer_session_id, int32_t transferer_session_again, int32_t transfer_to_session_id,
    int32_t transferer_channel_id, int32_t other_channel_id, int32_t transfer_to_channel_id,
    const char* transferer, const char* transferee, const char* transfer_to) {
    if (sink_)
        sink_->OnCallSessionTransferConsult(transferer_session_id, transferer_session_again,
                                            transfer_to_session_id, transferer_channel_id,
                                            other_channel_id, transfer_to_channel_id, transferer,
                                            transferee, transfer_to);
}

void CSIPLayerExObject::OnCallSessionTransfering(int32_t session_id, int32_t transfer_type,
                                                 int32_t channel_id, int32_t status_code,
                                                 const char* reason_phrase) {
    if (sink_)
        sink_->OnCallSessionTransfering(session_id, transfer_type, channel_id, status_code,
                                        reason_phrase);
}

void CSIPLayerExObject::OnCallSessionTransferFailed(int32_t session_id, int32_t transfer_type,
                                                    int32_t channel_id, int32_t status_code,
                                                    const char* reason_phrase) {
    if (sink_)
        sink_->OnCallSessionTransferFailed(session_id, transfer_type, channel_id, status_code,
                                           reason_phrase);
}

void CSIPLayerExObject::OnCallSessionTransferTimeout(int32_t session_id, int32_t transfer_type,
                                                     int32_t channel_id) {
    if (sink_) sink_->OnCallSessionTransferTimeout(session_id, transfer_type, channel_id);
}

void CSIPLayerExObject::OnCallSessionTransfered(int32_t session_id, int32_t transfer_type) {
    if (sink_) sink_->OnCallSessionTransfered(session_id, transfer_type);
}

void CSIPLayerExObject::OnLineRegisterTrying(const char* line_name) {
    if (sink_) sink_->OnLineRegisterTrying(line_name);
}

void CSIPLayerExObject::OnLineRegisterFailed(const char* line_name, int32_t status_code,
                                             const char* reason_phrase) {
    if (sink_) sink_->OnLineRegisterFailed(line_name, status_code, reason_phrase);
}

void CSIPLayerExObject::OnLineRegisterSuccess(const char* line_name) {
    if (sink_) sink_->OnLineRegisterSuccess(line_name);
}

void CSIPLayerExObject::OnLineUnRegisterTrying(const char* line_name) {
    if (sink_) sink_->OnLineUnRegisterTrying(line_name);
}

void CSIPLayerExObject::OnLineUnRegisterFailed(const char* line_name, int32_t status_code,
                                               const char* reason_phrase) {
    if (sink_) sink_->OnLineUnRegisterFailed(line_name, status_code, reason_phrase);
}

void CSIPLayerExObject::OnLineUnRegisterSuccess(const char* line_name) {
    if (sink_) sink_->OnLineUnRegisterSuccess(line_name);
}

void CSIPLayerExObject::OnChatMessageText(int32_t chat_msg_id, const char* msg_from,
                                          const char* msg_to, const char* msg_text,
                                          int32_t from_peer_type, const char* from_peer_name,
                                          const char* from_ip, int32_t from_port) {
    if (sink_)
        sink_->OnChatMessageText(chat_msg_id, msg_from, msg_to, msg_text, from_peer_type,
                                 from_peer_name, from_ip, from_port);
}

void CSIPLayerExObject::OnChatMessageTyping(int32_t chat_msg_id, const char* msg_from,
                                            const char* msg_to, int32_t is_typing_start,
                                            int32_t from_peer_type, const char* from_peer_name,
                                            const char* from_ip, int32_t from_port) {
    if (sink_)
        sink_->OnChatMessageTyping(chat_msg_id, msg_from, msg_to, is_typing_start, from_peer_type,
                                   from_peer_name, from_ip, from_port);
}

void CSIPLayerExObject::OnChatStatusSubscribe(int32_t subscrb_id, const char* msg_from,
                                              const char* msg_to, int32_t from_peer_type,
                                              const char* from_peer_name, const char* from_ip,
                                              int32_t from_port) {
    if (sink_)
        sink_->OnChatStatusSubscribe(subscrb_id, msg_from, msg_to, from_peer_type, from_peer_name,
                                     from_ip, from_port);
}

void CSIPLayerExObject::OnChatStatusSendSubscribeSuccess(int32_t subscrb_id) {
    if (sink_) sink_->OnChatStatusSendSubscribeSuccess(subscrb_id);
}

void CSIPLayerExObject::OnChatStatusSendSubscribeFailed(int32_t subscrb_id, int32_t status_code,
                                                        const char* reason_phrase) {
    if (sink_) sink_->OnChatStatusSendSubscribeFailed(subscrb_id, status_code, reason_phrase);
}

void CSIPLayerExObject::OnChatMessageSuccess(int32_t chat_msg_id) {
    if (sink_) sink_->OnChatMessageSuccess(chat_msg_id);
}

void CSIPLayerExObject::OnChatMessageFailed(int32_t chat_msg_id, int32_t status_code,
                                            const char* reason_phrase) {
    if (sink_) sink_->OnChatMessageFailed(chat_msg_id, status_code, reason_phrase);
}

void CSIPLayerExObject::OnChatMessageTimeout(int32_t chat_msg_id) {
    if (sink_) sink_->OnChatMessageTimeout(chat_msg_id);
}

void CSIPLayerExObject::OnOutgoingDiagnosticLog(const char* msg_sip, const char* to_ip,
                                                int32_t to_port) {
    if (sink_) sink_->OnOutgoingDiagnosticLog(msg_sip, to_ip, to_port);
}

void CSIPLayerExObject::OnIncomingDiagnosticLog(const char* msg_sip, const char* from_ip,
                                                int32_t from_port) {
    if (sink_) sink_->OnIncomingDiagnosticLog(msg_sip, from_ip, from_port);
}

void CSIPLayerExObject::OnDetectedDigitDTMF(int32_t session_id, int32_t channel_id,
                                            const char* digit_dtmf) {
    if (sink_) sink_->OnDetectedDigitDTMF(session_id, channel_id, digit_dtmf);
}

void CSIPLayerExObject::OnNerlowTick(int32_t tick_id) {
    if (sink_) sink_->OnNerlowTick(tick_id);
}

void CSIPLayerExObject::OnSendTimeoutVM(int32_t msg_id_vm) {
    if (sink_) sink_->OnSendTimeoutVM(msg_id_vm);
}

void CSIPLayerExObject::OnSendSuccessVM(int32_t msg_id_vm) {
    if (sink_) sink_->OnSendSuccessVM(msg_id_vm);
}

void CSIPLayerExObject::OnCallSessionDialToneStart(int32_t session_id, int32_t channel_id,
                                                   int32_t wave_id) {
    if (sink_) sink_->OnCallSessionDialToneStart(session_id, channel_id, wave_id);
}

void CSIPLayerExObject::OnCallSessionDialToneStop(int32_t session_id, int32_t channel_id,
                                                  int32_t wave_id) {
    if (sink_) sink_->OnCallSessionDialToneStop(session_id, channel_id, wave_id);
}

void CSIPLayerExObject::OnCallSessionPlayWaveDone(int32_t session_id, int32_t channel_id,
                                                  int32_t wave_id) {
    if (sink_) sink_->OnCallSessionPlayWaveDone(session_id, channel_id, wave_id);
}

void CSIPLayerExObject::OnConferenceRoomPlayWaveDone(const char* room_name, int32_t wave_id) {
    if (sink_) sink_->OnConferenceRoomPlayWaveDone(room_name, wave_id);
}

void CSIPLayerExObject::OnCallSessionDetectedAMD(int32_t session_id, int32_t channel_id,
                                                 int32_t is_human) {
    if (sink_) sink_->OnCallSessionDetectedAMD(session_id, channel_id, is_human);
}

void CSIPLayerExObject::OnCallSessionRecordedPCM(int32_t session_id, int32_t channel_id,
                                                 std::unique_ptr<uint8_t[]> data_pcm,
                                                 int32_t size_pcm) {
    if (sink_)
        sink_->OnCallSessionRecordedPCM(session_id, channel_id, std::move(data_pcm), size_pcm);
}

void CSIPLayerExObject::OnConferenceRoomRecordedPCM(const char* room_name, const void* data_pcm,
                                                    int32_t size_pcm) {
    if (sink_) sink_->OnConferenceRoomRecordedPCM(room_name, data_pcm, size_pcm);
}

void CSIPLayerExObject::OnBusyLampSubscribe(int32_t subscrb_id, const char* user_name,
                                            const char* to_user_name, const char* from_ip,
                                            int32_t from_port) {
    if (sink_) sink_->OnBusyLampSubscribe(subscrb_id, user_name, to_user_name, from_ip, from_port);
}

void CSIPLayerExObject::OnBusyLampUnSubscribe(int32_t subscrb_id, const char* user_name,
                                              const char* to_user_name, const char* from_ip,
                                              int32_t from_port) {
    if (sink_)
        sink_->OnBusyLampUnSubscribe(subscrb_id, user_name, to_user_name, from_ip, from_port);
}

void CSIPLayerExObject::OnBusyLampSubscribeSuccess(int32_t subscrb_id, const char* user_name) {
    if (sink_) sink_->OnBusyLampSubscribeSuccess(subscrb_id, user_name);
}

void CSIPLayerExObject::OnBusyLampSubscribeFailed(int32_t subscrb_id, const char* user_name) {
    if (sink_) sink_->OnBusyLampSubscribeFailed(subscrb_id, user_name);
}

void CSIPLayerExObject::OnBusyLampSendStatus(const char* from_user_name, const char* to_user_name,
                                             int32_t state_id) {
    if (sink_) sink_->OnBusyLampSendStatus(from_user_name, to_user_name, state_id);
}

void CSIPLayerExObject::OnAddCallSessionToQueueSuccess(const char* queue_name, int32_t session_id) {
    if (sink_) sink_->OnAddCallSessionToQueueSuccess(queue_name, session_id);
}

void CSIPLayerExObject::OnAddCallSessionToQueueFailed(const char* queue_name, int32_t session_id) {
    if (sink_) sink_->OnAddCallSessionToQueueFailed(queue_name, session_id);
}

void CSIPLayerExObject::OnQueuePlayWaveStart(int32_t event_type, const char* queue_name,
                                             int32_t session_id) {
    if (sink_) sink_->OnQueuePlayWaveStart(event_type, queue_name, session_id);
}

void CSIPLayerExObject::OnQueuePlayWaveStop(int32_t event_type, const char* queue_name,
                                            int32_t session_id) {
    if (sink_) sink_->OnQueuePlayWaveStop(event_type, queue_name, session_id);
}

void CSIPLayerExObject::OnAddCallSessionToRingGroupSuccess(const char* group_name,
                                                           int32_t session_id) {
    if (sink_) sink_->OnAddCallSessionToRingGroupSuccess(group_name, session_id);
}

void CSIPLayerExObject::OnAddCallSessionToRingGroupFailed(const char* group_name,
                                                          int32_t session_id) {
    if (sink_) sink_->OnAddCallSessionToRingGroupFailed(group_name, session_id);
}

void CSIPLayerExObject::OnServerConnectingREC(int32_t session_id, int32_t channel_id,
                                              int32_t status_code, const char* reason_phrase) {
    if (sink_) sink_->OnServerConnectingREC(session_id, channel_id, status_code, reason_phrase);
}

void CSIPLayerExObject::OnServerConnectedREC(int32_t session_id, int32_t channel_id) {
    if (sink_) sink_->OnServerConnectedREC(session_id, channel_id);
}

void CSIPLayerExObject::OnServerFailedREC(int32_t session_id, int32_t channel_id,
                                          int32_t status_code, const char* reason_phrase) {
    if (sink_) sink_->OnServerFailedREC(session_id, channel_id, status_code, reason_phrase);
}

void CSIPLayerExObject::OnServerTimeoutREC(int32_t session_id, int32_t channel_id) {
    if (sink_) sink_->OnServerTimeoutREC(session_id, channel_id);
}

void CSIPLayerExObject::OnServerHungupREC(int32_t session_id, int32_t channel_id) {
    if (sink_) sink_->OnServerHungupREC(session_id, channel_id);
}

void CSIPLayerExObject::OnSendReqTransferCallTimeout(int32_t session_id, int32_t channel_id) {
    if (sink_) sink_->OnSendReqTransferCallTimeout(session_id, channel_id);
}

void CSIPLayerExObject::OnSendReqTransferCallAccepted(int32_t session_id, int32_t channel_id) {
    if (sink_) sink_->OnSendReqTransferCallAccepted(session_id, channel_id);
}

void CSIPLayerExObject::OnSendReqTransferCallFailed(int32_t session_id, int32_t channel_id,
                                                    int32_t status_code,
                                                    const char* reason_phrase) {
    if (sink_)
        sink_->OnSendReqTransferCallFailed(session_id, channel_id, status_code, reason_phrase);
}

void CSIPLayerExObject::OnQualityReportPUBLISH(const char* msg_sip, const char* msg_sdp,
                                               const char* from_ip, int32_t from_port) {
    if (sink_) sink_->OnQualityReportPUBLISH(msg_sip, msg_sdp, from_ip, from_port);
}

void CSIPLayerExObject::OnSendNotifyMsgSuccess(int32_t msg_id) {
    if (sink_) sink_->OnSendNotifyMsgSuccess(msg_id);
}

void CSIPLayerExObject::OnSendNotifyMsgFailed(int32_t msg_id, int32_t status_code,
                                              const char* reason_phrase) {
    if (sink_) sink_->OnSendNotifyMsgFailed(msg_id, status_code, reason_phrase);
}

void CSIPLayerExObject::OnQueueAgentConnect(const char* queue_name, const char* agent_name,
                                            int32_t sub_type, int32_t session_id,
                                            int32_t status_code, const char* reason_phrase) {
    if (sink_)
        sink_->OnQueueAgentConnect(queue_name, agent_name, sub_type, session_id, status_code,
                                   reason_phrase);
}
