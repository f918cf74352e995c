#include "ObjREFER.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "SIPAddress.h"
#include "SIPCall.h"
#include "SIPMessage.h"
#include "SIPText.h"

namespace {

// A code and reason from the start line of a sipfrag: the number after the
// first space, the text after the second up to the end of the line.
bool ReadStatusLine(const char* body, int32_t& code, std::string& reason) {
    const char* first = std::strchr(body, ' ');
    if (!first) return false;
    char* end = nullptr;
    const long value = std::strtol(first + 1, &end, 10);
    if (end == first + 1 || value < 0 || value > 999) return false;
    code = static_cast<int32_t>(value);
    reason.clear();
    if (*end == ' ') {
        const char* text = end + 1;
        const char* stop = std::strstr(text, "\r\n");
        reason.assign(text, stop ? static_cast<size_t>(stop - text) : std::strlen(text));
    }
    return true;
}

std::string Lowered(const char* text) {
    std::string lower = text ? text : "";
    for (char& ch : lower) ch = kiv::LowerAscii(ch);
    return lower;
}

}  // namespace

// ---- sent ----

bool CObjREFER::Send(const char* authorization, const char* proxy_authorization,
                     kiv::ScratchArena& arena) {
    CSIPCall& c = call_;
    const char* text = nullptr;
    kiv::SipHop hop;
    if (!c.BuildRefer(refer_to_.c_str(), replaces_.c_str(), authorization, proxy_authorization,
                      arena, text, hop)) {
        return c.Fail(kReferFailed);
    }
    sent_ = text;
    c.SendRequestArmed(CSIPCall::kTickRefer, text, hop);
    return true;
}

bool CObjREFER::SendRefer(const char* refer_to, const char* replaces) {
    refer_to_ = refer_to ? refer_to : "";
    replaces_ = replaces ? replaces : "";
    credentials_sent_ = false;
    kiv::SipArena arena;
    return Send(nullptr, nullptr, arena);
}

void CObjREFER::OnReferResponse(const kiv::SipInbound& in) {
    CSIPCall& c = call_;
    const CSIPMessage& r = in.message;
    c.StopSlot0();
    const int32_t status = r.GetStatusCode();
    const char* reason = r.GetReasonPhrase();
    kiv::SipCallEvents& events = c.Events();
    if (r.Is2xx()) {
        events.RaiseSendReqTransferAccepted(c.GetId());
        return;
    }
    if (r.Is1xx()) {
        events.RaiseCallConnecting(c.GetId(), status, reason);
        return;
    }
    if ((status == 401 || status == 407) && !credentials_sent_) {
        const bool proxy = status == 407;
        CSIPMessage refer;
        const char* credentials = nullptr;
        if (!sent_.empty() && refer.Parse(sent_.c_str(), in.arena) &&
            c.ChallengeCredentials(in, proxy, "REFER", refer.GetRequestUri(), credentials)) {
            credentials_sent_ = true;
            if (Send(proxy ? nullptr : credentials, proxy ? credentials : nullptr, in.arena))
                return;
        }
    }
    // Refused (a second challenge too): the call fails, as for a refused INVITE.
    c.ResetTransaction();
    if (r.Is3xx()) {
        events.RaiseCallRedirected(c.GetId(), status, reason, r.GetContact());
    } else {
        events.RaiseCallFailed(c.GetId(), status, reason);
    }
}

void CObjREFER::OnReferTimeout() {
    call_.Events().RaiseSendReqTransferTimeout(call_.GetId());
}

void CObjREFER::OnTransferNotify(const kiv::SipInbound& in) {
    CSIPCall& c = call_;
    c.RespondTo(in.message, in.source_ip, in.source_port, 200, "OK", in.arena);
    const char* body = in.message.GetBody();
    if (!kiv::NonEmpty(body)) return;
    if (Lowered(body).find("200 ok") != std::string::npos) {
        // The transfer has succeeded: this leg is no longer needed.
        c.HangUpTransferred();
        return;
    }
    int32_t code = 0;
    std::string reason;
    if (ReadStatusLine(body, code, reason) && code >= 300 && code <= 699)
        c.Events().RaiseSendReqTransferFailed(c.GetId(), code, reason.c_str());
}

// ---- received ----

bool CObjREFER::Answer(int32_t status, const char* reason, kiv::ScratchArena& arena) {
    CSIPMessage refer;
    if (received_.empty() || !refer.Parse(received_.c_str(), arena)) return false;
    return call_.RespondTo(refer, received_ip_, received_port_, status, reason, arena);
}

void CObjREFER::OnReferReceived(const kiv::SipInbound& in) {
    CSIPCall& c = call_;
    const int32_t number = kiv::CSeqNumberOf(in.message, in.arena);
    if (number < 0) return;
    if (number == cseq_ && state_ != kNone) {
        // A copy: the answers of the host's decision again, nothing before it.
        if (state_ == kAccepted) {
            Answer(202, "Accepted", in.arena);
            if (!notify_.empty())
                c.Context().SendToHost(notify_.c_str(), notify_host_.c_str(), notify_port_);
        } else if (state_ == kRejected) {
            Answer(403, "Forbidden", in.arena);
        }
        return;
    }
    received_ = in.text;
    received_ip_ = in.source_ip;
    received_port_ = in.source_port;
    cseq_ = number;
    state_ = kWaiting;
    notify_.clear();
    // The URI is read as sent: its escaped Replaces header would no longer
    // parse once unescaped; the host gets the unescaped text.
    const char* refer_to = in.message.GetReferTo();
    const char* sent_refer_to = in.message.GetHeader("Refer-To");
    kiv::ReferToParts target;
    if (sent_refer_to) kiv::ParseReferToReplaces(sent_refer_to, in.arena, target);
    if (target.call_id) {
        c.Events().RaiseTransferConsultRequest(c.GetId(), target.call_id);
        return;
    }
    kiv::AddressParts by;
    const char* referred_by = in.message.GetReferredBy();
    if (referred_by) kiv::ParseAddressUser(referred_by, in.arena, by);
    c.Events().RaiseTransferBlindRequest(c.GetId(), by.user ? by.user : "",
                                         target.user ? target.user : "", refer_to ? refer_to : "");
}

bool CObjREFER::AcceptTransfer() {
    CSIPCall& c = call_;
    if (state_ != kWaiting) return c.Fail(kAcceptNotPossible);
    kiv::SipArena arena;
    if (!Answer(202, "Accepted", arena)) return c.Fail(kStoredUnreadable);
    state_ = kAccepted;
    const char* text = nullptr;
    kiv::SipHop hop;
    if (!c.BuildNotifyReferStatus(cseq_, arena, text, hop)) return true;
    std::string host;
    int32_t port = 0;
    c.SendRequest(text, hop, &host, &port);
    notify_ = text;
    notify_host_ = host;
    notify_port_ = port;
    c.ArmSecondary(text, host.c_str(), port);
    return true;
}

bool CObjREFER::RejectTransfer() {
    CSIPCall& c = call_;
    if (state_ != kWaiting) return c.Fail(kRejectNotPossible);
    kiv::SipArena arena;
    if (!Answer(403, "Forbidden", arena)) return c.Fail(kStoredUnreadable);
    state_ = kRejected;
    return true;
}

void CObjREFER::Reset() {
    state_ = kNone;
    cseq_ = -1;
}
