#include "ScriptedSipSink.h"

#include <string>

namespace kiv::test {
namespace {

std::string T(const char* s) {
    return s ? s : "(null)";
}
std::string T(int32_t v) {
    return std::to_string(v);
}
std::string T(int64_t v) {
    return std::to_string(v);
}

}  // namespace

void ScriptedSipSink::On(const std::string& name, Reaction reaction) {
    std::lock_guard lock(mu_);
    reactions_[name].push_back(std::move(reaction));
}

std::vector<SipEvent> ScriptedSipSink::Events() const {
    std::lock_guard lock(mu_);
    return events_;
}

std::vector<SipEvent> ScriptedSipSink::EventsNamed(const std::string& name) const {
    std::lock_guard lock(mu_);
    std::vector<SipEvent> found;
    for (const SipEvent& e : events_) {
        if (e.name == name) found.push_back(e);
    }
    return found;
}

size_t ScriptedSipSink::Count(const std::string& name) const {
    return EventsNamed(name).size();
}

std::vector<std::string> ScriptedSipSink::ReceivedRequests(const std::string& method) const {
    const std::string start = method + " ";
    std::vector<std::string> found;
    for (const SipEvent& e : EventsNamed("OnIncomingDiagnosticLog")) {
        if (!e.args.empty() && e.args[0].rfind(start, 0) == 0) found.push_back(e.args[0]);
    }
    return found;
}

void ScriptedSipSink::ClearEvents() {
    std::lock_guard lock(mu_);
    events_.clear();
}

bool ScriptedSipSink::WaitFor(const std::string& name, size_t count,
                              std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
        size_t n = 0;
        for (const SipEvent& e : events_) n += e.name == name;
        return n >= count;
    });
}

void ScriptedSipSink::Record(const char* name, std::vector<std::string> args) {
    SipEvent event{name, std::move(args)};
    std::vector<Reaction> reactions;
    {
        std::lock_guard lock(mu_);
        events_.push_back(event);
        auto it = reactions_.find(name);
        if (it != reactions_.end()) reactions = it->second;
    }
    cv_.notify_all();
    for (Reaction& reaction : reactions) reaction(*this, event);
}

void ScriptedSipSink::OnRegisterUser(const char* user, const char* domain, const char* user_agent,
                                     const char* from_ip, int32_t from_port, int32_t reg_id) {
    Record("OnRegisterUser",
           {T(user), T(domain), T(user_agent), T(from_ip), T(from_port), T(reg_id)});
}

void ScriptedSipSink::OnRegisterUserSuccess(const char* user, const char* from_ip,
                                            int32_t from_port, int32_t reg_id) {
    Record("OnRegisterUserSuccess", {T(user), T(from_ip), T(from_port), T(reg_id)});
}

void ScriptedSipSink::OnRegisterUserFailed(const char* user, const char* from_ip, int32_t from_port,
                                           int32_t reg_id) {
    Record("OnRegisterUserFailed", {T(user), T(from_ip), T(from_port), T(reg_id)});
}

void ScriptedSipSink::OnCredentialsRefused(const char* source_ip, const char* account,
                                           int32_t seconds) {
    Record("OnCredentialsRefused", {T(source_ip), T(account), T(seconds)});
}

void ScriptedSipSink::OnUnRegisterUser(const char* user) {
    Record("OnUnRegisterUser", {T(user)});
}

void ScriptedSipSink::OnLineRegisterTrying(int32_t line_id) {
    Record("OnLineRegisterTrying", {T(line_id)});
}

void ScriptedSipSink::OnLineRegisterFailed(int32_t line_id, int32_t status, const char* reason) {
    Record("OnLineRegisterFailed", {T(line_id), T(status), T(reason)});
}

void ScriptedSipSink::OnLineRegisterSuccess(int32_t line_id) {
    Record("OnLineRegisterSuccess", {T(line_id)});
}

void ScriptedSipSink::OnLineUnRegisterTrying(int32_t line_id) {
    Record("OnLineUnRegisterTrying", {T(line_id)});
}

void ScriptedSipSink::OnLineUnRegisterFailed(int32_t line_id, int32_t status, const char* reason) {
    Record("OnLineUnRegisterFailed", {T(line_id), T(status), T(reason)});
}

void ScriptedSipSink::OnLineUnRegisterSuccess(int32_t line_id) {
    Record("OnLineUnRegisterSuccess", {T(line_id)});
}

void ScriptedSipSink::OnIncomingCallLine(int32_t call_id, int32_t line_id, const char* caller_name,
                                         const char* caller_id, const char* dial_no,
                                         const char* from_header, const char* to_header,
                                         const char* user_agent, const char* from_ip,
                                         int32_t from_port) {
    Record("OnIncomingCallLine",
           {T(call_id), T(line_id), T(caller_name), T(caller_id), T(dial_no), T(from_header),
            T(to_header), T(user_agent), T(from_ip), T(from_port)});
}

void ScriptedSipSink::OnIncomingCallUser(int32_t call_id, const char* user, const char* caller_name,
                                         const char* caller_id, const char* dial_no,
                                         const char* from_header, const char* to_header,
                                         const char* user_agent, const char* from_ip,
                                         int32_t from_port) {
    Record("OnIncomingCallUser",
           {T(call_id), T(user), T(caller_name), T(caller_id), T(dial_no), T(from_header),
            T(to_header), T(user_agent), T(from_ip), T(from_port)});
}

void ScriptedSipSink::OnIncomingCallDirect(int32_t call_id, const char* caller_name,
                                           const char* caller_id, const char* dial_no,
                                           const char* from_header, const char* to_header,
                                           const char* user_agent, const char* from_ip,
                                           int32_t from_port) {
    Record("OnIncomingCallDirect",
           {T(call_id), T(caller_name), T(caller_id), T(dial_no), T(from_header), T(to_header),
            T(user_agent), T(from_ip), T(from_port)});
}

void ScriptedSipSink::OnCallCancelled(int32_t call_id) {
    Record("OnCallCancelled", {T(call_id)});
}

void ScriptedSipSink::OnCallConnected(int32_t call_id) {
    Record("OnCallConnected", {T(call_id)});
}

void ScriptedSipSink::OnIncomingCallConnected(int32_t call_id) {
    Record("OnIncomingCallConnected", {T(call_id)});
}

void ScriptedSipSink::OnCallHangup(int32_t call_id) {
    Record("OnCallHangup", {T(call_id)});
}

void ScriptedSipSink::OnCallConnecting(int32_t call_id, int32_t status, const char* reason) {
    Record("OnCallConnecting", {T(call_id), T(status), T(reason)});
}

void ScriptedSipSink::OnCallFailed(int32_t call_id, int32_t status, const char* reason) {
    Record("OnCallFailed", {T(call_id), T(status), T(reason)});
}

void ScriptedSipSink::OnCallRedirected(int32_t call_id, int32_t status, const char* reason,
                                       const char* contact) {
    Record("OnCallRedirected", {T(call_id), T(status), T(reason), T(contact)});
}

void ScriptedSipSink::OnPlayWaveDone(int32_t wave_id, int32_t room_id, int32_t call_id) {
    Record("OnPlayWaveDone", {T(wave_id), T(room_id), T(call_id)});
}

void ScriptedSipSink::OnDetectedDigitDTMF(int32_t room_id, int32_t call_id, int32_t digit) {
    Record("OnDetectedDigitDTMF", {T(room_id), T(call_id), T(digit)});
}

void ScriptedSipSink::OnCallLost(int32_t call_id) {
    Record("OnCallLost", {T(call_id)});
}

void ScriptedSipSink::OnTransferBlindRequest(int32_t call_id, const char* referred_by,
                                             const char* refer_to, const char* refer_to_header) {
    Record("OnTransferBlindRequest", {T(call_id), T(referred_by), T(refer_to), T(refer_to_header)});
}

void ScriptedSipSink::OnTransferConsultRequest(int32_t call_id, int32_t replaced_call_id) {
    Record("OnTransferConsultRequest", {T(call_id), T(replaced_call_id)});
}

void ScriptedSipSink::OnCallOnHold(int32_t call_id) {
    Record("OnCallOnHold", {T(call_id)});
}

void ScriptedSipSink::OnCallOffHold(int32_t call_id) {
    Record("OnCallOffHold", {T(call_id)});
}

void ScriptedSipSink::OnCallTimeout(int32_t call_id) {
    Record("OnCallTimeout", {T(call_id)});
}

void ScriptedSipSink::OnIncomingCallTimeout(int32_t call_id) {
    Record("OnIncomingCallTimeout", {T(call_id)});
}

void ScriptedSipSink::OnNerlowTick(int32_t tick_id) {
    Record("OnNerlowTick", {T(tick_id)});
}

void ScriptedSipSink::OnSendTimeoutVM(int32_t req_id) {
    Record("OnSendTimeoutVM", {T(req_id)});
}

void ScriptedSipSink::OnSendSuccessVM(int32_t req_id) {
    Record("OnSendSuccessVM", {T(req_id)});
}

void ScriptedSipSink::OnOutgoingDiagnosticLog(const char* msg, const char* to_ip, int32_t to_port) {
    Record("OnOutgoingDiagnosticLog", {T(msg), T(to_ip), T(to_port)});
}

void ScriptedSipSink::OnIncomingDiagnosticLog(const char* msg, const char* from_ip,
                                              int32_t from_port) {
    Record("OnIncomingDiagnosticLog", {T(msg), T(from_ip), T(from_port)});
}

void ScriptedSipSink::OnSendReqTransferTimeout(int32_t call_id) {
    Record("OnSendReqTransferTimeout", {T(call_id)});
}

void ScriptedSipSink::OnSendReqTransferAccepted(int32_t call_id) {
    Record("OnSendReqTransferAccepted", {T(call_id)});
}

void ScriptedSipSink::OnSendReqTransferFailed(int32_t call_id, int32_t status, const char* reason) {
    Record("OnSendReqTransferFailed", {T(call_id), T(status), T(reason)});
}

void ScriptedSipSink::OnDetectedAMD(int32_t call_id, int32_t is_human) {
    Record("OnDetectedAMD", {T(call_id), T(is_human)});
}

void ScriptedSipSink::OnRecordedPCM(int32_t session_id, int32_t call_id,
                                    std::unique_ptr<uint8_t[]> /*data*/, int32_t size) {
    Record("OnRecordedPCM", {T(session_id), T(call_id), T(size)});
}

void ScriptedSipSink::OnChatMessageSuccess(int32_t msg_id, int64_t user_data) {
    Record("OnChatMessageSuccess", {T(msg_id), T(user_data)});
}

void ScriptedSipSink::OnChatMessageTimeout(int32_t msg_id, int64_t user_data) {
    Record("OnChatMessageTimeout", {T(msg_id), T(user_data)});
}

void ScriptedSipSink::OnChatMessageFailed(int32_t msg_id, int32_t status, const char* reason,
                                          int64_t user_data) {
    Record("OnChatMessageFailed", {T(msg_id), T(status), T(reason), T(user_data)});
}

void ScriptedSipSink::OnChatMessageProvisional(int32_t msg_id, int32_t status, const char* reason,
                                               int64_t user_data) {
    Record("OnChatMessageProvisional", {T(msg_id), T(status), T(reason), T(user_data)});
}

void ScriptedSipSink::OnChatTypingSuccess(int32_t msg_id, int32_t is_typing_start) {
    Record("OnChatTypingSuccess", {T(msg_id), T(is_typing_start)});
}

void ScriptedSipSink::OnChatTypingTimeout(int32_t msg_id, int32_t is_typing_start) {
    Record("OnChatTypingTimeout", {T(msg_id), T(is_typing_start)});
}

void ScriptedSipSink::OnChatTypingProvisional(int32_t msg_id, int32_t is_typing_start,
                                              int32_t status, const char* reason) {
    Record("OnChatTypingProvisional", {T(msg_id), T(is_typing_start), T(status), T(reason)});
}

void ScriptedSipSink::OnChatTypingFailed(int32_t msg_id, int32_t is_typing_start, int32_t status,
                                         const char* reason) {
    Record("OnChatTypingFailed", {T(msg_id), T(is_typing_start), T(status), T(reason)});
}

void ScriptedSipSink::OnChatMessageAuthSuccess(int32_t msg_id, int32_t code, const char* auth_user,
                                               const char* msg_to, const char* body) {
    Record("OnChatMessageAuthSuccess", {T(msg_id), T(code), T(auth_user), T(msg_to), T(body)});
}

void ScriptedSipSink::OnChatMessageAuthFailed(int32_t msg_id, int32_t code, const char* auth_user) {
    Record("OnChatMessageAuthFailed", {T(msg_id), T(code), T(auth_user)});
}

void ScriptedSipSink::OnChatMessageTextLine(int32_t msg_id, int32_t line_id, const char* msg_from,
                                            const char* msg_to, const char* from_header,
                                            const char* to_header, const char* text,
                                            const char* from_ip, int32_t from_port) {
    Record("OnChatMessageTextLine", {T(msg_id), T(line_id), T(msg_from), T(msg_to), T(from_header),
                                     T(to_header), T(text), T(from_ip), T(from_port)});
}

void ScriptedSipSink::OnChatMessageTextUser(int32_t msg_id, const char* user, const char* msg_from,
                                            const char* msg_to, const char* from_header,
                                            const char* to_header, const char* text,
                                            const char* from_ip, int32_t from_port) {
    Record("OnChatMessageTextUser", {T(msg_id), T(user), T(msg_from), T(msg_to), T(from_header),
                                     T(to_header), T(text), T(from_ip), T(from_port)});
}

void ScriptedSipSink::OnChatMessageTextDirect(int32_t msg_id, const char* msg_from,
                                              const char* msg_to, const char* from_header,
                                              const char* to_header, const char* text,
                                              const char* from_ip, int32_t from_port) {
    Record("OnChatMessageTextDirect", {T(msg_id), T(msg_from), T(msg_to), T(from_header),
                                       T(to_header), T(text), T(from_ip), T(from_port)});
}

void ScriptedSipSink::OnChatMessageTypingLine(int32_t msg_id, int32_t is_typing_start,
                                              int32_t line_id, const char* msg_from,
                                              const char* msg_to, const char* from_header,
                                              const char* to_header, const char* from_ip,
                                              int32_t from_port) {
    Record("OnChatMessageTypingLine",
           {T(msg_id), T(is_typing_start), T(line_id), T(msg_from), T(msg_to), T(from_header),
            T(to_header), T(from_ip), T(from_port)});
}

void ScriptedSipSink::OnChatMessageTypingUser(int32_t msg_id, int32_t is_typing_start,
                                              const char* user, const char* msg_from,
                                              const char* msg_to, const char* from_header,
                                              const char* to_header, const char* from_ip,
                                              int32_t from_port) {
    Record("OnChatMessageTypingUser",
           {T(msg_id), T(is_typing_start), T(user), T(msg_from), T(msg_to), T(from_header),
            T(to_header), T(from_ip), T(from_port)});
}

void ScriptedSipSink::OnChatMessageTypingDirect(int32_t msg_id, int32_t is_typing_start,
                                                const char* msg_from, const char* msg_to,
                                                const char* from_header, const char* to_header,
                                                const char* from_ip, int32_t from_port) {
    Record("OnChatMessageTypingDirect", {T(msg_id), T(is_typing_start), T(msg_from), T(msg_to),
                                         T(from_header), T(to_header), T(from_ip), T(from_port)});
}

void ScriptedSipSink::OnChatStatusSubscribeLine(int32_t subscrb_id, int32_t line_id,
                                                const char* msg_from, const char* msg_to,
                                                const char* from_header, const char* to_header,
                                                const char* from_ip, int32_t from_port) {
    Record("OnChatStatusSubscribeLine", {T(subscrb_id), T(line_id), T(msg_from), T(msg_to),
                                         T(from_header), T(to_header), T(from_ip), T(from_port)});
}

void ScriptedSipSink::OnChatStatusSubscribeUser(int32_t subscrb_id, const char* user,
                                                const char* msg_from, const char* msg_to,
                                                const char* from_header, const char* to_header,
                                                const char* from_ip, int32_t from_port) {
    Record("OnChatStatusSubscribeUser", {T(subscrb_id), T(user), T(msg_from), T(msg_to),
                                         T(from_header), T(to_header), T(from_ip), T(from_port)});
}

void ScriptedSipSink::OnChatStatusSubscribeDirect(int32_t subscrb_id, const char* msg_from,
                                                  const char* msg_to, const char* from_header,
                                                  const char* to_header, const char* from_ip,
                                                  int32_t from_port) {
    Record("OnChatStatusSubscribeDirect", {T(subscrb_id), T(msg_from), T(msg_to), T(from_header),
                                           T(to_header), T(from_ip), T(from_port)});
}

void ScriptedSipSink::OnChatStatusSubscribeAuthSuccess(int32_t subscrb_id, int32_t code,
                                                       const char* auth_user) {
    Record("OnChatStatusSubscribeAuthSuccess", {T(subscrb_id), T(code), T(auth_user)});
}

void ScriptedSipSink::OnChatStatusSubscribeAuthFailed(int32_t subscrb_id, int32_t code,
                                                      const char* auth_user) {
    Record("OnChatStatusSubscribeAuthFailed", {T(subscrb_id), T(code), T(auth_user)});
}

void ScriptedSipSink::OnChatStatusSendSubscribeSuccess(int32_t subscrb_id) {
    Record("OnChatStatusSendSubscribeSuccess", {T(subscrb_id)});
}

void ScriptedSipSink::OnChatStatusSendSubscribeFailed(int32_t subscrb_id, int32_t status,
                                                      const char* reason) {
    Record("OnChatStatusSendSubscribeFailed", {T(subscrb_id), T(status), T(reason)});
}

void ScriptedSipSink::OnBusyLampSubscribe(int32_t subscrb_id, const char* user, const char* to_user,
                                          const char* from_ip, int32_t from_port) {
    Record("OnBusyLampSubscribe", {T(subscrb_id), T(user), T(to_user), T(from_ip), T(from_port)});
}

void ScriptedSipSink::OnBusyLampUnSubscribe(int32_t subscrb_id, const char* user,
                                            const char* to_user, const char* from_ip,
                                            int32_t from_port) {
    Record("OnBusyLampUnSubscribe", {T(subscrb_id), T(user), T(to_user), T(from_ip), T(from_port)});
}

void ScriptedSipSink::OnBusyLampSubscribeSuccess(int32_t subscrb_id, const char* user) {
    Record("OnBusyLampSubscribeSuccess", {T(subscrb_id), T(user)});
}

void ScriptedSipSink::OnBusyLampSubscribeFailed(int32_t subscrb_id, const char* user) {
    Record("OnBusyLampSubscribeFailed", {T(subscrb_id), T(user)});
}

void ScriptedSipSink::OnBusyLampSendStatus(const char* from_user, const char* to_user,
                                           int32_t state_id) {
    Record("OnBusyLampSendStatus", {T(from_user), T(to_user), T(state_id)});
    CKivSIPLayerLib::OnBusyLampSendStatus(from_user, to_user, state_id);
}

void ScriptedSipSink::OnServerConnectingREC(int32_t call_id, int32_t status, const char* reason) {
    Record("OnServerConnectingREC", {T(call_id), T(status), T(reason)});
}

void ScriptedSipSink::OnServerConnectedREC(int32_t call_id) {
    Record("OnServerConnectedREC", {T(call_id)});
}

void ScriptedSipSink::OnServerFailedREC(int32_t call_id, int32_t status, const char* reason) {
    Record("OnServerFailedREC", {T(call_id), T(status), T(reason)});
}

void ScriptedSipSink::OnServerTimeoutREC(int32_t call_id) {
    Record("OnServerTimeoutREC", {T(call_id)});
}

void ScriptedSipSink::OnServerHungupREC(int32_t call_id) {
    Record("OnServerHungupREC", {T(call_id)});
}

void ScriptedSipSink::OnQualityReportPUBLISH(const char* msg, const char* sdp, const char* from_ip,
                                             int32_t from_port) {
    Record("OnQualityReportPUBLISH", {T(msg), T(sdp), T(from_ip), T(from_port)});
}

void ScriptedSipSink::OnCallEnded(int32_t call_id, int32_t reason) {
    Record("OnCallEnded", {T(call_id), T(reason)});
}

void ScriptedSipSink::OnCallRemoved(int32_t call_id) {
    Record("OnCallRemoved", {T(call_id)});
}

void ScriptedSipSink::OnSendNotifyMsgSuccess(int32_t msg_id) {
    Record("OnSendNotifyMsgSuccess", {T(msg_id)});
}

void ScriptedSipSink::OnSendNotifyMsgFailed(int32_t msg_id, int32_t status, const char* reason) {
    Record("OnSendNotifyMsgFailed", {T(msg_id), T(status), T(reason)});
}

void ScriptedSipSink::OnKivErrorLog(const char* func_name, int32_t code, const char* text) {
    Record("OnKivErrorLog", {T(func_name), T(code), T(text)});
}

void ScriptedSipSink::AddDirectProxy(const std::string& ip, int32_t port) {
    std::lock_guard lock(mu_);
    direct_proxies_.push_back(ip + ":" + std::to_string(port));
}

bool ScriptedSipSink::IsDirectProxyPeer(const char* ip, int32_t port) {
    {
        std::lock_guard lock(mu_);
        if (!only_direct_proxies_) return true;
    }
    return IsDirectProxyAddress(ip, port);
}

bool ScriptedSipSink::IsDirectProxyAddress(const char* ip, int32_t port) {
    const std::string key = std::string(ip ? ip : "") + ":" + std::to_string(port);
    std::lock_guard lock(mu_);
    for (const std::string& known : direct_proxies_) {
        if (known == key) return true;
    }
    return false;
}

}  // namespace kiv::test
