// The incoming side of a call's INVITE dialog: a received INVITE checked and
// offered to the host, challenges and credentials, the host's responses, the
// 200 with the SDP answer, ACK, re-INVITE and hold.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "ObjINVITE.h"
#include "SIPAddress.h"
#include "SIPCall.h"
#include "SIPMessage.h"
#include "SIPText.h"

namespace {

constexpr const char* kNotAcceptable = "Not Acceptable Here";

const char* Dotted(uint32_t ip, char (&text)[INET_ADDRSTRLEN]) {
    in_addr addr{};
    addr.s_addr = ip;
    if (!inet_ntop(AF_INET, &addr, text, sizeof text)) text[0] = '\0';
    return text;
}

bool IsHoldOffer(const std::string& address, bool sendonly) {
    return sendonly || address == "0.0.0.0";
}

}  // namespace

// A response to a received INVITE: plain (no custom headers) for the layer's
// own answers, the host's kinds for the 200 (kind 4) and for the host's
// other responses (kind 5).
enum class ResponseKind { kPlain, kAnswer, kHost };

static bool BuildInviteAnswer(CSIPCall& c, const CSIPMessage& request, uint32_t ip, uint16_t port,
                              ResponseKind kind, int32_t status, const char* reason,
                              const char* contact, const char* sdp, const char* www,
                              kiv::ScratchArena& arena, const char*& text,
                              kiv::ResponseTarget& target) {
    char received[INET_ADDRSTRLEN];
    Dotted(ip, received);
    switch (kind) {
        case ResponseKind::kAnswer:
            return c.Build200(request, sdp, www, received, port, arena, text, target);
        case ResponseKind::kHost:
            return c.BuildInviteResponse(request, status, reason, contact, sdp, www, received, port,
                                         arena, text, target);
        case ResponseKind::kPlain:
            break;
    }
    return c.BuildResponse(request, status, reason, sdp, www, received, port, arena, text, target);
}

bool CObjINVITE::RespondToInvite(const kiv::SipInbound& in, int32_t status, const char* reason,
                                 const char* sdp, const char* www_authenticate, int32_t tick_type,
                                 const char* lines) {
    CSIPCall& c = call_;
    const char* text = nullptr;
    kiv::ResponseTarget target;
    if (!BuildInviteAnswer(c, in.message, in.source_ip, in.source_port, ResponseKind::kPlain,
                           status, reason, nullptr, sdp, www_authenticate, in.arena, text,
                           target)) {
        return false;
    }
    if (kiv::NonEmpty(lines)) text = kiv::WithHeaderLines(text, lines, in.arena);
    if (!text) return false;
    if (tick_type < 0) {
        c.SendResponse(text, target);
    } else {
        c.SendResponseArmed(tick_type, text, target);
    }
    return true;
}

const char* CObjINVITE::WithTimerLines(const char* text, kiv::ScratchArena& arena) const {
    const std::string lines = call_.liveness_.AnswerLines();
    return lines.empty() ? text : kiv::WithHeaderLines(text, lines.c_str(), arena);
}

void CObjINVITE::ResendFinal() {
    if (!final_text_.empty())
        call_.Context().SendToAddress(final_text_.c_str(), final_ip_, final_port_);
}

void CObjINVITE::KeepInvite(const kiv::SipInbound& in, const CAudioCodecList& offered) {
    received_invite_ = in.text;
    received_ip_ = in.source_ip;
    received_port_ = in.source_port;
    const char* body = in.message.GetBody();
    received_sdp_ = body ? body : "";
    offered_audio_.Assign(offered);
}

void CObjINVITE::ForgetInvite() {
    received_invite_.clear();
    received_sdp_.clear();
    offered_audio_.RemoveAll();
}

bool CObjINVITE::OnInvite(const kiv::SipInbound& in) {
    CSIPCall& c = call_;
    const CSIPMessage& m = in.message;
    kiv::ViaParts via;
    if (!m.GetTopVia(via)) return false;
    if ((taken_ || direction_ == kOutgoing) && !SortLaterInvite(in, via.branch)) return true;
    RememberTransaction(in, via.branch);
    // A re-INVITE refreshes the remote target only (RFC 3261 12.2.2).
    const bool refresh = c.GetState() == CSIPCall::kConnected;
    if (!(refresh ? c.RefreshTarget(m, in.arena) : c.InitFromRequest(m, in.arena))) return false;
    if (const char* agent = m.GetUserAgent()) c.user_agent_ = agent;

    const char* refused = nullptr;
    if (!m.CheckAccept(refused)) {
        RespondToInvite(in, 406, refused, nullptr, nullptr, CSIPCall::kTickResponse);
        return false;
    }
    CAudioCodecList offered;
    if (kiv::NonEmpty(m.GetBody())) {
        // An offer the engine cannot use, or cannot read, is refused.
        if (!m.GetAudioCodecs(0, offered) || !offered.HasCodecs()) {
            RespondToInvite(in, 488, kNotAcceptable, nullptr, nullptr, CSIPCall::kTickResponse);
            return false;
        }
        c.remote_audio_.Assign(offered);
    }
    if (direction_ != kOutgoing && c.liveness_.ReadInvite(m, in.text) == 422) {
        RespondToInvite(in, 422, "Session Interval Too Small", nullptr, nullptr, -1,
                        kiv::CallLiveness::kMinSeLine);
        return false;
    }
    if (direction_ == kUnknown) direction_ = kIncoming;
    if (c.GetState() == CSIPCall::kConnected) {
        KeepInvite(in, offered);
        return OnReinviteReceived(in);
    }

    // The call's first INVITE, its caller's credentials already checked.
    if (c.peer_type_ == CSIPCall::kPeerUser || c.peer_type_ == CSIPCall::kPeerDirect)
        c.send_by_address_ = true;
    RespondToInvite(in, 100, "Trying", nullptr, nullptr, -1);
    c.sent_100_ = true;
    KeepInvite(in, offered);
    Offer(in);
    return true;
}

void CObjINVITE::RememberTransaction(const kiv::SipInbound& in, const char* branch) {
    taken_ = true;
    taken_branch_ = branch ? branch : "";
    taken_cseq_ = kiv::CSeqNumberOf(in.message, in.arena);
    taken_ip_ = in.source_ip;
    taken_port_ = in.source_port;
}

bool CObjINVITE::InTakenTransaction(const kiv::SipInbound& in) const {
    kiv::ViaParts via;
    return taken_ && in.source_ip == taken_ip_ && in.source_port == taken_port_ &&
           in.message.GetTopVia(via) && via.branch && taken_branch_ == via.branch &&
           kiv::CSeqNumberOf(in.message, in.arena) == taken_cseq_;
}

bool CObjINVITE::FromInvitesPeer(const kiv::SipInbound& in) const {
    if (!taken_) return false;
    if (in.source_ip == taken_ip_ && in.source_port == taken_port_) return true;
    const char* host = nullptr;
    int32_t port = 0;
    in_addr target{};
    return kiv::ParseAddressHost(call_.RemoteTarget().c_str(), in.arena, host, port) && host &&
           inet_pton(AF_INET, host, &target) == 1 && target.s_addr == in.source_ip &&
           (port > 0 ? port : 5060) == in.source_port;
}

bool CObjINVITE::ReinvitePending() const {
    const int32_t kind = call_.Slot0Kind();
    return kind == CSIPCall::kTickInvite || kind == CSIPCall::kTickAnswer;
}

bool CObjINVITE::SortLaterInvite(const kiv::SipInbound& in, const char* branch) {
    CSIPCall& c = call_;
    const int32_t cseq = kiv::CSeqNumberOf(in.message, in.arena);
    // A copy is the same transaction from the same place: a stranger who
    // learnt the dialog's Call-ID and tags does not send from there.
    const bool copy = taken_ && branch && taken_branch_ == branch && cseq == taken_cseq_ &&
                      in.source_ip == taken_ip_ && in.source_port == taken_port_;
    if (c.GetState() == CSIPCall::kConnected) {
        // A copy of the last re-INVITE is taken again, as it was the first time.
        if (copy || !ReinvitePending()) return true;
    } else if (copy) {
        // The first INVITE again: the final answer it has had, else a 100.
        const int32_t state = c.GetState();
        const bool final_sent = state == CSIPCall::kAnswered || state == CSIPCall::kRejected ||
                                state == CSIPCall::kTerminated;
        if (final_sent && !final_text_.empty()) {
            ResendFinal();
        } else if (direction_ == kIncoming && !final_sent) {
            RespondToInvite(in, 100, "Trying", nullptr, nullptr, -1);
        }
        return false;
    }
    // Another INVITE while one is under way. Without a To tag and with the
    // pending CSeq it is the same request come another way (merged). The
    // answer is kept nowhere and names no dialog of the call, so that its
    // ACK reaches nothing.
    const bool merged = !in.message.GetToTag() && taken_ && cseq == taken_cseq_;
    if (merged) {
        kiv::RespondOutsideDialog(c.Context(), in, 482, "Loop Detected");
    } else {
        kiv::RespondOutsideDialog(c.Context(), in, 491, "Request Pending");
    }
    return false;
}

void CObjINVITE::Offer(const kiv::SipInbound& in) {
    CSIPCall& c = call_;
    if (c.GetState() != CSIPCall::kIdle) return;
    c.SetState(CSIPCall::kOffering);
    c.offered_ = true;
    const CSIPMessage& m = in.message;
    // Each header text is made once: the message writes it out afresh on every read.
    const char* from_header = m.GetFrom();
    const char* to_header = m.GetTo();
    kiv::AddressParts from;
    kiv::AddressParts to;
    kiv::ParseAddress(from_header, in.arena, from);
    kiv::ParseAddressUser(to_header, in.arena, to);
    kiv::SipIncomingCall call;
    call.call_id = c.id_;
    call.peer_class = c.Peer().peer_class;
    call.line_id = c.line_id_;
    call.user = c.peer_user_.c_str();
    call.caller_name = from.display ? from.display : "";
    call.caller_id = from.user ? from.user : "";
    call.dial_no = to.user ? to.user : "";
    call.from_header = from_header ? from_header : "";
    call.to_header = to_header ? to_header : "";
    call.user_agent = c.user_agent_.c_str();
    call.source_ip = in.source_ip;
    call.source_port = in.source_port;
    c.Events().RaiseIncomingCall(call);
}

bool CObjINVITE::RespondToKept(int32_t status, const char* reason, int32_t tick_type,
                               kiv::ScratchArena& arena) {
    CSIPCall& c = call_;
    CSIPMessage invite;
    if (received_invite_.empty() || !invite.Parse(received_invite_.c_str(), arena)) return false;
    const char* text = nullptr;
    kiv::ResponseTarget target;
    if (!BuildInviteAnswer(c, invite, received_ip_, received_port_, ResponseKind::kPlain, status,
                           reason, nullptr, nullptr, nullptr, arena, text, target)) {
        return false;
    }
    final_text_ = text;
    final_ip_ = target.ip;
    final_port_ = target.port;
    c.final_allowed_ = false;
    if (status >= 300) refusal_sent_ = true;
    c.SendResponseArmed(tick_type, text, target);
    return true;
}

bool CObjINVITE::Answer(int32_t timeout) {
    CSIPCall& c = call_;
    kiv::SipArena arena;
    CSIPMessage invite;
    if (received_invite_.empty() || !invite.Parse(received_invite_.c_str(), arena))
        return c.Fail(CSIPCall::kStoredUnreadable);
    const char* caller = invite.GetFromUser();
    origin_user_ = caller ? caller : "";
    if (offered_audio_.HasCodecs()) {
        CAudioCodecList usable;
        usable.Assign(c.local_audio_);
        usable.IntersectWith(offered_audio_);
        if (!usable.HasCodecs()) return c.Fail(CSIPCall::kNoCodec);
    }
    const char* text = nullptr;
    kiv::ResponseTarget target;
    if (!c.sent_180_ && !c.sent_183_ &&
        BuildInviteAnswer(c, invite, received_ip_, received_port_, ResponseKind::kPlain, 180,
                          "Ringing", nullptr, nullptr, nullptr, arena, text, target)) {
        c.SendResponse(text, target);
        c.sent_180_ = true;
    }
    c.SetState(CSIPCall::kAnswered);
    const char* sdp = BuildAnswer(origin_user_.c_str(), "sendrecv", arena);
    if (!sdp) return c.Fail(CSIPCall::kSdpFailed);
    if (!BuildInviteAnswer(c, invite, received_ip_, received_port_, ResponseKind::kAnswer, 200,
                           "OK", nullptr, sdp, nullptr, arena, text, target)) {
        return c.Fail(CSIPCall::kResponseRefused);
    }
    text = WithTimerLines(text, arena);
    if (!text) return c.Fail(CSIPCall::kResponseRefused);
    final_text_ = text;
    final_ip_ = target.ip;
    final_port_ = target.port;
    c.SendResponseArmed(CSIPCall::kTickAnswer, text, target);
    countdown_ = CountdownKind::kAck;
    c.StartCountdown(timeout);
    return true;
}

bool CObjINVITE::Reject() {
    CSIPCall& c = call_;
    if (c.active_) return true;
    kiv::SipArena arena;
    CSIPMessage invite;
    if (received_invite_.empty() || !invite.Parse(received_invite_.c_str(), arena))
        return c.Fail(CSIPCall::kSdpFailed);
    c.SetState(CSIPCall::kRejected);
    if (!c.final_allowed_) return true;
    const char* text = nullptr;
    kiv::ResponseTarget target;
    if (!BuildInviteAnswer(c, invite, received_ip_, received_port_, ResponseKind::kPlain, 480,
                           "Temporarily Unavailable", nullptr, nullptr, nullptr, arena, text,
                           target)) {
        return c.Fail(CSIPCall::kResponseRefused);
    }
    final_text_ = text;
    final_ip_ = target.ip;
    final_port_ = target.port;
    refusal_sent_ = true;
    c.SendResponseArmed(CSIPCall::kTickResponse, text, target);
    return true;
}

bool CObjINVITE::SendStatusResponse(int32_t status, const char* reason, const char* contact,
                                    bool& final_sent) {
    CSIPCall& c = call_;
    final_sent = false;
    const int32_t state = c.GetState();
    if (status >= 400 && status <= 699 && !c.final_allowed_)
        return c.Fail(CSIPCall::kResponseRefused);
    if (state == CSIPCall::kOffering && status == 100) return true;  // sent on receipt
    // Nothing follows a final answer: not after the 200 (kAnswered, its ACK
    // still on the way), not after a refusal or a redirection.
    if (state == CSIPCall::kConnected || state == CSIPCall::kIdle || state == CSIPCall::kAnswered ||
        !c.final_allowed_ || status == 401 || status == 407) {
        return c.Fail(CSIPCall::kResponseRefused);
    }
    if (status < 100 || status > 699) return c.Fail(CSIPCall::kBadStatus);
    if ((status == 100 && c.sent_100_) || (status == 180 && c.sent_180_) ||
        (status == 183 && c.sent_183_)) {
        return true;
    }
    kiv::SipArena arena;
    CSIPMessage invite;
    if (received_invite_.empty() || !invite.Parse(received_invite_.c_str(), arena))
        return c.Fail(CSIPCall::kResponseRefused);
    const char* text = nullptr;
    kiv::ResponseTarget target;
    if (status == 183) {
        const char* sdp = BuildAnswer("-", "sendrecv", arena);
        if (!sdp) return c.Fail(CSIPCall::kSdpFailed);
        if (!BuildInviteAnswer(c, invite, received_ip_, received_port_, ResponseKind::kHost, 183,
                               reason, contact, sdp, nullptr, arena, text, target)) {
            return c.Fail(CSIPCall::kResponseRefused);
        }
        c.SendResponse(text, target);
        c.sent_183_ = true;
        // Early media: the offer reaches the media at once.
        c.ApplyRemoteSDP(received_sdp_.c_str(), arena);
        return true;
    }
    if (!BuildInviteAnswer(c, invite, received_ip_, received_port_, ResponseKind::kHost, status,
                           reason, contact, nullptr, nullptr, arena, text, target)) {
        return c.Fail(CSIPCall::kResponseRefused);
    }
    c.SendResponseArmed(CSIPCall::kTickResponse, text, target);
    if (status == 100) c.sent_100_ = true;
    if (status == 180) c.sent_180_ = true;
    if (status >= 300) {
        c.final_allowed_ = false;
        final_sent = true;
        // Copies of the INVITE get this answer again.
        final_text_ = text;
        final_ip_ = target.ip;
        final_port_ = target.port;
        refusal_sent_ = true;
    }
    return true;
}

bool CObjINVITE::CheckHold(const std::string& address, bool sendonly, const char* sdp) {
    CSIPCall& c = call_;
    if (IsHoldOffer(address, sendonly)) {
        if (!held_) {
            held_ = true;
            // Stopped before the host hears of the hold and before the
            // receive-only answer goes out: a step the media thread has
            // still to run would otherwise send after both.
            c.StopStreamsAndWait();
            c.Events().RaiseCallOnHold(c.id_);
        }
        return true;
    }
    if (!held_) return false;
    held_ = false;
    kiv::SipArena arena;
    c.ApplyRemoteSDP(sdp, arena);
    c.Events().RaiseCallOffHold(c.id_);
    return true;
}

bool CObjINVITE::OnReinviteReceived(const kiv::SipInbound& in) {
    CSIPCall& c = call_;
    c.StopSlot0();
    const char* body = in.message.GetBody();
    std::string address;
    bool sendonly = false;
    if (kiv::NonEmpty(body)) {
        {
            const CPacketBuildSDP::SdpParse parse = c.ParseSDP(body, in.arena);
            if (!parse) {
                RespondToInvite(in, 488, kNotAcceptable, nullptr, nullptr, -1);
                return true;
            }
            address = c.GetConnectionAddress();
            sendonly = c.IsAudioSendOnly();
        }
        CheckHold(address, sendonly, body);
    }
    // A hold is answered receive-only, whichever way the offer put it.
    const char* direction =
        kiv::NonEmpty(body) && IsHoldOffer(address, sendonly) ? "recvonly" : "sendrecv";
    const char* sdp = BuildAnswer(origin_user_.c_str(), direction, in.arena);
    if (!sdp) return c.Fail(CSIPCall::kSdpFailed);
    const std::string lines = c.liveness_.AnswerLines();
    if (RespondToInvite(in, 200, "OK", sdp, nullptr, CSIPCall::kTickAnswer, lines.c_str()))
        c.liveness_.Refreshed();
    return true;
}

void CObjINVITE::OnAck(const kiv::SipInbound& in) {
    CSIPCall& c = call_;
    const CSIPMessage& ack = in.message;
    // Only the peer acknowledges: a stranger who learnt the dialog's tags
    // and CSeq stops no retransmission and changes nothing.
    if (!FromInvitesPeer(in)) return;
    switch (c.GetState()) {
        case CSIPCall::kAnswered: {
            if (!c.IsInviteCSeq(kiv::CSeqNumberOf(ack, in.arena))) return;
            c.StopSlot0();
            if (c.bye_.EndedReported() || c.IsEnded()) {
                // The host closed the call while its answer waited for this
                // ACK: the phone holds the call as connected, so it is ended
                // with a BYE now that a BYE may go.
                c.SetState(CSIPCall::kTerminated);
                c.EndLateAnswer();
                return;
            }
            c.SetState(CSIPCall::kConnected);
            // The ACK's SDP (an answer to this side's offer), else the INVITE's offer.
            const char* sdp = ack.GetBody();
            c.ApplyRemoteSDP(kiv::NonEmpty(sdp) ? sdp : received_sdp_.c_str(), in.arena);
            c.StopCountdown();
            c.active_ = true;
            ForgetInvite();
            c.Events().RaiseIncomingCallConnected(c.id_, c.Peer());
            return;
        }
        case CSIPCall::kConnected: {
            // Only the ACK of the last INVITE taken: that of a refused one
            // (491) leaves the pending answer alone.
            if (taken_ && kiv::CSeqNumberOf(ack, in.arena) != taken_cseq_) return;
            c.StopSlot0();
            std::string kept;
            const char* sdp = ack.GetBody();
            if (!kiv::NonEmpty(sdp)) {
                kept.swap(received_sdp_);  // the re-INVITE's offer
                sdp = kept.c_str();
            }
            if (!kiv::NonEmpty(sdp)) return;
            std::string address;
            bool sendonly = false;
            {
                const CPacketBuildSDP::SdpParse parse = c.ParseSDP(sdp, in.arena);
                if (!parse) return;
                address = c.GetConnectionAddress();
                sendonly = c.IsAudioSendOnly();
            }
            if (!CheckHold(address, sendonly, sdp)) c.ApplyRemoteSDP(sdp, in.arena);
            c.StopCountdown();
            ForgetInvite();
            return;
        }
        case CSIPCall::kRejected:
            c.StopSlot0();
            c.ResetTransaction();
            EndRefusal();
            return;
        case CSIPCall::kTerminated:  // the ACK of the 487
            c.StopSlot0();
            EndRefusal();
            return;
        default:
            c.StopSlot0();
            return;
    }
}
