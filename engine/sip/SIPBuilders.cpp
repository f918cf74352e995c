#include "SIPBuilders.h"

#include <arpa/inet.h>
#include <strings.h>

#include <atomic>
#include <cstring>
#include <string>

#include "SIPAddress.h"
#include "SIPIdentifiers.h"
#include "SIPResponseText.h"
#include "SIPText.h"
#include "engine/frame/KivRandom.h"

namespace kiv {
namespace {

// CSeq numbers of tracked NOTIFYs: one process-wide counter from a random start.
std::atomic<int32_t> g_notify_cseq{0};

int32_t NextNotifyCSeq() {
    int32_t current = g_notify_cseq.load();
    while (current == 0) {
        const int32_t start = Rand15();
        if (g_notify_cseq.compare_exchange_weak(current, start ? start : 1)) break;
    }
    return g_notify_cseq.fetch_add(1);
}

bool AddFreshVia(CSIPMessage& message, const char* host, int32_t port) {
    char branch[kBranchSize];
    MakeBranch(branch, sizeof branch);
    return message.AddVia(host, port, branch);
}

}  // namespace

bool BuildStandaloneResponse(const CSIPMessage& request, int32_t status, const char* reason,
                             const char* received, int32_t rport, const char* contact_host,
                             int32_t contact_port, ScratchArena& arena, const char*& text) {
    DirectResponse answer;
    answer.status = status;
    answer.reason = reason;
    answer.received = received;
    answer.rport = rport;
    answer.contact = true;
    answer.contact_host = contact_host;
    answer.contact_port = contact_port;
    if (WriteResponseDirect(request, answer, arena, text)) return true;
    return BuildStandaloneResponseByLibrary(request, status, reason, received, rport, contact_host,
                                            contact_port, arena, text);
}

bool BuildStandaloneResponseByLibrary(const CSIPMessage& request, int32_t status,
                                      const char* reason, const char* received, int32_t rport,
                                      const char* contact_host, int32_t contact_port,
                                      ScratchArena& arena, const char*& text) {
    text = nullptr;
    CSIPMessage response;
    if (!response.Init(arena) || !response.SetReasonPhrase(reason ? reason : "")) return false;
    response.SetStatusCode(status);
    if (!response.SetCallId(request.GetCallId()) || !response.CopyTo(request, nullptr))
        return false;
    if (!response.CopyFrom(request) || !response.CopyVias(request, received, rport)) return false;
    if (!response.SetUserAgent()) return false;
    if (!response.SetContact(nullptr, request.GetToUser(), contact_host, contact_port, nullptr)) {
        return false;
    }
    if (!response.SetCSeq(request.GetCSeq())) return false;
    // Every 405 says what is allowed instead.
    if (status == 405 && !response.SetAllow()) return false;
    return response.ToText(text);
}

bool BuildRegistrationResponse(const CSIPMessage& request, int32_t status, const char* reason,
                               const char* www_authenticate, const char* to_tag, int32_t expires,
                               const char* received, int32_t rport, const char* contact_host,
                               int32_t contact_port, ScratchArena& arena, const char*& text,
                               ResponseTarget& target, const char* binding) {
    text = nullptr;
    ViaParts via;
    if (!request.GetTopVia(via)) return false;
    in_addr source{};
    if (!received || inet_pton(AF_INET, received, &source) != 1) return false;
    target = ResponseTargetFor(via, source.s_addr, static_cast<uint16_t>(rport));
    const bool keep_to = status == 100 || request.GetToTag() != nullptr || !NonEmpty(to_tag);
    DirectResponse answer;
    answer.status = status;
    answer.reason = reason;
    answer.received = received;
    answer.rport = rport;
    answer.to_tag = keep_to ? nullptr : to_tag;
    if (status == 200) {
        answer.contact = true;
        answer.registration_contact = true;
        answer.contact_host = contact_host;
        answer.contact_port = contact_port;
        answer.contact_expires = expires;
        answer.binding = binding;
        answer.expires = expires;
    }
    answer.www_authenticate = NonEmpty(www_authenticate);
    if (WriteResponseDirect(request, answer, arena, text)) return true;
    return BuildRegistrationResponseByLibrary(request, status, reason, www_authenticate, to_tag,
                                              expires, received, rport, contact_host, contact_port,
                                              arena, text, target, binding);
}

bool BuildRegistrationResponseByLibrary(const CSIPMessage& request, int32_t status,
                                        const char* reason, const char* www_authenticate,
                                        const char* to_tag, int32_t expires, const char* received,
                                        int32_t rport, const char* contact_host,
                                        int32_t contact_port, ScratchArena& arena,
                                        const char*& text, ResponseTarget& target,
                                        const char* binding) {
    text = nullptr;
    ViaParts via;
    if (!request.GetTopVia(via)) return false;
    in_addr source{};
    if (!received || inet_pton(AF_INET, received, &source) != 1) return false;
    target = ResponseTargetFor(via, source.s_addr, static_cast<uint16_t>(rport));

    CSIPMessage response;
    if (!response.Init(arena) || !response.SetReasonPhrase(reason ? reason : "")) return false;
    response.SetStatusCode(status);
    if (!response.SetCallId(request.GetCallId())) return false;
    const bool keep_to = status == 100 || request.GetToTag() != nullptr || !NonEmpty(to_tag);
    if (!response.CopyTo(request, keep_to ? nullptr : to_tag)) return false;
    if (!response.CopyVias(request, received, rport) || !response.SetUserAgent()) return false;
    if (!response.CopyFrom(request)) return false;
    if (status == 200) {
        if (expires != -1 && !response.SetExpires(expires)) return false;
        if (binding) {
            if (*binding && !response.AddContact(binding)) return false;
        } else if (!response.SetContactFrom(request.GetTo(), contact_host, contact_port, expires)) {
            return false;
        }
    }
    if (!response.SetCSeq(request.GetCSeq())) return false;
    if (NonEmpty(www_authenticate) && !response.SetHeader("WWW-Authenticate", www_authenticate)) {
        return false;
    }
    return response.ToText(text);
}

bool BuildNotifyMessageSummary(const char* realm, const char* user, int32_t new_messages,
                               int32_t old_messages, bool waiting, const char* local_host,
                               int32_t local_port, ScratchArena& arena, const char*& text,
                               const char*& call_id) {
    text = nullptr;
    call_id = nullptr;
    const char* to = BuildNameAddrPlain(realm, 0, user, nullptr, arena);
    const char* uri = arena.Printf("sip:%s@%s", user ? user : "", realm ? realm : "");
    char tag[kTagSize], id[kCallIdSize];
    MakeTag(tag, sizeof tag);
    MakeCallId(id, sizeof id);
    const char* from = arena.Printf("<sip:%s>;tag=%s", realm ? realm : "", tag);
    CSIPMessage notify;
    if (!to || !uri || !from || !notify.Init(arena) || !notify.SetMethod("NOTIFY")) return false;
    if (!notify.SetRequestUri(uri) || !notify.SetTo(to) || !notify.SetFrom(from)) return false;
    if (!notify.SetUserAgent() || !notify.SetCallId(id)) return false;
    if (!notify.SetCSeqNumber(Rand15(), "NOTIFY")) return false;
    if (!AddFreshVia(notify, local_host, local_port)) return false;
    if (!notify.SetContact(nullptr, user, local_host, local_port, nullptr)) return false;
    if (!notify.SetMaxForwards("70") || !notify.SetEvent("message-summary")) return false;
    if (!notify.SetContentType("application/simple-message-summary")) return false;
    if (!notify.SetSubscriptionState("terminated")) return false;
    const char* body = arena.Printf("Messages-Waiting: %s\r\nvoice-message: %d/%d\r\n",
                                    waiting ? "yes" : "no", new_messages, old_messages);
    if (!notify.SetBody(body) || !notify.ToText(text)) return false;
    call_id = notify.GetCallId();
    return true;
}

bool BuildTrackedNotify(const CCustomHeader& builder, const char* call_id, const char* body,
                        const char* from, const char* to, const char* request_uri,
                        const char* event, const char* subscription_state, const char* content_type,
                        const char* local_host, int32_t local_port, ScratchArena& arena,
                        const char*& text, const char*& cseq) {
    text = nullptr;
    cseq = nullptr;
    CSIPMessage notify;
    if (!notify.Init(arena) || !notify.SetMethod("NOTIFY") || !notify.SetUserAgent()) return false;
    if (!notify.SetFrom(from) || !notify.SetTo(to) || !notify.SetRequestUri(request_uri))
        return false;
    if (!notify.SetContactFrom(from, local_host, local_port, -1)) return false;
    if (!notify.SetCallId(call_id) || !notify.SetAllow()) return false;
    const int32_t number = NextNotifyCSeq();
    if (!notify.SetCSeqNumber(number, "NOTIFY")) return false;
    if (!AddFreshVia(notify, local_host, local_port) || !notify.SetMaxForwards("70")) return false;
    if (NonEmpty(event) && !notify.SetEvent(event)) return false;
    if (NonEmpty(subscription_state) && !notify.SetSubscriptionState(subscription_state))
        return false;
    if (NonEmpty(content_type) && !notify.SetContentType(content_type)) return false;
    builder.AddCustomHeaders(notify, CCustomHeader::kNotify);
    if (NonEmpty(body) && !notify.SetBody(body)) return false;
    if (!notify.ToText(text)) return false;
    cseq = arena.Printf("%d NOTIFY", number);
    return cseq != nullptr;
}

const char* RegisteredBinding(const CSIPMessage& request, int32_t expires, ScratchArena& arena) {
    const char* contact = request.GetContact();
    if (!contact || std::strcmp(contact, "*") == 0) return "";
    // The address ends at the '>' that closes the '<' outside the display
    // name's quotes; the header's own parameters follow it.
    const char* open = nullptr;
    bool quoted = false;
    for (const char* p = contact; *p && !open; ++p) {
        if (quoted && *p == '\\' && p[1]) {
            ++p;
        } else if (*p == '"') {
            quoted = !quoted;
        } else if (!quoted && *p == '<') {
            open = p;
        }
    }
    const char* close = open ? std::strchr(open, '>') : nullptr;
    if (!close) return nullptr;
    std::string text(contact, static_cast<size_t>(close + 1 - contact));
    // Every parameter but expires, as written.
    for (const char* p = close + 1; *p == ';';) {
        // The parameter ends at the next ';' outside quotes.
        const char* end = p + 1;
        for (bool in_quotes = false; *end && (in_quotes || *end != ';'); ++end) {
            if (*end == '"') in_quotes = !in_quotes;
        }
        const char* name = p + 1;
        size_t name_length = 0;
        while (name + name_length < end && name[name_length] != '=') ++name_length;
        if (!(name_length == 7 && strncasecmp(name, "expires", 7) == 0)) text.append(p, end);
        p = end;
    }
    text += ";expires=" + std::to_string(expires);
    return arena.Dup(text.c_str());
}

}  // namespace kiv
