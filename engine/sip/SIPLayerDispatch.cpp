// Incoming traffic: every received datagram is first admitted by its
// source's rate limit (SourceRateLimit.h), then looked over for sizes the
// message library reads slowly (InboundScan.h), then logged, parsed in an
// arena of its own and handed to the service that owns it. The layer itself
// answers what no service owns: OPTIONS, requests that require an extension
// the engine lacks (420), in-dialog requests outside every dialog and
// CANCELs of no transaction (481),
// out-of-dialog NOTIFYs, unknown methods, dialog subscriptions of unknown
// users and subscriptions to an event package it does not serve (489).
//
// A service that is not installed owns nothing: REGISTER, INVITE, MESSAGE
// and presence SUBSCRIBE then get the answer to a method nobody handles (405
// with Allow), in-dialog requests the answer for a dialog that does not
// exist, responses are dropped. Nothing is ever reported as done.
#include <cstring>
#include <string>

#include "ExtensionCheck.h"
#include "InboundScan.h"
#include "KivSIPLayerLib.h"
#include "ReferRequest.h"
#include "SIPBuilders.h"
#include "SIPLayerObject.h"
#include "SIPMessage.h"
#include "SIPVia.h"
#include "UserRegPool.h"
#include "engine/frame/KivClock.h"
#include "engine/frame/KivHash.h"

using kiv::SipInbound;
using kiv::SipLocalAddress;

namespace {

constexpr const char* kMethodNotAllowed = "Method Not Allowed";
constexpr const char* kNoDialog = "Call/Transaction Does Not Exist";

bool EventIs(const CSIPMessage& message, const char* package) {
    const char* event = message.GetEvent();
    return event && kiv::EqualNoCase(event, package);
}

}  // namespace

void CSIPLayerObject::OnDatagram(const char* text, uint32_t ip, uint16_t port) {
    switch (rate_limit_.Admit(ip, port, kiv::TickCount())) {
        case kiv::SourceRateLimit::Verdict::kAdmit:
            break;
        case kiv::SourceRateLimit::Verdict::kRefuseFirst:
            ReportRefusedSource(ip);
            return;
        case kiv::SourceRateLimit::Verdict::kRefuse:
            return;
    }
    log_->LogIncoming(text, ip, port);
    const kiv::InboundScan scan = kiv::ScanInbound(text);
    if (!scan.ok()) {
        if (scan.request) RefuseOversized(text, scan, ip, port);
        return;  // a response of that size answers nothing of ours
    }
    kiv::SipArena arena;
    CSIPMessage message;
    if (!message.Parse(text, arena)) return;  // not SIP, or no Call-ID: dropped unanswered
    const SipInbound in{message, text, ip, port, arena};
    if (message.IsRequest()) {
        DispatchRequest(in);
    } else {
        DispatchResponse(in);
    }
}

void CSIPLayerObject::RefuseOversized(const char* text, const kiv::InboundScan& scan, uint32_t ip,
                                      uint16_t port) {
    // Answered from a short copy that holds only what the answer needs.
    kiv::SipArena arena;
    const char* core = kiv::AnswerableCore(text, arena, scan.fault == kiv::InboundFault::kVias);
    CSIPMessage message;
    if (!core || !message.Parse(core, arena) || !message.IsRequest() || message.IsACK()) return;
    AnswerTopVia(SipInbound{message, core, ip, port, arena}, kiv::RefusalStatus(scan.fault),
                 kiv::RefusalReason(scan.fault));
}

void CSIPLayerObject::ReportRefusedSource(uint32_t ip) {
    CKivSIPLayerLib* events = Events();
    if (!events) return;
    const std::string text = "Requests from " + CSocketSIP::IpToString(ip) + " refused for " +
                             std::to_string(kiv::SourceRateLimit::kRefusalMs / 1000) +
                             " s: more than its allowance in " +
                             std::to_string(kiv::SourceRateLimit::kWindowMs / 1000) + " s";
    events->OnKivErrorLog(kRefusedSourceName, kRefusedSourceCode, text.c_str());
}

bool CSIPLayerObject::IsTrunkSource(uint32_t ip, uint16_t port) {
    return (services_.lines && services_.lines->FindLine(nullptr, ip, port)) ||
           IsDirectProxySource(ip, port);
}

kiv::SipCallEntry* CSIPLayerObject::MatchingCall(const CSIPMessage& message) {
    if (!services_.calls || !message.GetCallId()) return nullptr;
    kiv::SipCallEntry* call = services_.calls->FindCall(message.GetCallId());
    // Only the dialog's own parties reach the call: a stranger who learnt the
    // Call-ID is answered as for a Call-ID without a call.
    return call && call->MatchesDialog(message) ? call : nullptr;
}

bool CSIPLayerObject::ChooseLocalAddress(uint32_t destination_ip, SipLocalAddress& out) {
    return routes_.SipAddressForIp(destination_ip, out);
}

bool CSIPLayerObject::AnswerTopVia(const SipInbound& in, int32_t status, const char* reason) {
    kiv::ViaParts via;
    if (!in.message.GetTopVia(via)) return false;
    SipLocalAddress local;
    if (!ChooseLocalAddress(in.source_ip, local)) return false;
    const std::string received = CSocketSIP::IpToString(in.source_ip);
    const char* text = nullptr;
    if (!kiv::BuildStandaloneResponse(in.message, status, reason, received.c_str(), in.source_port,
                                      local.host, local.port, in.arena, text)) {
        return false;
    }
    // To the source address, whatever host the Via names.
    const kiv::ResponseTarget target = kiv::ResponseTargetFor(via, in.source_ip, in.source_port);
    SendToAddress(text, target.ip, target.port);
    return true;
}

void CSIPLayerObject::DispatchRequest(const SipInbound& in) {
    const CSIPMessage& m = in.message;
    kiv::SipServiceSet& s = services_;
    if (!m.IsACK() && !m.IsCANCEL() && RefuseUnsupported(in)) return;
    if (m.IsOPTIONS()) {
        AnswerTopVia(in, 200, "OK");
        return;
    }
    if (m.IsUPDATE()) {
        if (kiv::SipCallEntry* call = MatchingCall(m)) {
            call->OnUpdate(in);
        } else {
            AnswerTopVia(in, 481, kNoDialog);
        }
        return;
    }
    if (m.IsREGISTER()) {
        SipLocalAddress local;
        if (!ChooseLocalAddress(in.source_ip, local)) return;
        if (s.registrar) {
            s.registrar->OnRequestREGISTER(in, local);
        } else {
            AnswerTopVia(in, 405, kMethodNotAllowed);
        }
        return;
    }
    if (m.IsINFO()) {
        if (kiv::SipCallEntry* call = MatchingCall(m)) {
            call->OnInfo(in);
            // With the room the call is in (-1 when none): detection may be on
            // for the room or for the call alone.
            if (s.info_digits) s.info_digits->ReadInfo(in, call->MediaSessionId(), call->CallId());
        } else {
            AnswerTopVia(in, 481, kNoDialog);
        }
        return;
    }
    if (m.IsINVITE()) {
        OnRequestINVITE(in);
        return;
    }
    if (m.IsACK()) {
        if (kiv::SipCallEntry* call = MatchingCall(m)) call->OnAck(in);
        return;
    }
    if (m.IsCANCEL()) {
        // A CANCEL that matches no transaction gets 481 (RFC 3261 section 9.2).
        kiv::SipCallEntry* call = MatchingCall(m);
        if (!call || !call->OnCancel(in)) AnswerTopVia(in, 481, kNoDialog);
        return;
    }
    if (m.IsBYE()) {
        if (kiv::SipCallEntry* call = MatchingCall(m)) {
            if (s.media) s.media->SuspendMediaChecks(call->CallId());
            call->OnBye(in);
        } else {
            AnswerTopVia(in, 481, kNoDialog);
        }
        return;
    }
    if (m.IsREFER()) {
        if (kiv::SipCallEntry* call = MatchingCall(m)) {
            call->OnRefer(in);
        } else {
            AnswerTopVia(in, 481, kNoDialog);
        }
        return;
    }
    if (m.IsNOTIFY()) {
        int32_t refer_id = -1;
        if (EventIs(m, "presence") && s.chat_subscriptions) {
            s.chat_subscriptions->OnRequestNOTIFY(in);
        } else if (kiv::SipCallEntry* call = MatchingCall(m)) {
            call->OnNotify(in);
        } else if (kiv::IsReferEvent(m.GetEvent(), refer_id) ||
                   (s.calls && s.calls->FindCall(m.GetCallId()))) {
            // Transfer progress outside a REFER this side sent, or a request
            // naming a call's Call-ID from outside its dialog.
            AnswerTopVia(in, 481, kNoDialog);
        } else {
            AnswerTopVia(in, 200, "OK");
        }
        return;
    }

    SipLocalAddress local;
    if (!ChooseLocalAddress(in.source_ip, local)) return;
    if (m.IsSUBSCRIBE()) {
        OnRequestSUBSCRIBE(in, local);
    } else if (m.IsMESSAGE() && s.chat_messages) {
        s.chat_messages->OnRequestMESSAGE(in, local);
    } else if (m.IsPUBLISH() && EventIs(m, "vq-rtcpxr")) {
        OnRequestPUBLISH(in);
    } else {
        // Lower-case method names, PRACK, PUBLISH of other packages, ...
        AnswerTopVia(in, 405, kMethodNotAllowed);
    }
}

bool CSIPLayerObject::RefuseUnsupported(const SipInbound& in) {
    const char* tags = kiv::UnsupportedExtensions(in.message, in.arena);
    if (!tags) return false;
    kiv::ViaParts via;
    SipLocalAddress local;
    // Refused all the same: nothing of the request is handled.
    if (!in.message.GetTopVia(via) || !ChooseLocalAddress(in.source_ip, local)) return true;
    const std::string received = CSocketSIP::IpToString(in.source_ip);
    const char* text = nullptr;
    if (kiv::BuildStandaloneResponse(in.message, 420, "Bad Extension", received.c_str(),
                                     in.source_port, local.host, local.port, in.arena, text)) {
        text = kiv::AddUnsupportedHeader(text, tags, in.arena);
        const kiv::ResponseTarget target =
            kiv::ResponseTargetFor(via, in.source_ip, in.source_port);
        if (text) SendToAddress(text, target.ip, target.port);
    }
    return true;
}

void CSIPLayerObject::OnRequestINVITE(const SipInbound& in) {
    kiv::SipCallService* calls = services_.calls.get();
    if (!calls) {
        AnswerTopVia(in, 405, kMethodNotAllowed);
        return;
    }
    // A call keeps its Call-ID as long as it lives: the same cap as a registration's.
    if (std::strlen(in.message.GetCallId()) > CUserRegPool::kMaxCallId) {
        AnswerTopVia(in, 400, "Bad Request (Call-ID too long)");
        return;
    }
    bool created = false;
    // A new Call-ID gets a call only when the INVITE passes the admission.
    kiv::SipCallEntry* call = calls->AdmitInvite(in, created);
    if (!call) return;  // refused, and answered
    if (!created) {
        // Another dialog under a Call-ID in use cannot become a second call.
        if (call->MatchesDialog(in.message)) {
            if (!call->OnReInvite(in)) calls->RemoveCall(call);
        } else {
            AnswerTopVia(in, 481, "Call/Transaction Does Not Exist");
        }
        return;
    }
    SipLocalAddress local;
    if (!ChooseLocalAddress(in.source_ip, local)) {
        calls->RemoveCall(call);
        return;
    }
    call->SetAddresses(in.source_ip, in.source_port, local);
    call->ReadParties(in);
    if (!call->HandleInvite(in)) calls->RemoveCall(call);
}

void CSIPLayerObject::OnRequestSUBSCRIBE(const SipInbound& in, const SipLocalAddress& local) {
    const CSIPMessage& m = in.message;
    if (EventIs(m, "dialog")) {
        CUserObject* binding = nullptr;
        if (ClassifySender(m, in.source_ip, in.source_port, &binding, nullptr) == 1 &&
            services_.busy_lamp) {
            services_.busy_lamp->OnRequestSUBSCRIBE(in, binding, local);
            return;
        }
        const std::string received = CSocketSIP::IpToString(in.source_ip);
        const char* text = nullptr;
        if (kiv::BuildStandaloneResponse(m, 404, "Not Found", received.c_str(), in.source_port,
                                         local.host, local.port, in.arena, text)) {
            SendToAddress(text, in.source_ip, in.source_port);
        }
        return;
    }
    if (EventIs(m, "presence")) {
        if (services_.chat_subscriptions) {
            services_.chat_subscriptions->OnRequestSUBSCRIBE(in, local);
        } else {
            AnswerTopVia(in, 405, kMethodNotAllowed);
        }
        return;
    }
    // Any other package, or none: refused at once, nothing kept.
    AnswerTopVia(in, 489, "Bad Event");
}

void CSIPLayerObject::OnRequestPUBLISH(const SipInbound& in) {
    kiv::ViaParts via;
    if (!in.message.GetTopVia(via)) return;
    // Reports are taken from the peers the server knows: a registered user at
    // its bound address, a line's provider, a direct proxy. A stranger's
    // report would reach the host as a whole message for nothing.
    const bool known =
        ClassifySender(in.message, in.source_ip, in.source_port, nullptr, nullptr) != 3 ||
        IsDirectProxySource(in.source_ip, in.source_port);
    if (!known) {
        AnswerTopVia(in, 403, "Forbidden");
        return;
    }
    RaiseQualityReportPUBLISH(in.text, in.message.GetBody(), in.source_ip, in.source_port);
    AnswerTopVia(in, 200, "OK");
}

void CSIPLayerObject::DispatchResponse(const SipInbound& in) {
    const CSIPMessage& m = in.message;
    kiv::SipServiceSet& s = services_;
    if (m.IsResponseTo("REGISTER")) {
        if (s.lines) s.lines->OnResponseREGISTER(in);
    } else if (m.IsResponseTo("SUBSCRIBE")) {
        if (s.chat_subscriptions) s.chat_subscriptions->OnResponseSUBSCRIBE(in);
    } else if (m.IsResponseTo("INVITE")) {
        if (kiv::SipCallEntry* call = MatchingCall(m)) call->OnInviteResponse(in);
    } else if (m.IsResponseTo("MESSAGE")) {
        if (s.chat_messages) s.chat_messages->OnResponseMESSAGE(in);
    } else if (m.IsResponseTo("CANCEL")) {
        if (kiv::SipCallEntry* call = MatchingCall(m)) call->OnCancelResponse(in);
    } else if (m.IsResponseTo("BYE")) {
        if (kiv::SipCallEntry* call = MatchingCall(m)) call->OnByeResponse(in);
    } else if (m.IsResponseTo("INFO")) {
        if (kiv::SipCallEntry* call = MatchingCall(m)) call->OnInfoResponse(in);
    } else if (m.IsResponseTo("REFER")) {
        if (kiv::SipCallEntry* call = MatchingCall(m)) call->OnReferResponse(in);
    } else if (m.IsResponseTo("NOTIFY")) {
        // The first owner that recognises it.
        kiv::SipCallEntry* call = MatchingCall(m);
        if (call && call->OnNotifyResponse(in)) return;
        if (s.chat_subscriptions && s.chat_subscriptions->OnResponseNOTIFY(in)) return;
        if (s.busy_lamp && s.busy_lamp->OnResponseNOTIFY(in)) return;
        if (s.notify_tracker && s.notify_tracker->OnResponseNOTIFY(in)) return;
        if (s.pending_requests) s.pending_requests->OnResponseNOTIFY(in);
    }
    // Any other CSeq method: ignored.
}

bool CSIPLayerObject::IsDirectPeer(uint32_t ip, uint16_t port) {
    CKivSIPLayerLib* events = Events();
    return !events || events->IsDirectProxyPeer(CSocketSIP::IpToString(ip).c_str(), port);
}

bool CSIPLayerObject::IsDirectProxySource(uint32_t ip, uint16_t port) const {
    CKivSIPLayerLib* events = Events();
    return events && events->IsDirectProxyAddress(CSocketSIP::IpToString(ip).c_str(), port);
}

int32_t CSIPLayerObject::ClassifySender(const CSIPMessage& message, uint32_t ip, uint16_t port,
                                        CUserObject** binding, CLineObject** line) {
    if (binding) *binding = nullptr;
    if (line) *line = nullptr;
    if (services_.registrar) {
        if (const char* user = message.GetFromUser()) {
            if (CUserObject* found = services_.registrar->FindBinding(user, ip, port)) {
                if (binding) *binding = found;
                return 1;
            }
        }
    }
    if (services_.lines) {
        const char* user = message.GetRequestUser();
        if (!user) user = message.GetToUser();
        if (CLineObject* found = services_.lines->FindLine(user, ip, port)) {
            if (line) *line = found;
            return 2;
        }
    }
    return 3;
}

void CSIPLayerObject::SendToHost(const char* text, const char* host, int32_t port) {
    if (!text) return;
    const auto length = static_cast<int32_t>(std::strlen(text));
    const uint32_t now = kiv::TickCount();
    const kiv::HostCache::Answer answer = hosts_.Find(host, now);
    if (answer.state == kiv::HostCache::State::kResolved) {
        transport_->SendTo(text, length, answer.ip, static_cast<uint16_t>(port));
    } else if (answer.state == kiv::HostCache::State::kPending) {
        // The message waits for the lookup; it is dropped when the lookup
        // fails (reported by the cache) or when too much waits already.
        hosts_.WhenResolved(
            host, now, static_cast<size_t>(length),
            [this, copy = std::string(text, static_cast<size_t>(length)), port](uint32_t ip) {
                if (ip != 0) {
                    transport_->SendTo(copy.data(), static_cast<int32_t>(copy.size()), ip,
                                       static_cast<uint16_t>(port));
                }
            });
    }
    log_->LogOutgoingToHost(text, host, port);
}

void CSIPLayerObject::ReportFailedLookup(const std::string& host, const char* why) {
    CKivSIPLayerLib* events = Events();
    if (!events) return;
    // The name may come from a peer: only so much of it is repeated.
    const std::string name = host.size() > 255 ? host.substr(0, 255) + "..." : host;
    const std::string text = "Host name lookup failed for " + name + ": " + why;
    events->OnKivErrorLog(kFailedLookupName, kFailedLookupCode, text.c_str());
}

void CSIPLayerObject::ReportLookupRunning(const std::string& host) {
    CKivSIPLayerLib* events = Events();
    if (!events) return;
    const std::string name = host.size() > 255 ? host.substr(0, 255) + "..." : host;
    const std::string text =
        "Host name lookup for " + name + " has not answered yet: the request was not sent";
    events->OnKivErrorLog(kFailedLookupName, kFailedLookupCode, text.c_str());
}

void CSIPLayerObject::SendToAddress(const char* text, uint32_t ip, uint16_t port) {
    if (!text) return;
    transport_->SendTo(text, static_cast<int32_t>(std::strlen(text)), ip, port);
    log_->LogOutgoingToAddress(text, ip, port);
}

bool CSIPLayerObject::DescribeLine(const CLineObject* line, kiv::SipLineAccount& out) {
    return services_.lines && services_.lines->DescribeLine(line, out);
}
