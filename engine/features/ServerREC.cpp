#include "engine/features/ServerREC.h"

#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/features/SIPLayerExObject.h"

namespace {

constexpr int32_t kBadParameter = 247;

}  // namespace

CNerlowServerREC::CNerlowServerREC() {
    RegisterCallSessionRoot(kCallRootServerREC);
}

int32_t CNerlowServerREC::FailFromHub() {
    const int32_t code = GetHubError();
    last_error_ = code != 0 ? code : kBadParameter;
    return 0;
}

int32_t CNerlowServerREC::ConnectToServerREC(int32_t session, int32_t channel,
                                             const char* caller_name, const char* caller_id,
                                             const char* dial_no, int32_t peer_type,
                                             const char* peer_name, int32_t timeout) {
    return Hub().ConnectSessionToServerREC(session, channel, caller_name, caller_id, dial_no,
                                           peer_type, peer_name, timeout)
               ? 1
               : FailFromHub();
}

int32_t CNerlowServerREC::SetExtDataREC(int32_t session, int32_t channel, const char* ext_data) {
    return Hub().SetSessionExtDataREC(session, channel, ext_data) ? 1 : FailFromHub();
}

void CKivServerREC::OnSessionConnectingREC(int32_t session, int32_t channel, int32_t status,
                                           const char* reason) {
    if (core_) core_->OnServerConnectingREC(session, channel, status, reason);
}

void CKivServerREC::OnSessionConnectedREC(int32_t session, int32_t channel) {
    if (core_) core_->OnServerConnectedREC(session, channel);
}

void CKivServerREC::OnSessionFailedREC(int32_t session, int32_t channel, int32_t status,
                                       const char* reason) {
    if (core_) core_->OnServerFailedREC(session, channel, status, reason);
}

void CKivServerREC::OnSessionTimeoutREC(int32_t session, int32_t channel) {
    if (core_) core_->OnServerTimeoutREC(session, channel);
}

void CKivServerREC::OnSessionHungupREC(int32_t session, int32_t channel) {
    if (core_) core_->OnServerHungupREC(session, channel);
}
