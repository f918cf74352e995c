// The receiving side of the chat service: received MESSAGEs, the host's
// answers to them and the digest challenge of direct peers.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <vector>

#include "ChatMsgSIP.h"
#include "ChatMsgTypes.h"
#include "DialogAnswer.h"
#include "Digest.h"
#include "LinePool.h"
#include "SIPAddress.h"
#include "SIPIdentifiers.h"
#include "SIPMessage.h"
#include "SIPText.h"
#include "SIPVia.h"
#include "SocketSIP.h"
#include "UserPool.h"
#include "engine/frame/KivText.h"

namespace {

constexpr int32_t kBadResponseCode = 228;
constexpr int32_t kCannotBuild = 229;
constexpr int32_t kDirectOnly = 246;
constexpr int32_t kNoSuchMessage = 248;
constexpr const char* kBadAuth = "Forbidden (Bad auth)";

std::atomic<int32_t> g_received_id{10};

std::string Lower(const char* text) {
    std::string out = text ? text : "";
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

void CChatMsgSIP::OnRequestMESSAGE(const kiv::SipInbound& in, const kiv::SipLocalAddress& local) {
    const CSIPMessage& m = in.message;
    Expire();
    CUserObject* binding = nullptr;
    CLineObject* line = nullptr;
    const int32_t peer_class =
        context_.ClassifySender(m, in.source_ip, in.source_port, &binding, &line);
    if (peer_class == 3 && !context_.IsDirectPeer(in.source_ip, in.source_port)) {
        // A stranger: refused at once, nothing kept.
        AnswerAtOnce(in, local, 403, "Forbidden");
        return;
    }
    if (m.HasAuthorization()) {
        OnAuthorizedRequest(in, local);
        return;
    }
    const char* from_user = m.GetFromUser();
    const char* number = nullptr;
    const char* method = nullptr;
    kiv::ParseCSeq(m.GetCSeq(), in.arena, number, method);
    if (!from_user || !number) {
        AnswerAtOnce(in, local, 400, "Bad Request");
        return;
    }
    const std::string key =
        std::string(number) + "-" + Lower(from_user) + "-" + (m.GetCallId() ? m.GetCallId() : "");
    Received* msg = nullptr;
    const auto found = received_by_key_.find(key);
    if (found != received_by_key_.end()) {
        msg = received_[found->second].get();
    } else {
        const char* type = m.GetContentType();
        const size_t bytes = key.size() + std::strlen(in.text) + (type ? std::strlen(type) : 0);
        if (!HasRoom(in.source_ip, bytes)) {
            AnswerUnavailable(in, local);
            return;
        }
        auto made = std::make_unique<Received>();
        made->id = g_received_id.fetch_add(1);
        made->key = key;
        char tag[kiv::kTagSize];
        kiv::MakeTag(tag, sizeof tag);
        made->to_tag = tag;
        made->peer_class = peer_class;
        if (peer_class == 1 && binding) made->user = binding->user_name;
        if (peer_class == 2 && line) made->line_id = line->line_id;
        made->source_ip = in.source_ip;
        made->content_type = type ? type : "";
        made->deadline = Now() + kWaitMs;
        ++per_source_[in.source_ip].count;
        msg = made.get();
        waiting_until_.emplace_back(made->deadline, made->id);
        received_by_key_[key] = made->id;
        received_[made->id] = std::move(made);
    }
    // Answers go where the request came from (the record stays counted
    // under the address that made it).
    if (msg->source_ip == in.source_ip) msg->source_port = in.source_port;
    msg->local_host = local.host;
    msg->local_port = local.port;
    switch (msg->state) {
        case Received::kAccepted:
        case Received::kRejected:
            RepeatAnswer(*msg, &m);
            break;
        case Received::kChallenged:
            if (nonces_.size() >= std::min(capacity_, kMaxNonces)) {
                AnswerUnavailable(in, local);
            } else {
                IssueChallenge(*msg, &m);
            }
            break;
        case Received::kNew:
            msg->request = in.text;
            msg->state = Received::kWaiting;
            Recount(*msg);
            Classify(*msg, m);
            break;
        default:
            break;  // the host has not answered yet
    }
}

void CChatMsgSIP::Classify(Received& msg, const CSIPMessage& request) {
    const std::string type = Lower(request.GetContentType());
    int32_t kind = kChatOther;
    bool typing = false;
    if (type.find("im-iscomposing+xml") != std::string::npos) {
        typing = true;
        const std::string body = Lower(request.GetBody());
        if (body.find("<state>active</state>") != std::string::npos) {
            kind = kChatTypingActive;
        } else if (body.find("<state>idle</state>") != std::string::npos) {
            kind = kChatTypingIdle;
        }
    } else if (type.find("text/") != std::string::npos) {
        kind = kChatText;
    }
    const char* from_user = request.GetFromUser();
    const char* to_user = request.GetToUser();
    const char* from = request.GetFrom();
    const char* to = request.GetTo();
    if (kind == kChatText) {
        const char* body = request.GetBody();
        events_.RaiseChatMessageText(msg.id, msg.peer_class, msg.line_id, msg.user.c_str(),
                                     from_user ? from_user : "", to_user ? to_user : "",
                                     from ? from : "", to ? to : "", body ? body : "",
                                     msg.source_ip, msg.source_port);
    } else if (kind == kChatTypingActive || kind == kChatTypingIdle) {
        events_.RaiseChatMessageTyping(msg.id, kind == kChatTypingActive ? 1 : 0, msg.peer_class,
                                       msg.line_id, msg.user.c_str(), from_user ? from_user : "",
                                       to_user ? to_user : "", from ? from : "", to ? to : "",
                                       msg.source_ip, msg.source_port);
    } else {
        // Nothing the host could be told of: answered here, once; its
        // retransmissions get the same answer.
        msg.state = Received::kRejected;
        msg.reject_status = typing ? 400 : 415;
        msg.reject_reason = typing ? "Bad Request (no typing state)" : "Unsupported Media Type";
        kiv::SipArena arena;
        const char* text = nullptr;
        if (kiv::BuildDialogAnswer(request, msg.reject_status, msg.reject_reason.c_str(), nullptr,
                                   msg.to_tag.c_str(), msg.local_host.c_str(), msg.local_port,
                                   msg.source_ip, msg.source_port, arena, text,
                                   typing ? nullptr : kAccepted)) {
            context_.SendToAddress(text, msg.source_ip, static_cast<uint16_t>(msg.source_port));
            Answered(msg, text);
        }
    }
}

void CChatMsgSIP::OnAuthorizedRequest(const kiv::SipInbound& in,
                                      const kiv::SipLocalAddress& local) {
    const CSIPMessage& m = in.message;
    kiv::DigestCredentials credentials;
    if (!m.GetAuthorization(credentials)) {
        const char* text = nullptr;
        if (kiv::BuildDialogAnswer(m, 403, "Forbidden", nullptr, nullptr, local.host, local.port,
                                   in.source_ip, in.source_port, in.arena, text)) {
            context_.SendToAddress(text, in.source_ip, in.source_port);
        }
        return;
    }
    const auto nonce = nonces_.find(credentials.nonce);
    if (nonce == nonces_.end()) return;  // a nonce never issued: no answer
    const auto owner = received_.find(nonce->second.msg_id);
    if (owner == received_.end()) return;
    Received& msg = *owner->second;
    if (msg.state == Received::kAccepted || msg.state == Received::kRejected) {
        RepeatAnswer(msg, &m);
        return;
    }
    const char* reason = nullptr;
    const char* account = msg.expected_user.c_str();
    if (!kiv::EqualNoCase(credentials.user, account)) {
        reason = "Does not match";
    } else if (context_.CredentialsRefused(in.source_ip, account)) {
        // Guesses are being slowed: answered as a wrong password, unchecked.
        reason = kBadAuth;
    } else {
        kiv::DigestHex expected;
        kiv::DigestResponse(account, msg.expected_password.c_str(), "MESSAGE",
                            credentials.uri ? credentials.uri : "",
                            credentials.realm ? credentials.realm : "", credentials.nonce,
                            expected);
        if (kiv::DigestMatches(expected, credentials.response)) {
            context_.CredentialsPassed(in.source_ip, account);
        } else {
            context_.CredentialsFailed(in.source_ip, account);
            reason = kBadAuth;
        }
    }
    // The proof's answer goes where the proof came from.
    if (msg.source_ip == in.source_ip) msg.source_port = in.source_port;
    if (reason) {
        msg.state = Received::kRejected;
        msg.reject_status = 403;
        msg.reject_reason = reason;
        Answer(msg, &m, 403, reason, nullptr);
        events_.RaiseChatMessageAuthFailed(msg.id, credentials.user);
    } else {
        msg.state = Received::kAccepted;
        Answer(msg, &m, 202, "Accepted", nullptr);
        const char* to_user = m.GetToUser();
        const char* body = m.GetBody();
        events_.RaiseChatMessageAuthSuccess(msg.id, credentials.user, to_user ? to_user : "",
                                            body ? body : "");
    }
}

bool CChatMsgSIP::Answer(Received& msg, const CSIPMessage* request, int32_t status,
                         const char* reason, const char* www_authenticate) {
    if (!request) return AnswerStored(msg, status, reason, www_authenticate);
    kiv::SipArena arena;
    const char* text = nullptr;
    if (!kiv::BuildDialogAnswer(*request, status, reason, www_authenticate, msg.to_tag.c_str(),
                                msg.local_host.c_str(), msg.local_port, msg.source_ip,
                                msg.source_port, arena, text)) {
        last_error_ = kCannotBuild;
        return false;
    }
    context_.SendToAddress(text, msg.source_ip, static_cast<uint16_t>(msg.source_port));
    if (status >= 200 && status != 401) Answered(msg, text);
    return true;
}

bool CChatMsgSIP::AnswerStored(Received& msg, int32_t status, const char* reason,
                               const char* www_authenticate) {
    if (msg.request.empty()) {
        last_error_ = kCannotBuild;
        return false;
    }
    kiv::SipArena arena;
    CSIPMessage request;
    const char* text = nullptr;
    if (!request.Parse(msg.request.c_str(), arena) ||
        !kiv::BuildDialogAnswer(request, status, reason, www_authenticate, msg.to_tag.c_str(),
                                msg.local_host.c_str(), msg.local_port, msg.source_ip,
                                msg.source_port, arena, text)) {
        last_error_ = kCannotBuild;
        return false;
    }
    context_.SendToAddress(text, msg.source_ip, static_cast<uint16_t>(msg.source_port));
    if (status >= 200 && status != 401) Answered(msg, text);
    return true;
}

void CChatMsgSIP::RepeatAnswer(Received& msg, const CSIPMessage* request) {
    if (!msg.answer.empty()) {
        // The same bytes again, where the retransmission came from.
        context_.SendToAddress(msg.answer.c_str(), msg.source_ip,
                               static_cast<uint16_t>(msg.source_port));
        return;
    }
    if (msg.state == Received::kAccepted) {
        Answer(msg, request, 202, "Accepted", nullptr);
    } else if (msg.state == Received::kRejected) {
        Answer(msg, request, msg.reject_status, msg.reject_reason.c_str(), nullptr);
    }
}

bool CChatMsgSIP::IssueChallenge(Received& msg, const CSIPMessage* request) {
    if (nonces_.size() >= std::min(capacity_, kMaxNonces)) {
        last_error_ = kCannotBuild;
        return false;
    }
    auto nonce = std::make_unique<CNonceData>(&msg.nonce_refs);
    const std::string text = nonce->Nonce();
    kiv::SipArena arena;
    const char* www =
        kiv::BuildWwwAuthenticate(context_.GetDomainRealm().c_str(), text.c_str(), arena);
    if (!www) {
        last_error_ = kCannotBuild;
        return false;
    }
    const std::string challenge = www;
    nonces_[text] = NonceEntry{std::move(nonce), msg.id};
    return Answer(msg, request, 401, "Unauthorized", challenge.c_str());
}

void CChatMsgSIP::AnswerAtOnce(const kiv::SipInbound& in, const kiv::SipLocalAddress& local,
                               int32_t status, const char* reason) {
    char tag[kiv::kTagSize];
    kiv::MakeTag(tag, sizeof tag);
    const char* text = nullptr;
    if (kiv::BuildDialogAnswer(in.message, status, reason, nullptr, tag, local.host, local.port,
                               in.source_ip, in.source_port, in.arena, text)) {
        context_.SendToAddress(text, in.source_ip, in.source_port);
    }
}

bool CChatMsgSIP::HasRoom(uint32_t ip, size_t bytes) const {
    // Room for the request and for an answer of about its size.
    bytes *= 2;
    if (received_.size() >= std::min(capacity_, kMaxReceived)) return false;
    if (received_bytes_ + bytes > kMaxReceivedBytes) return false;
    const auto source = per_source_.find(ip);
    if (source == per_source_.end()) return bytes <= kMaxBytesPerSource;
    return source->second.count < kMaxPerSource &&
           source->second.bytes + bytes <= kMaxBytesPerSource;
}

size_t CChatMsgSIP::KeptBytes(const Received& msg) {
    return msg.key.size() + msg.request.size() + msg.answer.size() + msg.content_type.size() +
           msg.user.size() + msg.local_host.size() + msg.reject_reason.size() +
           msg.expected_user.size() + msg.expected_password.size() + msg.to_tag.size();
}

void CChatMsgSIP::Recount(Received& msg) {
    SourceUse& use = per_source_[msg.source_ip];
    received_bytes_ -= msg.kept_bytes;
    use.bytes -= msg.kept_bytes;
    msg.kept_bytes = KeptBytes(msg);
    received_bytes_ += msg.kept_bytes;
    use.bytes += msg.kept_bytes;
}

void CChatMsgSIP::Answered(Received& msg, const char* text) {
    msg.answer = text ? text : "";
    msg.deadline = Now() + kTimerJMs;
    answered_until_.emplace_back(msg.deadline, msg.id);
    Recount(msg);
}

void CChatMsgSIP::Expire() {
    const int64_t now = Now();
    for (auto* queue : {&waiting_until_, &answered_until_}) {
        while (!queue->empty() && queue->front().first <= now) {
            const auto [deadline, id] = queue->front();
            queue->pop_front();
            const auto found = received_.find(id);
            if (found == received_.end() || found->second->deadline != deadline) continue;
            Received& msg = *found->second;
            if (msg.nonce_refs != 0) {
                // A nonce of its own still points here: kept until the nonce goes.
                msg.deadline = now + kTimerJMs;
                answered_until_.emplace_back(msg.deadline, msg.id);
                continue;
            }
            RemoveReceived(&msg);
        }
    }
}

void CChatMsgSIP::RemoveReceived(Received* msg) {
    if (!msg) return;
    const int32_t id = msg->id;
    const auto source = per_source_.find(msg->source_ip);
    if (source != per_source_.end()) {
        source->second.bytes -= msg->kept_bytes;
        if (--source->second.count == 0) per_source_.erase(source);
    }
    received_bytes_ -= msg->kept_bytes;
    received_by_key_.erase(msg->key);
    received_.erase(id);
}

std::string CChatMsgSIP::ReceivedContentType(int32_t msg_id) const {
    const auto found = received_.find(msg_id);
    return found == received_.end() ? std::string() : found->second->content_type;
}

bool CChatMsgSIP::AcceptMsg(int32_t msg_id) {
    const auto found = received_.find(msg_id);
    if (found == received_.end()) {
        last_error_ = kNoSuchMessage;
        return false;
    }
    Received& msg = *found->second;
    if (!AnswerStored(msg, 202, "Accepted", nullptr)) return false;
    msg.state = Received::kAccepted;
    return true;
}

bool CChatMsgSIP::RejectMsg(int32_t msg_id, int32_t status, const char* reason) {
    const auto found = received_.find(msg_id);
    if (found == received_.end()) {
        last_error_ = kNoSuchMessage;
        return false;
    }
    Received& msg = *found->second;
    if (msg.request.empty()) {
        last_error_ = kCannotBuild;
        return false;
    }
    if (status < 400 || status > 699) {
        last_error_ = kBadResponseCode;
        return false;
    }
    if (!AnswerStored(msg, status, reason ? reason : "", nullptr)) return false;
    msg.reject_status = status;
    msg.reject_reason = reason ? reason : "";
    msg.state = Received::kRejected;
    return true;
}

bool CChatMsgSIP::ChallengeMsg(int32_t msg_id, const char* user, const char* password) {
    const auto found = received_.find(msg_id);
    if (found == received_.end()) {
        last_error_ = kNoSuchMessage;
        return false;
    }
    Received& msg = *found->second;
    if (msg.peer_class != 3) {
        last_error_ = kDirectOnly;
        return false;
    }
    if (msg.request.empty()) {
        last_error_ = kCannotBuild;
        return false;
    }
    msg.expected_user = user ? user : "";
    msg.expected_password = password ? password : "";
    if (!IssueChallenge(msg, nullptr)) return false;
    msg.state = Received::kChallenged;
    return true;
}
