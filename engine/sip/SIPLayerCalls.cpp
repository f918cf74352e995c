// The layer's operations on calls, rooms and waves: each checks the call or
// room it names, chooses the addresses a request needs, prepares the call's
// media and custom headers, and hands the work to the call or to the media
// bridge. A failing step leaves its code as the layer's last error; a
// failed dial leaves no call behind.
//
// A dial toward a host name that is still being looked up (off the engine
// thread) is made at once and waits for the answer: only then are the
// addresses toward the peer chosen and the INVITE sent, so that nothing is
// ever chosen toward an address not yet known. A name that does not resolve
// fails the call (OnCallFailed, 503 "Host name lookup failed"); one known to
// fail refuses the dial with 243.
#include <cstring>
#include <memory>
#include <optional>

#include "DetectDigitINFO.h"
#include "LinePool.h"
#include "SIPAddress.h"
#include "SIPCall.h"
#include "SIPCallPool.h"
#include "SIPLayerObject.h"
#include "SIPText.h"
#include "UserPool.h"
#include "engine/frame/KivClock.h"
#include "engine/media/AudioCodecList.h"
#include "engine/media/VideoCodecList.h"

namespace {

constexpr int32_t kNoSuchCall = 222;
constexpr int32_t kNoSuchUser = 224;
constexpr int32_t kNoSuchLine = 226;
constexpr int32_t kNotRegistered = 233;
constexpr int32_t kBadDtmfType = 235;
constexpr int32_t kNoTelephoneEvents = 236;
constexpr int32_t kBadAddress = 243;
constexpr int32_t kNotConnected = 244;
constexpr int32_t kNoFreeId = 250;
constexpr int32_t kNoSuchRoom = 223;
constexpr int32_t kDetectionFailed = 255;
constexpr int32_t kVoiceTypeNormal = 100;

CAudioCodecList AudioList(const char* digits) {
    CAudioCodecList list;
    list.SetFromDigitString(digits ? digits : "");
    return list;
}

// A text that may stand in a header as it is: no control characters (a CR
// or LF would end the header line).
bool OneHeaderValue(const char* text) {
    if (!text) return true;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// A reason phrase without control characters.
std::string CleanReason(const char* reason) {
    std::string clean;
    for (const char* p = reason ? reason : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != 0x7F) clean += *p;
    }
    return clean;
}

}  // namespace

struct CSIPLayerObject::DialCore {
    const char* auth_user = nullptr;
    const char* auth_password = nullptr;
    const char* from = nullptr;
    const char* to = nullptr;
    const char* next_hop = nullptr;
    uint32_t target_ip = 0;
    int32_t target_port = -1;
    const char* audio_codecs = nullptr;
    const char* video_codecs = nullptr;
    int32_t timeout = 0;
    kiv::SipLocalAddress local;
    std::string media_address;
    int32_t peer_type = CSIPCall::kPeerDirect;
    const char* peer_user = nullptr;
    std::string contact_host;
    // A host name still being looked up: local and media_address are chosen,
    // and the INVITE sent, once it is known.
    std::string wait_host;
};

bool CSIPLayerObject::DialRoute(const char* address, DialCore& core) {
    kiv::SipArena arena;
    const char* host = nullptr;
    int32_t port = 0;
    if (!address || !kiv::ParseAddressHost(address, arena, host, port) || !host) {
        last_error_ = kBadAddress;
        return false;
    }
    const kiv::HostCache::Answer answer = hosts_.Find(host, kiv::TickCount());
    if (answer.state == kiv::HostCache::State::kPending) {
        core.wait_host = host;
        return true;
    }
    if (answer.state == kiv::HostCache::State::kFailed) {
        last_error_ = kBadAddress;
        return false;
    }
    if (!routes_.SipAddressForIp(answer.ip, core.local) ||
        !routes_.RtpAddressForIp(answer.ip, core.media_address)) {
        last_error_ = routes_.last_error;
        return false;
    }
    return true;
}

CSIPCallPool* CSIPLayerObject::CallPool() const {
    return dynamic_cast<CSIPCallPool*>(services_.calls.get());
}

CSIPCall* CSIPLayerObject::CallOrFail(int32_t call_id) {
    CSIPCallPool* pool = CallPool();
    CSIPCall* call = pool ? pool->FindById(call_id) : nullptr;
    if (!call) last_error_ = kNoSuchCall;
    return call;
}

kiv::SipMediaBridge* CSIPLayerObject::MediaOrFail() {
    if (!services_.media) last_error_ = kiv::SipMediaBridge::kUnknownId;
    return services_.media.get();
}

bool CSIPLayerObject::FailMedia() {
    last_error_ =
        services_.media ? services_.media->GetErrorCode() : kiv::SipMediaBridge::kUnknownId;
    return false;
}

bool CSIPLayerObject::PrepareCallMedia(CSIPCall& call, bool video, int32_t& audio_port,
                                       int32_t& video_port, std::string& media_address) {
    kiv::SipMediaBridge* media = MediaOrFail();
    if (!media) return false;
    if (!media->CreateCallMedia(call.GetId())) return FailMedia();
    video_port = -1;
    if (!media->OpenCallPorts(call.GetId(), video, &audio_port, &video_port)) return FailMedia();
    if (!video) video_port = -1;
    if (!routes_.RtpAddressForIp(call.GetRemoteIP(), media_address)) {
        last_error_ = routes_.last_error;
        return false;
    }
    return true;
}

int32_t CSIPLayerObject::Dial(const DialCore& core) {
    CSIPCallPool* pool = CallPool();
    CSIPCall* call = pool ? pool->CreateCall() : nullptr;
    if (!call) {
        last_error_ = kNoFreeId;
        return -1;
    }
    const int32_t id = call->GetId();
    call->SetRecordingLeg(dial_recording_);
    if (dial_recording_) call->SetExtData(dial_ext_data_.c_str());
    CopyCustomHeadersToCall(custom_headers_, *call, CCustomHeader::kInvite);
    CVideoCodecList video;
    if (video_ && !dial_recording_ && kiv::NonEmpty(core.video_codecs))
        video.SetFromDigitString(core.video_codecs);
    kiv::SipMediaBridge* media = MediaOrFail();
    int32_t audio_port = -1;
    int32_t video_port = -1;
    bool ok = media && media->CreateCallMedia(id);
    if (!ok && media) FailMedia();
    // A recording leg's second stream gets a port of its own: the second
    // socket of the call, which the leg uses for no video.
    const bool second_port = video.HasCodecs() || dial_recording_;
    if (ok && !media->OpenCallPorts(id, second_port, &audio_port, &video_port)) {
        ok = FailMedia();
    }
    if (ok) {
        if (dial_recording_) call->SetSecondAudioPort(video_port);
        if (!video.HasCodecs()) video_port = -1;
        ok = core.wait_host.empty() ? SendDial(*call, core, audio_port, video_port, video)
                                    : DialAfterLookup(id, core, audio_port, video_port, video);
    }
    if (!ok) {
        if (media) media->ReleaseCallMedia(id);
        pool->Remove(call);
        return -1;
    }
    return id;
}

bool CSIPLayerObject::SendDial(CSIPCall& call, const DialCore& core, int32_t audio_port,
                               int32_t video_port, const CVideoCodecList& video) {
    call.SetCallParams(core.auth_user, core.auth_password, core.media_address.c_str(), audio_port,
                       video_port, AudioList(core.audio_codecs), video);
    call.SetPeer(core.peer_type, core.peer_user, core.contact_host.c_str());
    CSIPCall::DialParams params;
    params.from = core.from;
    params.to = core.to;
    params.next_hop = core.next_hop;
    params.target_ip = core.target_ip;
    params.target_port = core.target_port;
    params.timeout = core.timeout;
    params.local = core.local;
    if (call.Dial(params)) return true;
    last_error_ = call.GetLastError();
    return false;
}

bool CSIPLayerObject::DialAfterLookup(int32_t call_id, const DialCore& core, int32_t audio_port,
                                      int32_t video_port, const CVideoCodecList& video) {
    // What the dial needs once the name is known, kept as text (null stays null).
    struct Kept {
        std::optional<std::string> auth_user, auth_password, from, to, next_hop, audio_codecs,
            peer_user;
        std::string contact_host;
        uint32_t target_ip;
        int32_t target_port, timeout, peer_type, audio_port, video_port;
        CVideoCodecList video;
    };
    const auto keep = [](const char* text) {
        return text ? std::optional<std::string>(text) : std::nullopt;
    };
    const auto give = [](const std::optional<std::string>& text) {
        return text ? text->c_str() : nullptr;
    };
    auto kept = std::make_shared<Kept>(
        Kept{keep(core.auth_user), keep(core.auth_password), keep(core.from), keep(core.to),
             keep(core.next_hop), keep(core.audio_codecs), keep(core.peer_user), core.contact_host,
             core.target_ip, core.target_port, core.timeout, core.peer_type, audio_port, video_port,
             video});
    const bool waits = hosts_.WhenResolved(
        core.wait_host.c_str(), kiv::TickCount(), 0, [this, call_id, kept, give](uint32_t ip) {
            CSIPCallPool* pool = CallPool();
            CSIPCall* call = pool ? pool->FindById(call_id) : nullptr;
            if (!call) return;  // the host closed it meanwhile
            DialCore ready;
            ready.auth_user = give(kept->auth_user);
            ready.auth_password = give(kept->auth_password);
            ready.from = give(kept->from);
            ready.to = give(kept->to);
            ready.next_hop = give(kept->next_hop);
            ready.audio_codecs = give(kept->audio_codecs);
            ready.peer_user = give(kept->peer_user);
            ready.contact_host = kept->contact_host;
            ready.target_ip = kept->target_ip;
            ready.target_port = kept->target_port;
            ready.timeout = kept->timeout;
            ready.peer_type = kept->peer_type;
            if (ip != 0 && routes_.SipAddressForIp(ip, ready.local) &&
                routes_.RtpAddressForIp(ip, ready.media_address) &&
                SendDial(*call, ready, kept->audio_port, kept->video_port, kept->video)) {
                return;
            }
            // Nothing went out: the call fails as one its peer refused.
            call->SetState(CSIPCall::kFailed);
            if (ip == 0) {
                RaiseCallFailed(call_id, kLookupFailedStatus, kLookupFailedReason);
            } else {
                RaiseCallFailed(call_id, 500, "Server Internal Error");
            }
        });
    if (waits) return true;
    last_error_ = kBadAddress;
    return false;
}

int32_t CSIPLayerObject::DialCallToUser(const char* user, const char* caller_name,
                                        const char* caller_id, const char* dial_no,
                                        const char* audio_codecs, const char* video_codecs,
                                        int32_t timeout, const char* from_host, int32_t from_port) {
    const CUserObject* account = FindUser(user);
    if (!account) {
        last_error_ = kNoSuchUser;
        return -1;
    }
    if (!account->IsRegistered()) {
        last_error_ = kNotRegistered;
        return -1;
    }
    DialCore core;
    if (!routes_.SipAddressForUser(user, core.local) ||
        !routes_.RtpAddressForUser(user, core.media_address)) {
        last_error_ = routes_.last_error;
        return -1;
    }
    kiv::SipArena arena;
    const char* number = kiv::NonEmpty(dial_no) ? dial_no : account->user_name.c_str();
    const char* host = account->contact_host.c_str();
    const bool trunk = kiv::NonEmpty(from_host);
    core.from = kiv::BuildNameAddrPlain(trunk ? from_host : domain_realm_.c_str(),
                                        trunk ? from_port : 0, caller_id, caller_name, arena);
    core.to = kiv::BuildNameAddrPlain(host, 0, number, number, arena);
    core.next_hop = kiv::BuildNameAddrPlain(host, account->contact_port, nullptr, nullptr, arena);
    if (!core.from || !core.to || !core.next_hop) {
        last_error_ = kBadAddress;
        return -1;
    }
    core.target_ip = ResolveHost(host);
    core.target_port = core.target_ip != 0 ? account->contact_port : -1;
    core.auth_user = account->user_name.c_str();
    core.auth_password = account->password.c_str();
    core.audio_codecs = audio_codecs;
    core.video_codecs = video_codecs;
    core.timeout = timeout;
    core.peer_type = CSIPCall::kPeerUser;
    core.peer_user = account->user_name.c_str();
    const int32_t id = Dial(core);
    if (id != -1 && !dial_recording_ && services_.busy_lamp)
        services_.busy_lamp->CallStarted(id, core.peer_user);
    return id;
}

int32_t CSIPLayerObject::DialCallToLine(int32_t line_id, const char* caller_name,
                                        const char* caller_id, const char* dial_no,
                                        const char* audio_codecs, const char* video_codecs,
                                        int32_t timeout) {
    const CLineObject* line = services_.lines ? services_.lines->FindLineById(line_id) : nullptr;
    if (!line) {
        last_error_ = kNoSuchLine;
        return -1;
    }
    // The proxy must parse and resolve: the INVITE goes there (a name still
    // being looked up will do; the INVITE waits for its answer).
    kiv::SipArena arena;
    const char* proxy_host = nullptr;
    int32_t proxy_port = 0;
    if (!kiv::ParseAddressHost(line->proxy.c_str(), arena, proxy_host, proxy_port) || !proxy_host ||
        hosts_.Find(proxy_host, kiv::TickCount()).state == kiv::HostCache::State::kFailed ||
        !OneHeaderValue(line->realm.c_str())) {
        last_error_ = kBadAddress;
        return -1;
    }
    DialCore core;
    if (!DialRoute(line->proxy.c_str(), core)) return -1;
    const char* realm = line->realm.c_str();
    // The caller's own identity at the provider, unless the host names another.
    core.from = kiv::NonEmpty(caller_id)
                    ? kiv::BuildNameAddrPlain(realm, 0, caller_id, caller_name, arena)
                    : line->address_of_record.c_str();
    core.to = kiv::BuildNameAddrPlain(realm, 0, dial_no, dial_no, arena);
    core.next_hop = kiv::NormalizeAddress(line->proxy.c_str(), arena);
    if (!core.from || !*core.from || !core.to || !core.next_hop) {
        last_error_ = kBadAddress;
        return -1;
    }
    core.auth_user = line->auth_user.c_str();
    core.auth_password = line->auth_password.c_str();
    core.audio_codecs = audio_codecs;
    core.video_codecs = video_codecs;
    core.timeout = timeout;
    core.peer_type = CSIPCall::kPeerLine;
    core.contact_host = line->realm;
    return Dial(core);
}

int32_t CSIPLayerObject::DialCallToURI(const char* from_uri, const char* to_uri,
                                       const char* request_uri, const char* auth_user,
                                       const char* auth_password, const char* audio_codecs,
                                       const char* video_codecs, int32_t timeout) {
    kiv::SipArena arena;
    kiv::AddressParts to;
    // The texts go into headers as given: none may carry a line break.
    if (!OneHeaderValue(from_uri) || !OneHeaderValue(to_uri) || !OneHeaderValue(request_uri) ||
        !kiv::ParseAddress(to_uri, arena, to) || !to.host) {
        last_error_ = kBadAddress;
        return -1;
    }
    DialCore core;
    if (!DialRoute(request_uri, core)) return -1;
    core.from = from_uri;
    core.to = to_uri;
    core.next_hop = request_uri;
    core.auth_user = auth_user;
    core.auth_password = auth_password;
    core.audio_codecs = audio_codecs;
    core.video_codecs = video_codecs;
    core.timeout = timeout;
    core.contact_host = to.host;
    return Dial(core);
}

bool CSIPLayerObject::AcceptCall(int32_t call_id, const char* audio_codecs,
                                 const char* video_codecs, const char* auth_user,
                                 const char* auth_password, int32_t timeout) {
    CSIPCall* call = CallOrFail(call_id);
    if (!call) return false;
    CVideoCodecList video;
    if (video_ && kiv::NonEmpty(video_codecs)) video.SetFromDigitString(video_codecs);
    int32_t audio_port = -1;
    int32_t video_port = -1;
    std::string media_address;
    if (!PrepareCallMedia(*call, video.HasCodecs(), audio_port, video_port, media_address))
        return false;
    CopyCustomHeadersToCall(custom_headers_, *call, CCustomHeader::kAnswer200);
    call->SetCallParams(auth_user, auth_password, media_address.c_str(), audio_port, video_port,
                        AudioList(audio_codecs), video);
    if (call->Answer(timeout)) return true;
    last_error_ = call->GetLastError();
    return false;
}

bool CSIPLayerObject::SendEarlyMedia(CSIPCall& call, const char* reason, const char* audio_codecs) {
    int32_t audio_port = -1;
    int32_t video_port = -1;
    std::string media_address;
    if (!PrepareCallMedia(call, false, audio_port, video_port, media_address)) return false;
    call.LocalAudio().Assign(AudioList(audio_codecs));
    call.SetMedia(media_address.c_str(), audio_port, -1);
    bool final_sent = false;
    if (!call.SendStatusResponse(183, reason, nullptr, final_sent)) {
        last_error_ = call.GetLastError();
        return false;
    }
    const int32_t room = call.GetEarlyMediaRoom();
    if (!call.GetEarlyMedia() || room == -1) return true;
    if (!services_.media->AddCallToRoom(room, call.GetId(), kVoiceTypeNormal)) return FailMedia();
    return true;
}

bool CSIPLayerObject::SendCallStatusResponse(int32_t call_id, int32_t status, const char* reason,
                                             const char* contact, int32_t* final_sent,
                                             const char* audio_codecs) {
    if (final_sent) *final_sent = 0;
    CSIPCall* call = CallOrFail(call_id);
    if (!call) return false;
    if (!OneHeaderValue(contact)) {
        last_error_ = kBadAddress;
        return false;
    }
    CopyCustomHeadersToCall(custom_headers_, *call, CCustomHeader::kInviteResponse);
    const std::string phrase = CleanReason(reason);
    if (status == 183) return SendEarlyMedia(*call, phrase.c_str(), audio_codecs);
    bool final = false;
    if (!call->SendStatusResponse(status, phrase.c_str(), contact, final)) {
        last_error_ = call->GetLastError();
        return false;
    }
    if (final && final_sent) *final_sent = 1;
    if (status == 180 && call->GetEarlyMedia())
        return SendEarlyMedia(*call, "Session Progress", audio_codecs);
    return true;
}

bool CSIPLayerObject::DialToneToCall(int32_t call_id, int32_t room_id) {
    CSIPCall* call = CallOrFail(call_id);
    if (!call) return false;
    call->SetEarlyMedia(true, room_id);
    return true;
}

bool CSIPLayerObject::StopDialToneToCall(int32_t call_id) {
    CSIPCall* call = CallOrFail(call_id);
    if (!call) return false;
    call->SetEarlyMedia(false, -1);
    return true;
}

bool CSIPLayerObject::RefreshCallSession(int32_t call_id, const char* caller_name,
                                         const char* caller_id, const char* audio_codecs,
                                         int32_t timeout) {
    CSIPCall* call = CallOrFail(call_id);
    if (!call) return false;
    if (call->GetState() != CSIPCall::kConnected) {
        last_error_ = kNotConnected;
        return false;
    }
    kiv::SipArena arena;
    const char* from = nullptr;
    if (kiv::NonEmpty(caller_id)) {
        from = kiv::BuildNameAddrPlain(domain_realm_.c_str(), 0, caller_id, caller_name, arena);
        if (!from) {
            last_error_ = kBadAddress;
            return false;
        }
    }
    if (kiv::NonEmpty(audio_codecs)) call->LocalAudio().Assign(AudioList(audio_codecs));
    if (call->Refresh(timeout, from)) return true;
    last_error_ = call->GetLastError();
    return false;
}

bool CSIPLayerObject::CloseCall(int32_t call_id) {
    CSIPCall* call = CallOrFail(call_id);
    if (!call) return false;
    // A recording of the call, or the recording this leg makes, ends with it.
    if (services_.recording_pairs) services_.recording_pairs->OnCallClosed(call_id);
    CloseFoundCall(call_id);
    return true;
}

void CSIPLayerObject::CloseFoundCall(int32_t call_id) {
    CSIPCallPool* pool = CallPool();
    CSIPCall* call = pool ? pool->FindById(call_id) : nullptr;
    if (!call) return;
    CopyCustomHeadersToCall(custom_headers_, *call, CCustomHeader::kCancel);
    CopyCustomHeadersToCall(custom_headers_, *call, CCustomHeader::kBye);
    // Out of the id table first: what the host does on the events of the
    // close finds the call gone.
    CallPool()->MarkEnded(call);
    CallEndedForBusyLamp(call_id);
    call->Close();
    ReleaseMedia(call_id);
    if (CDetectDigitINFO* digits = InfoDigits()) digits->RemoveCall(call_id);
}

CDetectDigitINFO* CSIPLayerObject::InfoDigits() const {
    return dynamic_cast<CDetectDigitINFO*>(services_.info_digits.get());
}

bool CSIPLayerObject::AcceptTransfer(int32_t call_id) {
    CSIPCall* call = CallOrFail(call_id);
    if (!call) return false;
    if (call->AcceptTransfer()) return true;
    last_error_ = call->GetLastError();
    return false;
}

bool CSIPLayerObject::RejectTransfer(int32_t call_id) {
    CSIPCall* call = CallOrFail(call_id);
    if (!call) return false;
    if (call->RejectTransfer()) return true;
    last_error_ = call->GetLastError();
    return false;
}

bool CSIPLayerObject::ReportTransferResult(int32_t call_id, int32_t status, const char* reason) {
    CSIPCall* call = CallOrFail(call_id);
    if (!call) return false;
    if (call->ReportTransferResult(status, reason)) return true;
    last_error_ = call->GetLastError();
    return false;
}

bool CSIPLayerObject::SendReqTransferCallBlind(int32_t call_id, const char* to_user) {
    CSIPCall* call = CallOrFail(call_id);
    if (!call) return false;
    if (call->GetState() != CSIPCall::kConnected) {
        last_error_ = kNotConnected;
        return false;
    }
    // The user goes into a header as given: no line break may come with it.
    if (!OneHeaderValue(to_user)) {
        last_error_ = kBadAddress;
        return false;
    }
    const std::string& host =
        call->GetPeerType() == CSIPCall::kPeerUser ? domain_realm_ : call->GetContactHost();
    const std::string refer_to = "sip:" + std::string(to_user ? to_user : "") + "@" + host;
    CopyCustomHeadersToCall(custom_headers_, *call, CCustomHeader::kRefer);
    if (call->SendRefer(refer_to.c_str(), nullptr)) return true;
    last_error_ = call->GetLastError();
    return false;
}

bool CSIPLayerObject::SendReqTransferCallConsult(int32_t call_id, int32_t to_call_id) {
    CSIPCall* call = CallOrFail(call_id);
    if (!call) return false;
    CSIPCall* other = CallOrFail(to_call_id);
    if (!other) return false;
    if (!call->IsActive() || !other->IsActive() || call->GetState() != CSIPCall::kConnected ||
        other->GetState() != CSIPCall::kConnected) {
        last_error_ = kNotConnected;
        return false;
    }
    kiv::SipArena arena;
    const char* party = other->GetRemotePartyNoPort(arena);
    std::string refer_to = party ? party : "";
    // The name-addr alone: the URI's header goes inside its brackets.
    const size_t close = refer_to.rfind('>');
    if (close == std::string::npos) {
        last_error_ = kBadAddress;
        return false;
    }
    refer_to.resize(close + 1);
    const std::string replaces = other->GetCallIdText() + ";to-tag=" + other->GetRemoteTag() +
                                 ";from-tag=" + other->GetLocalTag();
    CopyCustomHeadersToCall(custom_headers_, *call, CCustomHeader::kRefer);
    if (call->SendRefer(refer_to.c_str(), replaces.c_str())) return true;
    last_error_ = call->GetLastError();
    return false;
}

bool CSIPLayerObject::SendDTMF(int32_t type, int32_t call_id, int32_t digit) {
    CSIPCall* call = CallOrFail(call_id);
    if (!call) return false;
    if (type == 0 && call->GetRemoteTelephoneEvent() == -1) {
        last_error_ = kNoTelephoneEvents;
        return false;
    }
    kiv::SipMediaBridge* media = MediaOrFail();
    if (!media) return false;
    return media->SendDigit(type, call_id, digit) || FailMedia();
}

bool CSIPLayerObject::DetectDigitDTMF(int32_t type, int32_t call_id, bool enable) {
    CSIPCall* call = CallOrFail(call_id);
    if (!call) return false;
    kiv::SipMediaBridge* media = MediaOrFail();
    if (!media) return false;
    CDetectDigitINFO* digits = InfoDigits();
    if (type == -1 && !enable) {
        media->DetectDigitRFC2833Call(call_id, false);
        media->DetectDigitInbandCall(call_id, false);
        if (digits) digits->EnableCall(call_id, false);
        return true;
    }
    switch (type) {
        case 0:
            return media->DetectDigitRFC2833Call(call_id, enable) || FailMedia();
        case 1:
            return media->DetectDigitInbandCall(call_id, enable) || FailMedia();
        case 2:
            if (!digits) {
                last_error_ = kDetectionFailed;
                return false;
            }
            return digits->EnableCall(call_id, enable);
        default:
            last_error_ = kBadDtmfType;
            return false;
    }
}

bool CSIPLayerObject::CallDetectAMD(int32_t call_id, bool enable, int32_t analysis_time,
                                    int32_t silence_time, int32_t silence_count) {
    if (!CallOrFail(call_id)) return false;
    kiv::SipMediaBridge* media = MediaOrFail();
    return media &&
           (media->DetectAMD(call_id, enable, analysis_time, silence_time, silence_count) ||
            FailMedia());
}

bool CSIPLayerObject::CallMuteVoice(int32_t call_id, bool listen, bool speak) {
    if (!CallOrFail(call_id)) return false;
    kiv::SipMediaBridge* media = MediaOrFail();
    return media && (media->MuteVoice(call_id, speak, listen) || FailMedia());
}

int32_t CSIPLayerObject::GetCallTxCodec(int32_t call_id) {
    if (!CallOrFail(call_id)) return -1;
    return services_.media ? services_.media->GetTxCodec(call_id) : -1;
}

int32_t CSIPLayerObject::GetCallRxCodec(int32_t call_id) {
    if (!CallOrFail(call_id)) return -1;
    return services_.media ? services_.media->GetRxCodec(call_id) : -1;
}

bool CSIPLayerObject::GetCallRemoteAddress(int32_t call_id, std::string& ip, int32_t& port) {
    const CSIPCall* call = CallOrFail(call_id);
    if (!call) return false;
    ip = CSocketSIP::IpToString(call->GetRemoteIP());
    port = call->GetRemotePort();
    return true;
}

std::string CSIPLayerObject::GetCallHeaderCallId(int32_t call_id) {
    const CSIPCall* call = CallOrFail(call_id);
    return call ? call->GetCallIdText() : std::string();
}

std::string CSIPLayerObject::GetCallAudioCodecList(int32_t call_id, bool remote) {
    const CSIPCall* call = CallOrFail(call_id);
    return call ? call->GetAudioCodecList(remote).ToDigitString() : std::string();
}

std::string CSIPLayerObject::GetCallVideoCodecList(int32_t call_id, bool remote) {
    const CSIPCall* call = CallOrFail(call_id);
    return call ? call->GetVideoCodecList(remote).ToDigitString() : std::string();
}

std::string CSIPLayerObject::GetUserAgentNameCall(int32_t call_id) {
    const CSIPCall* call = CallOrFail(call_id);
    return call ? call->GetUserAgent() : std::string();
}

bool CSIPLayerObject::SetExtDataREC(int32_t call_id, const char* ext_data) {
    CSIPCall* call = CallOrFail(call_id);
    if (!call) return false;
    call->SetExtData(ext_data);
    return true;
}

// ---- rooms and waves ----

int32_t CSIPLayerObject::OpenConferenceRoom() {
    kiv::SipMediaBridge* media = MediaOrFail();
    if (!media) return -1;
    const int32_t room = media->OpenRoom();
    if (room == -1) FailMedia();
    return room;
}

bool CSIPLayerObject::CloseConferenceRoom(int32_t room_id) {
    if (services_.media) services_.media->CloseRoom(room_id);
    if (CDetectDigitINFO* digits = InfoDigits()) digits->RemoveRoom(room_id);
    return true;
}

bool CSIPLayerObject::AddCallToConferenceRoom(int32_t call_id, int32_t room_id,
                                              int32_t voice_type) {
    if (!CallOrFail(call_id)) return false;
    kiv::SipMediaBridge* media = MediaOrFail();
    if (!media) return false;
    if (!media->RoomExists(room_id)) {
        last_error_ = kNoSuchRoom;
        return false;
    }
    if (!media->CreateCallMedia(call_id)) return FailMedia();
    return media->AddCallToRoom(room_id, call_id, voice_type) || FailMedia();
}

bool CSIPLayerObject::RemoveCallFromConferenceRoom(int32_t call_id) {
    if (!CallOrFail(call_id)) return false;
    if (services_.media) services_.media->RemoveCallFromRoom(call_id);
    return true;
}

bool CSIPLayerObject::AdjustCallVoiceType(int32_t call_id, int32_t voice_type) {
    kiv::SipMediaBridge* media = MediaOrFail();
    return media && (media->SetCallVoiceType(call_id, voice_type) || FailMedia());
}

int32_t CSIPLayerObject::LoadWaveFile(const char* file_name, const uint8_t* pcm, int32_t pcm_size) {
    kiv::SipMediaBridge* media = MediaOrFail();
    if (!media) return -1;
    const int32_t wave = media->LoadWave(file_name, pcm, pcm_size);
    if (wave == -1) FailMedia();
    return wave;
}

bool CSIPLayerObject::UnLoadWaveFile(int32_t wave_id) {
    return services_.media && services_.media->UnloadWave(wave_id);
}

bool CSIPLayerObject::PlayWaveSetModeType(int32_t call_id, int32_t mode) {
    kiv::SipMediaBridge* media = MediaOrFail();
    return media && (media->PlayWaveSetModeType(call_id, mode) || FailMedia());
}

bool CSIPLayerObject::PlayWaveStart(int32_t wave_id, int32_t room_id, int32_t call_id, bool loop,
                                    int32_t position) {
    if (call_id != -1 && !CallOrFail(call_id)) return false;
    kiv::SipMediaBridge* media = MediaOrFail();
    if (!media) return false;
    if (room_id != -1 && !media->RoomExists(room_id)) {
        last_error_ = kNoSuchRoom;
        return false;
    }
    return media->PlayWaveStart(wave_id, room_id, call_id, loop, position) || FailMedia();
}

bool CSIPLayerObject::PlayWaveStop(int32_t wave_id, int32_t room_id, int32_t call_id) {
    if (call_id != -1 && !CallOrFail(call_id)) return false;
    kiv::SipMediaBridge* media = MediaOrFail();
    if (!media) return false;
    if (room_id != -1 && !media->RoomExists(room_id)) {
        last_error_ = kNoSuchRoom;
        return false;
    }
    return media->PlayWaveStop(wave_id, room_id, call_id) || FailMedia();
}

bool CSIPLayerObject::PlayWaveSetVolume(int32_t wave_id, int32_t room_id, int32_t call_id,
                                        int32_t volume) {
    if (call_id != -1 && !CallOrFail(call_id)) return false;
    kiv::SipMediaBridge* media = MediaOrFail();
    if (!media) return false;
    if (room_id != -1 && !media->RoomExists(room_id)) {
        last_error_ = kNoSuchRoom;
        return false;
    }
    return media->PlayWaveSetVolume(wave_id, room_id, call_id, volume) || FailMedia();
}

bool CSIPLayerObject::RecordWaveStartToConferenceRoom(const char* file_name, int32_t room_id) {
    kiv::SipMediaBridge* media = MediaOrFail();
    if (!media) return false;
    if (!media->RoomExists(room_id)) {
        last_error_ = kNoSuchRoom;
        return false;
    }
    return media->RecordRoomStart(file_name, room_id) || FailMedia();
}

bool CSIPLayerObject::RecordWaveStopToConferenceRoom(int32_t room_id) {
    kiv::SipMediaBridge* media = MediaOrFail();
    if (!media) return false;
    if (!media->RoomExists(room_id)) {
        last_error_ = kNoSuchRoom;
        return false;
    }
    media->RecordRoomStop(room_id);
    return true;
}

bool CSIPLayerObject::RecordWavePauseToConferenceRoom(bool pause, int32_t room_id) {
    kiv::SipMediaBridge* media = MediaOrFail();
    if (!media) return false;
    if (!media->RoomExists(room_id)) {
        last_error_ = kNoSuchRoom;
        return false;
    }
    media->RecordRoomPause(pause, room_id);
    return true;
}

bool CSIPLayerObject::RecordWaveStartToCall(const char* file_name, int32_t call_id) {
    kiv::SipMediaBridge* media = MediaOrFail();
    return media && (media->RecordCallStart(file_name, call_id) || FailMedia());
}

bool CSIPLayerObject::RecordWaveStopToCall(int32_t call_id) {
    kiv::SipMediaBridge* media = MediaOrFail();
    return media && (media->RecordCallStop(call_id) || FailMedia());
}

bool CSIPLayerObject::RecordWavePauseToCall(bool pause, int32_t call_id) {
    kiv::SipMediaBridge* media = MediaOrFail();
    return media && (media->RecordCallPause(pause, call_id) || FailMedia());
}
