// The hub's media, transfer, dial-tone, mute and digit operations, and the
// routing of the REFER events to the transfer module. Each turns a session
// and channel into the SIP-layer call and asks the SIP layer; a refusal keeps
// the SIP layer's code as the hub's last error.
#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/NerlowCallSessionSIP.h"

namespace {

constexpr int32_t kVoiceTypeSession = 100;
constexpr int32_t kReasonTransferred = 2004;

const char* Text(const char* s) {
    return s ? s : "";
}

}  // namespace

int32_t CNerlowCallSessionSIP::CopyFacadeError(int32_t fail_value) {
    const int32_t code = Router().GetErrorCode();
    last_error_ = code != 0 ? code : kBadParameter;
    return fail_value;
}

std::string CNerlowCallSessionSIP::CallParty(int32_t call) {
    std::string caller_id;
    std::string dial_no;
    int32_t incoming = 0;
    if (call == -1 || !Router().GetCallInfo(call, caller_id, dial_no, incoming)) {
        return std::string();
    }
    return incoming ? caller_id : dial_no;
}

// ---- media sessions and waves ----

int32_t CNerlowCallSessionSIP::GetSessionMedia(int32_t session) {
    const CCallSessionData* record = FindSession(session);
    if (!record || record->media_session == -1) return Fail(kDoesNotExist, -1);
    return record->media_session;
}

int32_t CNerlowCallSessionSIP::BindSessionMedia(int32_t session, int32_t channel) {
    const int32_t media = GetSessionMedia(session);
    if (media == -1) return 0;
    return AddSessionToRoom(session, channel, media, kVoiceTypeSession);
}

// ---- dial tone and mute ----

int32_t CNerlowCallSessionSIP::StartSessionDialTone(int32_t session, int32_t wave) {
    const int32_t call = FirstIncomingCall(session);
    if (call == -1) return Fail(kDoesNotExist);
    StopSessionDialTone(session);
    // The SIP layer answers the next 180 with a 183 and SDP; the media
    // comes from the wave the router reports when that response went out.
    if (!Router().DialToneToCall(call, -1)) return CopyFacadeError();
    if (!Router().SetDialToneWanted(call, wave)) return CopyRouterError();
    return 1;
}

int32_t CNerlowCallSessionSIP::StopSessionDialTone(int32_t session) {
    const int32_t call = FirstIncomingCall(session);
    if (call == -1) return Fail(kDoesNotExist);
    Router().StopDialTone(call);
    if (!Router().StopDialToneToCall(call)) return CopyFacadeError();
    CNerlowCallDetails* record = Router().Calls().Find(call);
    if (!record) return Fail(kDoesNotExist);
    record->dial_tone_enabled = 0;
    record->dial_tone_wave = -1;
    return 1;
}

int32_t CNerlowCallSessionSIP::MuteSessionVoice(int32_t session, int32_t channel_flag,
                                                int32_t listen, int32_t speak) {
    if (!FindSession(session)) return Fail(kDoesNotExist);
    const int32_t call = GetChannelCall(session, channel_flag == 0 ? 0 : 1);
    return Router().CallMuteVoice(call, listen != 0, speak != 0) ? 1 : 0;
}

// ---- digits ----

int32_t CNerlowCallSessionSIP::SendSessionDigit(int32_t session, int32_t channel, int32_t type,
                                                int32_t digit) {
    const CCallSessionData* record = FindSession(session);
    if (!record) return Fail(kDoesNotExist);
    if (channel == -1) {
        const int32_t call0 = record->call[0];
        const int32_t call1 = record->call[1];
        if (call0 != -1) Router().SendDTMF(type, call0, digit);
        if (call1 != -1) Router().SendDTMF(type, call1, digit);
        return 1;
    }
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kDoesNotExist);
    return Router().SendDTMF(type, call, digit) ? 1 : CopyFacadeError();
}

int32_t CNerlowCallSessionSIP::DetectSessionDigits(int32_t session, int32_t channel, int32_t type,
                                                   int32_t enable) {
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kDoesNotExist);
    return Router().DetectDigitDTMF(type, call, enable != 0) ? 1 : CopyFacadeError();
}

// ---- transfer ----

int32_t CNerlowCallSessionSIP::AcceptSessionTransfer(int32_t session, int32_t channel) {
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kInvalidId);
    return Router().AcceptTransfer(call) ? 1 : CopyFacadeError();
}

int32_t CNerlowCallSessionSIP::EndSessionTransfer(int32_t session, int32_t channel, int32_t status,
                                                  const char* reason) {
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kInvalidId);
    const bool reported = Router().ReportTransferResult(call, status, reason);
    if (status >= 200 && status <= 299) CloseSessionLeg(call, kReasonTransferred);
    return reported ? 1 : CopyFacadeError();
}

int32_t CNerlowCallSessionSIP::ParkSessionLeg(int32_t session, int32_t channel) {
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1 || parked_.count(session)) return Fail(kInvalidId);
    Router().RemoveCallFromConferenceRoom(call);
    OnCallRemovedFromSession(session, channel, kReasonTransferred, call);
    DetachCall(call, kReasonTransferred);
    parked_[session] = ParkedLeg{call, channel};
    return 1;
}

int32_t CNerlowCallSessionSIP::ParkedCall(int32_t session) const {
    auto it = parked_.find(session);
    return it == parked_.end() ? -1 : it->second.call;
}

int32_t CNerlowCallSessionSIP::FinishParkedLeg(int32_t session, int32_t status,
                                               const char* reason) {
    auto it = parked_.find(session);
    if (it == parked_.end()) return Fail(kInvalidId);
    const ParkedLeg leg = it->second;
    parked_.erase(it);
    Router().ReportTransferResult(leg.call, status, reason);
    if (status >= 200 && status <= 299) {
        Router().CloseCall(leg.call);
        return 1;
    }
    // The transfer failed: the transferer has its call back.
    if (AttachCall(session, leg.channel, leg.call) == 0) {
        Router().CloseCall(leg.call);
        return Fail(kSessionFailed);
    }
    int32_t peer_type = 0;
    std::string peer_name;
    Router().Calls().GetCallPeer(leg.call, peer_type, peer_name);
    const int32_t direction = Router().IsCallIncoming(leg.call) ? 0 : 1;
    for (int32_t type = 0; type < kCallRootCount; ++type) {
        if (CNerlowCallSessionRoot* root = Root(type))
            root->OnSessionCallAdded(direction, session, leg.channel, peer_type, peer_name.c_str());
    }
    if (CNerlowCallSessionRoot* main = Root(kCallRootCallMain))
        main->OnSessionCallAddedMain(session, leg.channel, peer_type, peer_name.c_str());
    return 1;
}

bool CNerlowCallSessionSIP::EndParkedCall(int32_t call) {
    for (auto it = parked_.begin(); it != parked_.end(); ++it) {
        if (it->second.call != call) continue;
        parked_.erase(it);
        Router().CloseCall(call);
        return true;
    }
    return false;
}

void CNerlowCallSessionSIP::EndParkedLegOf(int32_t session) {
    auto it = parked_.find(session);
    if (it == parked_.end()) return;
    const int32_t call = it->second.call;
    parked_.erase(it);
    Router().CloseCall(call);
}

int32_t CNerlowCallSessionSIP::RejectSessionTransfer(int32_t session, int32_t channel) {
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kInvalidId);
    return Router().RejectTransfer(call) ? 1 : CopyFacadeError();
}

int32_t CNerlowCallSessionSIP::AcceptSessionTransferConsult(int32_t session, int32_t target_session,
                                                            int32_t channel,
                                                            int32_t target_channel) {
    const int32_t transferer = GetChannelCall(session, channel);
    const int32_t replacing = GetChannelCall(target_session, target_channel);
    if (transferer == -1 || replacing == -1 || !FindSession(target_session)) {
        return Fail(kInvalidId);
    }
    if (!Router().AcceptTransfer(transferer)) return CopyFacadeError();
    // The replacement is made here and now: the transferer hears it done
    // before its leg ends.
    Router().ReportTransferResult(transferer, 200, "OK");
    return ReplaceTransfererLeg(session, channel, transferer, target_session, replacing);
}

int32_t CNerlowCallSessionSIP::ReplaceTransfererLeg(int32_t session, int32_t channel,
                                                    int32_t transferer, int32_t target_session,
                                                    int32_t replacing) {
    DetachCall(replacing, kReasonTransferred);
    CloseSessionLeg(transferer, kReasonTransferred);
    // The transferer's own leg toward the target ends, and with it the target session.
    if (const CCallSessionData* target = FindSession(target_session)) {
        const int32_t other = target->call[0] != -1 ? target->call[0] : target->call[1];
        if (other != -1) CloseSessionLeg(other, kReasonTransferred);
    }
    if (AttachCall(session, channel, replacing) == 0) {
        // The transferer's session is gone (its other party left meanwhile):
        // never leave a live call that no session holds.
        Router().CloseCall(replacing);
        return Fail(kSessionFailed);
    }
    return 1;
}

int32_t CNerlowCallSessionSIP::SendSessionTransferBlind(int32_t session, int32_t channel,
                                                        const char* to_user) {
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kInvalidId);
    if (!Router().SendReqTransferCallBlind(call, Text(to_user))) return CopyFacadeError();
    sent_refers_.insert(call);
    return 1;
}

int32_t CNerlowCallSessionSIP::SendSessionTransferConsult(int32_t session, int32_t channel,
                                                          int32_t to_session, int32_t to_channel) {
    const int32_t call = GetChannelCall(session, channel);
    const int32_t to_call = GetChannelCall(to_session, to_channel);
    if (call == -1 || to_call == -1) return Fail(kInvalidId);
    if (!Router().SendReqTransferCallConsult(call, to_call)) return CopyFacadeError();
    sent_refers_.insert(call);
    return 1;
}

// ---- REFER events ----

void CNerlowCallSessionSIP::OnTransferBlindRequest(int32_t call_id, const char* transferer,
                                                   const char* transfer_to,
                                                   const char* /*refer_to_header*/) {
    const int32_t session = GetSessionOfCall(call_id);
    const int32_t channel = GetChannelOfCall(call_id);
    const int32_t other = session == -1 ? -1 : GetChannelCall(session, channel == 0 ? 1 : 0);
    CNerlowCallSessionRoot* root = Root(kCallRootTransferCall);
    // A leg alone in its session has nobody to transfer: the peer is told so
    // at once rather than left without an answer.
    if (other == -1 || !root) {
        Router().RejectTransfer(call_id);
        return;
    }
    const std::string transferee = CallParty(other);
    root->OnSessionTransferBlindRequest(session, channel, Text(transferer), transferee.c_str(),
                                        Text(transfer_to));
}

void CNerlowCallSessionSIP::OnTransferConsultRequest(int32_t call_id, int32_t replaced_call_id) {
    const int32_t session = GetSessionOfCall(call_id);
    const int32_t target_session = GetSessionOfCall(replaced_call_id);
    if (session == -1 || target_session == -1) {
        // Nothing the REFER could be carried out on: refused at once.
        Fail(kDoesNotExist);
        Router().RejectTransfer(call_id);
        return;
    }
    const int32_t channel = GetChannelOfCall(call_id);
    const int32_t target_channel = GetChannelOfCall(replaced_call_id);
    const int32_t transferee_call = GetChannelCall(session, channel == 0 ? 1 : 0);
    const int32_t target_call = GetChannelCall(target_session, target_channel == 0 ? 1 : 0);
    if (transferee_call == -1 || target_call == -1) {
        Router().RejectTransfer(call_id);
        return;
    }
    const std::string transferer = CallParty(call_id);
    const std::string transferee = CallParty(transferee_call);
    const std::string transfer_to = CallParty(target_call);
    if (CNerlowCallSessionRoot* root = Root(kCallRootTransferCall)) {
        root->OnSessionTransferConsultRequest(session, target_session, channel, target_channel,
                                              transferer.c_str(), transferee.c_str(),
                                              transfer_to.c_str());
    }
}

bool CNerlowCallSessionSIP::SentReferRefused(int32_t call_id, int32_t status, const char* reason) {
    if (!sent_refers_.erase(call_id)) return false;
    OnSendReqTransferCallFailed(call_id, status, reason);
    return true;
}

void CNerlowCallSessionSIP::OnSendReqTransferCallTimeout(int32_t call_id) {
    sent_refers_.erase(call_id);
    const int32_t session = GetSessionOfCall(call_id);
    if (session == -1) return;
    if (CNerlowCallSessionRoot* root = Root(kCallRootTransferCall)) {
        root->OnSessionTransferReqTimeout(session, GetChannelOfCall(call_id));
    }
}

void CNerlowCallSessionSIP::OnSendReqTransferCallAccepted(int32_t call_id) {
    sent_refers_.erase(call_id);
    const int32_t session = GetSessionOfCall(call_id);
    if (session == -1) return;
    if (CNerlowCallSessionRoot* root = Root(kCallRootTransferCall)) {
        root->OnSessionTransferReqAccepted(session, GetChannelOfCall(call_id));
    }
}

void CNerlowCallSessionSIP::OnSendReqTransferCallFailed(int32_t call_id, int32_t status,
                                                        const char* reason) {
    const int32_t session = GetSessionOfCall(call_id);
    if (session == -1) return;
    if (CNerlowCallSessionRoot* root = Root(kCallRootTransferCall)) {
        root->OnSessionTransferReqFailed(session, GetChannelOfCall(call_id), status, Text(reason));
    }
}
