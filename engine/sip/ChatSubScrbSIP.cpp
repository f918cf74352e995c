#include "ChatSubScrbSIP.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "DialogAnswer.h"
#include "Digest.h"
#include "LinePool.h"
#include "SIPAddress.h"
#include "SIPIdentifiers.h"
#include "SIPLayerTick.h"
#include "SIPMessage.h"
#include "SIPVia.h"
#include "UserPool.h"

namespace {

constexpr int32_t kBadResponseCode = 228;
constexpr int32_t kCannotBuild = 229;
constexpr int32_t kUnknownId = 249;
constexpr int32_t kSchedule[] = {0, 2, 4, 6, 8, -1};
constexpr size_t kMaxNonces = 256;

std::atomic<int32_t> g_subscription_id{18};
std::atomic<int32_t> g_subscribe_cseq{1713};
std::atomic<int32_t> g_notify_cseq{1367};

}  // namespace

struct CChatSubScrbSIP::Sub {
    int32_t id = -1;
    // ---- watcher side ----
    std::string watcher_call_id;  // empty for the host's own subscriptions
    int32_t lifetime = 3600;
    std::string local_tag;
    std::string local_party;
    std::string watcher_party;
    std::string notify_target;
    std::vector<std::string> watcher_routes;
    uint32_t source_ip = 0;
    int32_t source_port = 0;
    int32_t peer_class = -1;
    int32_t line_id = -1;
    uint32_t counted_ip = 0;  // the source it is counted under
    std::string user;
    std::string local_host;
    int32_t local_port = 0;
    std::vector<std::string> nonces;
    std::string subscribe;         // the watcher's latest SUBSCRIBE
    int32_t watcher_expires = -1;  // -1: the watcher gave none
    std::string relayed_cseq;      // of the NOTIFY relayed to the watcher
    std::string relayed_branch;
    std::string watcher_cseq;  // of the watcher's latest SUBSCRIBE
    std::string answer;        // the final answer it got, for its retransmissions
    bool decided = false;      // the host has accepted or rejected it once
    int32_t undecided_sweeps = 0;
    // ---- target side ----
    std::string target_call_id;
    bool target_stored = false;
    kiv::SipRequestTarget target;
    std::string request_uri;
    std::string target_notify;      // the target's latest NOTIFY
    uint32_t target_notify_ip = 0;  // where it came from
    int32_t target_notify_port = 0;
    std::vector<std::string> target_routes;
    std::string sent_cseq;  // of the latest SUBSCRIBE to the target
    std::string sent_branch;
    std::string wire;  // that SUBSCRIBE as sent
    int32_t step = -1;
    int32_t elapsed = 0;
    bool resend = true;
    bool host_started = false;
    bool finished = false;
};

CChatSubScrbSIP::CChatSubScrbSIP(kiv::SipServiceContext& context, kiv::SipPresenceEvents& events)
    : context_(context), events_(events) {}

CChatSubScrbSIP::~CChatSubScrbSIP() = default;

CChatSubScrbSIP::Sub* CChatSubScrbSIP::ById(int32_t id) {
    const auto found = by_id_.find(id);
    return found == by_id_.end() ? nullptr : found->second.get();
}

void CChatSubScrbSIP::OnLayerTimer(uint32_t timer_id) {
    if (timer_id == kiv::kTimer2s) OnTick();
    if (timer_id == kiv::kTimer30s) OnSweep();
}

void CChatSubScrbSIP::AnswerAtHand(const kiv::SipInbound& in, const kiv::SipLocalAddress& local,
                                   int32_t status, const char* reason, const char* www) {
    char tag[kiv::kTagSize];
    kiv::MakeTag(tag, sizeof tag);
    const char* text = nullptr;
    if (kiv::BuildDialogAnswer(in.message, status, reason, www, tag, local.host, local.port,
                               in.source_ip, in.source_port, in.arena, text)) {
        context_.SendToAddress(text, in.source_ip, in.source_port);
    }
}

bool CChatSubScrbSIP::AnswerWatcher(Sub& sub, int32_t status, const char* reason, const char* www) {
    kiv::SipArena arena;
    CSIPMessage request;
    const char* text = nullptr;
    if (sub.subscribe.empty() || !request.Parse(sub.subscribe.c_str(), arena) ||
        !kiv::BuildDialogAnswer(request, status, reason, www, sub.local_tag.c_str(),
                                sub.local_host.c_str(), sub.local_port, sub.source_ip,
                                sub.source_port, arena, text)) {
        last_error_ = kCannotBuild;
        return false;
    }
    context_.SendToAddress(text, sub.source_ip, static_cast<uint16_t>(sub.source_port));
    // A final answer is what the SUBSCRIBE's retransmissions get.
    if (status >= 200) sub.answer = text;
    return true;
}

void CChatSubScrbSIP::OnRequestSUBSCRIBE(const kiv::SipInbound& in,
                                         const kiv::SipLocalAddress& local) {
    const CSIPMessage& m = in.message;
    const char* call_id = m.GetCallId();
    if (!call_id) return;
    CUserObject* binding = nullptr;
    CLineObject* line = nullptr;
    const int32_t peer_class =
        context_.ClassifySender(m, in.source_ip, in.source_port, &binding, &line);
    if (peer_class == 3 && !context_.IsDirectPeer(in.source_ip, in.source_port)) {
        // A stranger: refused at once, nothing kept, nobody told.
        AnswerAtHand(in, local, 403, "Forbidden", nullptr);
        return;
    }
    Sub* sub = nullptr;
    const auto known = by_watcher_call_id_.find(call_id);
    if (known != by_watcher_call_id_.end()) sub = ById(known->second);
    const char* cseq = m.GetCSeq();
    if (sub && cseq && sub->watcher_cseq == cseq && sub->source_ip == in.source_ip) {
        // The latest SUBSCRIBE again: its answer again; while the target has
        // not answered, the relayed SUBSCRIBE again (it has no schedule of
        // its own); nothing while the host decides.
        if (!sub->answer.empty()) {
            context_.SendToAddress(sub->answer.c_str(), in.source_ip, in.source_port);
        } else if (sub->decided && sub->target_stored && !sub->wire.empty()) {
            TransmitToTarget(*sub, sub->wire);
        }
        return;
    }
    if (m.HasAuthorization()) {
        // Nothing stored changes for a SUBSCRIBE with credentials.
        kiv::DigestCredentials credentials;
        if (!m.GetAuthorization(credentials)) {
            AnswerAtHand(in, local, 403, "Forbidden", nullptr);
            if (sub) events_.RaiseChatStatusSubscribeAuthFailed(sub->id, "");
            return;
        }
        const bool issued = sub && std::find(sub->nonces.begin(), sub->nonces.end(),
                                             credentials.nonce) != sub->nonces.end();
        if (!issued) {
            if (!sub) return;
            char nonce[64];
            kiv::MakeRandomId(nonce, sizeof nonce);
            sub->nonces.push_back(nonce);
            if (sub->nonces.size() > kMaxNonces) sub->nonces.erase(sub->nonces.begin());
            const char* www =
                kiv::BuildWwwAuthenticate(context_.GetDomainRealm().c_str(), nonce, in.arena);
            AnswerAtHand(in, local, 401, "Unauthorized", www);
            return;
        }
        // No credentials are ever expected: nothing can be proven.
        AnswerAtHand(in, local, 403, "Forbidden", nullptr);
        events_.RaiseChatStatusSubscribeAuthFailed(sub->id, credentials.user);
        return;
    }
    if (!sub) {
        const auto use = per_source_.find(in.source_ip);
        if (by_id_.size() >= std::min(capacity_, kMaxSubscriptions) ||
            (use != per_source_.end() && use->second >= kMaxPerSource)) {
            AnswerAtHand(in, local, 503, "Service Unavailable", nullptr);
            return;
        }
        auto made = std::make_unique<Sub>();
        made->id = g_subscription_id.fetch_add(1);
        made->watcher_call_id = call_id;
        char target_call_id[kiv::kCallIdSize];
        kiv::MakeCallId(target_call_id, sizeof target_call_id);
        made->target_call_id = target_call_id;
        made->peer_class = peer_class;
        made->counted_ip = in.source_ip;
        ++per_source_[in.source_ip];
        if (made->peer_class == 1 && binding) made->user = binding->user_name;
        if (made->peer_class == 2 && line) made->line_id = line->line_id;
        sub = made.get();
        by_watcher_call_id_[call_id] = made->id;
        by_target_call_id_[made->target_call_id] = made->id;
        by_id_[made->id] = std::move(made);
    }
    sub->finished = false;
    sub->subscribe = in.text;
    sub->watcher_cseq = cseq ? cseq : "";
    sub->answer.clear();
    sub->undecided_sweeps = 0;
    sub->source_ip = in.source_ip;
    sub->source_port = in.source_port;
    sub->local_host = local.host;
    sub->local_port = local.port;
    const char* to = m.GetTo() ? m.GetTo() : "";
    if (const char* tag = m.GetToTag()) {
        sub->local_tag = tag;
        sub->local_party = to;
    } else {
        if (sub->local_tag.empty()) {
            char tag_text[kiv::kTagSize];
            kiv::MakeTag(tag_text, sizeof tag_text);
            sub->local_tag = tag_text;
        }
        sub->local_party = std::string(to) + ";tag=" + sub->local_tag;
    }
    sub->watcher_party = m.GetFrom() ? m.GetFrom() : "";
    const char* uri = kiv::BareUri(sub->watcher_party.c_str(), in.arena);
    sub->notify_target = uri ? uri : "";
    sub->watcher_routes.clear();
    m.GetRecordRouteList(sub->watcher_routes);
    const int64_t expires = m.GetExpires();
    sub->watcher_expires =
        expires < 0 ? -1 : static_cast<int32_t>(std::min<int64_t>(expires, kMaxExpires));
    sub->lifetime = sub->watcher_expires < 0 ? 3600 : sub->watcher_expires + 30;
    const char* from_user = m.GetFromUser();
    const char* to_user = m.GetToUser();
    events_.RaiseChatStatusSubscribe(sub->id, sub->peer_class, sub->line_id, sub->user.c_str(),
                                     from_user ? from_user : "", to_user ? to_user : "",
                                     sub->watcher_party.c_str(), to, in.source_ip, in.source_port);
}

void CChatSubScrbSIP::StoreTarget(Sub& sub, const kiv::SipRequestTarget& target) {
    sub.target.dest_ip = target.dest_ip;
    sub.target.dest_port = target.dest_port;
    sub.target.local_host = target.local_host;
    sub.target.local_port = target.local_port;
    if (sub.target_stored) return;
    // The first accept fixes the parties and the host; later ones only the addresses.
    kiv::SipArena arena;
    const char* tag = nullptr;
    bool added = false;
    const char* from = kiv::AddNewTag(target.from.c_str(), tag, arena, added);
    const char* uri = kiv::BareUri(target.to.c_str(), arena);
    sub.target.from = from ? from : target.from;
    sub.target.to = target.to;
    sub.request_uri = uri ? uri : "";
    sub.target.dest_host = target.dest_host;
    sub.target.dest_host_port = target.dest_host_port;
    sub.target_stored = true;
}

bool CChatSubScrbSIP::BuildSubscribe(Sub& sub, int32_t expires) {
    kiv::SipArena arena;
    CSIPMessage request;
    char branch[kiv::kBranchSize];
    kiv::MakeBranch(branch, sizeof branch);
    const int32_t cseq = g_subscribe_cseq.fetch_add(1);
    kiv::AddressParts from;
    kiv::ParseAddress(sub.target.from.c_str(), arena, from);
    if (!request.Init(arena) || !request.SetMethod("SUBSCRIBE") ||
        !request.SetRequestUri(sub.request_uri.c_str()) ||
        !request.SetFrom(sub.target.from.c_str()) || !request.SetTo(sub.target.to.c_str()) ||
        !request.SetUserAgent() || !request.SetCallId(sub.target_call_id.c_str()) ||
        !request.SetContact(nullptr, from.user, sub.target.local_host.c_str(),
                            sub.target.local_port, nullptr)) {
        return false;
    }
    if (expires >= 0 && !request.SetExpires(expires)) return false;
    if (!request.SetEvent("presence") || !request.SetAllow() ||
        !request.SetCSeqNumber(cseq, "SUBSCRIBE") ||
        !request.AddVia(sub.target.local_host.c_str(), sub.target.local_port, branch) ||
        !request.SetMaxForwards("70")) {
        return false;
    }
    if (!sub.target_routes.empty() && !request.AddRouteList(sub.target_routes)) return false;
    if (expires != 0 && !request.SetHeader("Accept",
                                           "multipart/related, application/rlmi+xml, "
                                           "application/pidf+xml")) {
        return false;
    }
    const char* text = nullptr;
    if (!request.ToText(text)) return false;
    sub.wire = text;
    sub.sent_cseq = std::to_string(cseq) + " SUBSCRIBE";
    sub.sent_branch = branch;
    return true;
}

void CChatSubScrbSIP::TransmitToTarget(const Sub& sub, const std::string& text) {
    if (sub.target.dest_port == -1) {
        context_.SendToHost(text.c_str(), sub.target.dest_host.c_str(), sub.target.dest_host_port);
    } else {
        context_.SendToAddress(text.c_str(), sub.target.dest_ip,
                               static_cast<uint16_t>(sub.target.dest_port));
    }
}

bool CChatSubScrbSIP::AcceptSubscribe(int32_t id, const kiv::SipRequestTarget& target) {
    Sub* sub = ById(id);
    if (!sub || sub->host_started) {
        last_error_ = kUnknownId;
        return false;
    }
    sub->finished = false;
    sub->decided = true;
    StoreTarget(*sub, target);
    if (!BuildSubscribe(*sub, sub->watcher_expires)) {
        last_error_ = kCannotBuild;
        return false;
    }
    // Relayed SUBSCRIBEs go once: the watcher's own resends bring them again.
    TransmitToTarget(*sub, sub->wire);
    return true;
}

bool CChatSubScrbSIP::RejectSubscribe(int32_t id, int32_t status, const char* reason) {
    Sub* sub = ById(id);
    if (!sub || sub->host_started) {
        last_error_ = kUnknownId;
        return false;
    }
    if (status < 400 || status > 499) {
        last_error_ = kBadResponseCode;
        return false;
    }
    sub->decided = true;
    return AnswerWatcher(*sub, status, reason ? reason : "", nullptr);
}

int32_t CChatSubScrbSIP::SendSubscribe(const kiv::SipRequestTarget& target) {
    if (by_id_.size() >= std::min(capacity_, kMaxSubscriptions)) {
        last_error_ = kCannotBuild;
        return -1;
    }
    auto sub = std::make_unique<Sub>();
    sub->id = g_subscription_id.fetch_add(1);
    char target_call_id[kiv::kCallIdSize];
    kiv::MakeCallId(target_call_id, sizeof target_call_id);
    sub->target_call_id = target_call_id;
    sub->host_started = true;
    StoreTarget(*sub, target);
    if (!BuildSubscribe(*sub, 3600)) {
        last_error_ = kCannotBuild;
        return -1;
    }
    // First sent by the next tick.
    sub->step = 0;
    sub->elapsed = 0;
    const int32_t id = sub->id;
    by_target_call_id_[sub->target_call_id] = id;
    by_id_[id] = std::move(sub);
    return id;
}

void CChatSubScrbSIP::Finish(Sub& sub, int32_t status, const char* reason) {
    if (!sub.host_started || sub.finished) return;
    sub.finished = true;
    sub.step = -1;
    if (status >= 200 && status < 300) {
        events_.RaiseChatStatusSendSubscribeSuccess(sub.id);
    } else {
        events_.RaiseChatStatusSendSubscribeFailed(sub.id, status, reason);
    }
}

void CChatSubScrbSIP::OnResponseSUBSCRIBE(const kiv::SipInbound& in) {
    const CSIPMessage& m = in.message;
    const char* call_id = m.GetCallId();
    if (!call_id) return;
    const auto found = by_target_call_id_.find(call_id);
    if (found == by_target_call_id_.end()) return;
    Sub* sub = ById(found->second);
    kiv::ViaParts via;
    const char* cseq = m.GetCSeq();
    if (!sub || !cseq || sub->sent_cseq != cseq || !m.GetTopVia(via) || !via.branch ||
        sub->sent_branch != via.branch) {
        return;
    }
    const int32_t status = m.GetStatusCode();
    const std::string reason = m.GetReasonPhrase() ? m.GetReasonPhrase() : "";
    if (status >= 100 && status < 200) {
        sub->resend = false;  // the clock runs on
    } else if (status >= 200 && status < 300) {
        sub->step = -1;
        if (m.GetExpires() != 0) {
            sub->target_routes.clear();
            m.GetRecordRouteList(sub->target_routes);
        } else {
            sub->target_stored = false;
        }
        Finish(*sub, status, reason.c_str());
    } else if (status >= 300) {
        sub->step = -1;
        sub->target_stored = false;
        Finish(*sub, status, reason.c_str());
    }
    if (!sub->host_started) AnswerWatcher(*sub, status, reason.c_str(), nullptr);
}

void CChatSubScrbSIP::OnRequestNOTIFY(const kiv::SipInbound& in) {
    const CSIPMessage& m = in.message;
    const char* call_id = m.GetCallId();
    if (!call_id) return;
    const auto found = by_target_call_id_.find(call_id);
    if (found == by_target_call_id_.end()) return;
    Sub* sub = ById(found->second);
    if (!sub || sub->host_started || sub->subscribe.empty()) return;
    sub->target_notify = in.text;
    sub->target_notify_ip = in.source_ip;
    sub->target_notify_port = in.source_port;
    kiv::SipArena arena;
    CSIPMessage notify;
    char branch[kiv::kBranchSize];
    kiv::MakeBranch(branch, sizeof branch);
    const int32_t cseq = g_notify_cseq.fetch_add(1);
    kiv::AddressParts local_party;
    kiv::ParseAddress(sub->local_party.c_str(), arena, local_party);
    const char* state = m.GetSubscriptionState();
    const char* type = m.GetContentType();
    const char* body = m.GetBody();
    if (!notify.Init(arena) || !notify.SetMethod("NOTIFY") ||
        !notify.SetRequestUri(sub->notify_target.c_str()) || !notify.SetUserAgent() ||
        !notify.SetFrom(sub->local_party.c_str()) || !notify.SetTo(sub->watcher_party.c_str()) ||
        !notify.SetContact(nullptr, local_party.user, sub->local_host.c_str(), sub->local_port,
                           nullptr) ||
        !notify.SetCallId(sub->watcher_call_id.c_str()) || !notify.SetEvent("presence") ||
        !notify.SetAllow() || !notify.SetCSeqNumber(cseq, "NOTIFY") ||
        !notify.AddVia(sub->local_host.c_str(), sub->local_port, branch) ||
        !notify.SetMaxForwards("70")) {
        return;
    }
    if (!sub->watcher_routes.empty() && !notify.AddRouteList(sub->watcher_routes)) return;
    if (state && *state && !notify.SetSubscriptionState(state)) return;
    if (type && *type && !notify.SetContentType(type)) return;
    if (body && *body && !notify.SetBody(body)) return;
    const char* text = nullptr;
    if (!notify.ToText(text)) return;
    sub->relayed_cseq = std::to_string(cseq) + " NOTIFY";
    sub->relayed_branch = branch;
    context_.SendToAddress(text, sub->source_ip, static_cast<uint16_t>(sub->source_port));
}

bool CChatSubScrbSIP::OnResponseNOTIFY(const kiv::SipInbound& in) {
    const CSIPMessage& m = in.message;
    const char* call_id = m.GetCallId();
    if (!call_id || !*call_id) return false;
    const auto found = by_watcher_call_id_.find(call_id);
    if (found == by_watcher_call_id_.end()) return false;
    Sub* sub = ById(found->second);
    kiv::ViaParts via;
    const char* cseq = m.GetCSeq();
    if (!sub || !cseq || sub->relayed_cseq != cseq || !m.GetTopVia(via) || !via.branch ||
        sub->relayed_branch != via.branch || sub->target_notify.empty()) {
        return false;
    }
    kiv::SipArena arena;
    CSIPMessage notify;
    const char* text = nullptr;
    // The target's NOTIFY gets the watcher's status and reason, where the
    // NOTIFY came from (its source, which names no host to look up).
    if (notify.Parse(sub->target_notify.c_str(), arena)) {
        const uint32_t ip = sub->target_notify_ip;
        const int32_t port = sub->target_notify_port;
        if (kiv::BuildDialogAnswer(notify, m.GetStatusCode(),
                                   m.GetReasonPhrase() ? m.GetReasonPhrase() : "", nullptr, nullptr,
                                   sub->target.local_host.c_str(), sub->target.local_port, ip, port,
                                   arena, text)) {
            context_.SendToAddress(text, ip, static_cast<uint16_t>(port));
        }
    }
    sub->target_notify.clear();
    return true;
}

void CChatSubScrbSIP::OnTick() {
    std::vector<int32_t> ids;
    for (const auto& entry : by_id_) {
        if (entry.second->step >= 0) ids.push_back(entry.first);
    }
    for (const int32_t id : ids) {
        Sub* sub = ById(id);
        if (!sub || sub->step < 0) continue;
        const int32_t due = kSchedule[sub->step];
        if (due == -1) {
            sub->step = -1;
            Finish(*sub, 408, "Request Timeout");
            continue;
        }
        if (due == sub->elapsed) {
            ++sub->step;
            if (sub->resend) TransmitToTarget(*sub, sub->wire);
        }
        sub->elapsed += 2;
    }
}

void CChatSubScrbSIP::Remove(int32_t id) {
    const auto found = by_id_.find(id);
    if (found == by_id_.end()) return;
    Sub& sub = *found->second;
    if (!sub.host_started) {
        const auto use = per_source_.find(sub.counted_ip);
        if (use != per_source_.end() && --use->second == 0) per_source_.erase(use);
    }
    if (!sub.watcher_call_id.empty()) by_watcher_call_id_.erase(sub.watcher_call_id);
    by_target_call_id_.erase(sub.target_call_id);
    by_id_.erase(found);
}

void CChatSubScrbSIP::OnSweep() {
    std::vector<int32_t> gone;
    for (auto& entry : by_id_) {
        Sub& sub = *entry.second;
        if (sub.finished) {
            gone.push_back(entry.first);
            continue;
        }
        // One the host has never decided goes at the second sweep after its
        // latest SUBSCRIBE.
        if (!sub.host_started && !sub.decided && ++sub.undecided_sweeps >= 2) {
            gone.push_back(entry.first);
            continue;
        }
        sub.lifetime -= 30;
        if (sub.lifetime < 0) gone.push_back(entry.first);
    }
    for (const int32_t id : gone) Remove(id);
}
