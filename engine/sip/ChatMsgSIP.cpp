// The sending side of the chat service: MESSAGE requests, their schedule
// and the answers to them.
#include "ChatMsgSIP.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "ChatMsgTypes.h"
#include "Digest.h"
#include "SIPAddress.h"
#include "SIPIdentifiers.h"
#include "SIPLayerTick.h"
#include "SIPMessage.h"
#include "SIPText.h"
#include "SIPVia.h"
#include "engine/frame/KivClock.h"

namespace {

constexpr int32_t kCannotBuild = 229;
constexpr int32_t kSchedule[] = {0, 2, 4, 6, 8, -1};

// MESSAGE CSeq numbers and sent-message ids, process-wide.
std::atomic<int32_t> g_message_cseq{163};
std::atomic<int32_t> g_sent_id{237};

// The isComposing bodies; the active one ends its refresh line with a lone CR.
constexpr const char* kTypingActive =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<isComposing xmlns='urn:ietf:params:xml:ns:im-iscomposing'\n"
    "  xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'>\n"
    "    <state>active</state>\n"
    "    <contenttype>text/html</contenttype>\n"
    "    <refresh>10</refresh>\r"
    "</isComposing>";
constexpr const char* kTypingIdle =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<isComposing xmlns='urn:ietf:params:xml:ns:im-iscomposing'\n"
    "  xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'>\n"
    "    <state>idle</state>\n"
    "    <contenttype>text/html</contenttype>\n"
    "</isComposing>";

}  // namespace

CChatMsgSIP::CChatMsgSIP(kiv::SipServiceContext& context, kiv::SipChatEvents& events)
    : context_(context), events_(events), now_ms_(kiv::MonotonicMs) {
    char id[kiv::kCallIdSize];
    kiv::MakeCallId(id, sizeof id);
    call_id_ = id;
}

CChatMsgSIP::~CChatMsgSIP() {
    *alive_ = false;
    // Nonces point at their messages' counters: they go first.
    nonces_.clear();
    received_.clear();
}

void CChatMsgSIP::SetClock(std::function<int64_t()> now_ms) {
    now_ms_ = now_ms ? std::move(now_ms) : std::function<int64_t()>(kiv::MonotonicMs);
}

const char* CChatMsgSIP::TextContentType(const char* text) {
    const char* first = text ? text : "";
    while (*first == ' ' || *first == '\t' || *first == '\r' || *first == '\n') ++first;
    const char* last = first + std::strlen(first);
    while (last > first &&
           (last[-1] == ' ' || last[-1] == '\t' || last[-1] == '\r' || last[-1] == '\n')) {
        --last;
    }
    const bool marked_up = last - first >= 2 && *first == '<' && last[-1] == '>';
    return marked_up ? "text/html;charset=UTF-8" : "text/plain;charset=UTF-8";
}

void CChatMsgSIP::OnLayerTimer(uint32_t timer_id) {
    if (timer_id == kiv::kTimer2s) OnTick();
    if (timer_id == kiv::kTimer60s) OnSweep();
}

int32_t CChatMsgSIP::SendMsg(const kiv::SipRequestTarget& params, int32_t kind, const char* text,
                             const char* content_type) {
    if (kind != kChatTypingActive && kind != kChatTypingIdle && kind != kChatText) {
        last_error_ = kCannotBuild;
        return -1;
    }
    auto msg = std::make_unique<Sent>();
    msg->params = params;
    msg->kind = kind;
    msg->text = text ? text : "";
    if (kind == kChatText) {
        // A content type that would not stand in one header line is not taken.
        const bool given = content_type && *content_type &&
                           std::strpbrk(content_type, "\r\n") == nullptr &&
                           std::strlen(content_type) <= kMaxContentType;
        msg->content_type = given ? content_type : TextContentType(msg->text.c_str());
    }
    {
        kiv::SipArena arena;
        const char* tag = nullptr;
        bool added = false;
        const char* from = kiv::AddNewTag(params.from.c_str(), tag, arena, added);
        const char* uri = kiv::BareUri(params.to.c_str(), arena);
        if (!from || !uri) {
            last_error_ = kCannotBuild;
            return -1;
        }
        msg->params.from = from;
        msg->request_uri = uri;
    }
    msg->id = g_sent_id.fetch_add(1);
    msg->cseq = g_message_cseq.fetch_add(1);
    if (!BuildAndSend(*msg, nullptr, nullptr)) {
        last_error_ = kCannotBuild;
        return -1;
    }
    const int32_t id = msg->id;
    sent_by_cseq_[msg->cseq] = id;
    sent_[id] = std::move(msg);
    return id;
}

bool CChatMsgSIP::BuildAndSend(Sent& msg, const char* auth_header, const char* auth_value) {
    kiv::SipArena arena;
    CSIPMessage request;
    char branch[kiv::kBranchSize];
    kiv::MakeBranch(branch, sizeof branch);
    const char* type =
        msg.kind == kChatText ? msg.content_type.c_str() : "application/im-iscomposing+xml";
    const char* body = msg.kind == kChatText           ? msg.text.c_str()
                       : msg.kind == kChatTypingActive ? kTypingActive
                                                       : kTypingIdle;
    if (!request.Init(arena) || !request.SetMethod("MESSAGE") ||
        !request.SetRequestUri(msg.request_uri.c_str()) ||
        !request.SetFrom(msg.params.from.c_str()) || !request.SetTo(msg.params.to.c_str()) ||
        !request.SetUserAgent()) {
        return false;
    }
    if (auth_header && auth_value) {
        const bool proxy = std::strcmp(auth_header, "Proxy-Authorization") == 0;
        if (!(proxy ? request.AddProxyAuthorization(auth_value)
                    : request.AddAuthorization(auth_value)))
            return false;
    }
    if (!request.SetCallId(call_id_.c_str()) || !request.SetAllow() ||
        !request.SetCSeqNumber(msg.cseq, "MESSAGE") ||
        !request.AddVia(msg.params.local_host.c_str(), msg.params.local_port, branch) ||
        !request.SetMaxForwards("70") || !request.SetContentType(type)) {
        return false;
    }
    if (*body && !request.SetBody(body)) return false;
    const char* out = nullptr;
    if (!request.ToText(out)) return false;
    msg.wire = out;
    msg.branches[msg.cseq] = branch;
    msg.step = 0;
    msg.elapsed = 0;
    msg.resend = true;
    Transmit(msg);
    return true;
}

void CChatMsgSIP::Transmit(const Sent& msg) {
    if (msg.params.dest_port == -1) {
        context_.SendToHost(msg.wire.c_str(), msg.params.dest_host.c_str(),
                            msg.params.dest_host_port);
    } else {
        context_.SendToAddress(msg.wire.c_str(), msg.params.dest_ip,
                               static_cast<uint16_t>(msg.params.dest_port));
    }
}

void CChatMsgSIP::OnResponseMESSAGE(const kiv::SipInbound& in) {
    const CSIPMessage& m = in.message;
    if (!m.GetCallId() || call_id_ != m.GetCallId()) return;
    const char* number = nullptr;
    const char* method = nullptr;
    kiv::ParseCSeq(m.GetCSeq(), in.arena, number, method);
    if (!number) return;
    char* end = nullptr;
    const long value = std::strtol(number, &end, 10);
    if (end == number || *end != '\0' || value <= 0 || value > INT32_MAX) return;
    const int32_t cseq = static_cast<int32_t>(value);
    const auto by_cseq = sent_by_cseq_.find(cseq);
    if (by_cseq == sent_by_cseq_.end()) return;
    const auto found = sent_.find(by_cseq->second);
    if (found == sent_.end()) return;
    Sent& msg = *found->second;
    // The answer must name the very request: its top Via branch.
    kiv::ViaParts via;
    const auto branch = msg.branches.find(cseq);
    if (!m.GetTopVia(via) || !via.branch || branch == msg.branches.end() ||
        branch->second != via.branch) {
        return;
    }
    const int32_t status = m.GetStatusCode();
    const char* reason = m.GetReasonPhrase() ? m.GetReasonPhrase() : "";
    if (status >= 100 && status < 200) {
        // Resending stops on 100; the clock runs on to the timeout.
        if (status == 100) msg.resend = false;
        ReportProvisional(msg, status, reason);
    } else if (status >= 200 && status < 300) {
        msg.step = -1;
        ReportSuccess(msg);
    } else if (status == 401 || status == 407) {
        AnswerChallenge(msg, in, status == 407);
    } else if (status >= 400 && status < 700) {
        msg.step = -1;
        ReportFailure(msg, status, reason);
    }
    // 3xx: the schedule runs on until the timeout.
}

void CChatMsgSIP::AnswerChallenge(Sent& msg, const kiv::SipInbound& in, bool proxy) {
    const CSIPMessage& m = in.message;
    const int32_t status = m.GetStatusCode();
    const char* reason = m.GetReasonPhrase() ? m.GetReasonPhrase() : "";
    msg.step = -1;
    kiv::DigestChallenge challenge;
    const bool read = proxy ? m.GetProxyAuthenticate(challenge) : m.GetWwwAuthenticate(challenge);
    // A challenge is answered once per nonce: the same nonce again means the
    // credentials were refused.
    if (!read || !challenge.nonce || msg.answered_nonces.count(challenge.nonce) != 0 ||
        msg.params.auth_user.empty()) {
        ReportFailure(msg, status, reason);
        return;
    }
    msg.answered_nonces.insert(challenge.nonce);
    const char* realm = challenge.realm ? challenge.realm : "";
    char nonce_count[kiv::kNonceCountSize] = {};
    char cnonce[kiv::kCnonceSize] = {};
    kiv::DigestHex response;
    kiv::DigestResponseQop(msg.params.auth_user.c_str(), msg.params.auth_password.c_str(),
                           "MESSAGE", msg.request_uri.c_str(), realm, challenge.nonce,
                           msg.nonce_count, challenge.qop, nonce_count, cnonce, response);
    const char* value =
        proxy ? kiv::BuildProxyAuthorization(msg.params.auth_user.c_str(), realm, challenge.nonce,
                                             msg.request_uri.c_str(), cnonce, nonce_count,
                                             challenge.opaque, challenge.qop, response, in.arena)
              : kiv::BuildAuthorization(msg.params.auth_user.c_str(), realm, challenge.nonce,
                                        msg.request_uri.c_str(), cnonce, nonce_count,
                                        challenge.opaque, challenge.qop, response, in.arena);
    if (!value) {
        ReportFailure(msg, status, reason);
        return;
    }
    msg.cseq = g_message_cseq.fetch_add(1);
    sent_by_cseq_[msg.cseq] = msg.id;
    if (!BuildAndSend(msg, proxy ? "Proxy-Authorization" : "Authorization", value)) {
        ReportFailure(msg, status, reason);
    }
}

void CChatMsgSIP::ReportSuccess(Sent& msg) {
    if (msg.result_reported) return;
    msg.result_reported = true;
    if (msg.kind == kChatText) {
        events_.RaiseChatMessageSuccess(msg.id, 0);
    } else {
        events_.RaiseChatTypingSuccess(msg.id, msg.kind == kChatTypingActive ? 1 : 0);
    }
}

void CChatMsgSIP::ReportFailure(Sent& msg, int32_t status, const char* reason) {
    msg.step = -1;
    if (msg.result_reported) return;
    msg.result_reported = true;
    if (msg.kind == kChatText) {
        events_.RaiseChatMessageFailed(msg.id, status, reason, 0);
    } else {
        events_.RaiseChatTypingFailed(msg.id, msg.kind == kChatTypingActive ? 1 : 0, status,
                                      reason);
    }
}

void CChatMsgSIP::ReportProvisional(Sent& msg, int32_t status, const char* reason) {
    if (msg.result_reported) return;
    if (msg.kind == kChatText) {
        events_.RaiseChatMessageProvisional(msg.id, status, reason, 0);
    } else {
        events_.RaiseChatTypingProvisional(msg.id, msg.kind == kChatTypingActive ? 1 : 0, status,
                                           reason);
    }
}

void CChatMsgSIP::ReportTimeout(Sent& msg) {
    if (msg.result_reported) return;
    msg.result_reported = true;
    if (msg.kind == kChatText) {
        events_.RaiseChatMessageTimeout(msg.id, 0);
    } else {
        events_.RaiseChatTypingTimeout(msg.id, msg.kind == kChatTypingActive ? 1 : 0);
    }
}

void CChatMsgSIP::OnTick() {
    Expire();
    // Events may make the host send more, or stop the layer: step a snapshot
    // of the ids, and stop when the service is gone.
    const std::shared_ptr<bool> alive = alive_;
    std::vector<int32_t> ids;
    ids.reserve(sent_.size());
    for (const auto& entry : sent_) {
        if (entry.second->step != -1) ids.push_back(entry.first);
    }
    for (const int32_t id : ids) {
        const auto found = sent_.find(id);
        if (found == sent_.end()) continue;
        Sent& msg = *found->second;
        if (msg.step < 0) continue;
        const int32_t due = kSchedule[msg.step];
        if (due == -1) {
            msg.step = -1;
            msg.wire.clear();
            ReportTimeout(msg);
            if (!*alive) return;
            continue;
        }
        if (due == msg.elapsed) {
            ++msg.step;
            if (msg.resend) Transmit(msg);
        }
        msg.elapsed += 2;
    }
}

void CChatMsgSIP::OnSweep() {
    // Received messages go by their own time (Expire); sent ones, then
    // nonces, are forgotten at the second sweep that meets them.
    Expire();

    for (auto it = sent_.begin(); it != sent_.end();) {
        Sent& msg = *it->second;
        if (msg.sweep_mark) {
            for (const auto& branch : msg.branches) sent_by_cseq_.erase(branch.first);
            it = sent_.erase(it);
        } else {
            msg.sweep_mark = true;
            ++it;
        }
    }

    for (auto it = nonces_.begin(); it != nonces_.end();) {
        if (it->second.nonce->Mark()) {
            it = nonces_.erase(it);
        } else {
            ++it;
        }
    }
}
