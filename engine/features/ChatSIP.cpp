#include "engine/features/ChatSIP.h"

#include <cstring>
#include <vector>

#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/SIPLayerExObject.h"

namespace {

const char* Text(const char* s) {
    return s ? s : "";
}

// Text that would end a header line when it reaches the wire.
bool BreaksLine(const char* s) {
    return s && std::strpbrk(s, "\r\n") != nullptr;
}

}  // namespace

CNerlowChatSIP::CNerlowChatSIP() {
    RegisterListener(kListenerChat);
}

CNerlowChatSIP::~CNerlowChatSIP() = default;

int32_t CNerlowChatSIP::Fail(int32_t code, int32_t fail_value) {
    last_error_ = code;
    return fail_value;
}

int32_t CNerlowChatSIP::FailFromRouter(int32_t fail_value) {
    const int32_t code = GetRouterLastError();
    return Fail(code != 0 ? code : kBadParameter, fail_value);
}

int32_t CNerlowChatSIP::RelayFailureStatus(int32_t code, const char*& reason) {
    switch (code) {
        case 233:  // the user is not registered
            reason = "Temporarily Unavailable";
            return 480;
        case 224:  // no such user, line or proxy
        case 226:
        case 253:
            reason = "Not Found";
            return 404;
        default:  // the host's own mistake: the request stays held for another try
            reason = nullptr;
            return 0;
    }
}

// ---- arrivals ----

void CNerlowChatSIP::ForgetStale() {
    const auto now = Now();
    while (!arrivals_.empty() &&
           (now - arrivals_.front().first >= kHeldLifetime || arrivals_.size() > kMaxEntries)) {
        const int32_t id = arrivals_.front().second;
        arrivals_.pop_front();
        const auto found = held_.find(id);
        // A relayed entry waits for its outcome, which the SIP layer always reports.
        if (found != held_.end() && found->second->outgoing_id == -1) held_.erase(found);
    }
}

void CNerlowChatSIP::Arrived(int32_t msg_id, int32_t kind, int32_t peer_type, const char* peer_name,
                             const char* msg_from, const char* msg_to, const char* text,
                             int32_t typing, const char* from_ip, int32_t from_port) {
    ForgetStale();
    if (held_.count(msg_id) != 0) return;
    if (held_.size() + sent_.size() >= kMaxEntries) return;
    auto entry = std::make_unique<CChatMessageSIP>();
    entry->kind = kind;
    entry->reported_id = msg_id;
    entry->incoming_id = msg_id;
    entry->from = Text(msg_from);
    entry->to = Text(msg_to);
    entry->text = Text(text);
    entry->from_peer_type = peer_type;
    entry->from_peer_name = Text(peer_name);
    entry->from_ip = Text(from_ip);
    entry->from_port = from_port;
    entry->typing_start = typing;
    entry->held_since = Now();
    arrivals_.emplace_back(entry->held_since, msg_id);
    // Copies for the report: the host may answer (and free the entry) inside it.
    const std::string from = entry->from;
    const std::string to = entry->to;
    const std::string body = entry->text;
    const std::string name = entry->from_peer_name;
    held_.emplace(msg_id, std::move(entry));
    if (kind == 1) {
        ReportChatMessageText(msg_id, from.c_str(), to.c_str(), body.c_str(), peer_type,
                              name.c_str(), Text(from_ip), from_port);
    } else {
        ReportChatMessageTyping(msg_id, from.c_str(), to.c_str(), typing, peer_type, name.c_str(),
                                Text(from_ip), from_port);
    }
}

void CNerlowChatSIP::OnChatMessageTextLine(int32_t msg_id, const char* line_name,
                                           const char* msg_from, const char* msg_to,
                                           const char* text, const char* from_ip,
                                           int32_t from_port) {
    Arrived(msg_id, 1, kPeerLine, line_name, msg_from, msg_to, text, 0, from_ip, from_port);
}

void CNerlowChatSIP::OnChatMessageTextUser(int32_t msg_id, const char* user, const char* msg_from,
                                           const char* msg_to, const char* text,
                                           const char* from_ip, int32_t from_port) {
    Arrived(msg_id, 1, kPeerUser, user, msg_from, msg_to, text, 0, from_ip, from_port);
}

void CNerlowChatSIP::OnChatMessageTextDirect(int32_t msg_id, const char* proxy_name,
                                             const char* msg_from, const char* msg_to,
                                             const char* text, const char* from_ip,
                                             int32_t from_port) {
    Arrived(msg_id, 1, kPeerDirect, proxy_name, msg_from, msg_to, text, 0, from_ip, from_port);
}

void CNerlowChatSIP::OnChatMessageTypingLine(int32_t msg_id, int32_t is_typing_start,
                                             const char* line_name, const char* msg_from,
                                             const char* msg_to, const char* from_ip,
                                             int32_t from_port) {
    Arrived(msg_id, 0, kPeerLine, line_name, msg_from, msg_to, "", is_typing_start == 1 ? 1 : 0,
            from_ip, from_port);
}

void CNerlowChatSIP::OnChatMessageTypingUser(int32_t msg_id, int32_t is_typing_start,
                                             const char* user, const char* msg_from,
                                             const char* msg_to, const char* from_ip,
                                             int32_t from_port) {
    Arrived(msg_id, 0, kPeerUser, user, msg_from, msg_to, "", is_typing_start == 1 ? 1 : 0, from_ip,
            from_port);
}

void CNerlowChatSIP::OnChatMessageTypingDirect(int32_t msg_id, int32_t is_typing_start,
                                               const char* proxy_name, const char* msg_from,
                                               const char* msg_to, const char* from_ip,
                                               int32_t from_port) {
    Arrived(msg_id, 0, kPeerDirect, proxy_name, msg_from, msg_to, "", is_typing_start == 1 ? 1 : 0,
            from_ip, from_port);
}

void CNerlowChatSIP::OnChatStatusSubscribeLine(int32_t subscrb_id, const char* line_name,
                                               const char* msg_from, const char* msg_to,
                                               const char* from_ip, int32_t from_port) {
    ReportChatStatusSubscribe(subscrb_id, msg_from, msg_to, kPeerLine, line_name, from_ip,
                              from_port);
}

void CNerlowChatSIP::OnChatStatusSubscribeUser(int32_t subscrb_id, const char* user,
                                               const char* msg_from, const char* msg_to,
                                               const char* from_ip, int32_t from_port) {
    ReportChatStatusSubscribe(subscrb_id, msg_from, msg_to, kPeerUser, user, from_ip, from_port);
}

void CNerlowChatSIP::OnChatStatusSubscribeDirect(int32_t subscrb_id, const char* proxy_name,
                                                 const char* msg_from, const char* msg_to,
                                                 const char* from_ip, int32_t from_port) {
    ReportChatStatusSubscribe(subscrb_id, msg_from, msg_to, kPeerDirect, proxy_name, from_ip,
                              from_port);
}

// ---- the host's answers ----

int32_t CNerlowChatSIP::SendOnward(const CChatMessageSIP& entry, int32_t to_peer_type,
                                   const char* to_peer_name) {
    if (to_peer_type != kPeerUser && to_peer_type != kPeerLine && to_peer_type != kPeerDirect) {
        return Fail(kBadParameter, -1);
    }
    const int32_t typing = entry.kind == 1 ? -1 : entry.typing_start;
    CKivSIPLayerLibEx::ChatOrigin origin;
    origin.incoming_id = entry.incoming_id;
    origin.peer_type = entry.from_peer_type;
    origin.ip = entry.from_ip;
    origin.port = entry.from_port;
    const int32_t msg_id =
        Router().SendChatToPeer(to_peer_type, to_peer_name, entry.from.c_str(), entry.to.c_str(),
                                entry.text.c_str(), typing, &origin);
    return msg_id == -1 ? FailFromRouter(-1) : msg_id;
}

int32_t CNerlowChatSIP::AcceptChatMessage(int32_t chat_msg_id, int32_t to_peer_type,
                                          const char* to_peer_name) {
    ForgetStale();
    const auto found = held_.find(chat_msg_id);
    if (found == held_.end() || found->second->outgoing_id != -1) {
        return Fail(kUnknownMessage);
    }
    if (to_peer_type == -1 || !to_peer_name || !*to_peer_name) {
        const int32_t done = Router().AnswerChatMessage(chat_msg_id, 202, "Accepted");
        // Answered or no longer known to the SIP layer: the entry goes either way.
        held_.erase(chat_msg_id);
        return done ? 1 : FailFromRouter();
    }
    if (BreaksLine(to_peer_name)) return Fail(kBadParameter);
    const int32_t out_id = SendOnward(*found->second, to_peer_type, to_peer_name);
    if (out_id == -1) {
        // The relay cannot go: the sender learns it now, once; its
        // retransmissions get the same answer from the SIP layer.
        const int32_t code = last_error_;
        const char* reason = nullptr;
        const int32_t status = RelayFailureStatus(code, reason);
        if (status != 0) {
            held_.erase(chat_msg_id);
            Router().AnswerChatMessage(chat_msg_id, status, reason);
            last_error_ = code;
        }
        return 0;
    }
    // The outcome may already have come (and freed the entry) inside the send.
    const auto still = held_.find(chat_msg_id);
    if (still != held_.end()) {
        still->second->outgoing_id = out_id;
        relayed_[out_id] = chat_msg_id;
    }
    return 1;
}

void CNerlowChatSIP::RejectChatMessage(int32_t chat_msg_id) {
    const auto found = held_.find(chat_msg_id);
    if (found == held_.end() || found->second->outgoing_id != -1) return;
    held_.erase(found);
    Router().AnswerChatMessage(chat_msg_id, 480, "Temporarily Unavailable");
}

int32_t CNerlowChatSIP::SendChatMessageText(const char* msg_from, const char* msg_to,
                                            const char* msg_text, int32_t to_peer_type,
                                            const char* to_peer_name) {
    if (BreaksLine(msg_from) || BreaksLine(msg_to) || BreaksLine(to_peer_name)) {
        return Fail(kBadParameter, -1);
    }
    if (held_.size() + sent_.size() >= kMaxEntries) return Fail(kBadParameter, -1);
    auto entry = std::make_unique<CChatMessageSIP>();
    entry->kind = 1;
    entry->from = Text(msg_from);
    entry->to = Text(msg_to);
    entry->text = Text(msg_text);
    const int32_t out_id = SendOnward(*entry, to_peer_type, to_peer_name);
    if (out_id == -1) return -1;
    entry->outgoing_id = out_id;
    entry->reported_id = out_id;
    sent_[out_id] = std::move(entry);
    return out_id;
}

int32_t CNerlowChatSIP::AcceptChatStatusSubscribe(int32_t subscrb_id, const char* msg_from,
                                                  const char* msg_to, int32_t to_peer_type,
                                                  const char* to_peer_name) {
    if (BreaksLine(msg_from) || BreaksLine(msg_to)) return Fail(kBadParameter);
    if (Router().AcceptChatStatusSubscribe(subscrb_id, msg_from, msg_to, to_peer_type,
                                           to_peer_name)) {
        return 1;
    }
    FailFromRouter();
    const int32_t code = last_error_;
    const char* reason = nullptr;
    const int32_t status = RelayFailureStatus(code, reason);
    if (status != 0) {
        // The watcher learns at once why its subscription goes nowhere.
        Router().RejectChatStatusSubscribe(subscrb_id, status, reason);
        last_error_ = code;
    }
    return 0;
}

void CNerlowChatSIP::RejectChatStatusSubscribe(int32_t subscrb_id) {
    Router().RejectChatStatusSubscribe(subscrb_id, 404, "Not Found");
}

// ---- outcomes of sent MESSAGEs ----

std::unique_ptr<CChatMessageSIP> CNerlowChatSIP::TakeByOutgoing(int32_t msg_id) {
    const auto relayed = relayed_.find(msg_id);
    if (relayed != relayed_.end()) {
        const int32_t incoming = relayed->second;
        relayed_.erase(relayed);
        const auto found = held_.find(incoming);
        if (found == held_.end()) return nullptr;
        std::unique_ptr<CChatMessageSIP> entry = std::move(found->second);
        held_.erase(found);
        return entry;
    }
    const auto sent = sent_.find(msg_id);
    if (sent == sent_.end()) return nullptr;
    std::unique_ptr<CChatMessageSIP> entry = std::move(sent->second);
    sent_.erase(sent);
    return entry;
}

void CNerlowChatSIP::OnChatMessageSuccess(int32_t msg_id) {
    const std::unique_ptr<CChatMessageSIP> entry = TakeByOutgoing(msg_id);
    if (!entry) return;
    if (entry->incoming_id != -1) Router().AnswerChatMessage(entry->incoming_id, 202, "Accepted");
    ReportChatMessageSuccess(entry->reported_id);
}

void CNerlowChatSIP::OnChatMessageFailed(int32_t msg_id, int32_t status, const char* reason) {
    const std::unique_ptr<CChatMessageSIP> entry = TakeByOutgoing(msg_id);
    if (!entry) return;
    if (entry->incoming_id != -1) {
        // The origin gets the destination's final answer; a status the SIP
        // layer cannot send as a final refusal becomes 480.
        if (status < 400 || status > 699 ||
            !Router().AnswerChatMessage(entry->incoming_id, status, reason)) {
            Router().AnswerChatMessage(entry->incoming_id, 480, "Temporarily Unavailable");
        }
    }
    ReportChatMessageFailed(entry->reported_id, status, Text(reason));
}

void CNerlowChatSIP::OnChatMessageTimeout(int32_t msg_id) {
    const std::unique_ptr<CChatMessageSIP> entry = TakeByOutgoing(msg_id);
    if (!entry) return;
    if (entry->incoming_id != -1) {
        Router().AnswerChatMessage(entry->incoming_id, 408, "Request Timeout");
    }
    ReportChatMessageTimeout(entry->reported_id);
}

// ---- leaf: events to the engine core ----

void CKivChatSIP::ReportChatMessageText(int32_t chat_msg_id, const char* msg_from,
                                        const char* msg_to, const char* msg_text,
                                        int32_t from_peer_type, const char* from_peer_name,
                                        const char* from_ip, int32_t from_port) {
    if (core_) {
        core_->OnChatMessageText(chat_msg_id, msg_from, msg_to, msg_text, from_peer_type,
                                 from_peer_name, from_ip, from_port);
    }
}

void CKivChatSIP::ReportChatMessageTyping(int32_t chat_msg_id, const char* msg_from,
                                          const char* msg_to, int32_t is_typing_start,
                                          int32_t from_peer_type, const char* from_peer_name,
                                          const char* from_ip, int32_t from_port) {
    if (core_) {
        core_->OnChatMessageTyping(chat_msg_id, msg_from, msg_to, is_typing_start, from_peer_type,
                                   from_peer_name, from_ip, from_port);
    }
}

void CKivChatSIP::ReportChatStatusSubscribe(int32_t subscrb_id, const char* msg_from,
                                            const char* msg_to, int32_t from_peer_type,
                                            const char* from_peer_name, const char* from_ip,
                                            int32_t from_port) {
    if (core_) {
        core_->OnChatStatusSubscribe(subscrb_id, msg_from, msg_to, from_peer_type, from_peer_name,
                                     from_ip, from_port);
    }
}

void CKivChatSIP::ReportChatMessageSuccess(int32_t chat_msg_id) {
    if (core_) core_->OnChatMessageSuccess(chat_msg_id);
}

void CKivChatSIP::ReportChatMessageFailed(int32_t chat_msg_id, int32_t status, const char* reason) {
    if (core_) core_->OnChatMessageFailed(chat_msg_id, status, reason);
}

void CKivChatSIP::ReportChatMessageTimeout(int32_t chat_msg_id) {
    if (core_) core_->OnChatMessageTimeout(chat_msg_id);
}

void CKivChatSIP::OnChatStatusSendSubscribeSuccess(int32_t subscrb_id) {
    if (core_) core_->OnChatStatusSendSubscribeSuccess(subscrb_id);
}

void CKivChatSIP::OnChatStatusSendSubscribeFailed(int32_t subscrb_id, int32_t status,
                                                  const char* reason) {
    if (core_) core_->OnChatStatusSendSubscribeFailed(subscrb_id, status, reason);
}
