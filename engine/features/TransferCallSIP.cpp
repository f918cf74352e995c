#include "engine/features/TransferCallSIP.h"

#include "engine/features/NerlowCallSessionSIP.h"
#include "engine/features/SIPLayerExObject.h"

namespace {

constexpr int32_t kReasonFailed = 2006;
// The final status the transferer hears when the target could not be
// called at all, and when it never answered.
constexpr int32_t kUnreachable = 480;
constexpr int32_t kTimedOut = 408;

const char* Text(const char* s) {
    return s ? s : "";
}

}  // namespace

CNerlowTransferCall::CNerlowTransferCall() {
    RegisterCallSessionRoot(kCallRootTransferCall);
}

int32_t CNerlowTransferCall::CopyHubError(int32_t fail_value) {
    last_error_ = GetHubError() != 0 ? GetHubError() : CNerlowCallSessionSIP::kBadParameter;
    return fail_value;
}

int32_t CNerlowTransferCall::Lookup(const std::unordered_map<int32_t, int32_t>& map,
                                    int32_t session) {
    auto it = map.find(session);
    return it == map.end() ? -1 : it->second;
}

int32_t CNerlowTransferCall::BlindRequestChannel(int32_t session) const {
    return Lookup(blind_requests_, session);
}

int32_t CNerlowTransferCall::ConsultTransfererChannel(int32_t session) const {
    return Lookup(consult_transferers_, session);
}

int32_t CNerlowTransferCall::ConsultTargetChannel(int32_t session) const {
    return Lookup(consult_targets_, session);
}

int32_t CNerlowTransferCall::AcceptTransferBlind(int32_t session, const char* caller_name,
                                                 const char* caller_id, const char* transfer_to,
                                                 int32_t to_peer_type, const char* to_peer_name,
                                                 int32_t timeout) {
    const int32_t channel = Lookup(blind_requests_, session);
    if (channel == -1) {
        last_error_ = kNoTransferRequest;
        return 0;
    }
    if (!AcceptReferOn(session, channel)) return CopyHubError();
    if (!*Text(transfer_to) || to_peer_type == -1 || !*Text(to_peer_name)) {
        // The host takes the transfer on itself: the transferer's part is done.
        Hub().EndSessionTransfer(session, channel, 200, "OK");
        return 1;
    }
    // The transferer waits aside, keeping its call, until the target answers.
    if (!Hub().ParkSessionLeg(session, channel)) return CopyHubError();
    if (!AcceptSessionCall(session, caller_name, caller_id, transfer_to, to_peer_type, to_peer_name,
                           timeout)) {
        CopyHubError();
        // Nobody could be called: the transferer has its call back.
        Hub().FinishParkedLeg(session, kUnreachable, "Temporarily Unavailable");
        return 0;
    }
    blind_requests_.erase(session);
    return 1;
}

int32_t CNerlowTransferCall::AcceptReferOn(int32_t session, int32_t channel) {
    return AcceptSessionTransfer(session, channel);
}

void CNerlowTransferCall::TargetFailed(int32_t session, int32_t channel, int32_t status,
                                       const char* reason) {
    if (Hub().ParkedCall(session) == -1) return;
    // The target's leg leaves first, so that the transferer gets its channel back.
    const int32_t target = Hub().GetChannelCall(session, channel);
    if (target != -1) Hub().CloseSessionLeg(target, kReasonFailed);
    Hub().FinishParkedLeg(session, status, reason);
}

int32_t CNerlowTransferCall::AcceptTransferConsult(int32_t session, int32_t target_session) {
    const int32_t channel = Lookup(consult_transferers_, session);
    const int32_t target_channel = Lookup(consult_targets_, target_session);
    if (channel == -1 || target_channel == -1) {
        last_error_ = kNoTransferRequest;
        return 0;
    }
    if (!AcceptSessionTransferConsult(session, target_session, channel, target_channel)) {
        return CopyHubError();
    }
    Transferring(target_session, kTransferConsult, 1, 100, "Trying");
    Transferred(target_session, kTransferConsult);
    consult_transferers_.erase(session);
    consult_targets_.erase(target_session);
    return 1;
}

void CNerlowTransferCall::RejectTransfer(int32_t session) {
    const int32_t blind = Lookup(blind_requests_, session);
    if (blind != -1) RejectSessionTransfer(session, blind);
    const int32_t consult = Lookup(consult_transferers_, session);
    if (consult != -1) RejectSessionTransfer(session, consult);
}

int32_t CNerlowTransferCall::SendReqTransferCallBlind(int32_t session, int32_t channel,
                                                      const char* to_user) {
    return SendSessionTransferBlind(session, channel, to_user) ? 1 : CopyHubError();
}

int32_t CNerlowTransferCall::SendReqTransferCallConsult(int32_t session, int32_t channel,
                                                        int32_t to_session, int32_t to_channel) {
    return SendSessionTransferConsult(session, channel, to_session, to_channel) ? 1
                                                                                : CopyHubError();
}

// ---- events ----

void CNerlowTransferCall::OnSessionTransferBlindRequest(int32_t session, int32_t channel,
                                                        const char* transferer,
                                                        const char* transferee,
                                                        const char* transfer_to) {
    blind_requests_[session] = channel;
    BlindRequest(session, channel, transferer, transferee, transfer_to);
}

void CNerlowTransferCall::OnSessionTransferConsultRequest(int32_t session, int32_t target_session,
                                                          int32_t channel, int32_t target_channel,
                                                          const char* transferer,
                                                          const char* transferee,
                                                          const char* transfer_to) {
    consult_transferers_[session] = channel;
    // The leg that replaces the transferer is the other leg of the target
    // session, the one the transferer's REFER did not name.
    const int32_t replacing = target_channel == 0 ? 1 : 0;
    consult_targets_[target_session] = replacing;
    ConsultRequest(session, channel, target_session, replacing, transferer, transferee,
                   transfer_to);
}

void CNerlowTransferCall::OnSessionConnecting(int32_t session, int32_t /*channel*/, int32_t status,
                                              const char* reason) {
    Transferring(session, kTransferBlind, 1, status, reason);
}

void CNerlowTransferCall::OnSessionRedirected(int32_t session, int32_t channel, int32_t status,
                                              const char* reason, const char* /*contact*/) {
    TransferFailed(session, kTransferBlind, 1, status, reason);
    TargetFailed(session, channel, status, reason);
}

void CNerlowTransferCall::OnSessionFailed(int32_t session, int32_t channel, int32_t status,
                                          const char* reason) {
    TransferFailed(session, kTransferBlind, 1, status, reason);
    TargetFailed(session, channel, status, reason);
}

void CNerlowTransferCall::OnSessionAnswered(int32_t session, int32_t /*other_channel*/) {
    Transferred(session, kTransferBlind);
    // Only now has the transfer happened: the transferer hears so and goes.
    if (Hub().ParkedCall(session) != -1) Hub().FinishParkedLeg(session, 200, "OK");
}

void CNerlowTransferCall::OnSessionInviteTimeout(int32_t session, int32_t channel) {
    TransferTimeout(session, kTransferBlind, 1);
    TargetFailed(session, channel, kTimedOut, "Request Timeout");
}

void CNerlowTransferCall::OnSessionClosed(int32_t session, int32_t /*channel*/,
                                          int32_t /*reason*/) {
    blind_requests_.erase(session);
    consult_transferers_.erase(session);
    consult_targets_.erase(session);
}

void CNerlowTransferCall::OnSessionTransferReqTimeout(int32_t session, int32_t channel) {
    SentReqTimeout(session, channel);
}

void CNerlowTransferCall::OnSessionTransferReqAccepted(int32_t session, int32_t channel) {
    SentReqAccepted(session, channel);
}

void CNerlowTransferCall::OnSessionTransferReqFailed(int32_t session, int32_t channel,
                                                     int32_t status, const char* reason) {
    SentReqFailed(session, channel, status, reason);
}

// ---- the host's events ----

void CKivTransferCall::BlindRequest(int32_t session, int32_t channel, const char* transferer,
                                    const char* transferee, const char* transfer_to) {
    if (core_)
        core_->OnCallSessionTransferBlind(session, channel, transferer, transferee, transfer_to);
}

void CKivTransferCall::ConsultRequest(int32_t session, int32_t channel, int32_t target_session,
                                      int32_t target_channel, const char* transferer,
                                      const char* transferee, const char* transfer_to) {
    if (core_) {
        core_->OnCallSessionTransferConsult(session, session, target_session, channel,
                                            channel == 0 ? 1 : 0, target_channel, transferer,
                                            transferee, transfer_to);
    }
}

void CKivTransferCall::Transferring(int32_t session, int32_t type, int32_t channel, int32_t status,
                                    const char* reason) {
    if (core_) core_->OnCallSessionTransfering(session, type, channel, status, reason);
}

void CKivTransferCall::TransferFailed(int32_t session, int32_t type, int32_t channel,
                                      int32_t status, const char* reason) {
    if (core_) core_->OnCallSessionTransferFailed(session, type, channel, status, reason);
}

void CKivTransferCall::TransferTimeout(int32_t session, int32_t type, int32_t channel) {
    if (core_) core_->OnCallSessionTransferTimeout(session, type, channel);
}

void CKivTransferCall::Transferred(int32_t session, int32_t type) {
    if (core_) core_->OnCallSessionTransfered(session, type);
}

void CKivTransferCall::SentReqTimeout(int32_t session, int32_t channel) {
    if (core_) core_->OnSendReqTransferCallTimeout(session, channel);
}

void CKivTransferCall::SentReqAccepted(int32_t session, int32_t channel) {
    if (core_) core_->OnSendReqTransferCallAccepted(session, channel);
}

void CKivTransferCall::SentReqFailed(int32_t session, int32_t channel, int32_t status,
                                     const char* reason) {
    if (core_) core_->OnSendReqTransferCallFailed(session, channel, status, reason);
}
