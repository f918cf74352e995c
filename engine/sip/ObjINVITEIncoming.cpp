// The incoming side of a call's INVITE dialog: a received INVITE checked and
// offered to the host, challenges and credentials, the host's responses, the
// 200 with the SDP answer, ACK, re-INVITE and hold.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "Digest.h"
#include "ObjINVITE.h"
#include "SIPAddress.h"
#include "SIPCall.h"
#include "SIPMessage.h"
#include "SIPText.h"
#include "UserRegPool.h"
#include "engine/frame/KivRandom.h"

namespace {

constexpr const char* kNotAcceptable = "Not Acceptable Here";

const char* Dotted(uint32_t ip, char (&text)[INET_ADDRSTRLEN]) {
    in_addr addr{};
    addr.s_addr = ip;
    if (!inet_ntop(AF_INET, &addr, text, sizeof text)) text[0] = '\0';
    return text;
}

// The CSeq number of a request; -1 when it has none.
int32_t CSeqNumber(const CSIPMessage& m, kiv::ScratchArena& arena) {
    const char* number = nullptr;
    const char* method = nullptr;
    kiv::ParseCSeq(m.GetCSeq(), arena, number, method);
    if (!number) return -1;
    return static_cast<int32_t>(std::strtol(number, nullptr, 10));
}

// Whether the header part of a request has an Authorization line, also one
// the parser could not read (and so left out of the message).
bool HasAuthorizationLine(const char* text) {
    static constexpr char kName[] = "authorization";
    for (const char* line = text; line && *line;) {
        if (line[0] == '\r' || line[0] == '\n') return false;  // the end of the headers
        size_t i = 0;
        while (kName[i] && kiv::LowerAscii(line[i]) == kName[i]) ++i;
        if (!kName[i]) {
            const char* p = line + i;
            while (*p == ' ' || *p == '\t') ++p;
            if (*p == ':') return true;
        }
        line = std::strchr(line, '\n');
        if (line) ++line;
    }
    return false;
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
                                 const char* sdp, const char* www_authenticate, int32_t tick_type) {
    CSIPCall& c = call_;
    const char* text = nullptr;
    kiv::ResponseTarget target;
    if (!BuildInviteAnswer(c, in.message, in.source_ip, in.source_port, ResponseKind::kPlain,
                           status, reason, nullptr, sdp, www_authenticate, in.arena, text,
                           target)) {
        return false;
    }
    if (tick_type < 0) {
        c.SendResponse(text, target);
    } else {
        c.SendResponseArmed(tick_type, text, target);
    }
    return true;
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
    if (!c.InitFromRequest(m, in.arena)) return false;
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
    if (direction_ == kUnknown) direction_ = kIncoming;
    if (c.GetState() == CSIPCall::kConnected) {
        KeepInvite(in, offered);
        return OnReinviteReceived(in);
    }

    // A new INVITE, or a retransmission of it.
    if (c.peer_type_ == CSIPCall::kPeerUser || c.peer_type_ == CSIPCall::kPeerDirect)
        c.send_by_address_ = true;
    // Trying only while no final answer has gone out: a retransmission that
    // crosses the final gets the final again (Offer), never a provisional
    // after it, which a caller already past the answer takes for a fault.
    const int32_t state = c.GetState();
    if (state == CSIPCall::kIdle || state == CSIPCall::kOffering) {
        RespondToInvite(in, 100, "Trying", nullptr, nullptr, -1);
        c.sent_100_ = true;
    }
    if (c.auth_required_ && !m.HasAuthorization() && !HasAuthorizationLine(in.text)) {
        SendChallenge(in);
        return true;
    }
    KeepInvite(in, offered);
    if (c.auth_required_) {
        switch (CheckAuthorization(in)) {
            case AuthResult::kPassed:
                break;
            case AuthResult::kChallenged:
                return true;
            case AuthResult::kRefused:
                return false;
        }
    }
    Offer(in);
    return true;
}

void CObjINVITE::SendChallenge(const kiv::SipInbound& in) {
    CSIPCall& c = call_;
    // Two 15-bit values from the kernel generator, the second one first.
    const uint32_t first = kiv::SecureRandom32() & 0x7FFFu;
    const uint32_t second = kiv::SecureRandom32() & 0x7FFFu;
    char nonce[24];
    std::snprintf(nonce, sizeof nonce, "%x%x", second, first);
    nonces_.emplace_back(nonce);
    while (nonces_.size() > kMaxNonces) nonces_.pop_front();
    const char* challenge =
        kiv::BuildWwwAuthenticate(c.Context().GetDomainRealm().c_str(), nonce, in.arena);
    if (!challenge) return;
    const char* text = nullptr;
    kiv::ResponseTarget target;
    if (!BuildInviteAnswer(c, in.message, in.source_ip, in.source_port, ResponseKind::kPlain, 401,
                           "Unauthorized", nullptr, nullptr, challenge, in.arena, text, target)) {
        return;
    }
    c.SendResponse(text, target);
    c.ArmTimeout(CSIPCall::kTickChallenge);
}

CObjINVITE::AuthResult CObjINVITE::CheckAuthorization(const kiv::SipInbound& in) {
    CSIPCall& c = call_;
    kiv::DigestCredentials credentials;
    if (!in.message.GetAuthorization(credentials) || !credentials.realm || !credentials.uri) {
        RespondToInvite(in, 403, "Forbidden", nullptr, nullptr, -1);
        return AuthResult::kRefused;
    }
    if (!kiv::EqualNoCase(credentials.user, c.peer_user_.c_str())) {
        RespondToInvite(in, 403, "Does not match", nullptr, nullptr, -1);
        return AuthResult::kRefused;
    }
    bool issued = false;
    for (const std::string& nonce : nonces_) issued = issued || nonce == credentials.nonce;
    if (!issued) {
        // Credentials for a challenge of another call, or a forged one: a
        // challenge of this call to answer.
        SendChallenge(in);
        return AuthResult::kChallenged;
    }
    // The realm and uri the digest covers must be this server's and this
    // request's, as the registrar asks of a REGISTER.
    const bool scope = kiv::EqualText(credentials.realm, c.Context().GetDomainRealm().c_str()) &&
                       kiv::UriIsRequestUri(credentials.uri, in);
    kiv::DigestHex expected;
    kiv::DigestResponse(credentials.user, c.peer_password_.c_str(), "INVITE", credentials.uri,
                        credentials.realm, credentials.nonce, expected);
    if (!scope || !kiv::DigestMatches(expected, credentials.response)) {
        RespondToInvite(in, 403, "Forbidden (Bad auth)", nullptr, nullptr, -1);
        return AuthResult::kRefused;
    }
    return AuthResult::kPassed;
}

void CObjINVITE::Offer(const kiv::SipInbound& in) {
    CSIPCall& c = call_;
    switch (c.GetState()) {
        case CSIPCall::kIdle: {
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
            break;
        }
        case CSIPCall::kAnswered:
            ResendFinal();
            break;
        case CSIPCall::kRejected:
            if (c.final_allowed_) ResendFinal();
            break;
        case CSIPCall::kTerminated:  // cancelled: its 487
            ResendFinal();
            break;
        default:
            break;
    }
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
    if (state == CSIPCall::kConnected || state == CSIPCall::kIdle || status == 401 ||
        status == 407) {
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
    }
    return true;
}

bool CObjINVITE::CheckHold(const std::string& address, bool sendonly, const char* sdp) {
    CSIPCall& c = call_;
    if (IsHoldOffer(address, sendonly)) {
        if (!held_) {
            held_ = true;
            c.StopStreams();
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
    RespondToInvite(in, 200, "OK", sdp, nullptr, CSIPCall::kTickAnswer);
    return true;
}

void CObjINVITE::OnAck(const kiv::SipInbound& in) {
    CSIPCall& c = call_;
    const CSIPMessage& ack = in.message;
    switch (c.GetState()) {
        case CSIPCall::kAnswered: {
            if (!c.IsInviteCSeq(CSeqNumber(ack, in.arena))) return;
            c.StopSlot0();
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
            return;
        default:
            c.StopSlot0();
            return;
    }
}
