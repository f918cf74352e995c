#include "engine/features/CallJoinContext.h"

#include "engine/features/NerlowCallSessionSIP.h"

namespace kiv {

int32_t HubJoinContext::CallOnChannel(int32_t session, int32_t channel) const {
    if (channel != 0 && channel != 1) return -1;
    return hub_.GetChannelCall(session, channel);
}

int32_t HubJoinContext::IsSessionCallConnected(int32_t session, int32_t channel) {
    return hub_.IsSessionCallConnected(session, channel);
}

int32_t HubJoinContext::GetSessionPeer(int32_t session, int32_t channel, int32_t& peer_type,
                                       std::string& peer_name) {
    return hub_.GetSessionPeer(session, channel, peer_type, peer_name);
}

int32_t HubJoinContext::GetFreeChannel(int32_t session) const {
    return hub_.GetFreeChannel(session);
}

bool HubJoinContext::WaitsForAnswer(int32_t session) const {
    return hub_.FirstIncomingCall(session) != -1;
}

int32_t HubJoinContext::AnswerSessionCall(int32_t session) {
    return hub_.AnswerSessionCall(session, owner_);
}

int32_t HubJoinContext::MoveSessionCall(int32_t src_session, int32_t channel, int32_t dst_session) {
    return hub_.MoveSessionCall(src_session, channel, dst_session);
}

int32_t HubJoinContext::CloseSessionCall(int32_t session, int32_t channel, int32_t reason) {
    return hub_.CloseSessionCall(session, channel, reason);
}

int32_t HubJoinContext::GetHubError() const {
    return hub_.GetHubError();
}

}  // namespace kiv
