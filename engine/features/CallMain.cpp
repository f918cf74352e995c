#include "engine/features/CallMain.h"

#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/features/SIPLayerExObject.h"

CNerlowCallMain::CNerlowCallMain() {
    RegisterCallSessionRoot(kCallRootCallMain);
}

int32_t CNerlowCallMain::Copied(int32_t result, int32_t fail_value) {
    if (result != fail_value) return result;
    last_error_ = GetHubError() != 0 ? GetHubError() : CNerlowCallSessionSIP::kBadParameter;
    return result;
}

int32_t CNerlowCallMain::CloseCallSession(int32_t session, int32_t reason) {
    CloseSessionCall(session, 0, reason);
    CloseSessionCall(session, 1, reason);
    return 1;
}

int32_t CNerlowCallMain::CallSessionSendStatusResponse(int32_t session, int32_t status,
                                                       const char* reason, const char* contact) {
    return Copied(SendSessionStatus(session, status, reason, contact));
}

std::string CNerlowCallMain::GetCallSessionHeaderCallId(int32_t session, int32_t channel) {
    std::string id = GetSessionCallId(session, channel != 0 ? 1 : 0);
    if (id.empty()) Copied(0);
    return id;
}

std::string CNerlowCallMain::GetUserAgentNameCall(int32_t session, int32_t channel) {
    std::string agent = GetSessionUserAgent(session, channel);
    if (agent.empty()) Copied(0);
    return agent;
}

int32_t CNerlowCallMain::GetCallSessionCodecNo(int32_t session, int32_t channel, int32_t transmit) {
    return Copied(GetSessionCodec(session, channel, transmit), -1);
}

int32_t CNerlowCallMain::MoveCall(int32_t src_session, int32_t channel, int32_t dst_session) {
    return Copied(MoveSessionCall(src_session, channel, dst_session));
}

int32_t CNerlowCallMain::SplitCallSession(int32_t session, int32_t channel) {
    return Copied(SplitSession(session, channel), -1);
}

int32_t CNerlowCallMain::CallSessionMuteVoice(int32_t session, int32_t channel, int32_t listen,
                                              int32_t speak) {
    last_error_ = 0;
    if (!CurrentHub()->FindSession(session)) {
        last_error_ = CNerlowCallSessionSIP::kDoesNotExist;
        return 0;
    }
    return MuteSessionVoice(session, channel == 0 ? 0 : 1, listen, speak);
}

void CNerlowCallMain::OnSessionClosedMain(int32_t session, int32_t channel, int32_t reason) {
    SessionClosed(session, channel, reason);
}

void CNerlowCallMain::OnSessionCallAddedMain(int32_t session, int32_t channel, int32_t peer_type,
                                             const char* peer_name) {
    CallAdded(session, channel, peer_type, peer_name);
}

void CNerlowCallMain::OnSessionCallRemovedMain(int32_t session, int32_t channel, int32_t peer_type,
                                               const char* peer_name) {
    CallRemoved(session, channel, peer_type, peer_name);
}

void CKivCallMain::SessionClosed(int32_t session, int32_t channel, int32_t reason) {
    if (core_) core_->OnCallSessionClosed(session, channel, reason);
}
