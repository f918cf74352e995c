#include "ObjREFER.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ReferRequest.h"
#include "SIPAddress.h"
#include "SIPCall.h"
#include "SIPCallPool.h"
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
    // The progress NOTIFYs name the REFER by its CSeq number.
    CSIPMessage sent;
    const int32_t number = sent.Parse(text, arena) ? kiv::CSeqNumberOf(sent, arena) : -1;
    if (number >= 0 && sent_ids_.size() < kMaxSentIds) sent_ids_.push_back(number);
    c.SendRequestArmed(CSIPCall::kTickRefer, text, hop);
    return true;
}

bool CObjREFER::SendRefer(const char* refer_to, const char* replaces) {
    refer_to_ = refer_to ? refer_to : "";
    replaces_ = replaces ? replaces : "";
    credentials_sent_ = false;
    // A new transfer: the progress of an earlier one is no longer taken.
    sent_ids_.clear();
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
    sent_ids_.clear();
    c.ResetTransaction();
    if (r.Is3xx()) {
        events.RaiseCallRedirected(c.GetId(), status, reason, r.GetContact());
    } else {
        events.RaiseCallFailed(c.GetId(), status, reason);
    }
}

void CObjREFER::OnReferTimeout() {
    sent_ids_.clear();
    call_.Events().RaiseSendReqTransferTimeout(call_.GetId());
}

bool CObjREFER::IsSentRefer(int32_t event_id) const {
    if (sent_ids_.empty()) return false;
    if (event_id < 0) return true;  // the id may be left out for the dialog's first REFER
    for (const int32_t id : sent_ids_)
        if (id == event_id) return true;
    return false;
}

void CObjREFER::OnTransferNotify(const kiv::SipInbound& in, int32_t event_id) {
    CSIPCall& c = call_;
    if (!IsSentRefer(event_id)) {
        // Progress of a transfer this side never asked for.
        c.RespondTo(in.message, in.source_ip, in.source_port, 481,
                    "Call/Transaction Does Not Exist", in.arena);
        return;
    }
    c.RespondTo(in.message, in.source_ip, in.source_port, 200, "OK", in.arena);
    const char* state = in.message.GetSubscriptionState();
    const bool terminated = kiv::StartsWithNoCase(state, "terminated");
    const char* body = in.message.GetBody();
    int32_t code = 0;
    std::string reason;
    const bool read = kiv::NonEmpty(body) && ReadStatusLine(body, code, reason);
    if (terminated || (read && code >= 200)) sent_ids_.clear();
    if (!read) return;
    if (code >= 200 && code <= 299) {
        // The transfer has succeeded: this leg is no longer needed.
        c.HangUpTransferred();
        return;
    }
    if (code >= 300 && code <= 699)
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
    // The URI is read as sent: its escaped Replaces header would no longer
    // parse once unescaped; the host gets the unescaped text.
    const kiv::ReferToCheck check = kiv::CheckReferTo(in.message, in.arena);
    if (!check.valid) {
        c.RespondTo(in.message, in.source_ip, in.source_port, 400, check.reason, in.arena);
        return;
    }
    const kiv::ReferToParts& target = check.parts;
    const CSIPCall* replaced = nullptr;
    if (target.call_id) {
        replaced = ReplacedDialog(target);
        if (replaced && !SamePeer(c, *replaced)) {
            // The dialog named is not one the sender may act on.
            c.RespondTo(in.message, in.source_ip, in.source_port, 403, "Forbidden", in.arena);
            return;
        }
    }
    received_ = in.text;
    received_ip_ = in.source_ip;
    received_port_ = in.source_port;
    cseq_ = number;
    state_ = kWaiting;
    notify_.clear();
    if (target.call_id) {
        // A Replaces that names no dialog of this engine reaches the host
        // as naming no call.
        c.Events().RaiseTransferConsultRequest(
            c.GetId(), replaced ? replaced->GetCallIdText().c_str() : nullptr);
        return;
    }
    char* refer_to = in.arena.Dup(check.value);
    if (refer_to) kiv::PercentUnescape(refer_to);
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
    progress_open_ = true;
    progress_id_ = cseq_;
    SendProgress(100, "Trying", arena);
    return true;
}

bool CObjREFER::ReportTransferResult(int32_t status, const char* reason) {
    CSIPCall& c = call_;
    if (!progress_open_) return c.Fail(kAcceptNotPossible);
    if (status < 200 || status > 699) return c.Fail(kBadStatus);
    // The phrase goes into a one-line body: it ends at the first line break.
    std::string phrase = reason ? reason : "";
    phrase = phrase.substr(0, phrase.find_first_of("\r\n"));
    if (phrase.size() > kMaxPhrase) phrase.resize(kMaxPhrase);
    progress_open_ = false;
    kiv::SipArena arena;
    SendProgress(status, phrase.c_str(), arena);
    return true;
}

void CObjREFER::SendProgress(int32_t status, const char* reason, kiv::ScratchArena& arena) {
    CSIPCall& c = call_;
    const char* text = nullptr;
    kiv::SipHop hop;
    if (!c.BuildNotifyReferStatus(progress_id_, status, reason, arena, text, hop)) return;
    std::string host;
    int32_t port = 0;
    c.SendRequest(text, hop, &host, &port);
    notify_ = text;
    CSIPMessage sent;
    notify_cseq_ = sent.Parse(text, arena) ? kiv::CSeqNumberOf(sent, arena) : -1;
    notify_host_ = host;
    notify_port_ = port;
    c.ArmSecondary(text, host.c_str(), port);
}

const CSIPCall* CObjREFER::ReplacedDialog(const kiv::ReferToParts& target) const {
    const CSIPCall* other = call_.pool_.FindByCallId(target.call_id);
    // The tags as the receiver of the Replaces sees them: to-tag is this
    // side's tag of that dialog, from-tag the peer's. A REFER that names its
    // own dialog replaces nothing.
    if (!other || other == &call_ || !target.to_tag || !target.from_tag) return nullptr;
    if (other->GetLocalTag() != target.to_tag || other->GetRemoteTag() != target.from_tag)
        return nullptr;
    return other;
}

bool CObjREFER::SamePeer(const CSIPCall& a, const CSIPCall& b) {
    if (a.GetPeerType() != b.GetPeerType()) return false;
    switch (a.GetPeerType()) {
        case CSIPCall::kPeerUser:
            return !a.GetPeerUserName().empty() &&
                   kiv::EqualNoCase(a.GetPeerUserName().c_str(), b.GetPeerUserName().c_str());
        case CSIPCall::kPeerLine:
            return a.GetLineId() >= 0 && a.GetLineId() == b.GetLineId();
        default:
            // A peer without an account is known by its address alone.
            return a.GetRemoteIP() == b.GetRemoteIP() && a.GetRemotePort() == b.GetRemotePort();
    }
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
