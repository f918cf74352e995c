#include "engine/features/CallSessionPort.h"

#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/features/NerlowServerRoot.h"

namespace kiv {
namespace {

CNerlowCallSessionSIP* Hub() {
    return CNerlowCallSessionRoot::CurrentHub();
}

}  // namespace

int32_t HubCallSessionPort::DialSessionCall(int32_t ringing_session, const char* caller_name,
                                            const char* caller_id, const char* dial_no,
                                            int32_t peer_type, const char* peer_name,
                                            int32_t timeout) {
    if (!Hub()) return -1;
    return Hub()->DialSessionCall(ringing_session, caller_name, caller_id, dial_no, peer_type,
                                  peer_name, timeout, owner_);
}

int32_t HubCallSessionPort::AcceptSessionCall(int32_t session, const char* caller_name,
                                              const char* caller_id, const char* dial_no,
                                              int32_t peer_type, const char* peer_name,
                                              int32_t timeout) {
    if (!Hub()) return 0;
    return Hub()->AcceptSessionCall(session, caller_name, caller_id, dial_no, peer_type, peer_name,
                                    timeout, owner_);
}

int32_t HubCallSessionPort::AnswerSessionCall(int32_t session) {
    return Hub() ? Hub()->AnswerSessionCall(session, owner_) : 0;
}

int32_t HubCallSessionPort::SendSessionStatus(int32_t session, int32_t status, const char* reason,
                                              const char* contact) {
    return Hub() ? Hub()->SendSessionStatus(session, status, reason, contact) : 0;
}

int32_t HubCallSessionPort::CloseSessionCall(int32_t session, int32_t channel, int32_t reason) {
    return Hub() ? Hub()->CloseSessionCall(session, channel, reason) : 0;
}

int32_t HubCallSessionPort::MoveSessionCall(int32_t src_session, int32_t channel,
                                            int32_t dst_session) {
    return Hub() ? Hub()->MoveSessionCall(src_session, channel, dst_session) : 0;
}

int32_t HubCallSessionPort::SplitSession(int32_t session, int32_t channel) {
    return Hub() ? Hub()->SplitSession(session, channel) : -1;
}

int32_t HubCallSessionPort::IsSessionCallConnected(int32_t session, int32_t channel) {
    return Hub() ? Hub()->IsSessionCallConnected(session, channel) : 0;
}

int32_t HubCallSessionPort::GetHubError() const {
    return Hub() ? Hub()->GetHubError() : 0;
}

int32_t HubCallSessionPort::IsUserRegistered(const char* user) const {
    CKivSIPLayerLibEx* router = CNerlowServerRoot::CurrentRouter();
    return router ? router->IsUserRegistered(user) : 0;
}

int32_t HubCallSessionPort::GetUserCallCount(const char* user) const {
    CKivSIPLayerLibEx* router = CNerlowServerRoot::CurrentRouter();
    return router ? router->GetUserCallCount(user) : 0;
}

int64_t HubCallSessionPort::GetUserRegisterTime(const char* user) const {
    CKivSIPLayerLibEx* router = CNerlowServerRoot::CurrentRouter();
    return router ? router->GetUserRegisterTime(user) : 0;
}

}  // namespace kiv
