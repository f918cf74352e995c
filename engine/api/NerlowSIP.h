// The engine interface's event sink inside the automation object: each
// callback turns its narrow strings into automation strings and fires the
// automation event on the owner's connection point.
#pragma once

#include "engine/api/NerlowServerLib.h"

class CKivTolvane;

class CNerlowSIP final : public CNerlowServerLib {
  public:
    explicit CNerlowSIP(kiv::EngineFactory engine_factory) : CNerlowServerLib(engine_factory) {}
    ~CNerlowSIP() = default;

    // The object that fires the events; set by it right after building this.
    void SetOwner(CKivTolvane* owner) { owner_ = owner; }

    // clang-format off
    void OnRegisterUser(const char* user_login, const char* domain, const char* user_agent_name, const char* from_ip, int32_t from_port, int32_t reg_id) override;
    void OnRegisterUserSuccess(const char* user_login, const char* from_ip, int32_t from_port, int32_t reg_id) override;
    void OnRegisterUserFailed(const char* user_login, const char* from_ip, int32_t from_port, int32_t reg_id) override;
    void OnUnRegisterUser(const char* user_login) override;
    void OnCallSessionConnecting(int32_t session_id, int32_t channel_id, int32_t status_code, const char* reason_phrase) override;
    void OnCallSessionFailed(int32_t session_id, int32_t channel_id, int32_t status_code, const char* reason_phrase) override;
    void OnCallSessionConnected(int32_t session_id) override;
    void OnIncomingCall(int32_t session_id, const char* caller_name, const char* caller_id, const char* dial_no, int32_t from_peer_type, const char* from_peer_name, const char* user_agent_name, const char* from_ip, int32_t from_port) override;
    void OnCallSessionCreated(int32_t session_id, int32_t reason_code) override;
    void OnCallSessionClosed(int32_t session_id, int32_t channel_id, int32_t reason_code) override;
    void OnCallSessionLost(int32_t session_id, int32_t channel_id) override;
    void OnCallSessionHangup(int32_t session_id, int32_t channel_id) override;
    void OnCallSessionTimeout(int32_t session_id, int32_t channel_id) override;
    void OnCallSessionCancelled(int32_t session_id) override;
    void OnCallSessionOnHold(int32_t session_id, int32_t channel_id) override;
    void OnCallSessionOffHold(int32_t session_id, int32_t channel_id) override;
    void OnCallSessionTransferBlind(int32_t transferer_session_id, int32_t transferer_channel_id, const char* transferer, const char* transferee, const char* transfer_to) override;
    void OnCallSessionTransferConsult(int32_t transferer_session_id, int32_t transferer_session_again, int32_t transfer_to_session_id, int32_t transferer_channel_id, int32_t other_channel_id, int32_t transfer_to_channel_id, const char* transferer, const char* transferee, const char* transfer_to) override;
    void OnCallSessionTransfering(int32_t session_id, int32_t transfer_type, int32_t channel_id, int32_t status_code, const char* reason_phrase) override;
    void OnCallSessionTransferFailed(int32_t session_id, int32_t transfer_type, int32_t channel_id, int32_t status_code, const char* reason_phrase) override;
    void OnCallSessionTransferTimeout(int32_t session_id, int32_t transfer_type, int32_t channel_id) override;
    void OnCallSessionTransfered(int32_t session_id, int32_t transfer_type) override;
    void OnLineRegisterTrying(const char* line_name) override;
    void OnLineRegisterFailed(const char* line_name, int32_t status_code, const char* reason_phrase) override;
    void OnLineRegisterSuccess(const char* line_name) override;
    void OnLineUnRegisterTrying(const char* line_name) override;
    void OnLineUnRegisterFailed(const char* line_name, int32_t status_code, const char* reason_phrase) override;
    void OnLineUnRegisterSuccess(const char* line_name) override;
    void OnChatMessageText(int32_t chat_msg_id, const char* msg_from, const char* msg_to, const char* msg_text, int32_t from_peer_type, const char* from_peer_name, const char* from_ip, int32_t from_port) override;
    void OnChatMessageTyping(int32_t chat_msg_id, const char* msg_from, const char* msg_to, int32_t is_typing_start, int32_t from_peer_type, const char* from_peer_name, const char* from_ip, int32_t from_port) override;
    void OnChatStatusSubscribe(int32_t subscrb_id, const char* msg_from, const char* msg_to, int32_t from_peer_type, const char* from_peer_name, const char* from_ip, int32_t from_port) override;
    void OnChatStatusSendSubscribeSuccess(int32_t subscrb_id) override;
    void OnChatStatusSendSubscribeFailed(int32_t subscrb_id, int32_t status_code, const char* reason_phrase) override;
    void OnChatMessageSuccess(int32_t chat_msg_id) override;
    void OnChatMessageFailed(int32_t chat_msg_id, int32_t status_code, const char* reason_phrase) override;
    void OnChatMessageTimeout(int32_t chat_msg_id) override;
    void OnOutgoingDiagnosticLog(const char* msg_sip, const char* to_ip, int32_t to_port) override;
    void OnIncomingDiagnosticLog(const char* msg_sip, const char* from_ip, int32_t from_port) override;
    void OnDetectedDigitDTMF(int32_t session_id, int32_t channel_id, const char* digit_dtmf) override;
    void OnNerlowTick(int32_t tick_id) override;
    void OnSendTimeoutVM(int32_t msg_id_vm) override;
    void OnSendSuccessVM(int32_t msg_id_vm) override;
    void OnCallSessionDialToneStart(int32_t session_id, int32_t channel_id, int32_t wave_id) override;
    void OnCallSessionDialToneStop(int32_t session_id, int32_t channel_id, int32_t wave_id) override;
    void OnCallSessionPlayWaveDone(int32_t session_id, int32_t channel_id, int32_t wave_id) override;
    void OnConferenceRoomPlayWaveDone(const char* room_name, int32_t wave_id) override;
    void OnCallSessionDetectedAMD(int32_t session_id, int32_t channel_id, int32_t is_human) override;
    void OnCallSessionRecordedPCM(int32_t session_id, int32_t channel_id, const void* data_pcm, int32_t size_pcm, int32_t type_pcm) override;
    void OnConferenceRoomRecordedPCM(const char* room_name, const void* data_pcm, int32_t size_pcm, int32_t type_pcm) override;
    void OnBusyLampSubscribe(int32_t subscrb_id, const char* user_name, const char* to_user_name, const char* from_ip, int32_t from_port) override;
    void OnBusyLampUnSubscribe(int32_t subscrb_id, const char* user_name, const char* to_user_name, const char* from_ip, int32_t from_port) override;
    void OnBusyLampSubscribeSuccess(int32_t subscrb_id, const char* user_name) override;
    void OnBusyLampSubscribeFailed(int32_t subscrb_id, const char* user_name) override;
    void OnBusyLampSendStatus(const char* from_user_name, const char* to_user_name, int32_t state_id) override;
    void OnKivErrorLog(const char* func_name, int32_t error_code, const char* error_msg) override;
    void OnAddCallSessionToQueueSuccess(const char* queue_name, int32_t session_id) override;
    void OnAddCallSessionToQueueFailed(const char* queue_name, int32_t session_id) override;
    void OnQueuePlayWaveStart(int32_t event_type, const char* queue_name, int32_t session_id) override;
    void OnQueuePlayWaveStop(int32_t event_type, const char* queue_name, int32_t session_id) override;
    void OnQueueAgentConnectStarted(const char* queue_name, const char* agent_name, int32_t session_id) override;
    void OnQueueAgentConnectTrying(const char* queue_name, const char* agent_name, int32_t session_id, int32_t status_code, const char* reason_phrase) override;
    void OnQueueAgentConnectFailed(const char* queue_name, const char* agent_name, int32_t session_id, int32_t status_code, const char* reason_phrase) override;
    void OnQueueAgentConnectTimeout(const char* queue_name, const char* agent_name, int32_t session_id) override;
    void OnQueueAgentConnectSuccess(const char* queue_name, const char* agent_name, int32_t session_id) override;
    void OnAddCallSessionToRingGroupSuccess(const char* group_name, int32_t session_id) override;
    void OnAddCallSessionToRingGroupFailed(const char* group_name, int32_t session_id) override;
    void OnServerConnectingREC(int32_t session_id, int32_t channel_id, int32_t status_code, const char* reason_phrase) override;
    void OnServerConnectedREC(int32_t session_id, int32_t channel_id) override;
    void OnServerFailedREC(int32_t session_id, int32_t channel_id, int32_t status_code, const char* reason_phrase) override;
    void OnServerTimeoutREC(int32_t session_id, int32_t channel_id) override;
    void OnServerHungupREC(int32_t session_id, int32_t channel_id) override;
    void OnSendReqTransferCallTimeout(int32_t session_id, int32_t channel_id) override;
    void OnSendReqTransferCallAccepted(int32_t session_id, int32_t channel_id) override;
    void OnSendReqTransferCallFailed(int32_t session_id, int32_t channel_id, int32_t status_code, const char* reason_phrase) override;
    void OnQualityReportPUBLISH(const char* msg_sip, const char* msg_sdp, const char* from_ip, int32_t from_port) override;
    void OnSendNotifyMsgSuccess(int32_t msg_id) override;
    void OnSendNotifyMsgFailed(int32_t msg_id, int32_t status_code, const char* reason_phrase) override;
    // clang-format on

  private:
    // Runs one firing; nothing thrown leaves a callback.
    template <class F>
    void Fire(F&& fire) noexcept {
        if (!owner_) return;
        try {
            fire(*owner_);
        } catch (...) {
        }
    }

    CKivTolvane* owner_ = nullptr;
};
