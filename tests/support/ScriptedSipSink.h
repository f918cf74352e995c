// A SIP layer interface whose events are recorded for tests, with scripted
// reactions: a test says what the sink does when an event arrives (accept a
// registration, close a call, ...) and later looks at what arrived, in order.
// Reactions run on the engine thread, inside the event.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sip/KivSIPLayerLib.h"

namespace kiv::test {

struct SipEvent {
    std::string name;
    std::vector<std::string> args;  // every argument as text, in order
};

class ScriptedSipSink : public CKivSIPLayerLib {
  public:
    using Reaction = std::function<void(ScriptedSipSink& sink, const SipEvent& event)>;

    // Runs the reaction each time the named event arrives (after recording it).
    void On(const std::string& name, Reaction reaction);
    std::vector<SipEvent> Events() const;
    std::vector<SipEvent> EventsNamed(const std::string& name) const;
    size_t Count(const std::string& name) const;
    // The texts of the requests of the method ("REGISTER") the layer took, in
    // order, as its incoming diagnostic log gave them (the log must be on).
    std::vector<std::string> ReceivedRequests(const std::string& method) const;
    void ClearEvents();
    // Waits until at least count events of the name have arrived.
    bool WaitFor(const std::string& name, size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    void OnRegisterUser(const char* user, const char* domain, const char* user_agent,
                        const char* from_ip, int32_t from_port, int32_t reg_id) override;
    void OnRegisterUserSuccess(const char* user, const char* from_ip, int32_t from_port,
                               int32_t reg_id) override;
    void OnRegisterUserFailed(const char* user, const char* from_ip, int32_t from_port,
                              int32_t reg_id) override;
    void OnUnRegisterUser(const char* user) override;
    void OnCredentialsRefused(const char* source_ip, const char* account, int32_t seconds) override;
    void OnLineRegisterTrying(int32_t line_id) override;
    void OnLineRegisterFailed(int32_t line_id, int32_t status, const char* reason) override;
    void OnLineRegisterSuccess(int32_t line_id) override;
    void OnLineUnRegisterTrying(int32_t line_id) override;
    void OnLineUnRegisterFailed(int32_t line_id, int32_t status, const char* reason) override;
    void OnLineUnRegisterSuccess(int32_t line_id) override;
    void OnIncomingCallLine(int32_t call_id, int32_t line_id, const char* caller_name,
                            const char* caller_id, const char* dial_no, const char* from_header,
                            const char* to_header, const char* user_agent, const char* from_ip,
                            int32_t from_port) override;
    void OnIncomingCallUser(int32_t call_id, const char* user, const char* caller_name,
                            const char* caller_id, const char* dial_no, const char* from_header,
                            const char* to_header, const char* user_agent, const char* from_ip,
                            int32_t from_port) override;
    void OnIncomingCallDirect(int32_t call_id, const char* caller_name, const char* caller_id,
                              const char* dial_no, const char* from_header, const char* to_header,
                              const char* user_agent, const char* from_ip,
                              int32_t from_port) override;
    void OnCallCancelled(int32_t call_id) override;
    void OnCallConnected(int32_t call_id) override;
    void OnIncomingCallConnected(int32_t call_id) override;
    void OnCallHangup(int32_t call_id) override;
    void OnCallConnecting(int32_t call_id, int32_t status, const char* reason) override;
    void OnCallFailed(int32_t call_id, int32_t status, const char* reason) override;
    void OnCallRedirected(int32_t call_id, int32_t status, const char* reason,
                          const char* contact) override;
    void OnPlayWaveDone(int32_t wave_id, int32_t room_id, int32_t call_id) override;
    void OnDetectedDigitDTMF(int32_t room_id, int32_t call_id, int32_t digit) override;
    void OnCallLost(int32_t call_id) override;
    void OnTransferBlindRequest(int32_t call_id, const char* referred_by, const char* refer_to,
                                const char* refer_to_header) override;
    void OnTransferConsultRequest(int32_t call_id, int32_t replaced_call_id) override;
    void OnCallOnHold(int32_t call_id) override;
    void OnCallOffHold(int32_t call_id) override;
    void OnCallTimeout(int32_t call_id) override;
    void OnIncomingCallTimeout(int32_t call_id) override;
    void OnNerlowTick(int32_t tick_id) override;
    void OnSendTimeoutVM(int32_t req_id) override;
    void OnSendSuccessVM(int32_t req_id) override;
    void OnOutgoingDiagnosticLog(const char* msg, const char* to_ip, int32_t to_port) override;
    void OnIncomingDiagnosticLog(const char* msg, const char* from_ip, int32_t from_port) override;
    void OnSendReqTransferTimeout(int32_t call_id) override;
    void OnSendReqTransferAccepted(int32_t call_id) override;
    void OnSendReqTransferFailed(int32_t call_id, int32_t status, const char* reason) override;
    void OnDetectedAMD(int32_t call_id, int32_t is_human) override;
    void OnRecordedPCM(int32_t session_id, int32_t call_id, std::unique_ptr<uint8_t[]> data,
                       int32_t size) override;
    void OnChatMessageSuccess(int32_t msg_id, int64_t user_data) override;
    void OnChatMessageTimeout(int32_t msg_id, int64_t user_data) override;
    void OnChatMessageFailed(int32_t msg_id, int32_t status, const char* reason,
                             int64_t user_data) override;
    void OnChatMessageProvisional(int32_t msg_id, int32_t status, const char* reason,
                                  int64_t user_data) override;
    void OnChatTypingSuccess(int32_t msg_id, int32_t is_typing_start) override;
    void OnChatTypingTimeout(int32_t msg_id, int32_t is_typing_start) override;
    void OnChatTypingProvisional(int32_t msg_id, int32_t is_typing_start, int32_t status,
                                 const char* reason) override;
    void OnChatTypingFailed(int32_t msg_id, int32_t is_typing_start, int32_t status,
                            const char* reason) override;
    void OnChatMessageAuthSuccess(int32_t msg_id, int32_t code, const char* auth_user,
                                  const char* msg_to, const char* body) override;
    void OnChatMessageAuthFailed(int32_t msg_id, int32_t code, const char* auth_user) override;
    void OnChatMessageTextLine(int32_t msg_id, int32_t line_id, const char* msg_from,
                               const char* msg_to, const char* from_header, const char* to_header,
                               const char* text, const char* from_ip, int32_t from_port) override;
    void OnChatMessageTextUser(int32_t msg_id, const char* user, const char* msg_from,
                               const char* msg_to, const char* from_header, const char* to_header,
                               const char* text, const char* from_ip, int32_t from_port) override;
    void OnChatMessageTextDirect(int32_t msg_id, const char* msg_from, const char* msg_to,
                                 const char* from_header, const char* to_header, const char* text,
                                 const char* from_ip, int32_t from_port) override;
    void OnChatMessageTypingLine(int32_t msg_id, int32_t is_typing_start, int32_t line_id,
                                 const char* msg_from, const char* msg_to, const char* from_header,
                                 const char* to_header, const char* from_ip,
                                 int32_t from_port) override;
    void OnChatMessageTypingUser(int32_t msg_id, int32_t is_typing_start, const char* user,
                                 const char* msg_from, const char* msg_to, const char* from_header,
                                 const char* to_header, const char* from_ip,
                                 int32_t from_port) override;
    void OnChatMessageTypingDirect(int32_t msg_id, int32_t is_typing_start, const char* msg_from,
                                   const char* msg_to, const char* from_header,
                                   const char* to_header, const char* from_ip,
                                   int32_t from_port) override;
    void OnChatStatusSubscribeLine(int32_t subscrb_id, int32_t line_id, const char* msg_from,
                                   const char* msg_to, const char* from_header,
                                   const char* to_header, const char* from_ip,
                                   int32_t from_port) override;
    void OnChatStatusSubscribeUser(int32_t subscrb_id, const char* user, const char* msg_from,
                                   const char* msg_to, const char* from_header,
                                   const char* to_header, const char* from_ip,
                                   int32_t from_port) override;
    void OnChatStatusSubscribeDirect(int32_t subscrb_id, const char* msg_from, const char* msg_to,
                                     const char* from_header, const char* to_header,
                                     const char* from_ip, int32_t from_port) override;
    void OnChatStatusSubscribeAuthSuccess(int32_t subscrb_id, int32_t code,
                                          const char* auth_user) override;
    void OnChatStatusSubscribeAuthFailed(int32_t subscrb_id, int32_t code,
                                         const char* auth_user) override;
    void OnChatStatusSendSubscribeSuccess(int32_t subscrb_id) override;
    void OnChatStatusSendSubscribeFailed(int32_t subscrb_id, int32_t status,
                                         const char* reason) override;
    void OnBusyLampSubscribe(int32_t subscrb_id, const char* user, const char* to_user,
                             const char* from_ip, int32_t from_port) override;
    void OnBusyLampUnSubscribe(int32_t subscrb_id, const char* user, const char* to_user,
                               const char* from_ip, int32_t from_port) override;
    void OnBusyLampSubscribeSuccess(int32_t subscrb_id, const char* user) override;
    void OnBusyLampSubscribeFailed(int32_t subscrb_id, const char* user) override;
    // Recorded, then the default (the state is sent).
    void OnBusyLampSendStatus(const char* from_user, const char* to_user,
                              int32_t state_id) override;
    void OnServerConnectingREC(int32_t call_id, int32_t status, const char* reason) override;
    void OnServerConnectedREC(int32_t call_id) override;
    void OnServerFailedREC(int32_t call_id, int32_t status, const char* reason) override;
    void OnServerTimeoutREC(int32_t call_id) override;
    void OnServerHungupREC(int32_t call_id) override;
    void OnQualityReportPUBLISH(const char* msg, const char* sdp, const char* from_ip,
                                int32_t from_port) override;
    void OnCallEnded(int32_t call_id, int32_t reason) override;
    void OnCallRemoved(int32_t call_id) override;
    void OnSendNotifyMsgSuccess(int32_t msg_id) override;
    void OnSendNotifyMsgFailed(int32_t msg_id, int32_t status, const char* reason) override;
    void OnKivErrorLog(const char* func_name, int32_t code, const char* text) override;

    // Direct proxies the sink knows, as "ip:port".
    void AddDirectProxy(const std::string& ip, int32_t port);
    bool IsDirectProxyAddress(const char* ip, int32_t port) override;
    // Until called, every peer that is no user or line is a direct peer (as
    // for the layer alone); afterwards only the direct proxies added are,
    // and the chat and presence services refuse every other peer.
    void TrustOnlyDirectProxies() {
        std::lock_guard lock(mu_);
        only_direct_proxies_ = true;
    }
    bool IsDirectProxyPeer(const char* ip, int32_t port) override;

  private:
    void Record(const char* name, std::vector<std::string> args);

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<SipEvent> events_;
    std::map<std::string, std::vector<Reaction>> reactions_;
    std::vector<std::string> direct_proxies_;
    bool only_direct_proxies_ = false;
};

}  // namespace kiv::test
