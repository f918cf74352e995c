// A recording kiv::EngineEventSink for tests of the feature layer: it takes
// the facade's place behind the engine core and keeps every event it is given,
// by entry name with the arguments as text (PCM blocks by their size only).
// Events arrive on the engine thread; the test reads them from its own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/features/EngineEventSink.h"

namespace kiv::test {

struct RaisedEvent {
    std::string name;
    std::vector<std::string> args;
};

class RecordingEngineEventSink final : public kiv::EngineEventSink {
  public:
    // The events of one entry so far, in order.
    std::vector<RaisedEvent> Of(const std::string& name) const {
        std::lock_guard lock(mu_);
        std::vector<RaisedEvent> out;
        for (const RaisedEvent& e : events_) {
            if (e.name == name) out.push_back(e);
        }
        return out;
    }
    size_t Count() const {
        std::lock_guard lock(mu_);
        return events_.size();
    }

    // clang-format off
    void OnRegisterUser(const char* user_login, const char* domain, const char* user_agent_name, const char* from_ip, int32_t from_port, int32_t reg_id) override { Record("OnRegisterUser", {user_login, domain, user_agent_name, from_ip, from_port, reg_id}); }
    void OnRegisterUserSuccess(const char* user_login, const char* from_ip, int32_t from_port, int32_t reg_id) override { Record("OnRegisterUserSuccess", {user_login, from_ip, from_port, reg_id}); }
    void OnRegisterUserFailed(const char* user_login, const char* from_ip, int32_t from_port, int32_t reg_id) override { Record("OnRegisterUserFailed", {user_login, from_ip, from_port, reg_id}); }
    void OnUnRegisterUser(const char* user_login) override { Record("OnUnRegisterUser", {user_login}); }
    void OnKivErrorLog(const char* func_name, int32_t code, const char* text) override { Record("OnKivErrorLog", {func_name, code, text}); }
    void OnCallSessionConnecting(int32_t session_id, int32_t channel_id, int32_t status_code, const char* reason_phrase) override { Record("OnCallSessionConnecting", {session_id, channel_id, status_code, reason_phrase}); }
    void OnCallSessionFailed(int32_t session_id, int32_t channel_id, int32_t status_code, const char* reason_phrase) override { Record("OnCallSessionFailed", {session_id, channel_id, status_code, reason_phrase}); }
    void OnCallSessionConnected(int32_t session_id) override { Record("OnCallSessionConnected", {session_id}); }
    void OnIncomingCall(int32_t session_id, const char* caller_name, const char* caller_id, const char* dial_no, int32_t from_peer_type, const char* from_peer_name, const char* user_agent_name, const char* from_ip, int32_t from_port) override { Record("OnIncomingCall", {session_id, caller_name, caller_id, dial_no, from_peer_type, from_peer_name, user_agent_name, from_ip, from_port}); }
    void OnCallSessionClosed(int32_t session_id, int32_t channel_id, int32_t reason_code) override { Record("OnCallSessionClosed", {session_id, channel_id, reason_code}); }
    void OnCallSessionLost(int32_t session_id, int32_t channel_id) override { Record("OnCallSessionLost", {session_id, channel_id}); }
    void OnCallSessionHangup(int32_t session_id, int32_t channel_id) override { Record("OnCallSessionHangup", {session_id, channel_id}); }
    void OnCallSessionTimeout(int32_t session_id, int32_t channel_id) override { Record("OnCallSessionTimeout", {session_id, channel_id}); }
    void OnCallSessionCancelled(int32_t session_id) override { Record("OnCallSessionCancelled", {session_id}); }
    void OnCallSessionOnHold(int32_t session_id, int32_t channel_id) override { Record("OnCallSessionOnHold", {session_id, channel_id}); }
    void OnCallSessionOffHold(int32_t session_id, int32_t channel_id) override { Record("OnCallSessionOffHold", {session_id, channel_id}); }
    void OnCallSessionTransferBlind(int32_t transferer_session_id, int32_t transferer_channel_id, const char* transferer, const char* transferee, const char* transfer_to) override { Record("OnCallSessionTransferBlind", {transferer_session_id, transferer_channel_id, transferer, transferee, transfer_to}); }
    void OnCallSessionTransferConsult(int32_t transferer_session_id, int32_t transferer_session_again, int32_t transfer_to_session_id, int32_t transferer_channel_id, int32_t other_channel_id, int32_t transfer_to_channel_id, const char* transferer, const char* transferee, const char* transfer_to) override { Record("OnCallSessionTransferConsult", {transferer_session_id, transferer_session_again, transfer_to_session_id, transferer_channel_id, other_channel_id, transfer_to_channel_id, transferer, transferee, transfer_to}); }
    void OnCallSessionTransfering(int32_t session_id, int32_t transfer_type, int32_t channel_id, int32_t status_code, const char* reason_phrase) override { Record("OnCallSessionTransfering", {session_id, transfer_type, channel_id, status_code, reason_phrase}); }
    void OnCallSessionTransferFailed(int32_t session_id, int32_t transfer_type, int32_t channel_id, int32_t status_code, const char* reason_phrase) override { Record("OnCallSessionTransferFailed", {session_id, transfer_type, channel_id, status_code, reason_phrase}); }
    void OnCallSessionTransferTimeout(int32_t session_id, int32_t transfer_type, int32_t channel_id) override { Record("OnCallSessionTransferTimeout", {session_id, transfer_type, channel_id}); }
    void OnCallSessionTransfered(int32_t session_id, int32_t transfer_type) override { Record("OnCallSessionTransfered", {session_id, transfer_type}); }
    void OnLineRegisterTrying(const char* line_name) override { Record("OnLineRegisterTrying", {line_name}); }
    void OnLineRegisterFailed(const char* line_name, int32_t status_code, const char* reason_phrase) override { Record("OnLineRegisterFailed", {line_name, status_code, reason_phrase}); }
    void OnLineRegisterSuccess(const char* line_name) override { Record("OnLineRegisterSuccess", {line_name}); }
    void OnLineUnRegisterTrying(const char* line_name) override { Record("OnLineUnRegisterTrying", {line_name}); }
    void OnLineUnRegisterFailed(const char* line_name, int32_t status_code, const char* reason_phrase) override { Record("OnLineUnRegisterFailed", {line_name, status_code, reason_phrase}); }
    void OnLineUnRegisterSuccess(const char* line_name) override { Record("OnLineUnRegisterSuccess", {line_name}); }
    void OnChatMessageText(int32_t chat_msg_id, const char* msg_from, const char* msg_to, const char* msg_text, int32_t from_peer_type, const char* from_peer_name, const char* from_ip, int32_t from_port) override { Record("OnChatMessageText", {chat_msg_id, msg_from, msg_to, msg_text, from_peer_type, from_peer_name, from_ip, from_port}); }
    void OnChatMessageTyping(int32_t chat_msg_id, const char* msg_from, const char* msg_to, int32_t is_typing_start, int32_t from_peer_type, const char* from_peer_name, const char* from_ip, int32_t from_port) override { Record("OnChatMessageTyping", {chat_msg_id, msg_from, msg_to, is_typing_start, from_peer_type, from_peer_name, from_ip, from_port}); }
    void OnChatStatusSubscribe(int32_t subscrb_id, const char* msg_from, const char* msg_to, int32_t from_peer_type, const char* from_peer_name, const char* from_ip, int32_t from_port) override { Record("OnChatStatusSubscribe", {subscrb_id, msg_from, msg_to, from_peer_type, from_peer_name, from_ip, from_port}); }
    void OnChatStatusSendSubscribeSuccess(int32_t subscrb_id) override { Record("OnChatStatusSendSubscribeSuccess", {subscrb_id}); }
    void OnChatStatusSendSubscribeFailed(int32_t subscrb_id, int32_t status_code, const char* reason_phrase) override { Record("OnChatStatusSendSubscribeFailed", {subscrb_id, status_code, reason_phrase}); }
    void OnChatMessageSuccess(int32_t chat_msg_id) override { Record("OnChatMessageSuccess", {chat_msg_id}); }
    void OnChatMessageFailed(int32_t chat_msg_id, int32_t status_code, const char* reason_phrase) override { Record("OnChatMessageFailed", {chat_msg_id, status_code, reason_phrase}); }
    void OnChatMessageTimeout(int32_t chat_msg_id) override { Record("OnChatMessageTimeout", {chat_msg_id}); }
    void OnOutgoingDiagnosticLog(const char* msg_sip, const char* to_ip, int32_t to_port) override { Record("OnOutgoingDiagnosticLog", {msg_sip, to_ip, to_port}); }
    void OnIncomingDiagnosticLog(const char* msg_sip, const char* from_ip, int32_t from_port) override { Record("OnIncomingDiagnosticLog", {msg_sip, from_ip, from_port}); }
    void OnDetectedDigitDTMF(int32_t session_id, int32_t channel_id, const char* digit_dtmf) override { Record("OnDetectedDigitDTMF", {session_id, channel_id, digit_dtmf}); }
    void OnNerlowTick(int32_t tick_id) override { Record("OnNerlowTick", {tick_id}); }
    void OnSendTimeoutVM(int32_t msg_id_vm) override { Record("OnSendTimeoutVM", {msg_id_vm}); }
    void OnSendSuccessVM(int32_t msg_id_vm) override { Record("OnSendSuccessVM", {msg_id_vm}); }
    void OnCallSessionDialToneStart(int32_t session_id, int32_t channel_id, int32_t wave_id) override { Record("OnCallSessionDialToneStart", {session_id, channel_id, wave_id}); }
    void OnCallSessionDialToneStop(int32_t session_id, int32_t channel_id, int32_t wave_id) override { Record("OnCallSessionDialToneStop", {session_id, channel_id, wave_id}); }
    void OnCallSessionPlayWaveDone(int32_t session_id, int32_t channel_id, int32_t wave_id) override { Record("OnCallSessionPlayWaveDone", {session_id, channel_id, wave_id}); }
    void OnConferenceRoomPlayWaveDone(const char* room_name, int32_t wave_id) override { Record("OnConferenceRoomPlayWaveDone", {room_name, wave_id}); }
    void OnCallSessionDetectedAMD(int32_t session_id, int32_t channel_id, int32_t is_human) override { Record("OnCallSessionDetectedAMD", {session_id, channel_id, is_human}); }
    void OnCallSessionRecordedPCM(int32_t session_id, int32_t channel_id, std::unique_ptr<uint8_t[]>, int32_t size_pcm) override { Record("OnCallSessionRecordedPCM", {session_id, channel_id, size_pcm}); }
    void OnConferenceRoomRecordedPCM(const char* room_name, const void*, int32_t size_pcm) override { Record("OnConferenceRoomRecordedPCM", {room_name, size_pcm}); }
    void OnBusyLampSubscribe(int32_t subscrb_id, const char* user_name, const char* to_user_name, const char* from_ip, int32_t from_port) override { Record("OnBusyLampSubscribe", {subscrb_id, user_name, to_user_name, from_ip, from_port}); }
    void OnBusyLampUnSubscribe(int32_t subscrb_id, const char* user_name, const char* to_user_name, const char* from_ip, int32_t from_port) override { Record("OnBusyLampUnSubscribe", {subscrb_id, user_name, to_user_name, from_ip, from_port}); }
    void OnBusyLampSubscribeSuccess(int32_t subscrb_id, const char* user_name) override { Record("OnBusyLampSubscribeSuccess", {subscrb_id, user_name}); }
    void OnBusyLampSubscribeFailed(int32_t subscrb_id, const char* user_name) override { Record("OnBusyLampSubscribeFailed", {subscrb_id, user_name}); }
    void OnBusyLampSendStatus(const char* from_user_name, const char* to_user_name, int32_t state_id) override { Record("OnBusyLampSendStatus", {from_user_name, to_user_name, state_id}); }
    void OnAddCallSessionToQueueSuccess(const char* queue_name, int32_t session_id) override { Record("OnAddCallSessionToQueueSuccess", {queue_name, session_id}); }
    void OnAddCallSessionToQueueFailed(const char* queue_name, int32_t session_id) override { Record("OnAddCallSessionToQueueFailed", {queue_name, session_id}); }
    void OnQueuePlayWaveStart(int32_t event_type, const char* queue_name, int32_t session_id) override { Record("OnQueuePlayWaveStart", {event_type, queue_name, session_id}); }
    void OnQueuePlayWaveStop(int32_t event_type, const char* queue_name, int32_t session_id) override { Record("OnQueuePlayWaveStop", {event_type, queue_name, session_id}); }
    void OnAddCallSessionToRingGroupSuccess(const char* group_name, int32_t session_id) override { Record("OnAddCallSessionToRingGroupSuccess", {group_name, session_id}); }
    void OnAddCallSessionToRingGroupFailed(const char* group_name, int32_t session_id) override { Record("OnAddCallSessionToRingGroupFailed", {group_name, session_id}); }
    void OnServerConnectingREC(int32_t session_id, int32_t channel_id, int32_t status_code, const char* reason_phrase) override { Record("OnServerConnectingREC", {session_id, channel_id, status_code, reason_phrase}); }
    void OnServerConnectedREC(int32_t session_id, int32_t channel_id) override { Record("OnServerConnectedREC", {session_id, channel_id}); }
    void OnServerFailedREC(int32_t session_id, int32_t channel_id, int32_t status_code, const char* reason_phrase) override { Record("OnServerFailedREC", {session_id, channel_id, status_code, reason_phrase}); }
    void OnServerTimeoutREC(int32_t session_id, int32_t channel_id) override { Record("OnServerTimeoutREC", {session_id, channel_id}); }
    void OnServerHungupREC(int32_t session_id, int32_t channel_id) override { Record("OnServerHungupREC", {session_id, channel_id}); }
    void OnSendReqTransferCallTimeout(int32_t session_id, int32_t channel_id) override { Record("OnSendReqTransferCallTimeout", {session_id, channel_id}); }
    void OnSendReqTransferCallAccepted(int32_t session_id, int32_t channel_id) override { Record("OnSendReqTransferCallAccepted", {session_id, channel_id}); }
    void OnSendReqTransferCallFailed(int32_t session_id, int32_t channel_id, int32_t status_code, const char* reason_phrase) override { Record("OnSendReqTransferCallFailed", {session_id, channel_id, status_code, reason_phrase}); }
    void OnQualityReportPUBLISH(const char* msg_sip, const char* msg_sdp, const char* from_ip, int32_t from_port) override { Record("OnQualityReportPUBLISH", {msg_sip, msg_sdp, from_ip, from_port}); }
    void OnSendNotifyMsgSuccess(int32_t msg_id) override { Record("OnSendNotifyMsgSuccess", {msg_id}); }
    void OnSendNotifyMsgFailed(int32_t msg_id, int32_t status_code, const char* reason_phrase) override { Record("OnSendNotifyMsgFailed", {msg_id, status_code, reason_phrase}); }
    void OnQueueAgentConnect(const char* queue_name, const char* agent_name, int32_t sub_type, int32_t session_id, int32_t status_code, const char* reason_phrase) override { Record("OnQueueAgentConnect", {queue_name, agent_name, sub_type, session_id, status_code, reason_phrase}); }
    // clang-format on

  private:
    struct Arg {
        Arg(const char* s) : text(s ? s : "(null)") {}
        Arg(int32_t v) : text(std::to_string(v)) {}
        std::string text;
    };

    void Record(const char* name, std::initializer_list<Arg> args) {
        RaisedEvent event{name, {}};
        for (const Arg& a : args) event.args.push_back(a.text);
        std::lock_guard lock(mu_);
        events_.push_back(std::move(event));
    }

    mutable std::mutex mu_;
    std::vector<RaisedEvent> events_;
};

}  // namespace kiv::test
