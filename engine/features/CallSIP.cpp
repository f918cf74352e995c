#include "engine/features/CallSIP.h"

#include <string>

#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/features/SIPLayerExObject.h"

namespace {

constexpr int32_t kReasonFailed = 2006;

const char* Text(const char* s) {
    return s ? s : "";
}

}  // namespace

CNerlowCallSIP::CNerlowCallSIP() {
    RegisterCallSessionRoot(kCallRootCallSIP);
}

int32_t CNerlowCallSIP::Copied(int32_t result, int32_t fail_value) {
    if (result != fail_value) return result;
    last_error_ = GetHubError() != 0 ? GetHubError() : CNerlowCallSessionSIP::kBadParameter;
    return result;
}

int32_t CNerlowCallSIP::AcceptCallSession(int32_t session, const char* caller_name,
                                          const char* caller_id, const char* dial_no,
                                          int32_t to_peer_type, const char* to_peer_name,
                                          int32_t timeout) {
    if (*Text(dial_no) && to_peer_type != -1 && *Text(to_peer_name)) {
        return Copied(AcceptSessionCall(session, caller_name, caller_id, dial_no, to_peer_type,
                                        to_peer_name, timeout));
    }
    return Copied(AnswerSessionCall(session));
}

int32_t CNerlowCallSIP::RejectCallSession(int32_t session, int32_t status, const char* reason) {
    return Copied(RejectSessionCall(session, status, reason));
}

int32_t CNerlowCallSIP::DialCallSession(const char* caller_name, const char* caller_id,
                                        const char* dial_no, int32_t to_peer_type,
                                        const char* to_peer_name, int32_t timeout) {
    return Copied(
        DialSessionCall(-1, caller_name, caller_id, dial_no, to_peer_type, to_peer_name, timeout),
        -1);
}

int32_t CNerlowCallSIP::RefreshCallSession(int32_t session, int32_t channel,
                                           const char* caller_name, const char* caller_id,
                                           int32_t timeout) {
    return Copied(RefreshSessionCall(session, channel, caller_name, caller_id, "", timeout));
}

int32_t CNerlowCallSIP::GetCallSessionPeer(int32_t session, int32_t channel, int32_t& peer_type,
                                           std::string& peer_name) {
    return Copied(GetSessionPeer(session, channel, peer_type, peer_name));
}

void CNerlowCallSIP::OnSessionIncoming(int32_t session, const char* caller_name,
                                       const char* caller_id, const char* dial_no,
                                       int32_t peer_type, const char* peer_name,
                                       const char* user_agent, const char* from_ip,
                                       int32_t from_port) {
    IncomingCall(session, caller_name, caller_id, dial_no, peer_type, peer_name, user_agent,
                 from_ip, from_port);
}

void CNerlowCallSIP::OnSessionCancelled(int32_t session) {
    Cancelled(session);
}

void CNerlowCallSIP::OnSessionConnecting(int32_t session, int32_t channel, int32_t status,
                                         const char* reason) {
    Connecting(session, channel, status, reason);
}

void CNerlowCallSIP::OnSessionRedirected(int32_t session, int32_t channel, int32_t status,
                                         const char* reason, const char* /*contact*/) {
    Failed(session, channel, status, reason);
}

void CNerlowCallSIP::OnSessionFailed(int32_t session, int32_t channel, int32_t status,
                                     const char* reason) {
    Failed(session, channel, status, reason);
}

void CNerlowCallSIP::OnSessionConfirmed(int32_t session, int32_t /*channel*/) {
    Connected(session);
}

void CNerlowCallSIP::OnSessionAnswered(int32_t session, int32_t other_channel) {
    if (other_channel == -1) {
        Connected(session);
        return;
    }
    if (AnswerSessionCall(session)) return;
    const std::string text = "Accept Call Failed: " + std::to_string(GetHubError());
    Failed(session, 0, -1, text.c_str());
    CloseSessionCall(session, 0, kReasonFailed);
}

void CNerlowCallSIP::OnSessionAckTimeout(int32_t session, int32_t /*channel*/) {
    TimedOut(session, 0);
}

void CNerlowCallSIP::OnSessionInviteTimeout(int32_t session, int32_t /*channel*/) {
    TimedOut(session, 1);
}

void CNerlowCallSIP::OnSessionLost(int32_t session, int32_t channel) {
    Lost(session, channel);
}

void CNerlowCallSIP::OnSessionHangup(int32_t session, int32_t channel) {
    HungUp(session, channel);
}

void CKivCallSIP::IncomingCall(int32_t session, const char* caller_name, const char* caller_id,
                               const char* dial_no, int32_t peer_type, const char* peer_name,
                               const char* user_agent, const char* from_ip, int32_t from_port) {
    if (core_) {
        core_->OnIncomingCall(session, caller_name, caller_id, dial_no, peer_type, peer_name,
                              user_agent, from_ip, from_port);
    }
}

void CKivCallSIP::Connecting(int32_t session, int32_t channel, int32_t status, const char* reason) {
    if (core_) core_->OnCallSessionConnecting(session, channel, status, reason);
}

void CKivCallSIP::Failed(int32_t session, int32_t channel, int32_t status, const char* reason) {
    if (core_) core_->OnCallSessionFailed(session, channel, status, reason);
}

void CKivCallSIP::Connected(int32_t session) {
    if (core_) core_->OnCallSessionConnected(session);
}

void CKivCallSIP::Lost(int32_t session, int32_t channel) {
    if (core_) core_->OnCallSessionLost(session, channel);
}

void CKivCallSIP::HungUp(int32_t session, int32_t channel) {
    if (core_) core_->OnCallSessionHangup(session, channel);
}

void CKivCallSIP::TimedOut(int32_t session, int32_t channel) {
    if (core_) core_->OnCallSessionTimeout(session, channel);
}

void CKivCallSIP::Cancelled(int32_t session) {
    if (core_) core_->OnCallSessionCancelled(session);
}
