#include "BusyLampSIP.h"

#include <algorithm>
#include <cctype>

#include "SIPBuilders.h"
#include "SIPLayerTick.h"
#include "SIPMessage.h"
#include "SocketSIP.h"
#include "UserPool.h"
#include "engine/frame/KivRandom.h"
#include "engine/frame/KivText.h"

namespace {

constexpr int32_t kBadState = 247;
constexpr int32_t kUnknownId = 251;
constexpr int32_t kNoWatchers = 253;
constexpr int32_t kCannotBuild = 229;

std::string Lower(const std::string& text) {
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string XmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

const char* StateText(int32_t state) {
    switch (state) {
        case 0:
            return "terminated";
        case 1:
            return "early";
        case 2:
            return "confirmed";
        default:
            return "unknown";
    }
}

}  // namespace

CBusyLampSubScrb::CBusyLampSubScrb(kiv::SipServiceContext& context, CBusyLampSIP& owner, int32_t id)
    : CObjSUBSCRIBE(context), owner_(owner), id_(id), notify_(context) {}

void CBusyLampSubScrb::OnSubscribeExpired() {
    owner_.Unsubscribe(*this);
}

void CBusyLampSubScrb::OnSubscribeAccepted() {
    owner_.Accepted(*this);
}

void CBusyLampSubScrb::OnSubscribeAuthAccepted() {
    owner_.Accepted(*this);
}

void CBusyLampSubScrb::OnSubscribeAuthFailed() {
    owner_.AuthFailed(*this);
}

CBusyLampSIP::CBusyLampSIP(kiv::SipServiceContext& context, kiv::SipBusyLampEvents& events)
    : context_(context), events_(events) {
    const int32_t start = kiv::Rand15();
    next_id_ = start ? start : 2309;
}

CBusyLampSIP::~CBusyLampSIP() = default;

int32_t CBusyLampSIP::NextId() {
    for (int probe = 0; probe < 50000; ++probe) {
        int32_t candidate = next_id_ + 1;
        if (candidate == -1 || candidate == 0) {
            candidate = 1;
            wrapped_ = true;
        }
        next_id_ = candidate;
        if (!wrapped_ || subscriptions_.count(candidate) == 0) return candidate;
    }
    return -1;
}

void CBusyLampSIP::AnswerPlain(const kiv::SipInbound& in, const kiv::SipLocalAddress& local,
                               int32_t status, const char* reason) {
    const std::string received = CSocketSIP::IpToString(in.source_ip);
    const char* text = nullptr;
    if (kiv::BuildStandaloneResponse(in.message, status, reason, received.c_str(), in.source_port,
                                     local.host, local.port, in.arena, text)) {
        context_.SendToAddress(text, in.source_ip, in.source_port);
    }
}

void CBusyLampSIP::OnRequestSUBSCRIBE(const kiv::SipInbound& in, CUserObject* binding,
                                      const kiv::SipLocalAddress& local) {
    const CSIPMessage& m = in.message;
    const char* monitored = m.GetToUser();
    const char* watcher = m.GetFromUser();
    const char* entity = m.GetRequestUri();
    const char* call_id = m.GetCallId();
    // Only users of the directory can be watched.
    if (!monitored || !context_.FindUser(monitored)) {
        AnswerPlain(in, local, 404, "Not Found");
        return;
    }
    if (!watcher || !entity || !call_id) return;
    const auto known = by_call_id_.find(call_id);
    CBusyLampSubScrb* sub = nullptr;
    if (known != by_call_id_.end()) sub = subscriptions_[known->second].get();
    if (m.GetExpires() == 0) {
        if (!sub) return;
        sub->AnswerRequest(in, local, 200, "OK", 0);
        // A resent unsubscribe is answered again and ends nothing more.
        if (!sub->ended) Unsubscribe(*sub);
        return;
    }
    // A resend of the SUBSCRIBE at hand is not news to the host: it gets the
    // answer already given, or none while the host has not answered.
    if (sub && sub->Repeats(in)) {
        sub->ResendAnswer();
        return;
    }
    if (!sub) {
        const int32_t id =
            subscriptions_.size() < std::min(capacity_, kMaxSubscriptions) ? NextId() : -1;
        if (id == -1) {
            AnswerPlain(in, local, 503, "Service Unavailable");
            return;
        }
        auto made = std::make_unique<CBusyLampSubScrb>(context_, *this, id);
        sub = made.get();
        subscriptions_[id] = std::move(made);
        by_call_id_[call_id] = id;
        sub->watcher_user = watcher;
        sub->monitored_user = monitored;
    }
    // A SUBSCRIBE that fails its Authorization changes nothing stored.
    if (!sub->TakeSubscribe(in, local)) return;
    sub->ended = false;
    sub->watcher_user = watcher;
    sub->monitored_user = monitored;
    sub->entity = entity;
    if (binding) {
        sub->account_user = binding->user_name;
        sub->account_password = binding->password;
    }
    if (!m.HasAuthorization()) {
        AddWatcher(*sub);
        events_.RaiseBusyLampSubscribe(sub->Id(), sub->watcher_user.c_str(),
                                       sub->monitored_user.c_str(), in.source_ip, in.source_port);
    }
}

void CBusyLampSIP::AddWatcher(const CBusyLampSubScrb& sub) {
    std::vector<Watcher>& list = watchers_[Lower(sub.monitored_user)];
    for (const Watcher& w : list) {
        if (w.call_id == sub.CallId() &&
            kiv::EqualNoCase(w.watcher_user.c_str(), sub.watcher_user.c_str())) {
            return;
        }
    }
    list.push_back(Watcher{sub.CallId(), sub.watcher_user, sub.monitored_user});
}

void CBusyLampSIP::RemoveWatcher(const CBusyLampSubScrb& sub) {
    const auto found = watchers_.find(Lower(sub.monitored_user));
    if (found == watchers_.end()) return;
    std::vector<Watcher>& list = found->second;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Watcher& w) { return w.call_id == sub.CallId(); }),
               list.end());
    if (list.empty()) watchers_.erase(found);
}

void CBusyLampSIP::Unsubscribe(CBusyLampSubScrb& sub) {
    RemoveWatcher(sub);
    sub.ended = true;
    events_.RaiseBusyLampUnSubscribe(sub.Id(), sub.watcher_user.c_str(), sub.monitored_user.c_str(),
                                     sub.SourceIp(), sub.SourcePort());
}

void CBusyLampSIP::Accepted(CBusyLampSubScrb& sub) {
    const int32_t id = sub.Id();
    const std::string watcher = sub.watcher_user;
    Push(sub.monitored_user);
    events_.RaiseBusyLampSubscribeSuccess(id, watcher.c_str());
}

void CBusyLampSIP::AuthFailed(CBusyLampSubScrb& sub) {
    events_.RaiseBusyLampSubscribeFailed(sub.Id(), sub.watcher_user.c_str());
}

bool CBusyLampSIP::AcceptSubscribe(int32_t id, bool authenticate, int32_t expires) {
    const auto found = subscriptions_.find(id);
    if (found == subscriptions_.end() || found->second->ended) {
        last_error_ = kUnknownId;
        return false;
    }
    CBusyLampSubScrb& sub = *found->second;
    const bool ok = authenticate
                        ? sub.AnswerSubscribe(sub.account_user, sub.account_password, expires)
                        : sub.AnswerSubscribe("", "", expires);
    if (!ok) last_error_ = sub.GetErrorCode();
    return ok;
}

bool CBusyLampSIP::RejectSubscribe(int32_t id, int32_t status, const char* reason) {
    const auto found = subscriptions_.find(id);
    if (found == subscriptions_.end() || found->second->ended) {
        last_error_ = kUnknownId;
        return false;
    }
    if (found->second->RefuseSubscribe(status, reason)) return true;
    last_error_ = found->second->GetErrorCode();
    return false;
}

size_t CBusyLampSIP::NotifiesInFlight() const {
    size_t count = 0;
    for (const auto& entry : subscriptions_) count += entry.second->Notify().RecordCount();
    return count;
}

int32_t CBusyLampSIP::StateOf(const std::string& user) const {
    const auto found = users_.find(Lower(user));
    if (found == users_.end() || !found->second.registered) return 3;
    const UserState& s = found->second;
    if (s.calls.empty()) return 0;
    if (s.ringing > 0) return 1;
    if (s.talking > 0) return 2;
    return 0;
}

void CBusyLampSIP::Push(const std::string& user) {
    const auto found = watchers_.find(Lower(user));
    if (found == watchers_.end()) return;
    const int32_t state = StateOf(user);
    // The host may answer inside the event: raise from a copy.
    const std::vector<Watcher> list = found->second;
    for (const Watcher& w : list) {
        events_.RaiseBusyLampSendStatus(w.monitored_user.c_str(), w.watcher_user.c_str(), state);
    }
}

void CBusyLampSIP::DropUserIfIdle(const std::string& key) {
    const auto found = users_.find(key);
    if (found != users_.end() && found->second.calls.empty() && !found->second.registered) {
        users_.erase(found);
    }
}

void CBusyLampSIP::UserOnline(const char* user) {
    if (!user) return;
    users_[Lower(user)].registered = true;
    Push(user);
}

void CBusyLampSIP::UserOffline(const char* user) {
    if (!user) return;
    const std::string key = Lower(user);
    const auto found = users_.find(key);
    if (found == users_.end()) return;
    found->second.registered = false;
    DropUserIfIdle(key);
    Push(user);
}

void CBusyLampSIP::CallStarted(int32_t call_id, const char* user) {
    if (!user) return;
    const std::string key = Lower(user);
    UserState& s = users_[key];
    const auto known = s.calls.find(call_id);
    if (known != s.calls.end()) {
        // The call counts as ringing again, from whatever it was.
        if (known->second == 2 && s.talking > 0) --s.talking;
        if (known->second == 1 && s.ringing > 0) --s.ringing;
    }
    s.calls[call_id] = 1;
    ++s.ringing;
    call_users_[call_id] = key;
    Push(user);
}

void CBusyLampSIP::CallConnected(int32_t call_id, const char* user) {
    if (!user) return;
    const std::string key = Lower(user);
    const auto found = users_.find(key);
    if (found == users_.end()) return;
    UserState& s = found->second;
    const auto known = s.calls.find(call_id);
    if (known != s.calls.end() && known->second == 2) return;
    // Only a call counted as ringing leaves the ringing count.
    if (known != s.calls.end() && known->second == 1 && s.ringing > 0) --s.ringing;
    s.calls[call_id] = 2;
    ++s.talking;
    call_users_[call_id] = key;
    Push(user);
}

void CBusyLampSIP::CallEnded(int32_t call_id) {
    const auto owner = call_users_.find(call_id);
    if (owner == call_users_.end()) return;
    const std::string key = owner->second;
    call_users_.erase(owner);
    const auto found = users_.find(key);
    if (found == users_.end()) return;
    UserState& s = found->second;
    const auto known = s.calls.find(call_id);
    if (known == s.calls.end()) return;
    if (known->second == 2) {
        if (s.talking > 0) --s.talking;
    } else if (s.ringing > 0) {
        --s.ringing;
    }
    s.calls.erase(known);
    DropUserIfIdle(key);
    Push(key);
}

bool CBusyLampSIP::NotifyOne(CBusyLampSubScrb& sub, int32_t state) {
    const std::string body =
        "<?xml version=\"1.0\"?>\r\n"
        "<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"" +
        std::to_string(sub.version) + "\" state=\"full\" entity=\"" + XmlEscaped(sub.entity) +
        "\">\r\n<dialog id=\"" + XmlEscaped(sub.monitored_user) + "\">\r\n<state>" +
        StateText(state) + "</state>\r\n</dialog>\r\n</dialog-info>";
    CObjNOTIFY::Notify n;
    n.call_id = sub.CallId().c_str();
    n.body = body.c_str();
    n.from = sub.LocalParty().c_str();
    n.to = sub.WatcherParty().c_str();
    n.request_uri = sub.NotifyTarget().c_str();
    n.event = "dialog";
    n.subscription_state = "active";
    n.content_type = "application/dialog-info+xml";
    n.dest_ip = sub.SourceIp();
    n.dest_port = sub.SourcePort();
    n.local_host = sub.LocalHost().c_str();
    n.local_port = sub.LocalPort();
    if (!sub.Notify().SendNotify(n)) {
        last_error_ = kCannotBuild;
        return false;
    }
    ++sub.version;
    return true;
}

bool CBusyLampSIP::SendStatus(const char* from_user, const char* to_user, int32_t state) {
    if (state < 0 || state > 3) {
        last_error_ = kBadState;
        return false;
    }
    const auto found = watchers_.find(Lower(from_user ? from_user : ""));
    if (found == watchers_.end()) {
        last_error_ = kNoWatchers;
        return false;
    }
    // Every subscription of the named watcher is notified: a phone that
    // subscribed again on a new dialog, or two phones of one user, each keep
    // their lamp. Sending raises no event, so the list stays as it is.
    const bool all = !to_user || !*to_user;
    for (const Watcher& w : found->second) {
        if (!all && !kiv::EqualNoCase(w.watcher_user.c_str(), to_user)) continue;
        const auto sub = by_call_id_.find(w.call_id);
        if (sub == by_call_id_.end()) {
            last_error_ = kUnknownId;
        } else {
            NotifyOne(*subscriptions_[sub->second], state);
        }
    }
    return true;
}

bool CBusyLampSIP::OnResponseNOTIFY(const kiv::SipInbound& in) {
    const char* call_id = in.message.GetCallId();
    if (!call_id) return false;
    const auto found = by_call_id_.find(call_id);
    if (found == by_call_id_.end()) return false;
    return subscriptions_[found->second]->Notify().OnNotifyResponse(in) !=
           CObjNOTIFY::Outcome::kNone;
}

void CBusyLampSIP::OnLayerTimer(uint32_t timer_id) {
    if (timer_id == kiv::kTimer2s) OnTick();
}

void CBusyLampSIP::OnTick() {
    std::vector<int32_t> ids;
    ids.reserve(subscriptions_.size());
    for (const auto& entry : subscriptions_) ids.push_back(entry.first);
    for (const int32_t id : ids) {
        const auto found = subscriptions_.find(id);
        if (found == subscriptions_.end()) continue;
        found->second->OnSubscribeTick();
        found->second->Notify().OnNotifyTick();
    }
    // Free what ended, and what was never granted 64 s after its last SUBSCRIBE.
    for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
        CBusyLampSubScrb& sub = *it->second;
        const bool never_granted = sub.Lifetime() == -1 && sub.Idle() >= kUngrantedLife;
        if (sub.ended || never_granted) {
            RemoveWatcher(sub);
            by_call_id_.erase(sub.CallId());
            it = subscriptions_.erase(it);
        } else {
            ++it;
        }
    }
}
