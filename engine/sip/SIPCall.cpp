#include "SIPCall.h"

#include <arpa/inet.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "Digest.h"
#include "ReferRequest.h"
#include "SIPAddress.h"
#include "SIPCallPool.h"
#include "SIPText.h"
#include "SIPVia.h"
#include "UserPool.h"

namespace {

// The dotted text of an address, in the caller's buffer.
const char* Dotted(uint32_t ip, char (&text)[INET_ADDRSTRLEN]) {
    in_addr addr{};
    addr.s_addr = ip;
    if (!inet_ntop(AF_INET, &addr, text, sizeof text)) text[0] = '\0';
    return text;
}

// A media address of an SDP: a dotted IPv4 address only. A host name would
// have the engine thread wait on a resolver for a peer's text.
uint32_t MediaAddress(const std::string& text) {
    in_addr addr{};
    if (text.empty() || inet_pton(AF_INET, text.c_str(), &addr) != 1) return 0;
    return addr.s_addr;
}

bool SameTag(const char* tag, const std::string& expected) {
    return std::strcmp(tag ? tag : "", expected.c_str()) == 0;
}

}  // namespace

int32_t kiv::CSeqNumberOf(const CSIPMessage& message, ScratchArena& arena) {
    const char* number = nullptr;
    const char* method = nullptr;
    ParseCSeq(message.GetCSeq(), arena, number, method);
    if (!number || *number < '0' || *number > '9') return -1;
    char* end = nullptr;
    const long value = std::strtol(number, &end, 10);
    if (value < 0 || value > INT32_MAX) return -1;
    return static_cast<int32_t>(value);
}

CSIPCall::CSIPCall(CSIPCallPool& pool, int32_t id, const char* call_id_text)
    : CSIP(call_id_text),
      pool_(pool),
      bye_(*this),
      refer_(*this),
      invite_(*this),
      cancel_(*this),
      id_(id) {}

CSIPCall::~CSIPCall() = default;

kiv::SipServiceContext& CSIPCall::Context() const {
    return pool_.Context();
}

kiv::SipCallEvents& CSIPCall::Events() const {
    return pool_.Events();
}

kiv::SipMediaBridge* CSIPCall::Media() const {
    return pool_.Context().MediaBridge();
}

kiv::SipCallPeer CSIPCall::Peer() const {
    kiv::SipCallPeer peer;
    peer.peer_class = peer_type_ == kPeerUnknown ? kPeerDirect : peer_type_;
    peer.user = peer_user_.c_str();
    return peer;
}

// ---- set-up ----

void CSIPCall::SetCallParams(const char* auth_user, const char* auth_password,
                             const char* media_address, int32_t audio_port, int32_t video_port,
                             const CAudioCodecList& audio, const CVideoCodecList& video) {
    auth_user_ = auth_user ? auth_user : "";
    auth_password_ = auth_password ? auth_password : "";
    SetMedia(media_address, audio_port, video_port);
    local_audio_.Assign(audio);
    local_video_.Assign(video);
}

void CSIPCall::SetRecordingLeg(bool on) {
    recording_leg_ = on;
    if (on && !metadata_) metadata_ = std::make_unique<CRecordingMetadata>();
    if (!on) metadata_.reset();
}

void CSIPCall::SetMedia(const char* media_address, int32_t audio_port, int32_t video_port) {
    media_address_ = media_address ? media_address : "";
    audio_port_ = audio_port;
    video_port_ = video_port;
}

void CSIPCall::SetPeer(int32_t peer_type, const char* user, const char* contact_host) {
    peer_type_ = peer_type;
    peer_user_ = user ? user : "";
    contact_host_ = contact_host ? contact_host : "";
}

bool CSIPCall::Dial(const DialParams& params) {
    SetLocalAddress(params.local.host, params.local.port);
    remote_ip_ = params.target_ip;
    remote_port_ = params.target_port;
    kiv::SipArena arena;
    kiv::AddressParts from;
    const char* origin_user = nullptr;
    if (kiv::ParseAddressUser(params.from, arena, from)) origin_user = from.user;
    return invite_.SendInvite(origin_user, params.timeout, params.from, params.to, params.next_hop);
}

bool CSIPCall::Answer(int32_t timeout) {
    return invite_.Answer(timeout);
}

bool CSIPCall::Reject() {
    return invite_.Reject();
}

bool CSIPCall::SendStatusResponse(int32_t status, const char* reason, const char* contact,
                                  bool& final_sent) {
    return invite_.SendStatusResponse(status, reason, contact, final_sent);
}

bool CSIPCall::Refresh(int32_t timeout, const char* from_override) {
    return invite_.SendReinvite(timeout, from_override);
}

void CSIPCall::Close() {
    active_ = false;
    StopCountdown();
    const int32_t state = GetState();
    if (state == kOffering) {
        Reject();
        bye_.RaiseEndedOnce(0);
        return;
    }
    StopStreams();
    if (state == kConnected) {
        // The BYE's answer, its silence or the 200 to the peer's BYE reports the end.
        if (!bye_.SendBye()) bye_.RaiseEndedOnce(0);
        return;
    }
    const bool ringing =
        state == kCalling || state == kCallingAuth || state == kProceeding || state == kAlerting;
    if (ringing && invite_.Direction() == CObjINVITE::kOutgoing) SendCancel();
    bye_.RaiseEndedOnce(0);
}

void CSIPCall::HangUpTransferred() {
    const int32_t state = GetState();
    if (state != kIdle) bye_.ReportHangup();
    active_ = false;
    StopCountdown();
    StopStreams();
    if (state == kConnected) {
        bye_.SendBye();
        return;
    }
    const bool ringing =
        state == kCalling || state == kCallingAuth || state == kProceeding || state == kAlerting;
    if (ringing && invite_.Direction() == CObjINVITE::kOutgoing) SendCancel();
}

void CSIPCall::EndLateAnswer() {
    // The dialog is confirmed (this side acknowledged the peer's answer, or
    // the peer this side's, or its resends ran out); ended at once. The host
    // heard of the call's end, or hears it from the BYE.
    active_ = false;
    StopCountdown();
    StopStreams();
    if (bye_.State() == CObjBYE::kNone) bye_.SendBye();
}

void CSIPCall::EndDeadCall() {
    active_ = false;
    StopCountdown();
    StopStreams();
    bye_.SendBye();
    Events().RaiseCallLost(id_);
}

void CSIPCall::StepSessionTimer() {
    if (IsLive() && liveness_.StepTimer()) EndDeadCall();
}

void CSIPCall::WatchRtp(int32_t limit_seconds) {
    // A recording leg only sends, and a timed session proves itself by its refreshes.
    if (!IsLive() || recording_leg_ || liveness_.TimerRunning()) return;
    uint32_t packets = 0;
    kiv::SipMediaBridge* media = Media();
    if (!media || !media->RtpPacketsTaken(id_, packets)) return;
    if (liveness_.StepWatch(packets, limit_seconds)) EndDeadCall();
}

void CSIPCall::EndAndRemove(int32_t reason) {
    CSIPCallPool& pool = pool_;
    const CSIPCallPool::RemovalHold hold(pool);
    if (reason >= 0) Events().RaiseCallEnded(id_, reason);
    if (!removed_) pool.Remove(this);
}

// ---- the peer ----

void CSIPCall::ClassifyPeer(const kiv::SipInbound& in) {
    CUserObject* binding = nullptr;
    CLineObject* line = nullptr;
    const int32_t sender =
        Context().ClassifySender(in.message, in.source_ip, in.source_port, &binding, &line);
    kiv::SipLineAccount account;
    if (sender == kPeerUser && binding) {
        peer_type_ = kPeerUser;
        peer_user_ = binding->user_name;
        auth_user_ = binding->user_name;
        auth_password_ = binding->password;
        return;
    }
    if (sender == kPeerLine && line && Context().DescribeLine(line, account)) {
        peer_type_ = kPeerLine;
        line_id_ = account.line_id;
        contact_host_ = account.contact_host;
        auth_user_ = account.auth_user;
        auth_password_ = account.auth_password;
        return;
    }
    peer_type_ = kPeerDirect;
    kiv::AddressParts from;
    if (kiv::ParseAddress(in.message.GetFrom(), in.arena, from) && from.host) {
        contact_host_ = from.host;
    } else {
        char text[INET_ADDRSTRLEN];
        contact_host_ = Dotted(in.source_ip, text);
    }
}

void CSIPCall::ApplyRemoteSDP(const char* sdp, kiv::ScratchArena& arena) {
    if (!sdp || !*sdp) return;
    const SdpParse parse = ParseSDP(sdp, arena);
    if (!parse) return;
    const uint32_t ip = MediaAddress(GetConnectionAddress());
    kiv::SipMediaBridge* media = Media();
    // Only a recording leg, which owns a second audio port, forks onto a
    // second audio m-line; any other call talks on its first one alone.
    const int32_t audio_legs = second_audio_port_ > 0 ? 2 : 1;
    for (int32_t leg = 0; leg < audio_legs; ++leg) {
        CAudioCodecList offered;
        const int32_t event_payload = ReadAudioCodecList(leg, offered);
        const int32_t port = GetAudioPort(leg);
        if (leg == 0) {
            if (port < 0) break;  // no audio m-line: the remote lists stay as they were
            remote_audio_.Assign(offered);
            remote_event_payload_ = event_payload;
        }
        CAudioCodecList negotiated;
        negotiated.Assign(local_audio_);
        negotiated.IntersectWith(offered);
        if (media && ip != 0 && port > 0 && negotiated.HasCodecs())
            media->StartAudio(id_, leg, ip, port, negotiated, event_payload);
    }
    const int32_t video_port = GetVideoPort(0);
    if (video_port < 0) return;
    CVideoCodecList offered_video;
    ReadVideoCodecList(offered_video);
    remote_video_.Assign(offered_video);
    CVideoCodecList negotiated_video;
    negotiated_video.Assign(local_video_);
    negotiated_video.IntersectWith(offered_video);
    if (media && ip != 0 && video_port > 0 && negotiated_video.HasCodecs())
        media->StartVideo(id_, ip, video_port, local_video_, negotiated_video);
}

void CSIPCall::StopStreams() {
    if (kiv::SipMediaBridge* media = Media()) {
        media->StopAudio(id_);
        media->StopVideo(id_);
    }
}

void CSIPCall::StopStreamsAndWait() {
    if (kiv::SipMediaBridge* media = Media()) media->StopStreamsAndWait(id_);
}

// ---- kiv::SipCallEntry ----

bool CSIPCall::MatchesDialog(const CSIPMessage& message) const {
    if (!message.IsRequest()) {
        // Every answer to a request of this call carries this side's From tag.
        return SameTag(message.GetFromTag(), GetLocalTag());
    }
    if (!SameTag(message.GetFromTag(), GetRemoteTag())) return false;
    if (const char* to_tag = message.GetToTag()) return SameTag(to_tag, GetLocalTag());
    // Without a To tag a request is outside every dialog. Only the INVITE
    // that makes the dialog (and its copies), its CANCEL and its ACK come
    // without one; once the dialog is confirmed an INVITE is a re-INVITE and
    // needs the tag like every other request of the dialog.
    if (message.IsCANCEL() || message.IsACK()) return true;
    return message.IsINVITE() && GetState() != kConnected;
}

void CSIPCall::SetAddresses(uint32_t remote_ip, uint16_t remote_port,
                            const kiv::SipLocalAddress& local) {
    remote_ip_ = remote_ip;
    remote_port_ = remote_port;
    SetLocalAddress(local.host, local.port);
}

bool CSIPCall::HandleInvite(const kiv::SipInbound& in) {
    return invite_.OnInvite(in);
}

bool CSIPCall::OnReInvite(const kiv::SipInbound& in) {
    // A call the host never heard of goes with its refused INVITE, as a new one would.
    return invite_.OnInvite(in) || offered_ || invite_.Direction() == CObjINVITE::kOutgoing;
}

void CSIPCall::OnUpdate(const kiv::SipInbound& in) {
    if (GetState() != kConnected || invite_.Direction() != CObjINVITE::kIncoming) {
        OnRequestOK(in);
        return;
    }
    // An UPDATE of a confirmed incoming call may refresh its session timer:
    // answered 2xx with the timer's lines, it starts the interval again.
    if (liveness_.ReadInvite(in.message, in.text) == 422) {
        RespondTo(in.message, in.source_ip, in.source_port, 422, "Session Interval Too Small",
                  in.arena, kiv::CallLiveness::kMinSeLine);
        return;
    }
    const std::string lines = liveness_.AnswerLines();
    if (RespondTo(in.message, in.source_ip, in.source_port, 200, "OK", in.arena, lines.c_str()))
        liveness_.Refreshed();
}

int32_t CSIPCall::MediaSessionId() const {
    kiv::SipMediaBridge* media = Media();
    return media ? media->GetCallRoom(id_) : -1;
}

void CSIPCall::OnAck(const kiv::SipInbound& in) {
    invite_.OnAck(in);
    // The ACK ends a refused call's last transaction: an ended call goes at once.
    if (IsEnded() && RefusalOver()) EndAndRemove(-1);
}

bool CSIPCall::OnCancel(const kiv::SipInbound& in) {
    return cancel_.OnCancelReceived(in);
}

void CSIPCall::OnBye(const kiv::SipInbound& in) {
    bye_.OnByeReceived(in);
}

void CSIPCall::OnRefer(const kiv::SipInbound& in) {
    refer_.OnReferReceived(in);
}

void CSIPCall::OnNotify(const kiv::SipInbound& in) {
    int32_t event_id = -1;
    if (kiv::IsReferEvent(in.message.GetEvent(), event_id)) {
        refer_.OnTransferNotify(in, event_id);
    } else {
        OnRequestOK(in);
    }
}

void CSIPCall::OnInviteResponse(const kiv::SipInbound& in) {
    invite_.OnResponse(in);
}

void CSIPCall::OnCancelResponse(const kiv::SipInbound& in) {
    cancel_.OnCancelResponse(in);
}

void CSIPCall::OnByeResponse(const kiv::SipInbound& in) {
    bye_.OnByeResponse(in);  // may remove the call
}

void CSIPCall::OnReferResponse(const kiv::SipInbound& in) {
    refer_.OnReferResponse(in);
}

void CSIPCall::OnInfoResponse(const kiv::SipInbound& in) {
    const CSIPMessage& r = in.message;
    if (r.Is2xx()) return;
    const int32_t status = r.GetStatusCode();
    const char* reason = r.GetReasonPhrase();
    if (r.Is1xx()) {
        Events().RaiseCallConnecting(id_, status, reason);
        return;
    }
    ResetTransaction();
    if (r.Is3xx()) {
        Events().RaiseCallRedirected(id_, status, reason, r.GetContact());
    } else {
        Events().RaiseCallFailed(id_, status, reason);
    }
}

bool CSIPCall::OnNotifyResponse(const kiv::SipInbound& in) {
    if (IsSlotIdle(1)) return false;
    // Only the answer to the progress NOTIFY being resent stops it: an
    // earlier one's late answer must not silence the final report.
    if (kiv::CSeqNumberOf(in.message, in.arena) == refer_.ProgressCSeq()) StopSlot1();
    return true;
}

// ---- CTick ----

void CSIPCall::OnRetransmit(int32_t, const std::string& text, const std::string& host,
                            int32_t port) {
    Context().SendToHost(text.c_str(), host.c_str(), port);
}

void CSIPCall::OnTimeout(int32_t kind) {
    switch (kind) {
        case kTickInvite:
            invite_.OnInviteTimeout();
            break;
        case kTickCancel:
            ResetTransaction();
            break;
        case kTickResponse:
            if (GetState() == kRejected) ResetTransaction();
            invite_.EndRefusal();  // no ACK came: its transaction is over all the same
            break;
        case kTickAnswer:
            if (GetState() == kAnswered && (bye_.EndedReported() || IsEnded())) {
                // No ACK came for an answer the host has closed: the dialog
                // is confirmed all the same (RFC 3261, 13.3.1.4) and a BYE
                // ends it, as no one else will.
                SetState(kTerminated);
                EndLateAnswer();
            } else if (GetState() != kConnected) {
                SetState(kIdle);
            }
            break;
        case kTickRefer:
            refer_.OnReferTimeout();
            break;
        case kTickChallenge:
            if (peer_type_ != kPeerDirect) Events().RaiseCallCancelled(id_);
            break;
        default:
            break;
    }
}

void CSIPCall::OnCountdownEnded() {
    invite_.OnCountdownExpired();
}

// ---- sending ----

void CSIPCall::SendRequest(const char* text, const kiv::SipHop& hop, std::string* host,
                           int32_t* port) {
    if (send_by_address_ && remote_port_ > 0) {
        Context().SendToAddress(text, remote_ip_, static_cast<uint16_t>(remote_port_));
        if (host) {
            char dotted[INET_ADDRSTRLEN];
            *host = Dotted(remote_ip_, dotted);
        }
        if (port) *port = remote_port_;
        return;
    }
    Context().SendToHost(text, hop.host, hop.port);
    if (host) *host = hop.host ? hop.host : "";
    if (port) *port = hop.port;
}

void CSIPCall::SendResponse(const char* text, const kiv::ResponseTarget& target) {
    Context().SendToAddress(text, target.ip, target.port);
}

void CSIPCall::SendRequestArmed(int32_t kind, const char* text, const kiv::SipHop& hop) {
    std::string host;
    int32_t port = 0;
    SendRequest(text, hop, &host, &port);
    ArmRetransmit(kind, text, host.c_str(), port);
}

void CSIPCall::SendResponseArmed(int32_t kind, const char* text,
                                 const kiv::ResponseTarget& target) {
    SendResponse(text, target);
    char dotted[INET_ADDRSTRLEN];
    ArmRetransmit(kind, text, Dotted(target.ip, dotted), target.port);
}

bool CSIPCall::Respond(const kiv::SipInbound& in, int32_t status, const char* reason) {
    return RespondTo(in.message, in.source_ip, in.source_port, status, reason, in.arena);
}

bool CSIPCall::RespondTo(const CSIPMessage& request, uint32_t ip, uint16_t port, int32_t status,
                         const char* reason, kiv::ScratchArena& arena, const char* lines) {
    char received[INET_ADDRSTRLEN];
    const char* text = nullptr;
    kiv::ResponseTarget target;
    if (!BuildResponse(request, status, reason, nullptr, nullptr, Dotted(ip, received), port, arena,
                       text, target)) {
        return false;
    }
    if (kiv::NonEmpty(lines)) text = kiv::WithHeaderLines(text, lines, arena);
    if (!text) return false;
    SendResponse(text, target);
    return true;
}

bool CSIPCall::ChallengeCredentials(const kiv::SipInbound& in, bool proxy, const char* method,
                                    const char* uri, const char*& credentials) {
    credentials = nullptr;
    kiv::DigestChallenge challenge;
    const bool read = proxy ? in.message.GetProxyAuthenticate(challenge)
                            : in.message.GetWwwAuthenticate(challenge);
    if (!read || !uri) return false;
    const char* realm = challenge.realm ? challenge.realm : "";
    char nonce_count[kiv::kNonceCountSize];
    char cnonce[kiv::kCnonceSize];
    kiv::DigestHex response;
    kiv::DigestResponseQop(auth_user_.c_str(), auth_password_.c_str(), method, uri, realm,
                           challenge.nonce, nonce_count_, challenge.qop, nonce_count, cnonce,
                           response);
    credentials =
        kiv::BuildAuthorization(auth_user_.c_str(), realm, challenge.nonce, uri, cnonce,
                                nonce_count, challenge.opaque, challenge.qop, response, in.arena);
    return credentials != nullptr;
}

void CSIPCall::OnRequestOK(const kiv::SipInbound& in) {
    Respond(in, 200, "OK");
}

void CSIPCall::ResetTransaction() {
    StopSlot0();
    StopSlot1();
    invite_.ClearHeld();
    refer_.Reset();
    early_media_ = false;
    early_media_room_ = -1;
}
