// The outgoing side of a call's INVITE dialog: the first INVITE, re-INVITE,
// the answers to them, one answer to a challenge, ACK, and the timers.
#include "ObjINVITE.h"

#include "Digest.h"
#include "SIPAddress.h"
#include "SIPCall.h"
#include "SIPMessage.h"

namespace {

// The user part and "sip:user@host" of a dial's address.
CRecordingMetadata::Participant PartyOf(const char* address, const char* fallback_user,
                                        kiv::ScratchArena& arena) {
    kiv::AddressParts parts;
    CRecordingMetadata::Participant party;
    const bool read = address && kiv::ParseAddress(address, arena, parts);
    party.name = read && parts.user ? parts.user : fallback_user;
    party.aor = "sip:" + party.name + "@" + (read && parts.host ? parts.host : "");
    return party;
}

}  // namespace

const char* CObjINVITE::BuildOffer(kiv::ScratchArena& arena) {
    CSIPCall& c = call_;
    return c.BuildSDP(origin_user_.c_str(), "sendrecv", c.media_address_.c_str(),
                      c.media_address_.c_str(), c.audio_port_, c.video_port_, c.local_audio_,
                      c.local_video_, arena);
}

const char* CObjINVITE::BuildAnswer(const char* origin_user, const char* direction,
                                    kiv::ScratchArena& arena) {
    CSIPCall& c = call_;
    return c.BuildSDP(origin_user, direction, c.media_address_.c_str(), c.media_address_.c_str(),
                      c.audio_port_, c.video_port_, c.local_audio_, c.local_video_, arena);
}

const char* CObjINVITE::BuildRecordingBody(const char* from, const char* to,
                                           kiv::ScratchArena& arena) {
    CSIPCall& c = call_;
    CRecordingMetadata* metadata = c.Metadata();
    if (!metadata) return nullptr;
    metadata->Reset();
    const CRecordingMetadata::Participant first = PartyOf(from, "admin", arena);
    const CRecordingMetadata::Participant second = PartyOf(to, "", arena);
    metadata->SetParties(first, second);
    metadata->SetExtension(c.GetExtData());
    const std::string part = metadata->BuildInvitePart();
    const std::string label1 = metadata->Label(0);
    const std::string label2 = metadata->Label(1);
    const CVideoCodecList no_video;
    const char* sdp =
        c.BuildSDPRecording(label1.c_str(), label2.c_str(), first.name.c_str(), "sendonly",
                            c.media_address_.c_str(), c.media_address_.c_str(), c.audio_port_,
                            c.SecondAudioPort(), -1, c.local_audio_, no_video, arena);
    if (!sdp) return nullptr;
    return arena.Printf("--%s\r\nContent-Type: application/sdp\r\n\r\n%s\r\n%s",
                        kiv::kRecordingBoundary, sdp, part.c_str());
}

bool CObjINVITE::SendInvite(const char* origin_user, int32_t timeout, const char* from,
                            const char* to, const char* next_hop) {
    CSIPCall& c = call_;
    kiv::SipArena arena;
    origin_user_ = origin_user ? origin_user : "";
    const bool recording = c.IsRecordingLeg();
    const char* sdp = recording ? BuildRecordingBody(from, to, arena) : BuildOffer(arena);
    if (!sdp) return c.Fail(CSIPCall::kSdpFailed);
    const char* text = nullptr;
    kiv::SipHop hop;
    const char* branch = nullptr;
    const bool built = recording ? c.BuildInviteRecording(next_hop, from, to, sdp, nullptr, nullptr,
                                                          arena, text, hop, branch)
                                 : c.BuildInvite(next_hop, from, to, sdp, nullptr, nullptr, arena,
                                                 text, hop, branch);
    if (!built) return c.Fail(CSIPCall::kInviteFailed);
    next_hop_ = next_hop ? next_hop : "";
    local_party_ = from ? from : "";
    destination_ = to ? to : "";
    offer_ = sdp;
    sent_invite_ = text;
    sent_branch_ = branch ? branch : "";
    sent_reinvite_ = false;
    // A destination known by address (a registered user's binding) is kept.
    if (c.remote_ip_ != 0 && c.remote_port_ > 0) c.send_by_address_ = true;
    c.SetState(CSIPCall::kCalling);
    direction_ = kOutgoing;
    c.SendRequestArmed(CSIPCall::kTickInvite, text, hop);
    countdown_ = CountdownKind::kRing;
    c.StartCountdown(timeout);
    return true;
}

bool CObjINVITE::SendReinvite(int32_t timeout, const char* from_override) {
    CSIPCall& c = call_;
    if (c.GetState() != CSIPCall::kConnected) return c.Fail(CSIPCall::kNotConnected);
    kiv::SipArena arena;
    const char* sdp = BuildOffer(arena);
    if (!sdp) return c.Fail(CSIPCall::kSdpFailed);
    const char* text = nullptr;
    kiv::SipHop hop;
    if (!c.BuildReInvite(sdp, from_override, nullptr, nullptr, arena, text, hop))
        return c.Fail(CSIPCall::kInviteFailed);
    offer_ = sdp;
    sent_invite_ = text;
    sent_reinvite_ = true;
    reinvite_from_ = from_override ? from_override : "";
    c.SendRequestArmed(CSIPCall::kTickInvite, text, hop);
    countdown_ = CountdownKind::kReinvite;
    c.StartCountdown(timeout);
    return true;
}

void CObjINVITE::SendAck(const kiv::SipInbound& in) {
    CSIPCall& c = call_;
    const bool answered = in.message.Is2xx();
    const char* cseq = in.message.GetCSeq();
    const char* to_tag = in.message.GetToTag();
    if (answered && !ack_text_.empty() && cseq && to_tag && ack_cseq_ == cseq &&
        ack_to_tag_ == to_tag) {
        kiv::SipHop hop;
        hop.host = ack_has_host_ ? ack_host_.c_str() : nullptr;
        hop.port = ack_port_;
        c.SendRequest(ack_text_.c_str(), hop);
        return;
    }
    // An ACK for a failure goes in the INVITE's transaction: its branch.
    CSIPMessage invite;
    kiv::ViaParts via;
    const char* branch = nullptr;
    if (!answered && !sent_invite_.empty()) {
        if (invite.Parse(sent_invite_.c_str(), in.arena) && invite.GetTopVia(via)) {
            branch = via.branch;
        } else if (!sent_reinvite_ && !sent_branch_.empty()) {
            // A two-part body the parser does not take: the branch kept when sent.
            branch = sent_branch_.c_str();
        }
    }
    const char* text = nullptr;
    kiv::SipHop hop;
    if (!c.BuildAck(in.message, branch, in.arena, text, hop)) return;
    if (answered && cseq && to_tag) {
        ack_text_ = text;
        ack_cseq_ = cseq;
        ack_to_tag_ = to_tag;
        ack_has_host_ = hop.host != nullptr;
        ack_host_ = hop.host ? hop.host : "";
        ack_port_ = hop.port;
    }
    c.SendRequest(text, hop);
}

bool CObjINVITE::AnswerChallenge(const kiv::SipInbound& in, bool proxy) {
    CSIPCall& c = call_;
    kiv::DigestChallenge challenge;
    const bool read = proxy ? in.message.GetProxyAuthenticate(challenge)
                            : in.message.GetWwwAuthenticate(challenge);
    CSIPMessage invite;
    if (!read || sent_invite_.empty() || !invite.Parse(sent_invite_.c_str(), in.arena))
        return false;
    const char* uri = invite.GetRequestUri();
    const char* realm = challenge.realm ? challenge.realm : "";
    char nonce_count[kiv::kNonceCountSize];
    char cnonce[kiv::kCnonceSize];
    kiv::DigestHex response;
    kiv::DigestResponseQop(c.auth_user_.c_str(), c.auth_password_.c_str(), "INVITE", uri, realm,
                           challenge.nonce, c.nonce_count_, challenge.qop, nonce_count, cnonce,
                           response);
    const char* credentials =
        kiv::BuildAuthorization(c.auth_user_.c_str(), realm, challenge.nonce, uri, cnonce,
                                nonce_count, challenge.opaque, challenge.qop, response, in.arena);
    if (!credentials) return false;
    const char* authorization = proxy ? nullptr : credentials;
    const char* proxy_authorization = proxy ? credentials : nullptr;
    const char* text = nullptr;
    kiv::SipHop hop;
    bool built = false;
    const char* challenge_branch = nullptr;
    if (sent_reinvite_) {
        built = c.BuildReInvite(offer_.c_str(), reinvite_from_.c_str(), authorization,
                                proxy_authorization, in.arena, text, hop);
    } else {
        const char*& branch = challenge_branch;
        built = c.IsRecordingLeg()
                    ? c.BuildInviteRecording(next_hop_.c_str(), local_party_.c_str(),
                                             destination_.c_str(), offer_.c_str(), authorization,
                                             proxy_authorization, in.arena, text, hop, branch)
                    : c.BuildInvite(next_hop_.c_str(), local_party_.c_str(), destination_.c_str(),
                                    offer_.c_str(), authorization, proxy_authorization, in.arena,
                                    text, hop, branch);
    }
    if (!built) return false;
    sent_invite_ = text;
    if (!sent_reinvite_) sent_branch_ = challenge_branch ? challenge_branch : "";
    c.SetState(CSIPCall::kCallingAuth);
    c.SendRequestArmed(CSIPCall::kTickInvite, text, hop);
    return true;
}

void CObjINVITE::OnResponse(const kiv::SipInbound& in) {
    CSIPCall& c = call_;
    const CSIPMessage& r = in.message;
    const int32_t state = c.GetState();
    if (state == CSIPCall::kTerminated) {
        // This side gave the INVITE up (CANCEL sent, or no answer in time);
        // channel 0 carries the CANCEL. A final answer is acknowledged, and a
        // 2xx that crossed the CANCEL ends the dialog it made, unreported.
        if (r.Is1xx()) return;
        if (r.Is2xx()) {
            c.nonce_count_ = 0;
            c.UpdateFromFinal(r, in.arena);
            SendAck(in);
            c.EndLateAnswer();
            return;
        }
        SendAck(in);
        c.SetState(CSIPCall::kFailed);
        return;
    }
    c.StopSlot0();
    const int32_t status = r.GetStatusCode();
    const char* reason = r.GetReasonPhrase();
    if (const char* server = r.GetHeader("Server")) c.user_agent_ = server;
    const int32_t id = c.id_;
    kiv::SipCallEvents& events = c.Events();

    if (r.Is1xx()) {
        if (status == 100) {
            if (state == CSIPCall::kCalling || state == CSIPCall::kCallingAuth)
                c.SetState(CSIPCall::kProceeding);
        } else if (status == 180) {
            c.UpdateFromProvisional(r, in.arena);
            if (state != CSIPCall::kCalling && state != CSIPCall::kCallingAuth &&
                state != CSIPCall::kProceeding) {
                return;  // dialog data only
            }
            c.SetState(CSIPCall::kAlerting);
            c.ApplyRemoteSDP(r.GetBody(), in.arena);
        } else if (status == 183) {
            c.UpdateFromProvisional(r, in.arena);
            c.ApplyRemoteSDP(r.GetBody(), in.arena);
        }
        events.RaiseCallConnecting(id, status, reason);
        return;
    }
    if (r.Is2xx()) {
        c.nonce_count_ = 0;
        c.UpdateFromFinal(r, in.arena);
        SendAck(in);
        c.StopCountdown();
        if (state == CSIPCall::kConnected) return;  // a retransmission, or a re-INVITE's answer
        if (c.bye_.EndedReported() || c.IsEnded()) {
            // The host has closed the call already.
            c.SetState(CSIPCall::kTerminated);
            c.EndLateAnswer();
            return;
        }
        c.SetState(CSIPCall::kConnected);
        c.ApplyRemoteSDP(r.GetBody(), in.arena);
        c.active_ = true;
        ForgetInvite();
        if (direction_ == kIncoming) {
            events.RaiseIncomingCallConnected(id, c.Peer());
        } else {
            events.RaiseCallConnected(id, c.Peer());
        }
        return;
    }
    if (status == 401 || status == 407) {
        // One answer per INVITE: a second challenge waits for the ring timeout.
        if (state == CSIPCall::kCallingAuth) return;
        kiv::DigestChallenge challenge;
        const bool proxy = status == 407;
        if (!(proxy ? r.GetProxyAuthenticate(challenge) : r.GetWwwAuthenticate(challenge))) return;
        SendAck(in);
        AnswerChallenge(in, proxy);
        return;
    }
    SendAck(in);
    if (r.Is3xx()) {
        c.SetState(CSIPCall::kRedirected);
        c.ResetTransaction();
        events.RaiseCallRedirected(id, status, reason, r.GetContact());
        return;
    }
    c.SetState(CSIPCall::kFailed);
    if (status == 487) return;
    c.ResetTransaction();
    events.RaiseCallFailed(id, status, reason);
}

void CObjINVITE::OnInviteTimeout() {
    CSIPCall& c = call_;
    c.nonce_count_ = 0;
    if (c.GetState() == CSIPCall::kConnected) return;  // an unanswered re-INVITE
    c.SendCancel();
    c.Events().RaiseCallTimeout(c.id_);
}

void CObjINVITE::OnCountdownExpired() {
    CSIPCall& c = call_;
    if (countdown_ == CountdownKind::kAck) {
        c.Events().RaiseIncomingCallTimeout(c.id_);
    } else {
        c.Events().RaiseCallTimeout(c.id_);
    }
}
