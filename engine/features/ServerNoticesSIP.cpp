#include "engine/features/ServerNoticesSIP.h"

#include <cstring>

#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/SIPLayerExObject.h"

namespace {

constexpr int32_t kBadParameter = 247;

bool BreaksLine(const char* s) {
    return s && std::strpbrk(s, "\r\n") != nullptr;
}

}  // namespace

int32_t CNerlowNoticeModule::Checked(int32_t result, int32_t fail_value) {
    if (result != fail_value) return result;
    const int32_t code = GetRouterLastError();
    return Fail(code != 0 ? code : kBadParameter, fail_value);
}

// ---- message waiting ----

CNerlowVM::CNerlowVM() {
    RegisterListener(kListenerMessageWaiting);
}

int32_t CNerlowVM::SendInfoVM(const char* user_login, int32_t new_msg_count, int32_t old_msg_count,
                              int32_t msg_waiting) {
    return Checked(Router().SendInfoVM(user_login, new_msg_count, old_msg_count, msg_waiting), -1);
}

void CKivVM::ReportSendTimeoutVM(int32_t msg_id) {
    if (core_) core_->OnSendTimeoutVM(msg_id);
}

void CKivVM::ReportSendSuccessVM(int32_t msg_id) {
    if (core_) core_->OnSendSuccessVM(msg_id);
}

// ---- ticks ----

CNerlowTick::CNerlowTick() {
    RegisterListener(kListenerTicks);
}

int32_t CNerlowTick::StartNerlowTick(int32_t tick_id, int32_t elapse) {
    return Checked(Router().StartNerlowTick(tick_id, elapse));
}

int32_t CNerlowTick::StopNerlowTick(int32_t tick_id) {
    return Checked(Router().StopNerlowTick(tick_id));
}

void CKivTick::OnNerlowTick(int32_t tick_id) {
    if (core_) core_->OnNerlowTick(tick_id);
}

// ---- diagnostic log ----

CNerlowDiagnosticLog::CNerlowDiagnosticLog() {
    RegisterListener(kListenerDiagnosticLog);
}

int32_t CNerlowDiagnosticLog::DiagnosticLogSIP(int32_t inbound, int32_t outbound) {
    return Checked(Router().DiagnosticLogSIP(inbound, outbound));
}

void CKivDiagnosticLog::ReportOutgoingDiagnosticLog(const char* msg, const char* to_ip,
                                                    int32_t to_port) {
    if (core_) core_->OnOutgoingDiagnosticLog(msg, to_ip, to_port);
}

void CKivDiagnosticLog::ReportIncomingDiagnosticLog(const char* msg, const char* from_ip,
                                                    int32_t from_port) {
    if (core_) core_->OnIncomingDiagnosticLog(msg, from_ip, from_port);
}

// ---- notify ----

CNerlowNotifySIP::CNerlowNotifySIP() {
    RegisterListener(kListenerNotify);
}

int32_t CNerlowNotifySIP::SendNotifyMsgSIP(const char* msg_from, const char* msg_to,
                                           int32_t to_peer_type, const char* to_peer_name) {
    if (to_peer_type < 3001 || to_peer_type > 3003) return Fail(kBadParameter, -1);
    if (BreaksLine(msg_from) || BreaksLine(msg_to)) return Fail(kBadParameter, -1);
    return Checked(Router().SendNotifyToPeer(to_peer_type, to_peer_name, msg_from, msg_to), -1);
}

void CKivNotifySIP::OnSendNotifyMsgSuccess(int32_t msg_id) {
    if (core_) core_->OnSendNotifyMsgSuccess(msg_id);
}

void CKivNotifySIP::OnSendNotifyMsgFailed(int32_t msg_id, int32_t status, const char* reason) {
    if (core_) core_->OnSendNotifyMsgFailed(msg_id, status, reason);
}

// ---- busy lamp ----

CNerlowBusyLamp::CNerlowBusyLamp() {
    RegisterListener(kListenerBusyLamp);
}

int32_t CNerlowBusyLamp::BusyLampSubscribeAccept(int32_t subscrb_id, int32_t authenticate,
                                                 int32_t expires) {
    return Checked(Router().BusyLampSubscribeAccept(subscrb_id, authenticate, expires));
}

int32_t CNerlowBusyLamp::BusyLampSubscribeReject(int32_t subscrb_id, int32_t status_code,
                                                 const char* reason_phrase) {
    return Checked(Router().BusyLampSubscribeReject(subscrb_id, status_code, reason_phrase));
}

int32_t CNerlowBusyLamp::BusyLampSendStatus(const char* from_user_name, const char* to_user_name,
                                            int32_t state_id) {
    if (Router().BusyLampSendStatus(from_user_name, to_user_name, state_id)) return 1;
    const int32_t code = GetRouterLastError();
    // The SIP layer refuses a known state only for a user nobody watches,
    // without a code of its own.
    if (code == kBadParameter && state_id >= 0 && state_id <= 3) return Fail(kDoesNotExist);
    return Fail(code != 0 ? code : kBadParameter);
}

void CKivBusyLamp::OnBusyLampSubscribe(int32_t subscrb_id, const char* user, const char* to_user,
                                       const char* from_ip, int32_t from_port) {
    if (core_) core_->OnBusyLampSubscribe(subscrb_id, user, to_user, from_ip, from_port);
}

void CKivBusyLamp::OnBusyLampUnSubscribe(int32_t subscrb_id, const char* user, const char* to_user,
                                         const char* from_ip, int32_t from_port) {
    if (core_) core_->OnBusyLampUnSubscribe(subscrb_id, user, to_user, from_ip, from_port);
}

void CKivBusyLamp::OnBusyLampSubscribeSuccess(int32_t subscrb_id, const char* user) {
    if (core_) core_->OnBusyLampSubscribeSuccess(subscrb_id, user);
}

void CKivBusyLamp::OnBusyLampSubscribeFailed(int32_t subscrb_id, const char* user) {
    if (core_) core_->OnBusyLampSubscribeFailed(subscrb_id, user);
}

void CKivBusyLamp::OnBusyLampSendStatus(const char* from_user, const char* to_user,
                                        int32_t state_id) {
    if (core_) core_->OnBusyLampSendStatus(from_user, to_user, state_id);
}
