// The layer's chat operations: where a MESSAGE (and the other requests the
// layer starts outside any dialog) goes for a registered user, a line or an
// explicit address, and the host's answers to received MESSAGEs. A request
// toward a host name whose lookup still runs is refused (243, and the host's
// error log says why) rather than sent with addresses chosen toward nothing;
// the lookup goes on, so the same request a moment later finds the name.
#include "ChatMsgSIP.h"
#include "LinePool.h"
#include "SIPAddress.h"
#include "SIPLayerObject.h"
#include "SIPMessage.h"
#include "UserPool.h"
#include "engine/frame/KivClock.h"

namespace {

constexpr int32_t kNoSuchUser = 224;
constexpr int32_t kNoSuchLine = 226;
constexpr int32_t kNotRegistered = 233;
constexpr int32_t kBadAddress = 243;
constexpr int32_t kNotInitialized = 212;

// A text that may stand in a header as it is: no control characters.
bool OneHeaderValue(const char* text) {
    if (!text) return true;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace

CChatMsgSIP* CSIPLayerObject::ChatMessages() const {
    return dynamic_cast<CChatMsgSIP*>(services_.chat_messages.get());
}

bool CSIPLayerObject::TargetForUser(const char* from_user, const char* user,
                                    kiv::SipRequestTarget& out, const char* to_user,
                                    const char* from_host, int32_t from_port) {
    const CUserObject* account = FindUser(user);
    if (!account) {
        last_error_ = kNoSuchUser;
        return false;
    }
    if (!account->IsRegistered()) {
        last_error_ = kNotRegistered;
        return false;
    }
    if (!OneHeaderValue(from_user) || !OneHeaderValue(to_user)) {
        last_error_ = kBadAddress;
        return false;
    }
    kiv::SipLocalAddress local;
    if (!routes_.SipAddressForUser(account->user_name.c_str(), local)) {
        last_error_ = routes_.last_error;
        return false;
    }
    kiv::ArenaBuffer<16384> arena;
    const char* from_name = from_user && *from_user ? from_user : account->user_name.c_str();
    const bool marked = from_host && *from_host;
    const char* from = kiv::BuildNameAddrPlain(marked ? from_host : domain_realm_.c_str(),
                                               marked ? from_port : 0, from_name, nullptr, arena);
    const char* to_name = to_user && *to_user ? to_user : account->user_name.c_str();
    const char* to = kiv::BuildNameAddrPlain(account->contact_host.c_str(), account->contact_port,
                                             to_name, nullptr, arena);
    if (!from || !to) {
        last_error_ = kBadAddress;
        return false;
    }
    out.from = from;
    out.to = to;
    out.auth_user = account->user_name;
    out.auth_password = account->password;
    out.dest_ip = account->source_ip;
    out.dest_port = account->source_port;
    out.local_host = local.host;
    out.local_port = local.port;
    return true;
}

bool CSIPLayerObject::TargetForLine(int32_t line_id, const char* from_user, const char* to_user,
                                    kiv::SipRequestTarget& out) {
    const CLineObject* line = services_.lines ? services_.lines->FindLineById(line_id) : nullptr;
    if (!line) {
        last_error_ = kNoSuchLine;
        return false;
    }
    std::string proxy_host;
    kiv::SipLineTarget target;
    if (!LineTarget(line_id, proxy_host, target)) {
        if (last_error_ == kLookupPending) {
            ReportLookupRunning(proxy_host);
            last_error_ = kBadAddress;
        }
        return false;
    }
    if (!OneHeaderValue(from_user) || !OneHeaderValue(to_user)) {
        last_error_ = kBadAddress;
        return false;
    }
    kiv::ArenaBuffer<16384> arena;
    const char* from = line->address_of_record.c_str();
    if (from_user && *from_user) {
        from = kiv::BuildNameAddrPlain(line->realm.c_str(), 0, from_user, nullptr, arena);
    }
    const char* to_name = to_user && *to_user ? to_user : line->user_name.c_str();
    const char* to = kiv::BuildNameAddrPlain(line->realm.c_str(), 0, to_name, nullptr, arena);
    if (!from || !to) {
        last_error_ = kBadAddress;
        return false;
    }
    out.from = from;
    out.to = to;
    out.auth_user = line->auth_user;
    out.auth_password = line->auth_password;
    out.dest_host = proxy_host;
    out.dest_host_port = target.proxy_port;
    out.dest_port = -1;
    out.local_host = target.local.host;
    out.local_port = target.local.port;
    return true;
}

bool CSIPLayerObject::TargetForUri(const char* from, const char* to, const char* destination,
                                   const char* auth_user, const char* auth_password,
                                   kiv::SipRequestTarget& out) {
    kiv::SipArena arena;
    kiv::AddressParts to_parts;
    if (!from || !to || !OneHeaderValue(from) || !OneHeaderValue(to) ||
        !OneHeaderValue(destination) || !kiv::ParseAddress(to, arena, to_parts) || !to_parts.host) {
        last_error_ = kBadAddress;
        return false;
    }
    const char* dest = destination && *destination ? destination : to;
    const char* host = nullptr;
    int32_t port = 5060;
    const char* normalized = kiv::NormalizeAddress(dest, arena);
    if (!normalized || !kiv::ParseAddressHost(normalized, arena, host, port) || !host) {
        last_error_ = kBadAddress;
        return false;
    }
    const kiv::HostCache::Answer answer = hosts_.Find(host, kiv::TickCount());
    if (answer.state != kiv::HostCache::State::kResolved) {
        if (answer.state == kiv::HostCache::State::kPending) ReportLookupRunning(host);
        last_error_ = kBadAddress;
        return false;
    }
    kiv::SipLocalAddress local;
    if (!routes_.SipAddressForIp(answer.ip, local)) {
        last_error_ = routes_.last_error;
        return false;
    }
    out.from = from;
    out.to = to;
    out.auth_user = auth_user ? auth_user : "";
    out.auth_password = auth_password ? auth_password : "";
    out.dest_host = host;
    out.dest_host_port = port > 0 ? port : 5060;
    out.dest_port = -1;
    out.local_host = local.host;
    out.local_port = local.port;
    return true;
}

int32_t CSIPLayerObject::SendChat(const kiv::SipRequestTarget& target, int32_t kind,
                                  const char* text, const kiv::ChatRelay* relay) {
    CChatMsgSIP* chat = ChatMessages();
    if (!chat) {
        last_error_ = kNotInitialized;
        return -1;
    }
    const int32_t id = chat->SendMsg(target, kind, text, relay ? relay->content_type : nullptr);
    if (id == -1) last_error_ = chat->GetErrorCode();
    return id;
}

int32_t CSIPLayerObject::SendChatMessageTextToUser(const char* from_user, const char* user,
                                                   const char* text, const kiv::ChatRelay* relay) {
    kiv::SipRequestTarget target;
    if (!TargetForUser(from_user, user, target, nullptr, relay ? relay->from_host : nullptr,
                       relay ? relay->from_port : 0)) {
        return -1;
    }
    return SendChat(target, kChatText, text, relay);
}

int32_t CSIPLayerObject::SendChatMessageTextToLine(int32_t line_id, const char* to_user,
                                                   const char* text, const kiv::ChatRelay* relay) {
    kiv::SipRequestTarget target;
    if (!TargetForLine(line_id, nullptr, to_user, target)) return -1;
    return SendChat(target, kChatText, text, relay);
}

int32_t CSIPLayerObject::SendChatMessageTextToURI(const char* from, const char* to,
                                                  const char* destination, const char* auth_user,
                                                  const char* auth_password, const char* text,
                                                  const kiv::ChatRelay* relay) {
    kiv::SipRequestTarget target;
    if (!TargetForUri(from, to, destination, auth_user, auth_password, target)) return -1;
    return SendChat(target, kChatText, text, relay);
}

int32_t CSIPLayerObject::SendChatTypingStatusToUser(const char* from_user, const char* user,
                                                    bool typing, const kiv::ChatRelay* relay) {
    kiv::SipRequestTarget target;
    if (!TargetForUser(from_user, user, target, nullptr, relay ? relay->from_host : nullptr,
                       relay ? relay->from_port : 0)) {
        return -1;
    }
    return SendChat(target, typing ? kChatTypingActive : kChatTypingIdle, nullptr);
}

int32_t CSIPLayerObject::SendChatTypingStatusToLine(int32_t line_id, const char* to_user,
                                                    bool typing) {
    kiv::SipRequestTarget target;
    if (!TargetForLine(line_id, nullptr, to_user, target)) return -1;
    return SendChat(target, typing ? kChatTypingActive : kChatTypingIdle, nullptr);
}

int32_t CSIPLayerObject::SendChatTypingStatusToURI(const char* from, const char* to,
                                                   const char* destination, const char* auth_user,
                                                   const char* auth_password, bool typing) {
    kiv::SipRequestTarget target;
    if (!TargetForUri(from, to, destination, auth_user, auth_password, target)) return -1;
    return SendChat(target, typing ? kChatTypingActive : kChatTypingIdle, nullptr);
}

bool CSIPLayerObject::AcceptChatMessage(int32_t msg_id) {
    CChatMsgSIP* chat = ChatMessages();
    if (!chat) {
        last_error_ = kNotInitialized;
        return false;
    }
    if (chat->AcceptMsg(msg_id)) return true;
    last_error_ = chat->GetErrorCode();
    return false;
}

bool CSIPLayerObject::RejectChatMessage(int32_t msg_id, int32_t status, const char* reason) {
    CChatMsgSIP* chat = ChatMessages();
    if (!chat) {
        last_error_ = kNotInitialized;
        return false;
    }
    if (chat->RejectMsg(msg_id, status, reason)) return true;
    last_error_ = chat->GetErrorCode();
    return false;
}

bool CSIPLayerObject::ChallengeChatMessage(int32_t msg_id, const char* user, const char* password) {
    CChatMsgSIP* chat = ChatMessages();
    if (!chat) {
        last_error_ = kNotInitialized;
        return false;
    }
    if (chat->ChallengeMsg(msg_id, user, password)) return true;
    last_error_ = chat->GetErrorCode();
    return false;
}
