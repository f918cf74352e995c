#include "engine/api/NerlowSIP.h"

#include "engine/api/KivBstr.h"
#include "engine/api/KivTolvane.h"

// Each callback fires its event with automation strings made from the narrow
// ones (a null string gives an empty one), integers unchanged, a boolean flag
// cut to 16 bits and the PCM block's address as a 64-bit value. The firing's
// result is not looked at.

void CNerlowSIP::OnRegisterUser(const char* user_login, const char* domain,
                                const char* user_agent_name, const char* from_ip, int32_t from_port,
                                int32_t reg_id) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(user_login), b(domain), c(user_agent_name), d(from_ip);
        o.Fire_OnRegisterUser(a, b, c, d, from_port, reg_id);
    });
}

void CNerlowSIP::OnRegisterUserSuccess(const char* user_login, const char* from_ip,
                                       int32_t from_port, int32_t reg_id) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(user_login), b(from_ip);
        o.Fire_OnRegisterUserSuccess(a, b, from_port, reg_id);
    });
}

void CNerlowSIP::OnRegisterUserFailed(const char* user_login, const char* from_ip,
                                      int32_t from_port, int32_t reg_id) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(user_login), b(from_ip);
        o.Fire_OnRegisterUserFailed(a, b, from_port, reg_id);
    });
}

void CNerlowSIP::OnUnRegisterUser(const char* user_login) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(user_login);
        o.Fire_OnUnRegisterUser(a);
    });
}

void CNerlowSIP::OnCallSessionConnecting(int32_t session_id, int32_t channel_id,
                                         int32_t status_code, const char* reason_phrase) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(reason_phrase);
        o.Fire_OnCallSessionConnecting(session_id, channel_id, status_code, a);
    });
}

void CNerlowSIP::OnCallSessionFailed(int32_t session_id, int32_t channel_id, int32_t status_code,
                                     const char* reason_phrase) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(reason_phrase);
        o.Fire_OnCallSessionFailed(session_id, channel_id, status_code, a);
    });
}

void CNerlowSIP::OnCallSessionConnected(int32_t session_id) {
    Fire([&](CKivTolvane& o) { o.Fire_OnCallSessionConnected(session_id); });
}

void CNerlowSIP::OnIncomingCall(int32_t session_id, const char* caller_name, const char* caller_id,
                                const char* dial_no, int32_t from_peer_type,
                                const char* from_peer_name, const char* user_agent_name,
                                const char* from_ip, int32_t from_port) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(caller_name), b(caller_id), c(dial_no), d(from_peer_name), e(user_agent_name),
            f(from_ip);
        o.Fire_OnIncomingCall(session_id, a, b, c, from_peer_type, d, e, f, from_port);
    });
}

void CNerlowSIP::OnCallSessionCreated(int32_t session_id, int32_t reason_code) {
    Fire([&](CKivTolvane& o) { o.Fire_OnCallSessionCreated(session_id, reason_code); });
}

void CNerlowSIP::OnCallSessionClosed(int32_t session_id, int32_t channel_id, int32_t reason_code) {
    Fire([&](CKivTolvane& o) { o.Fire_OnCallSessionClosed(session_id, channel_id, reason_code); });
}

void CNerlowSIP::OnCallSessionLost(int32_t session_id, int32_t channel_id) {
    Fire([&](CKivTolvane& o) { o.Fire_OnCallSessionLost(session_id, channel_id); });
}

void CNerlowSIP::OnCallSessionHangup(int32_t session_id, int32_t channel_id) {
    Fire([&](CKivTolvane& o) { o.Fire_OnCallSessionHangup(session_id, channel_id); });
}

void CNerlowSIP::OnCallSessionTimeout(int32_t session_id, int32_t channel_id) {
    Fire([&](CKivTolvane& o) { o.Fire_OnCallSessionTimeout(session_id, channel_id); });
}

void CNerlowSIP::OnCallSessionCancelled(int32_t session_id) {
    Fire([&](CKivTolvane& o) { o.Fire_OnCallSessionCancelled(session_id); });
}

void CNerlowSIP::OnCallSessionOnHold(int32_t session_id, int32_t channel_id) {
    Fire([&](CKivTolvane& o) { o.Fire_OnCallSessionOnHold(session_id, channel_id); });
}

void CNerlowSIP::OnCallSessionOffHold(int32_t session_id, int32_t channel_id) {
    Fire([&](CKivTolvane& o) { o.Fire_OnCallSessionOffHold(session_id, channel_id); });
}

void CNerlowSIP::OnCallSessionTransferBlind(int32_t transferer_session_id,
                                            int32_t transferer_channel_id, const char* transferer,
                                            const char* transferee, const char* transfer_to) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(transferer), b(transferee), c(transfer_to);
        o.Fire_OnCallSessionTransferBlind(transferer_session_id, transferer_channel_id, a, b, c);
    });
}

void CNerlowSIP::OnCallSessionTransferConsult(
    int32_t transferer_session_id, int32_t /*transferer_session_again*/,
    int32_t transfer_to_session_id, int32_t transferer_channel_id, int32_t /*other_channel_id*/,
    int32_t transfer_to_channel_id, const char* transferer, const char* transferee,
    const char* transfer_to) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(transferer), b(transferee), c(transfer_to);
        o.Fire_OnCallSessionTransferConsult(transferer_session_id, transferer_channel_id,
                                            transfer_to_session_id, transfer_to_channel_id, a, b,
                                            c);
    });
}

void CNerlowSIP::OnCallSessionTransfering(int32_t session_id, int32_t transfer_type,
                                          int32_t channel_id, int32_t status_code,
                                          const char* reason_phrase) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(reason_phrase);
        o.Fire_OnCallSessionTransfering(session_id, transfer_type, channel_id, status_code, a);
    });
}

void CNerlowSIP::OnCallSessionTransferFailed(int32_t session_id, int32_t transfer_type,
                                             int32_t channel_id, int32_t status_code,
                                             const char* reason_phrase) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(reason_phrase);
        o.Fire_OnCallSessionTransferFailed(session_id, transfer_type, channel_id, status_code, a);
    });
}

void CNerlowSIP::OnCallSessionTransferTimeout(int32_t session_id, int32_t transfer_type,
                                              int32_t channel_id) {
    Fire([&](CKivTolvane& o) {
        o.Fire_OnCallSessionTransferTimeout(session_id, transfer_type, channel_id);
    });
}

void CNerlowSIP::OnCallSessionTransfered(int32_t session_id, int32_t transfer_type) {
    Fire([&](CKivTolvane& o) { o.Fire_OnCallSessionTransfered(session_id, transfer_type); });
}

void CNerlowSIP::OnLineRegisterTrying(const char* line_name) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(line_name);
        o.Fire_OnLineRegisterTrying(a);
    });
}

void CNerlowSIP::OnLineRegisterFailed(const char* line_name, int32_t status_code,
                                      const char* reason_phrase) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(line_name), b(reason_phrase);
        o.Fire_OnLineRegisterFailed(a, status_code, b);
    });
}

void CNerlowSIP::OnLineRegisterSuccess(const char* line_name) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(line_name);
        o.Fire_OnLineRegisterSuccess(a);
    });
}

void CNerlowSIP::OnLineUnRegisterTrying(const char* line_name) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(line_name);
        o.Fire_OnLineUnRegisterTrying(a);
    });
}

void CNerlowSIP::OnLineUnRegisterFailed(const char* line_name, int32_t status_code,
                                        const char* reason_phrase) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(line_name), b(reason_phrase);
        o.Fire_OnLineUnRegisterFailed(a, status_code, b);
    });
}

void CNerlowSIP::OnLineUnRegisterSuccess(const char* line_name) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(line_name);
        o.Fire_OnLineUnRegisterSuccess(a);
    });
}

void CNerlowSIP::OnChatMessageText(int32_t chat_msg_id, const char* msg_from, const char* msg_to,
                                   const char* msg_text, int32_t from_peer_type,
                                   const char* from_peer_name, const char* from_ip,
                                   int32_t from_port) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(msg_from), b(msg_to), c(msg_text), d(from_peer_name), e(from_ip);
        o.Fire_OnChatMessageText(chat_msg_id, a, b, c, from_peer_type, d, e, from_port);
    });
}

void CNerlowSIP::OnChatMessageTyping(int32_t chat_msg_id, const char* msg_from, const char* msg_to,
                                     int32_t is_typing_start, int32_t from_peer_type,
                                     const char* from_peer_name, const char* from_ip,
                                     int32_t from_port) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(msg_from), b(msg_to), c(from_peer_name), d(from_ip);
        o.Fire_OnChatMessageTyping(chat_msg_id, a, b, static_cast<VARIANT_BOOL>(is_typing_start),
                                   from_peer_type, c, d, from_port);
    });
}

void CNerlowSIP::OnChatStatusSubscribe(int32_t subscrb_id, const char* msg_from, const char* msg_to,
                                       int32_t from_peer_type, const char* from_peer_name,
                                       const char* from_ip, int32_t from_port) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(msg_from), b(msg_to), c(from_peer_name), d(from_ip);
        o.Fire_OnChatStatusSubscribe(subscrb_id, a, b, from_peer_type, c, d, from_port);
    });
}

void CNerlowSIP::OnChatStatusSendSubscribeSuccess(int32_t subscrb_id) {
    Fire([&](CKivTolvane& o) { o.Fire_OnChatStatusSendSubscribeSuccess(subscrb_id); });
}

void CNerlowSIP::OnChatStatusSendSubscribeFailed(int32_t subscrb_id, int32_t status_code,
                                                 const char* reason_phrase) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(reason_phrase);
        o.Fire_OnChatStatusSendSubscribeFailed(subscrb_id, status_code, a);
    });
}

void CNerlowSIP::OnChatMessageSuccess(int32_t chat_msg_id) {
    Fire([&](CKivTolvane& o) { o.Fire_OnChatMessageSuccess(chat_msg_id); });
}

void CNerlowSIP::OnChatMessageFailed(int32_t chat_msg_id, int32_t status_code,
                                     const char* reason_phrase) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(reason_phrase);
        o.Fire_OnChatMessageFailed(chat_msg_id, status_code, a);
    });
}

void CNerlowSIP::OnChatMessageTimeout(int32_t chat_msg_id) {
    Fire([&](CKivTolvane& o) { o.Fire_OnChatMessageTimeout(chat_msg_id); });
}

void CNerlowSIP::OnOutgoingDiagnosticLog(const char* msg_sip, const char* to_ip, int32_t to_port) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(msg_sip), b(to_ip);
        o.Fire_OnOutgoingDiagnosticLog(a, b, to_port);
    });
}

void CNerlowSIP::OnIncomingDiagnosticLog(const char* msg_sip, const char* from_ip,
                                         int32_t from_port) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(msg_sip), b(from_ip);
        o.Fire_OnIncomingDiagnosticLog(a, b, from_port);
    });
}

void CNerlowSIP::OnDetectedDigitDTMF(int32_t session_id, int32_t channel_id,
                                     const char* digit_dtmf) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(digit_dtmf);
        o.Fire_OnDetectedDigitDTMF(session_id, channel_id, a);
    });
}

void CNerlowSIP::OnNerlowTick(int32_t tick_id) {
    Fire([&](CKivTolvane& o) { o.Fire_OnNerlowTick(tick_id); });
}

void CNerlowSIP::OnSendTimeoutVM(int32_t msg_id_vm) {
    Fire([&](CKivTolvane& o) { o.Fire_OnSendTimeoutVM(msg_id_vm); });
}

void CNerlowSIP::OnSendSuccessVM(int32_t msg_id_vm) {
    Fire([&](CKivTolvane& o) { o.Fire_OnSendSuccessVM(msg_id_vm); });
}

void CNerlowSIP::OnCallSessionDialToneStart(int32_t session_id, int32_t channel_id,
                                            int32_t wave_id) {
    Fire([&](CKivTolvane& o) {
        o.Fire_OnCallSessionDialToneStart(session_id, channel_id, wave_id);
    });
}

void CNerlowSIP::OnCallSessionDialToneStop(int32_t session_id, int32_t channel_id,
                                           int32_t wave_id) {
    Fire(
        [&](CKivTolvane& o) { o.Fire_OnCallSessionDialToneStop(session_id, channel_id, wave_id); });
}

void CNerlowSIP::OnCallSessionPlayWaveDone(int32_t session_id, int32_t channel_id,
                                           int32_t wave_id) {
    Fire(
        [&](CKivTolvane& o) { o.Fire_OnCallSessionPlayWaveDone(session_id, channel_id, wave_id); });
}

void CNerlowSIP::OnConferenceRoomPlayWaveDone(const char* room_name, int32_t wave_id) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(room_name);
        o.Fire_OnConferenceRoomPlayWaveDone(a, wave_id);
    });
}

void CNerlowSIP::OnCallSessionDetectedAMD(int32_t session_id, int32_t channel_id,
                                          int32_t is_human) {
    Fire([&](CKivTolvane& o) {
        o.Fire_OnCallSessionDetectedAMD(session_id, channel_id,
                                        static_cast<VARIANT_BOOL>(is_human));
    });
}

void CNerlowSIP::OnCallSessionRecordedPCM(int32_t session_id, int32_t channel_id,
                                          const void* data_pcm, int32_t size_pcm,
                                          int32_t type_pcm) {
    Fire([&](CKivTolvane& o) {
        o.Fire_OnCallSessionRecordedPCM(session_id, channel_id,
                                        reinterpret_cast<LONGLONG>(data_pcm), size_pcm, type_pcm);
    });
}

void CNerlowSIP::OnConferenceRoomRecordedPCM(const char* room_name, const void* data_pcm,
                                             int32_t size_pcm, int32_t type_pcm) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(room_name);
        o.Fire_OnConferenceRoomRecordedPCM(a, reinterpret_cast<LONGLONG>(data_pcm), size_pcm,
                                           type_pcm);
    });
}

void CNerlowSIP::OnBusyLampSubscribe(int32_t subscrb_id, const char* user_name,
                                     const char* to_user_name, const char* from_ip,
                                     int32_t from_port) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(user_name), b(to_user_name), c(from_ip);
        o.Fire_OnBusyLampSubscribe(subscrb_id, a, b, c, from_port);
    });
}

void CNerlowSIP::OnBusyLampUnSubscribe(int32_t subscrb_id, const char* user_name,
                                       const char* to_user_name, const char* from_ip,
                                       int32_t from_port) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(user_name), b(to_user_name), c(from_ip);
        o.Fire_OnBusyLampUnSubscribe(subscrb_id, a, b, c, from_port);
    });
}

void CNerlowSIP::OnBusyLampSubscribeSuccess(int32_t subscrb_id, const char* user_name) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(user_name);
        o.Fire_OnBusyLampSubscribeSuccess(subscrb_id, a);
    });
}

void CNerlowSIP::OnBusyLampSubscribeFailed(int32_t subscrb_id, const char* user_name) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(user_name);
        o.Fire_OnBusyLampSubscribeFailed(subscrb_id, a);
    });
}

void CNerlowSIP::OnBusyLampSendStatus(const char* from_user_name, const char* to_user_name,
                                      int32_t state_id) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(from_user_name), b(to_user_name);
        o.Fire_OnBusyLampSendStatus(a, b, state_id);
    });
}

void CNerlowSIP::OnKivErrorLog(const char* func_name, int32_t error_code, const char* error_msg) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(func_name), b(error_msg);
        o.Fire_OnKivErrorLog(a, error_code, b);
    });
}

void CNerlowSIP::OnAddCallSessionToQueueSuccess(const char* queue_name, int32_t session_id) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(queue_name);
        o.Fire_OnAddCallSessionToQueueSuccess(a, session_id);
    });
}

void CNerlowSIP::OnAddCallSessionToQueueFailed(const char* queue_name, int32_t session_id) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(queue_name);
        o.Fire_OnAddCallSessionToQueueFailed(a, session_id);
    });
}

void CNerlowSIP::OnQueuePlayWaveStart(int32_t event_type, const char* queue_name,
                                      int32_t session_id) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(queue_name);
        o.Fire_OnQueuePlayWaveStart(event_type, a, session_id);
    });
}

void CNerlowSIP::OnQueuePlayWaveStop(int32_t event_type, const char* queue_name,
                                     int32_t session_id) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(queue_name);
        o.Fire_OnQueuePlayWaveStop(event_type, a, session_id);
    });
}

void CNerlowSIP::OnQueueAgentConnectStarted(const char* queue_name, const char* agent_name,
                                            int32_t session_id) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(queue_name), b(agent_name);
        o.Fire_OnQueueAgentConnectStarted(a, b, session_id);
    });
}

void CNerlowSIP::OnQueueAgentConnectTrying(const char* queue_name, const char* agent_name,
                                           int32_t session_id, int32_t status_code,
                                           const char* reason_phrase) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(queue_name), b(agent_name), c(reason_phrase);
        o.Fire_OnQueueAgentConnectTrying(a, b, session_id, status_code, c);
    });
}

void CNerlowSIP::OnQueueAgentConnectFailed(const char* queue_name, const char* agent_name,
                                           int32_t session_id, int32_t status_code,
                                           const char* reason_phrase) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(queue_name), b(agent_name), c(reason_phrase);
        o.Fire_OnQueueAgentConnectFailed(a, b, session_id, status_code, c);
    });
}

void CNerlowSIP::OnQueueAgentConnectTimeout(const char* queue_name, const char* agent_name,
                                            int32_t session_id) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(queue_name), b(agent_name);
        o.Fire_OnQueueAgentConnectTimeout(a, b, session_id);
    });
}

void CNerlowSIP::OnQueueAgentConnectSuccess(const char* queue_name, const char* agent_name,
                                            int32_t session_id) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(queue_name), b(agent_name);
        o.Fire_OnQueueAgentConnectSuccess(a, b, session_id);
    });
}

void CNerlowSIP::OnAddCallSessionToRingGroupSuccess(const char* group_name, int32_t session_id) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(group_name);
        o.Fire_OnAddCallSessionToRingGroupSuccess(a, session_id);
    });
}

void CNerlowSIP::OnAddCallSessionToRingGroupFailed(const char* group_name, int32_t session_id) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(group_name);
        o.Fire_OnAddCallSessionToRingGroupFailed(a, session_id);
    });
}

void CNerlowSIP::OnServerConnectingREC(int32_t session_id, int32_t channel_id, int32_t status_code,
                                       const char* reason_phrase) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(reason_phrase);
        o.Fire_OnServerConnectingREC(session_id, channel_id, status_code, a);
    });
}

void CNerlowSIP::OnServerConnectedREC(int32_t session_id, int32_t channel_id) {
    Fire([&](CKivTolvane& o) { o.Fire_OnServerConnectedREC(session_id, channel_id); });
}

void CNerlowSIP::OnServerFailedREC(int32_t session_id, int32_t channel_id, int32_t status_code,
                                   const char* reason_phrase) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(reason_phrase);
        o.Fire_OnServerFailedREC(session_id, channel_id, status_code, a);
    });
}

void CNerlowSIP::OnServerTimeoutREC(int32_t session_id, int32_t channel_id) {
    Fire([&](CKivTolvane& o) { o.Fire_OnServerTimeoutREC(session_id, channel_id); });
}

void CNerlowSIP::OnServerHungupREC(int32_t session_id, int32_t channel_id) {
    Fire([&](CKivTolvane& o) { o.Fire_OnServerHungupREC(session_id, channel_id); });
}

void CNerlowSIP::OnSendReqTransferCallTimeout(int32_t session_id, int32_t channel_id) {
    Fire([&](CKivTolvane& o) { o.Fire_OnSendReqTransferCallTimeout(session_id, channel_id); });
}

void CNerlowSIP::OnSendReqTransferCallAccepted(int32_t session_id, int32_t channel_id) {
    Fire([&](CKivTolvane& o) { o.Fire_OnSendReqTransferCallAccepted(session_id, channel_id); });
}

void CNerlowSIP::OnSendReqTransferCallFailed(int32_t session_id, int32_t channel_id,
                                             int32_t status_code, const char* reason_phrase) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(reason_phrase);
        o.Fire_OnSendReqTransferCallFailed(session_id, channel_id, status_code, a);
    });
}

void CNerlowSIP::OnQualityReportPUBLISH(const char* msg_sip, const char* msg_sdp,
                                        const char* from_ip, int32_t from_port) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(msg_sip), b(msg_sdp), c(from_ip);
        o.Fire_OnQualityReportPUBLISH(a, b, c, from_port);
    });
}

void CNerlowSIP::OnSendNotifyMsgSuccess(int32_t msg_id) {
    Fire([&](CKivTolvane& o) { o.Fire_OnSendNotifyMsgSuccess(msg_id); });
}

void CNerlowSIP::OnSendNotifyMsgFailed(int32_t msg_id, int32_t status_code,
                                       const char* reason_phrase) {
    Fire([&](CKivTolvane& o) {
        kiv::Bstr a(reason_phrase);
        o.Fire_OnSendNotifyMsgFailed(msg_id, status_code, a);
    });
}
