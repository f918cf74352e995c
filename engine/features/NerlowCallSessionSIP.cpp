#include "engine/features/NerlowCallSessionSIP.h"

#include <algorithm>
#include <iterator>

#include "engine/features/KivSIPLayerLibEx.h"

namespace {

constexpr int32_t kPeerUser = 3001;
constexpr int32_t kPeerLine = 3002;
constexpr int32_t kPeerDirect = 3003;

constexpr int32_t kReasonHangup = 2001;
constexpr int32_t kReasonLost = 2002;
constexpr int32_t kReasonMoved = 2003;
constexpr int32_t kReasonRejected = 2005;
constexpr int32_t kReasonFailed = 2006;
constexpr int32_t kReasonCancelled = 2007;
constexpr int32_t kReasonTimeout = 2008;

const char* Text(const char* s) {
    return s ? s : "";
}

}  // namespace

// Calls a handler on every registered root, in type order.
#define KIV_BROADCAST(call)                                               \
    do {                                                                  \
        for (int32_t type_ = 0; type_ < kCallRootCount; ++type_)          \
            if (CNerlowCallSessionRoot* root_ = Root(type_)) root_->call; \
    } while (0)

// Calls a handler on the root of one type when it is registered.
#define KIV_SEND(type, call)                                         \
    do {                                                             \
        if (CNerlowCallSessionRoot* root_ = Root(type)) root_->call; \
    } while (0)

CNerlowCallSessionSIP::CNerlowCallSessionSIP() {
    deferred_ = AttachToThread(kDefaultPendingLimit) && CKivThreadUI::Current() != nullptr;
}

CNerlowCallSessionSIP::~CNerlowCallSessionSIP() {
    Detach();
}

void CNerlowCallSessionSIP::AttachRoot(CNerlowCallSessionRoot* root) {
    if (std::find(attached_roots_.begin(), attached_roots_.end(), root) == attached_roots_.end())
        attached_roots_.push_back(root);
}

void CNerlowCallSessionSIP::RegisterRoot(int32_t type, CNerlowCallSessionRoot* root) {
    if (type < 0 || type >= kCallRootCount || !root) return;
    CNerlowCallSessionRoot*& entry = roots_[static_cast<size_t>(type)];
    if (entry == root) return;
    if (entry) displaced_roots_.emplace_back(type, entry);
    entry = root;
}

int32_t CNerlowCallSessionSIP::DetachRoot(CNerlowCallSessionRoot* root) {
    std::erase(attached_roots_, root);
    std::erase_if(displaced_roots_, [root](const auto& entry) { return entry.second == root; });
    for (int32_t type = 0; type < kCallRootCount; ++type) {
        CNerlowCallSessionRoot*& entry = roots_[static_cast<size_t>(type)];
        if (entry != root) continue;
        entry = nullptr;
        // The newest root of the type still waiting takes the place back.
        for (auto it = displaced_roots_.rbegin(); it != displaced_roots_.rend(); ++it) {
            if (it->first != type) continue;
            entry = it->second;
            displaced_roots_.erase(std::next(it).base());
            break;
        }
    }
    // What the root started reports to nobody now.
    auto drop = [root](auto& map, auto owner_of) {
        std::erase_if(map, [&](const auto& item) { return owner_of(item.second) == root; });
    };
    auto plain = [](CNerlowCallSessionRoot* owner) { return owner; };
    auto leg = [](const LegOwner& owner) { return owner.root; };
    drop(dialled_owner_, plain);
    drop(answered_owner_, plain);
    drop(room_play_owner_, plain);
    drop(room_record_owner_, plain);
    drop(call_play_owner_, leg);
    drop(call_record_owner_, leg);
    return static_cast<int32_t>(attached_roots_.size());
}

int32_t CNerlowCallSessionSIP::Fail(int32_t code, int32_t fail_value) {
    last_error_ = code;
    return fail_value;
}

int32_t CNerlowCallSessionSIP::CopyRouterError(int32_t fail_value) {
    const int32_t code = Router().GetLastError();
    last_error_ = code != 0 ? code : kBadParameter;
    return fail_value;
}

CNerlowCallSessionRoot* CNerlowCallSessionSIP::Owner(
    const std::unordered_map<int32_t, CNerlowCallSessionRoot*>& map, int32_t call) const {
    auto it = map.find(call);
    return it == map.end() ? nullptr : it->second;
}

void CNerlowCallSessionSIP::ForgetCall(int32_t call) {
    dialled_owner_.erase(call);
    answered_owner_.erase(call);
    sent_refers_.erase(call);
    call_play_owner_.erase(call);
    call_record_owner_.erase(call);
}

int32_t CNerlowCallSessionSIP::FirstIncomingCall(int32_t session) const {
    const CCallSessionData* record = FindSession(session);
    if (!record) return -1;
    int32_t call = -1;
    if (record->call[0] != -1 && Router().IsCallIncoming(record->call[0])) {
        call = record->call[0];
    } else if (record->call[1] != -1 && Router().IsCallIncoming(record->call[1])) {
        call = record->call[1];
    }
    if (call != -1 && Router().IsCallConnected(call)) return -1;
    return call;
}

// ---- deferred closes ----

void CNerlowCallSessionSIP::DeferSessionClose(int32_t call_id, int32_t reason) {
    if (deferred_ && PostRunnable(reason, nullptr, call_id, false)) return;
    BeginSessionClose(call_id, reason);
}

void CNerlowCallSessionSIP::OnRunnable(int32_t id, void* /*data*/, int64_t value) {
    BeginSessionClose(static_cast<int32_t>(value), id);
}

// ---- notifications of the session model ----

void CNerlowCallSessionSIP::OnCallBound(int32_t /*session*/, int32_t call, int32_t /*channel*/,
                                        int32_t media) {
    if (media != -1) Router().BindCallToSession(call, media);
}

void CNerlowCallSessionSIP::OnCallRemovedFromSession(int32_t session, int32_t channel,
                                                     int32_t /*reason*/, int32_t call) {
    int32_t peer_type = 0;
    std::string peer_name;
    Router().Calls().GetCallPeer(call, peer_type, peer_name);
    ForgetCall(call);
    KIV_BROADCAST(OnSessionCallRemoved(session, channel, peer_type, peer_name.c_str()));
    KIV_SEND(kCallRootCallMain,
             OnSessionCallRemovedMain(session, channel, peer_type, peer_name.c_str()));
}

void CNerlowCallSessionSIP::OnSessionCreatedNotify(CCallSessionData& record) {
    record.media_session = Router().OpenMediaSession();
    if (record.media_session == -1) last_error_ = kSessionFailed;
}

void CNerlowCallSessionSIP::OnSessionEmptied(int32_t session, int32_t channel, int32_t reason,
                                             int32_t media) {
    EndParkedLegOf(session);
    CloseMediaSession(media);
    KIV_BROADCAST(OnSessionClosed(session, channel, reason));
    KIV_SEND(kCallRootCallMain, OnSessionClosedMain(session, channel, reason));
}

void CNerlowCallSessionSIP::OnSessionClosedNotify(int32_t session, int32_t channel, int32_t reason,
                                                  int32_t media, int32_t call0, int32_t call1) {
    ForgetCall(call0);
    ForgetCall(call1);
    OnSessionEmptied(session, channel, reason, media);
}

// ---- incoming calls ----

void CNerlowCallSessionSIP::IncomingCall(int32_t call_id, int32_t peer_type, const char* peer_name,
                                         const char* caller_name, const char* caller_id,
                                         const char* dial_no, const char* user_agent,
                                         const char* from_ip, int32_t from_port) {
    Router().SetCallPeer(call_id, peer_type, peer_name);
    const int32_t session = AttachCall(-1, 0, call_id);
    if (session == 0) {
        // No session: the caller is told at once rather than left ringing.
        Router().SendCallStatusResponse(call_id, 403, "Forbidden", "", nullptr);
        Router().CloseCall(call_id);
        return;
    }
    KIV_BROADCAST(OnSessionCallAdded(0, session, 0, peer_type, Text(peer_name)));
    KIV_SEND(kCallRootCallMain, OnSessionCallAddedMain(session, 0, peer_type, Text(peer_name)));
    // A caller who could not be answered with any codec she offered is
    // refused 488 before anyone rings. The host hears of the call and of its
    // failed answer as it always did; the session is gone before it could
    // route the call anywhere.
    const bool no_codec = Router().OfferSharesNoCodec(call_id);
    if (no_codec) Router().SendCallStatusResponse(call_id, 488, "Not Acceptable Here", "", nullptr);
    KIV_SEND(kCallRootCallSIP,
             OnSessionIncoming(session, caller_name, caller_id, dial_no, peer_type, peer_name,
                               user_agent, from_ip, from_port));
    if (!no_codec) return;
    const std::string text = "Accept Call Failed: " + std::to_string(kNoCodec);
    KIV_SEND(kCallRootCallSIP, OnSessionFailed(session, 0, -1, text.c_str()));
    BeginSessionClose(call_id, kReasonFailed);
}

void CNerlowCallSessionSIP::OnIncomingCallUser(int32_t call_id, const char* user,
                                               const char* caller_name, const char* caller_id,
                                               const char* dial_no, const char*, const char*,
                                               const char* user_agent, const char* from_ip,
                                               int32_t from_port) {
    IncomingCall(call_id, kPeerUser, user, caller_name, caller_id, dial_no, user_agent, from_ip,
                 from_port);
}

void CNerlowCallSessionSIP::OnIncomingCallLine(int32_t call_id, const char* line_name,
                                               const char* caller_name, const char* caller_id,
                                               const char* dial_no, const char*, const char*,
                                               const char* user_agent, const char* from_ip,
                                               int32_t from_port) {
    IncomingCall(call_id, kPeerLine, line_name, caller_name, caller_id, dial_no, user_agent,
                 from_ip, from_port);
}

void CNerlowCallSessionSIP::OnIncomingCallDirect(int32_t call_id, const char* proxy_name,
                                                 const char* caller_name, const char* caller_id,
                                                 const char* dial_no, const char*, const char*,
                                                 const char* user_agent, const char* from_ip,
                                                 int32_t from_port) {
    IncomingCall(call_id, kPeerDirect, proxy_name, caller_name, caller_id, dial_no, user_agent,
                 from_ip, from_port);
}

// ---- call events ----

void CNerlowCallSessionSIP::OnCallCancelled(int32_t call_id) {
    const int32_t session = GetSessionOfCall(call_id);
    if (session == -1) return;
    KIV_SEND(kCallRootCallSIP, OnSessionCancelled(session));
    BeginSessionClose(call_id, kReasonCancelled);
}

void CNerlowCallSessionSIP::OnCallLost(int32_t call_id) {
    const int32_t session = GetSessionOfCall(call_id);
    if (session == -1) {
        EndParkedCall(call_id);
        return;
    }
    KIV_SEND(kCallRootCallSIP, OnSessionLost(session, GetChannelOfCall(call_id)));
    DeferSessionClose(call_id, kReasonLost);
}

void CNerlowCallSessionSIP::OnCallConnecting(int32_t call_id, int32_t status, const char* reason) {
    CNerlowCallSessionRoot* owner = Owner(dialled_owner_, call_id);
    if (!owner) return;
    owner->OnSessionConnecting(GetSessionOfCall(call_id), GetChannelOfCall(call_id), status,
                               reason);
}

void CNerlowCallSessionSIP::OnCallRedirected(int32_t call_id, int32_t status, const char* reason,
                                             const char* contact) {
    if (SentReferRefused(call_id, status, reason)) return;
    if (CNerlowCallSessionRoot* owner = Owner(dialled_owner_, call_id)) {
        owner->OnSessionRedirected(GetSessionOfCall(call_id), GetChannelOfCall(call_id), status,
                                   reason, contact);
    }
    CloseSessionLeg(call_id, kReasonFailed);
}

void CNerlowCallSessionSIP::OnCallFailed(int32_t call_id, int32_t status, const char* reason) {
    if (SentReferRefused(call_id, status, reason)) return;
    if (CNerlowCallSessionRoot* owner = Owner(dialled_owner_, call_id)) {
        owner->OnSessionFailed(GetSessionOfCall(call_id), GetChannelOfCall(call_id), status,
                               reason);
    }
    CloseSessionLeg(call_id, kReasonFailed);
}

void CNerlowCallSessionSIP::OnCallConfirmed(int32_t call_id) {
    CNerlowCallSessionRoot* owner = Owner(answered_owner_, call_id);
    if (!owner) return;
    owner->OnSessionConfirmed(GetSessionOfCall(call_id), GetChannelOfCall(call_id));
}

void CNerlowCallSessionSIP::OnCallConnected(int32_t call_id) {
    CNerlowCallSessionRoot* owner = Owner(dialled_owner_, call_id);
    if (!owner) return;
    const int32_t session = GetSessionOfCall(call_id);
    const int32_t channel = GetChannelOfCall(call_id);
    const int32_t other_channel = channel == 0 ? 1 : 0;
    const int32_t other = GetChannelCall(session, other_channel);
    if (other != -1 && !Router().IsCallConnected(other)) {
        owner->OnSessionAnswered(session, other_channel);
    } else {
        owner->OnSessionAnswered(session, -1);
    }
}

void CNerlowCallSessionSIP::OnCallHangup(int32_t call_id) {
    const int32_t session = GetSessionOfCall(call_id);
    if (session == -1) {
        EndParkedCall(call_id);  // a transferer that hung up while parked
        return;
    }
    const int32_t channel = GetChannelOfCall(call_id);
    KIV_SEND(kCallRootCallSIP, OnSessionHangup(session, channel));
    KIV_SEND(kCallRootQueue, OnSessionHangup(session, channel));
    KIV_SEND(kCallRootRingGroup, OnSessionHangup(session, channel));
    DeferSessionClose(call_id, kReasonHangup);
}

void CNerlowCallSessionSIP::OnCallInviteTimeout(int32_t call_id) {
    if (CNerlowCallSessionRoot* owner = Owner(dialled_owner_, call_id)) {
        owner->OnSessionInviteTimeout(GetSessionOfCall(call_id), GetChannelOfCall(call_id));
    }
    CloseSessionLeg(call_id, kReasonTimeout);
}

void CNerlowCallSessionSIP::OnCallAckTimeout(int32_t call_id) {
    if (CNerlowCallSessionRoot* owner = Owner(answered_owner_, call_id)) {
        owner->OnSessionAckTimeout(GetSessionOfCall(call_id), GetChannelOfCall(call_id));
    }
    CloseSessionLeg(call_id, kReasonTimeout);
}

void CNerlowCallSessionSIP::OnDetectedAMD(int32_t call_id, int32_t is_human) {
    const int32_t session = GetSessionOfCall(call_id);
    if (session == -1) return;
    KIV_SEND(kCallRootCallAMD, OnSessionDetectedAMD(session, GetChannelOfCall(call_id), is_human));
}

void CNerlowCallSessionSIP::OnCallOnHold(int32_t call_id) {
    const int32_t session = GetSessionOfCall(call_id);
    if (session == -1) return;
    KIV_SEND(kCallRootHoldCall, OnSessionHoldRequest(session, GetChannelOfCall(call_id)));
}

void CNerlowCallSessionSIP::OnCallOffHold(int32_t call_id) {
    const int32_t session = GetSessionOfCall(call_id);
    if (session == -1) return;
    KIV_SEND(kCallRootHoldCall, OnSessionUnholdRequest(session, GetChannelOfCall(call_id)));
}

void CNerlowCallSessionSIP::OnDetectedDigitDTMF(int32_t call_id, int32_t digit) {
    const int32_t session = GetSessionOfCall(call_id);
    if (session == -1) return;
    KIV_SEND(kCallRootDigitDTMF, OnSessionDigitDTMF(session, GetChannelOfCall(call_id), digit));
}

void CNerlowCallSessionSIP::OnDialToneStart(int32_t call_id, int32_t wave_id) {
    KIV_SEND(kCallRootDialTone,
             OnSessionDialToneStart(GetSessionOfCall(call_id), GetChannelOfCall(call_id), wave_id));
}

void CNerlowCallSessionSIP::OnDialToneStop(int32_t call_id, int32_t wave_id) {
    KIV_SEND(kCallRootDialTone,
             OnSessionDialToneStop(GetSessionOfCall(call_id), GetChannelOfCall(call_id), wave_id));
}

void CNerlowCallSessionSIP::OnUserAdded(const char* user) {
    KIV_BROADCAST(OnSessionUserAdded(user));
}

void CNerlowCallSessionSIP::OnUserRemoved(const char* user) {
    KIV_BROADCAST(OnSessionUserRemoved(user));
}

void CNerlowCallSessionSIP::OnCallEnded(int32_t call_id) {
    ContinueSessionClose(call_id);
}

// ---- operations ----

int32_t CNerlowCallSessionSIP::DialPeer(const char* caller_name, const char* caller_id,
                                        const char* dial_no, int32_t peer_type,
                                        const char* peer_name, const char* codec_list,
                                        const char* video_codec_list, int32_t timeout,
                                        int32_t trunk_call) {
    int32_t call = -1;
    switch (peer_type) {
        case kPeerUser: {
            std::string trunk_ip;
            int32_t trunk_port = 0;
            if (trunk_call != -1) Router().GetCallRemoteAddress(trunk_call, trunk_ip, trunk_port);
            call = Router().DialCallToUser(
                peer_name, caller_name, caller_id, codec_list, video_codec_list, dial_no, timeout,
                trunk_ip.empty() ? nullptr : trunk_ip.c_str(), trunk_port);
            break;
        }
        case kPeerLine:
            call = Router().DialCallToLine(peer_name, caller_name, caller_id, codec_list,
                                           video_codec_list, dial_no, timeout);
            break;
        case kPeerDirect:
            call = Router().DialCallToDirect(peer_name, caller_name, caller_id, codec_list,
                                             video_codec_list, dial_no, timeout);
            break;
        default:
            return Fail(kBadParameter, -1);
    }
    return call == -1 ? CopyRouterError(-1) : call;
}

int32_t CNerlowCallSessionSIP::AddDialledCall(int32_t session, int32_t channel, int32_t call,
                                              int32_t peer_type, const char* peer_name,
                                              CNerlowCallSessionRoot* owner) {
    Router().SetCallPeer(call, peer_type, peer_name);
    const int32_t attached = AttachCall(session, channel, call);
    if (attached == 0) {
        Router().CloseCall(call);
        return Fail(kSessionFailed, -1);
    }
    if (owner) {
        dialled_owner_.erase(call);
        dialled_owner_[call] = owner;
    }
    KIV_BROADCAST(OnSessionCallAdded(1, attached, channel, peer_type, Text(peer_name)));
    KIV_SEND(kCallRootCallMain,
             OnSessionCallAddedMain(attached, channel, peer_type, Text(peer_name)));
    return attached;
}

int32_t CNerlowCallSessionSIP::DialSessionCall(int32_t ringing_session, const char* caller_name,
                                               const char* caller_id, const char* dial_no,
                                               int32_t peer_type, const char* peer_name,
                                               int32_t timeout, CNerlowCallSessionRoot* owner) {
    const int32_t call =
        DialPeer(caller_name, caller_id, dial_no, peer_type, peer_name, "", "", timeout);
    if (call == -1) return -1;
    const int32_t session = AddDialledCall(-1, 1, call, peer_type, peer_name, owner);
    if (session == -1) return -1;
    SetAnswerTimeout(session, timeout);
    if (ringing_session != -1 && peer_type == kPeerUser) {
        KIV_SEND(kCallRootPickUp, OnPickUpRinging(ringing_session, 0, Text(peer_name)));
    }
    return session;
}

int32_t CNerlowCallSessionSIP::AcceptSessionCall(int32_t session, const char* caller_name,
                                                 const char* caller_id, const char* dial_no,
                                                 int32_t peer_type, const char* peer_name,
                                                 int32_t timeout, CNerlowCallSessionRoot* owner) {
    const int32_t channel = GetFreeChannel(session);
    if (channel == -1) return Fail(kAlreadyExists);
    if (peer_type != kPeerUser && peer_type != kPeerLine && peer_type != kPeerDirect) {
        return Fail(kBadParameter);
    }
    const int32_t first = GetFirstCall(session);
    const bool first_incoming = first != -1 && Router().IsCallIncoming(first);
    std::string name = Text(caller_name);
    std::string id = Text(caller_id);
    if (name.empty() || id.empty()) {
        if (peer_type == kPeerLine) {
            std::string line_user;
            std::string line_display;
            if (Router().GetLineUser(peer_name, line_user, line_display)) {
                if (name.empty()) name = line_display;
                if (id.empty()) id = line_user;
            }
        } else if (first != -1) {
            std::string a;
            std::string b;
            if (Router().GetCallCallerIdOrDialNo(first, first_incoming ? 1 : 0, a, b)) {
                if (name.empty()) name = a;
                if (id.empty()) id = b;
            }
        }
    }
    std::string audio;
    std::string video;
    if (first != -1) {
        audio = first_incoming ? Router().GetCallRemoteAudioCodecList(first)
                               : Router().GetCallLocalAudioCodecList(first);
        video = first_incoming ? Router().GetCallRemoteVideoCodecList(first)
                               : Router().GetCallLocalVideoCodecList(first);
    }
    int32_t trunk_call = -1;
    if (first_incoming) {
        int32_t first_type = -1;
        std::string first_name;
        if (Router().GetCallPeer(first, first_type, first_name) &&
            (first_type == kPeerLine || first_type == kPeerDirect)) {
            trunk_call = first;
        }
    }
    const int32_t call = DialPeer(name.c_str(), id.c_str(), dial_no, peer_type, peer_name,
                                  audio.c_str(), video.c_str(), timeout, trunk_call);
    if (call == -1) return 0;
    if (AddDialledCall(session, channel, call, peer_type, peer_name, owner) == -1) return 0;
    if (peer_type == kPeerUser) {
        // The caller waits on the channel the new leg did not take.
        KIV_SEND(kCallRootPickUp, OnPickUpRinging(session, channel == 0 ? 1 : 0, Text(peer_name)));
    }
    return 1;
}

int32_t CNerlowCallSessionSIP::AnswerSessionCall(int32_t session, CNerlowCallSessionRoot* owner) {
    // A session that is gone has no call to answer either: 251.
    const int32_t call = FirstIncomingCall(session);
    if (call == -1) return Fail(kInvalidId);
    const CCallSessionData* record = FindSession(session);
    const int32_t other = record->call[0] == call ? record->call[1] : record->call[0];
    const int32_t timeout = record->answer_timeout;
    int32_t ok = 0;
    if (other != -1) {
        const std::string audio = Router().GetCallRemoteAudioCodecList(other);
        const std::string video = Router().GetCallRemoteVideoCodecList(other);
        ok = Router().AcceptCallWithCodecs(call, audio.c_str(), video.c_str(), timeout);
    } else {
        ok = Router().AcceptCall(call, timeout);
    }
    if (!ok) return CopyRouterError();
    if (owner) {
        answered_owner_.erase(call);
        answered_owner_[call] = owner;
    }
    return 1;
}

int32_t CNerlowCallSessionSIP::RejectSessionCall(int32_t session, int32_t status,
                                                 const char* reason) {
    const int32_t call = FirstIncomingCall(session);
    if (call == -1) return Fail(kInvalidId);
    if (!Router().SendCallStatusResponse(call, status, reason, "", nullptr)) {
        return CopyRouterError();
    }
    if (!BeginSessionClose(call, kReasonRejected)) return Fail(kInvalidId);
    return 1;
}

int32_t CNerlowCallSessionSIP::SendSessionStatus(int32_t session, int32_t status,
                                                 const char* reason, const char* contact) {
    const CCallSessionData* record = FindSession(session);
    if (!record || record->call[0] == -1) return Fail(kDoesNotExist);
    const int32_t call = record->call[0];
    int32_t ended = 0;
    if (!Router().SendCallStatusResponse(call, status, reason, contact, &ended)) {
        return CopyRouterError();
    }
    if (ended) CloseSessionLeg(call, kReasonFailed);
    return 1;
}

int32_t CNerlowCallSessionSIP::CloseSessionCall(int32_t session, int32_t channel, int32_t reason) {
    const int32_t call = GetChannelCall(session, channel);
    if (call != -1 && BeginSessionClose(call, reason)) return 1;
    return Fail(kInvalidId);
}

int32_t CNerlowCallSessionSIP::RefreshSessionCall(int32_t session, int32_t channel,
                                                  const char* caller_name, const char* caller_id,
                                                  const char* codec_list, int32_t timeout) {
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kInvalidId);
    return Router().RefreshCallSession(call, caller_name, caller_id, codec_list, timeout)
               ? 1
               : CopyRouterError();
}

int32_t CNerlowCallSessionSIP::GetSessionPeer(int32_t session, int32_t channel, int32_t& peer_type,
                                              std::string& peer_name) {
    peer_type = -1;
    peer_name.clear();
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1 || !Router().Calls().GetCallPeer(call, peer_type, peer_name)) {
        peer_type = -1;
        return Fail(kInvalidId);
    }
    return 1;
}

std::string CNerlowCallSessionSIP::GetSessionCallId(int32_t session, int32_t channel_flag) {
    if (!FindSession(session)) {
        Fail(kDoesNotExist);
        return std::string();
    }
    std::string id = Router().GetCallHeaderCallId(GetChannelCall(session, channel_flag ? 1 : 0));
    if (id.empty()) CopyRouterError();
    return id;
}

std::string CNerlowCallSessionSIP::GetSessionUserAgent(int32_t session, int32_t channel) {
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) {
        Fail(kInvalidId);
        return std::string();
    }
    std::string agent = Router().GetUserAgentNameCall(call);
    if (agent.empty()) CopyRouterError();
    return agent;
}

int32_t CNerlowCallSessionSIP::GetSessionCodec(int32_t session, int32_t channel, int32_t transmit) {
    if (!FindSession(session)) return Fail(kNoSession, -1);
    if (channel != 0 && channel != 1) return -1;
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kVoiceNotConnected, -1);
    const int32_t codec = Router().GetCallCodec(call, transmit);
    return codec != -1 ? codec : CopyRouterError(-1);
}

int32_t CNerlowCallSessionSIP::IsSessionCallConnected(int32_t session, int32_t channel) {
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return Fail(kDoesNotExist);
    return Router().IsCallConnected(call);
}

int32_t CNerlowCallSessionSIP::MoveSessionCall(int32_t src_session, int32_t channel,
                                               int32_t dst_session) {
    // A move within one session would detach the session's only call, free
    // the session and then fail to attach: refused before anything changes.
    if (src_session == dst_session) return Fail(kBadParameter);
    const int32_t free_channel = GetFreeChannel(dst_session);
    if (free_channel == -1) return Fail(kNoFreeChannel);
    const int32_t call = GetChannelCall(src_session, channel);
    if (call == -1) return Fail(kInvalidId);
    DetachCall(call, kReasonMoved);
    if (AttachCall(dst_session, free_channel, call) == 0) {
        // Never leave a live call that no session holds.
        Router().CloseCall(call);
        return Fail(kSessionFailed);
    }
    return 1;
}

int32_t CNerlowCallSessionSIP::SplitSession(int32_t session, int32_t channel) {
    if (channel != 0 && channel != 1) return -1;
    if (!FindSession(session)) return Fail(kDoesNotExist, -1);
    const int32_t call = GetChannelCall(session, channel);
    if (call == -1) return -1;
    DetachCall(call, kReasonMoved);
    const int32_t created = AttachCall(-1, channel, call);
    if (created == 0) {
        Router().CloseCall(call);
        return Fail(kSessionFailed, -1);
    }
    CCallSessionData* record = FindSession(created);
    if (record->media_session == -1) {
        record->media_session = Router().OpenMediaSession();
        if (record->media_session == -1) return Fail(kSessionFailed, -1);
        Router().BindCallToSession(call, record->media_session);
    }
    return created;
}
