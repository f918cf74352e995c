// Event raising: the services report here; each raising operation converts
// what the service has into the event's identifiers and texts, does the
// layer-wide bookkeeping that goes with the event, and hands it on. Call
// events reach the interface only for call ids it has announced.
#include "BusyLampSIP.h"
#include "KivSIPLayerLib.h"
#include "SIPLayerLibImpl.h"
#include "SIPLayerObject.h"

namespace {

// Which report of the recording pairs follows a call event of a recording leg.
enum RecordingReport { kRecConnected, kRecHungup, kRecConnecting, kRecFailed, kRecTimeout };

}  // namespace

CKivSIPLayerLib* CSIPLayerObject::Events() const {
    return sink_ ? sink_->Sink() : nullptr;
}

CKivSIPLayerLib* CSIPLayerObject::CallEvents(int32_t call_id) const {
    return sink_ && sink_->KnowsCall(call_id) ? sink_->Sink() : nullptr;
}

void CSIPLayerObject::CallEndedForBusyLamp(int32_t call_id) {
    // Every way a call ends: the busy lamp ignores calls it does not count.
    if (services_.busy_lamp) services_.busy_lamp->CallEnded(call_id);
}

void CSIPLayerObject::ReleaseMedia(int32_t call_id) {
    if (services_.media) services_.media->ReleaseCallMedia(call_id);
}

void CSIPLayerObject::ReportRecordingLeg(int32_t call_id, int which, int32_t status,
                                         const char* reason) {
    if (!services_.recording_pairs) return;
    const int32_t recorded = services_.recording_pairs->RecordedCallOf(call_id);
    if (recorded == -1) return;
    if (CKivSIPLayerLib* e = Events()) {
        switch (which) {
            case kRecConnected:
                e->OnServerConnectedREC(recorded);
                break;
            case kRecHungup:
                e->OnServerHungupREC(recorded);
                break;
            case kRecConnecting:
                e->OnServerConnectingREC(recorded, status, reason);
                break;
            case kRecFailed:
                e->OnServerFailedREC(recorded, status, reason);
                break;
            case kRecTimeout:
                e->OnServerTimeoutREC(recorded);
                break;
        }
    }
    if (which == kRecFailed || which == kRecTimeout) services_.recording_pairs->Dissolve(call_id);
    if (which == kRecHungup) services_.recording_pairs->OnLegHungup(call_id);
}

void CSIPLayerObject::ReportIncoming(const char* text, const char* ip, int32_t port) {
    if (CKivSIPLayerLib* e = Events()) e->OnIncomingDiagnosticLog(text, ip, port);
}

void CSIPLayerObject::ReportOutgoing(const char* text, const char* host, int32_t port) {
    if (CKivSIPLayerLib* e = Events()) e->OnOutgoingDiagnosticLog(text, host, port);
}

void CSIPLayerObject::RaiseRegisterUser(const char* user, const char* domain,
                                        const char* user_agent, uint32_t ip, int32_t port,
                                        int32_t reg_id) {
    if (CKivSIPLayerLib* e = Events())
        e->OnRegisterUser(user, domain, user_agent, CSocketSIP::IpToString(ip).c_str(), port,
                          reg_id);
}

void CSIPLayerObject::RaiseRegisterUserSuccess(const kiv::SipBinding& binding, int32_t reg_id) {
    if (CKivSIPLayerLib* e = Events()) {
        e->OnRegisterUserSuccess(binding.user, CSocketSIP::IpToString(binding.source_ip).c_str(),
                                 binding.source_port, reg_id);
    }
    if (services_.busy_lamp) services_.busy_lamp->UserOnline(binding.user);
}

void CSIPLayerObject::RaiseRegisterUserFailed(const char* user, uint32_t ip, int32_t port,
                                              int32_t reg_id) {
    if (CKivSIPLayerLib* e = Events())
        e->OnRegisterUserFailed(user, CSocketSIP::IpToString(ip).c_str(), port, reg_id);
}

void CSIPLayerObject::RaiseCredentialsRefused(uint32_t ip, const char* account, int32_t seconds) {
    if (CKivSIPLayerLib* e = Events()) {
        e->OnCredentialsRefused(ip != 0 ? CSocketSIP::IpToString(ip).c_str() : "",
                                account ? account : "", seconds);
    }
}

void CSIPLayerObject::RaiseUnRegisterUser(const char* user) {
    if (CKivSIPLayerLib* e = Events()) e->OnUnRegisterUser(user);
    if (services_.busy_lamp) services_.busy_lamp->UserOffline(user);
}

void CSIPLayerObject::RaiseLineRegisterTrying(int32_t line_id) {
    if (CKivSIPLayerLib* e = Events()) e->OnLineRegisterTrying(line_id);
}

void CSIPLayerObject::RaiseLineRegisterFailed(int32_t line_id, int32_t status, const char* reason) {
    if (services_.lines) services_.lines->RemoveRegistration(line_id);
    if (CKivSIPLayerLib* e = Events()) e->OnLineRegisterFailed(line_id, status, reason);
}

void CSIPLayerObject::RaiseLineRegisterSuccess(int32_t line_id, uint32_t ip, uint16_t port) {
    // A line removed meanwhile is not reported.
    if (!services_.lines || !services_.lines->SetProviderAddress(line_id, ip, port)) return;
    if (CKivSIPLayerLib* e = Events()) e->OnLineRegisterSuccess(line_id);
}

void CSIPLayerObject::RaiseLineUnRegisterTrying(int32_t line_id) {
    if (CKivSIPLayerLib* e = Events()) e->OnLineUnRegisterTrying(line_id);
}

void CSIPLayerObject::RaiseLineUnRegisterFailed(int32_t line_id, int32_t status,
                                                const char* reason) {
    if (services_.lines) services_.lines->RemoveRegistration(line_id);
    if (CKivSIPLayerLib* e = Events()) e->OnLineUnRegisterFailed(line_id, status, reason);
}

void CSIPLayerObject::RaiseLineUnRegisterSuccess(int32_t line_id) {
    if (services_.lines) services_.lines->RemoveRegistration(line_id);
    if (CKivSIPLayerLib* e = Events()) e->OnLineUnRegisterSuccess(line_id);
}

void CSIPLayerObject::RaiseIncomingCall(const kiv::SipIncomingCall& c) {
    if (c.peer_class == 1 && services_.busy_lamp)
        services_.busy_lamp->CallStarted(c.call_id, c.user);
    if (!sink_) return;
    // Announced: the call's later events pass the filter, also for a reused id.
    sink_->AnnounceCall(c.call_id);
    CKivSIPLayerLib* e = sink_->Sink();
    if (!e) return;
    const std::string ip = CSocketSIP::IpToString(c.source_ip);
    if (c.peer_class == 2) {
        e->OnIncomingCallLine(c.call_id, c.line_id, c.caller_name, c.caller_id, c.dial_no,
                              c.from_header, c.to_header, c.user_agent, ip.c_str(), c.source_port);
    } else if (c.peer_class == 1) {
        e->OnIncomingCallUser(c.call_id, c.user, c.caller_name, c.caller_id, c.dial_no,
                              c.from_header, c.to_header, c.user_agent, ip.c_str(), c.source_port);
    } else {
        e->OnIncomingCallDirect(c.call_id, c.caller_name, c.caller_id, c.dial_no, c.from_header,
                                c.to_header, c.user_agent, ip.c_str(), c.source_port);
    }
}

void CSIPLayerObject::RaiseCallCancelled(int32_t call_id) {
    CallEndedForBusyLamp(call_id);
    ReleaseMedia(call_id);
    if (CKivSIPLayerLib* e = CallEvents(call_id)) e->OnCallCancelled(call_id);
}

void CSIPLayerObject::RaiseCallConnected(int32_t call_id, const kiv::SipCallPeer& peer) {
    if (services_.media) services_.media->ResumeMediaChecks(call_id);
    if (peer.peer_class == 1 && services_.busy_lamp)
        services_.busy_lamp->CallConnected(call_id, peer.user);
    if (CKivSIPLayerLib* e = CallEvents(call_id)) e->OnCallConnected(call_id);
    ReportRecordingLeg(call_id, kRecConnected, 0, nullptr);
}

void CSIPLayerObject::RaiseIncomingCallConnected(int32_t call_id, const kiv::SipCallPeer& peer) {
    if (services_.media) services_.media->ResumeMediaChecks(call_id);
    if (peer.peer_class == 1 && services_.busy_lamp)
        services_.busy_lamp->CallConnected(call_id, peer.user);
    if (CKivSIPLayerLib* e = CallEvents(call_id)) e->OnIncomingCallConnected(call_id);
}

void CSIPLayerObject::RaiseCallHangup(int32_t call_id) {
    CallEndedForBusyLamp(call_id);
    ReleaseMedia(call_id);
    if (CKivSIPLayerLib* e = CallEvents(call_id)) e->OnCallHangup(call_id);
    ReportRecordingLeg(call_id, kRecHungup, 0, nullptr);
}

void CSIPLayerObject::RaiseCallConnecting(int32_t call_id, int32_t status, const char* reason) {
    if (CKivSIPLayerLib* e = CallEvents(call_id)) e->OnCallConnecting(call_id, status, reason);
    ReportRecordingLeg(call_id, kRecConnecting, status, reason);
}

void CSIPLayerObject::RaiseCallFailed(int32_t call_id, int32_t status, const char* reason) {
    CallEndedForBusyLamp(call_id);
    ReleaseMedia(call_id);
    if (CKivSIPLayerLib* e = CallEvents(call_id)) e->OnCallFailed(call_id, status, reason);
    ReportRecordingLeg(call_id, kRecFailed, status, reason);
}

void CSIPLayerObject::RaiseCallRedirected(int32_t call_id, int32_t status, const char* reason,
                                          const char* contact) {
    CallEndedForBusyLamp(call_id);
    ReleaseMedia(call_id);
    if (CKivSIPLayerLib* e = CallEvents(call_id))
        e->OnCallRedirected(call_id, status, reason, contact);
    ReportRecordingLeg(call_id, kRecFailed, status, reason);
}

void CSIPLayerObject::RaisePlayWaveDone(int32_t wave_id, int32_t room_id, int32_t call_id) {
    if (wave_id == -1) return;
    if (CKivSIPLayerLib* e = Events()) e->OnPlayWaveDone(wave_id, room_id, call_id);
}

void CSIPLayerObject::RaiseDetectedDigitDTMF(int32_t room_id, int32_t call_id, int32_t digit) {
    if (CKivSIPLayerLib* e = CallEvents(call_id)) e->OnDetectedDigitDTMF(room_id, call_id, digit);
}

void CSIPLayerObject::RaiseCallLost(int32_t call_id) {
    CallEndedForBusyLamp(call_id);
    ReleaseMedia(call_id);
    if (CKivSIPLayerLib* e = CallEvents(call_id)) e->OnCallLost(call_id);
}

void CSIPLayerObject::RaiseTransferBlindRequest(int32_t call_id, const char* referred_by,
                                                const char* refer_to, const char* refer_to_header) {
    if (CKivSIPLayerLib* e = CallEvents(call_id)) {
        e->OnTransferBlindRequest(call_id, referred_by, refer_to, refer_to_header);
    }
}

void CSIPLayerObject::RaiseTransferConsultRequest(int32_t call_id, const char* replaced_call_id) {
    int32_t replaced = -1;
    if (services_.calls && replaced_call_id)
        replaced = services_.calls->FindCallIdByCallIdText(replaced_call_id);
    if (CKivSIPLayerLib* e = CallEvents(call_id)) e->OnTransferConsultRequest(call_id, replaced);
}

void CSIPLayerObject::RaiseCallOnHold(int32_t call_id) {
    if (CKivSIPLayerLib* e = CallEvents(call_id)) e->OnCallOnHold(call_id);
}

void CSIPLayerObject::RaiseCallOffHold(int32_t call_id) {
    if (CKivSIPLayerLib* e = CallEvents(call_id)) e->OnCallOffHold(call_id);
}

void CSIPLayerObject::RaiseCallTimeout(int32_t call_id) {
    CallEndedForBusyLamp(call_id);
    ReleaseMedia(call_id);
    if (CKivSIPLayerLib* e = CallEvents(call_id)) e->OnCallTimeout(call_id);
    ReportRecordingLeg(call_id, kRecTimeout, 0, nullptr);
}

void CSIPLayerObject::RaiseIncomingCallTimeout(int32_t call_id) {
    CallEndedForBusyLamp(call_id);
    ReleaseMedia(call_id);
    if (CKivSIPLayerLib* e = CallEvents(call_id)) e->OnIncomingCallTimeout(call_id);
}

void CSIPLayerObject::RaiseNerlowTick(int32_t tick_id) {
    if (CKivSIPLayerLib* e = Events()) e->OnNerlowTick(tick_id);
}

void CSIPLayerObject::RaiseSendTimeoutVM(int32_t req_id) {
    if (CKivSIPLayerLib* e = Events()) e->OnSendTimeoutVM(req_id);
}

void CSIPLayerObject::RaiseSendSuccessVM(int32_t req_id) {
    if (CKivSIPLayerLib* e = Events()) e->OnSendSuccessVM(req_id);
}

void CSIPLayerObject::RaiseSendReqTransferTimeout(int32_t call_id) {
    if (CKivSIPLayerLib* e = Events()) e->OnSendReqTransferTimeout(call_id);
}

void CSIPLayerObject::RaiseSendReqTransferAccepted(int32_t call_id) {
    if (CKivSIPLayerLib* e = Events()) e->OnSendReqTransferAccepted(call_id);
}

void CSIPLayerObject::RaiseSendReqTransferFailed(int32_t call_id, int32_t status,
                                                 const char* reason) {
    if (CKivSIPLayerLib* e = Events()) e->OnSendReqTransferFailed(call_id, status, reason);
}

void CSIPLayerObject::RaiseDetectedAMD(int32_t call_id, int32_t is_human) {
    if (CKivSIPLayerLib* e = Events()) e->OnDetectedAMD(call_id, is_human);
}

void CSIPLayerObject::RaiseRecordedPCM(int32_t session_id, int32_t call_id,
                                       std::unique_ptr<uint8_t[]> data, int32_t size) {
    if (CKivSIPLayerLib* e = Events()) e->OnRecordedPCM(session_id, call_id, std::move(data), size);
}

void CSIPLayerObject::RaiseChatMessageSuccess(int32_t msg_id, int64_t user_data) {
    if (CKivSIPLayerLib* e = Events()) e->OnChatMessageSuccess(msg_id, user_data);
}

void CSIPLayerObject::RaiseChatMessageTimeout(int32_t msg_id, int64_t user_data) {
    if (CKivSIPLayerLib* e = Events()) e->OnChatMessageTimeout(msg_id, user_data);
}

void CSIPLayerObject::RaiseChatMessageFailed(int32_t msg_id, int32_t status, const char* reason,
                                             int64_t user_data) {
    if (CKivSIPLayerLib* e = Events()) e->OnChatMessageFailed(msg_id, status, reason, user_data);
}

void CSIPLayerObject::RaiseChatMessageProvisional(int32_t msg_id, int32_t status,
                                                  const char* reason, int64_t user_data) {
    if (CKivSIPLayerLib* e = Events())
        e->OnChatMessageProvisional(msg_id, status, reason, user_data);
}

void CSIPLayerObject::RaiseChatTypingSuccess(int32_t msg_id, int32_t is_typing_start) {
    if (CKivSIPLayerLib* e = Events()) e->OnChatTypingSuccess(msg_id, is_typing_start);
}

void CSIPLayerObject::RaiseChatTypingTimeout(int32_t msg_id, int32_t is_typing_start) {
    if (CKivSIPLayerLib* e = Events()) e->OnChatTypingTimeout(msg_id, is_typing_start);
}

void CSIPLayerObject::RaiseChatTypingProvisional(int32_t msg_id, int32_t is_typing_start,
                                                 int32_t status, const char* reason) {
    if (CKivSIPLayerLib* e = Events())
        e->OnChatTypingProvisional(msg_id, is_typing_start, status, reason);
}

void CSIPLayerObject::RaiseChatTypingFailed(int32_t msg_id, int32_t is_typing_start, int32_t status,
                                            const char* reason) {
    if (CKivSIPLayerLib* e = Events())
        e->OnChatTypingFailed(msg_id, is_typing_start, status, reason);
}

void CSIPLayerObject::RaiseChatMessageAuthSuccess(int32_t msg_id, const char* auth_user,
                                                  const char* msg_to, const char* body) {
    if (CKivSIPLayerLib* e = Events())
        e->OnChatMessageAuthSuccess(msg_id, 100, auth_user, msg_to, body);
}

void CSIPLayerObject::RaiseChatMessageAuthFailed(int32_t msg_id, const char* auth_user) {
    if (CKivSIPLayerLib* e = Events()) e->OnChatMessageAuthFailed(msg_id, 101, auth_user);
}

void CSIPLayerObject::RaiseChatMessageText(int32_t msg_id, int32_t peer_class, int32_t line_id,
                                           const char* user, const char* msg_from,
                                           const char* msg_to, const char* from_header,
                                           const char* to_header, const char* text, uint32_t ip,
                                           int32_t port) {
    CKivSIPLayerLib* e = Events();
    if (!e) return;
    const std::string from = CSocketSIP::IpToString(ip);
    if (peer_class == 2) {
        e->OnChatMessageTextLine(msg_id, line_id, msg_from, msg_to, from_header, to_header, text,
                                 from.c_str(), port);
    } else if (peer_class == 1) {
        e->OnChatMessageTextUser(msg_id, user, msg_from, msg_to, from_header, to_header, text,
                                 from.c_str(), port);
    } else {
        e->OnChatMessageTextDirect(msg_id, msg_from, msg_to, from_header, to_header, text,
                                   from.c_str(), port);
    }
}

void CSIPLayerObject::RaiseChatMessageTyping(int32_t msg_id, int32_t is_typing_start,
                                             int32_t peer_class, int32_t line_id, const char* user,
                                             const char* msg_from, const char* msg_to,
                                             const char* from_header, const char* to_header,
                                             uint32_t ip, int32_t port) {
    CKivSIPLayerLib* e = Events();
    if (!e) return;
    const std::string from = CSocketSIP::IpToString(ip);
    if (peer_class == 2) {
        e->OnChatMessageTypingLine(msg_id, is_typing_start, line_id, msg_from, msg_to, from_header,
                                   to_header, from.c_str(), port);
    } else if (peer_class == 1) {
        e->OnChatMessageTypingUser(msg_id, is_typing_start, user, msg_from, msg_to, from_header,
                                   to_header, from.c_str(), port);
    } else {
        e->OnChatMessageTypingDirect(msg_id, is_typing_start, msg_from, msg_to, from_header,
                                     to_header, from.c_str(), port);
    }
}

void CSIPLayerObject::RaiseChatStatusSubscribe(int32_t subscrb_id, int32_t peer_class,
                                               int32_t line_id, const char* user,
                                               const char* msg_from, const char* msg_to,
                                               const char* from_header, const char* to_header,
                                               uint32_t ip, int32_t port) {
    CKivSIPLayerLib* e = Events();
    if (!e) return;
    const std::string from = CSocketSIP::IpToString(ip);
    if (peer_class == 2) {
        e->OnChatStatusSubscribeLine(subscrb_id, line_id, msg_from, msg_to, from_header, to_header,
                                     from.c_str(), port);
    } else if (peer_class == 1) {
        e->OnChatStatusSubscribeUser(subscrb_id, user, msg_from, msg_to, from_header, to_header,
                                     from.c_str(), port);
    } else {
        e->OnChatStatusSubscribeDirect(subscrb_id, msg_from, msg_to, from_header, to_header,
                                       from.c_str(), port);
    }
}

void CSIPLayerObject::RaiseChatStatusSubscribeAuthSuccess(int32_t subscrb_id,
                                                          const char* auth_user) {
    if (CKivSIPLayerLib* e = Events())
        e->OnChatStatusSubscribeAuthSuccess(subscrb_id, 100, auth_user);
}

void CSIPLayerObject::RaiseChatStatusSubscribeAuthFailed(int32_t subscrb_id,
                                                         const char* auth_user) {
    if (CKivSIPLayerLib* e = Events())
        e->OnChatStatusSubscribeAuthFailed(subscrb_id, 101, auth_user);
}

void CSIPLayerObject::RaiseChatStatusSendSubscribeSuccess(int32_t subscrb_id) {
    if (CKivSIPLayerLib* e = Events()) e->OnChatStatusSendSubscribeSuccess(subscrb_id);
}

void CSIPLayerObject::RaiseChatStatusSendSubscribeFailed(int32_t subscrb_id, int32_t status,
                                                         const char* reason) {
    if (CKivSIPLayerLib* e = Events())
        e->OnChatStatusSendSubscribeFailed(subscrb_id, status, reason);
}

void CSIPLayerObject::RaiseBusyLampSubscribe(int32_t subscrb_id, const char* user,
                                             const char* to_user, uint32_t ip, int32_t port) {
    if (CKivSIPLayerLib* e = Events())
        e->OnBusyLampSubscribe(subscrb_id, user, to_user, CSocketSIP::IpToString(ip).c_str(), port);
}

void CSIPLayerObject::RaiseBusyLampUnSubscribe(int32_t subscrb_id, const char* user,
                                               const char* to_user, uint32_t ip, int32_t port) {
    if (CKivSIPLayerLib* e = Events())
        e->OnBusyLampUnSubscribe(subscrb_id, user, to_user, CSocketSIP::IpToString(ip).c_str(),
                                 port);
}

void CSIPLayerObject::RaiseBusyLampSubscribeSuccess(int32_t subscrb_id, const char* user) {
    if (CKivSIPLayerLib* e = Events()) e->OnBusyLampSubscribeSuccess(subscrb_id, user);
}

void CSIPLayerObject::RaiseBusyLampSubscribeFailed(int32_t subscrb_id, const char* user) {
    if (CKivSIPLayerLib* e = Events()) e->OnBusyLampSubscribeFailed(subscrb_id, user);
}

void CSIPLayerObject::RaiseBusyLampSendStatus(const char* from_user, const char* to_user,
                                              int32_t state_id) {
    if (CKivSIPLayerLib* e = Events()) e->OnBusyLampSendStatus(from_user, to_user, state_id);
}

bool CSIPLayerObject::BusyLampSendStatus(const char* from_user, const char* to_user,
                                         int32_t state_id) {
    // Without the busy-lamp service nobody watches anybody.
    if (!services_.busy_lamp) return false;
    if (services_.busy_lamp->SendStatus(from_user, to_user, state_id)) return true;
    if (auto* lamp = dynamic_cast<CBusyLampSIP*>(services_.busy_lamp.get()))
        last_error_ = lamp->GetErrorCode();
    return false;
}

void CSIPLayerObject::RaiseQualityReportPUBLISH(const char* msg, const char* sdp, uint32_t ip,
                                                int32_t port) {
    if (CKivSIPLayerLib* e = Events())
        e->OnQualityReportPUBLISH(msg, sdp, CSocketSIP::IpToString(ip).c_str(), port);
}

void CSIPLayerObject::RaiseCallEnded(int32_t call_id, int32_t reason) {
    CallEndedForBusyLamp(call_id);
    if (CKivSIPLayerLib* e = Events()) e->OnCallEnded(call_id, reason);
    if (reason == 3 && services_.calls) services_.calls->RemoveCallById(call_id);
}

void CSIPLayerObject::RaiseCallRemoved(int32_t call_id) {
    CallEndedForBusyLamp(call_id);
    if (services_.recording_pairs) services_.recording_pairs->OnCallRemoved(call_id);
    if (!sink_) return;
    sink_->ForgetCall(call_id);
    if (CKivSIPLayerLib* e = sink_->Sink()) e->OnCallRemoved(call_id);
}

void CSIPLayerObject::RaiseSendNotifyMsgSuccess(int32_t msg_id) {
    if (CKivSIPLayerLib* e = Events()) e->OnSendNotifyMsgSuccess(msg_id);
}

void CSIPLayerObject::RaiseSendNotifyMsgFailed(int32_t msg_id, int32_t status, const char* reason) {
    if (CKivSIPLayerLib* e = Events()) e->OnSendNotifyMsgFailed(msg_id, status, reason);
}
