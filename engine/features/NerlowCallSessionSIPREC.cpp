// The hub's part of the SIP recording client: a session's leg is recorded by
// a recording leg the router places, and the SIP layer's recording events,
// which name the recorded call, reach the recording module with that call's
// session and channel. The recording leg itself is in no session.
#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/NerlowCallSessionSIP.h"

namespace {

constexpr int32_t kPeerUser = 3001;
constexpr int32_t kPeerLine = 3002;
constexpr int32_t kPeerDirect = 3003;

}  // namespace

int32_t CNerlowCallSessionSIP::ConnectSessionToServerREC(int32_t session, int32_t channel,
                                                         const char* caller_name,
                                                         const char* caller_id, const char* dial_no,
                                                         int32_t peer_type, const char* peer_name,
                                                         int32_t timeout) {
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kInvalidId);
    int32_t placed = 0;
    switch (peer_type) {
        case kPeerUser:
            placed = Router().ConnectToServerRECUser(call, peer_name, caller_name, caller_id,
                                                     dial_no, timeout);
            break;
        case kPeerLine:
            placed = Router().ConnectToServerRECLine(call, peer_name, caller_name, caller_id,
                                                     dial_no, timeout);
            break;
        case kPeerDirect:
            placed = Router().ConnectToServerRECDirect(call, peer_name, caller_name, caller_id,
                                                       dial_no, timeout);
            break;
        default:
            return Fail(kBadParameter);
    }
    return placed ? 1 : CopyRouterError();
}

int32_t CNerlowCallSessionSIP::SetSessionExtDataREC(int32_t session, int32_t channel,
                                                    const char* ext_data) {
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kInvalidId);
    return Router().SetExtDataREC(call, ext_data) ? 1 : CopyRouterError();
}

// Calls a handler of the recording module with the recorded call's session
// and channel, when the call is in a session and the module is there.
#define KIV_SEND_REC(call_id, handler)                            \
    do {                                                          \
        const int32_t session_ = GetSessionOfCall(call_id);       \
        CNerlowCallSessionRoot* root_ = Root(kCallRootServerREC); \
        if (session_ == -1 || !root_) return;                     \
        const int32_t channel_ = GetChannelOfCall(call_id);       \
        (void)channel_;                                           \
        root_->handler;                                           \
    } while (0)

void CNerlowCallSessionSIP::OnServerConnectingREC(int32_t call_id, int32_t status,
                                                  const char* reason) {
    KIV_SEND_REC(call_id, OnSessionConnectingREC(session_, channel_, status, reason ? reason : ""));
}

void CNerlowCallSessionSIP::OnServerConnectedREC(int32_t call_id) {
    KIV_SEND_REC(call_id, OnSessionConnectedREC(session_, channel_));
}

void CNerlowCallSessionSIP::OnServerFailedREC(int32_t call_id, int32_t status, const char* reason) {
    KIV_SEND_REC(call_id, OnSessionFailedREC(session_, channel_, status, reason ? reason : ""));
}

void CNerlowCallSessionSIP::OnServerTimeoutREC(int32_t call_id) {
    KIV_SEND_REC(call_id, OnSessionTimeoutREC(session_, channel_));
}

void CNerlowCallSessionSIP::OnServerHungupREC(int32_t call_id) {
    KIV_SEND_REC(call_id, OnSessionHungupREC(session_, channel_));
}

#undef KIV_SEND_REC
