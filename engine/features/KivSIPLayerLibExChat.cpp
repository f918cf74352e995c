// The router's chat, presence, notify and message-waiting requests: the peer
// named by the host (3001 a configured user, 3002 a line, 3003 a direct proxy)
// becomes the SIP layer's target. Toward a direct proxy the chat, typing and
// presence requests write From and To as sip:user@realm (sip:realm for an
// empty user) without angle brackets, notify requests as <sip:user@realm>;
// the address builder escapes the user part, and the proxy's credentials
// answer challenges.
#include <string>

#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/NerlowServerRoot.h"
#include "engine/sip/SIPAddress.h"
#include "engine/sip/ScratchArena.h"

namespace {

constexpr int32_t kPeerUser = 3001;
constexpr int32_t kPeerLine = 3002;
constexpr int32_t kPeerDirect = 3003;

const char* Text(const char* s) {
    return s ? s : "";
}

}  // namespace

namespace kiv {

std::string RealmAddress(const std::string& realm, const char* user, bool bare) {
    kiv::ArenaBuffer<4096> arena;
    const char* built = kiv::BuildNameAddrPlain(realm.c_str(), 0, Text(user), "", arena);
    if (built && bare) built = kiv::BareUri(built, arena);
    return built ? std::string(built) : std::string();
}

}  // namespace kiv

int32_t CKivSIPLayerLibEx::SendChatToPeer(int32_t peer_type, const char* peer_name,
                                          const char* msg_from, const char* msg_to,
                                          const char* text, int32_t typing,
                                          const ChatOrigin* origin) {
    const bool is_text = typing < 0;
    const int32_t active = typing == 1 ? 1 : 0;
    int32_t msg_id = -1;
    std::string content_type;
    if (origin && origin->incoming_id != -1 && IsInitialized()) {
        content_type = ReceivedChatContentType(origin->incoming_id);
    }
    kiv::ChatRelay relay;
    relay.content_type = content_type.c_str();
    if (origin && (origin->peer_type == kPeerLine || origin->peer_type == kPeerDirect) &&
        !origin->ip.empty()) {
        relay.from_host = origin->ip.c_str();
        relay.from_port = origin->port;
    }
    if (peer_type == kPeerUser) {
        const CNerlowUserDetails* user = users_.Find(Text(peer_name));
        if (!user) return Fail(kDoesNotExist, -1);
        const std::string name = user->name;
        BeginFacadeCall();
        msg_id = is_text
                     ? SendChatMessageTextToUser(Text(msg_from), name.c_str(), Text(text), &relay)
                     : SendChatTypingStatusToUser(Text(msg_from), name.c_str(), active, &relay);
    } else if (peer_type == kPeerLine) {
        const CNerlowLineDetails* line = lines_.Find(Text(peer_name));
        if (!line) return Fail(kDoesNotExist, -1);
        const int32_t line_id = line->line_id;
        BeginFacadeCall();
        msg_id = is_text ? SendChatMessageTextToLine(line_id, Text(msg_to), Text(text), &relay)
                         : SendChatTypingStatusToLine(line_id, Text(msg_to), active);
    } else if (peer_type == kPeerDirect) {
        const CDirectProxyDetails* found = proxies_.FindDirectProxy(Text(peer_name));
        if (!found) return Fail(kDoesNotExist, -1);
        const CDirectProxyDetails proxy = *found;
        const std::string from = kiv::RealmAddress(proxy.realm, msg_from, true);
        const std::string to = kiv::RealmAddress(proxy.realm, msg_to, true);
        const std::string target = proxy.ip + ":" + std::to_string(proxy.port);
        BeginFacadeCall();
        msg_id = is_text ? SendChatMessageTextToURI(from.c_str(), to.c_str(), target.c_str(),
                                                    proxy.auth_login.c_str(),
                                                    proxy.auth_password.c_str(), Text(text), &relay)
                         : SendChatTypingStatusToURI(from.c_str(), to.c_str(), target.c_str(),
                                                     proxy.auth_login.c_str(),
                                                     proxy.auth_password.c_str(), active);
    } else {
        return Fail(kBadParameter, -1);
    }
    return msg_id == -1 ? CopyFacadeError(-1) : msg_id;
}

int32_t CKivSIPLayerLibEx::AnswerChatMessage(int32_t msg_id, int32_t status, const char* reason) {
    BeginFacadeCall();
    const bool done = status >= 200 && status <= 299
                          ? CKivSIPLayerLib::AcceptChatMessage(msg_id)
                          : CKivSIPLayerLib::RejectChatMessage(msg_id, status, Text(reason));
    return done ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::AcceptChatStatusSubscribe(int32_t subscrb_id, const char* msg_from,
                                                     const char* msg_to, int32_t peer_type,
                                                     const char* peer_name) {
    bool done = false;
    if (peer_type == kPeerUser) {
        const CNerlowUserDetails* user = users_.Find(Text(peer_name));
        if (!user) return Fail(kDoesNotExist);
        const std::string name = user->name;
        BeginFacadeCall();
        done = AcceptChatStatusSubscribeUser(subscrb_id, Text(msg_from), name.c_str());
    } else if (peer_type == kPeerLine) {
        const CNerlowLineDetails* line = lines_.Find(Text(peer_name));
        if (!line) return Fail(kDoesNotExist);
        const int32_t line_id = line->line_id;
        BeginFacadeCall();
        done = AcceptChatStatusSubscribeLine(subscrb_id, line_id, Text(msg_to));
    } else if (peer_type == kPeerDirect) {
        const CDirectProxyDetails* found = proxies_.FindDirectProxy(Text(peer_name));
        if (!found) return Fail(kDoesNotExist);
        const CDirectProxyDetails proxy = *found;
        const std::string from = kiv::RealmAddress(proxy.realm, msg_from, true);
        const std::string to = kiv::RealmAddress(proxy.realm, msg_to, true);
        const std::string target = proxy.ip + ":" + std::to_string(proxy.port);
        BeginFacadeCall();
        done = AcceptChatStatusSubscribeURI(subscrb_id, from.c_str(), to.c_str(), target.c_str(),
                                            proxy.auth_login.c_str(), proxy.auth_password.c_str());
    } else {
        return Fail(kBadParameter);
    }
    return done ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::RejectChatStatusSubscribe(int32_t subscrb_id, int32_t status,
                                                     const char* reason) {
    BeginFacadeCall();
    return CKivSIPLayerLib::RejectChatStatusSubscribe(subscrb_id, status, Text(reason))
               ? 1
               : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::SendNotifyToPeer(int32_t peer_type, const char* peer_name,
                                            const char* msg_from, const char* msg_to) {
    int32_t msg_id = -1;
    if (peer_type == kPeerUser) {
        const CNerlowUserDetails* user = users_.Find(Text(peer_name));
        if (!user) return Fail(kDoesNotExist, -1);
        const std::string name = user->name;
        BeginFacadeCall();
        msg_id = SendNotifyMsgToUser(name.c_str(), Text(msg_from), Text(msg_to));
    } else if (peer_type == kPeerLine) {
        const CNerlowLineDetails* line = lines_.Find(Text(peer_name));
        if (!line) return Fail(kDoesNotExist, -1);
        const int32_t line_id = line->line_id;
        BeginFacadeCall();
        msg_id = SendNotifyMsgToLine(line_id, Text(msg_from), Text(msg_to));
    } else if (peer_type == kPeerDirect) {
        const CDirectProxyDetails* found = proxies_.FindDirectProxy(Text(peer_name));
        if (!found) return Fail(kDoesNotExist, -1);
        const CDirectProxyDetails proxy = *found;
        const std::string from = kiv::RealmAddress(proxy.realm, msg_from, false);
        const std::string to = kiv::RealmAddress(proxy.realm, msg_to, false);
        const std::string target = proxy.ip + ":" + std::to_string(proxy.port);
        BeginFacadeCall();
        msg_id = SendNotifyMsgToURI(from.c_str(), to.c_str(), target.c_str());
    } else {
        return Fail(kBadParameter, -1);
    }
    return msg_id == -1 ? CopyFacadeError(-1) : msg_id;
}

int32_t CKivSIPLayerLibEx::SendInfoVM(const char* user_name, int32_t new_count, int32_t old_count,
                                      int32_t waiting) {
    BeginFacadeCall();
    const int32_t msg_id =
        CKivSIPLayerLib::SendInfoVM(Text(user_name), new_count, old_count, waiting != 0 ? 1 : 0);
    return msg_id == -1 ? CopyFacadeError(-1) : msg_id;
}

int32_t CKivSIPLayerLibEx::BusyLampSubscribeAccept(int32_t subscrb_id, int32_t authenticate,
                                                   int32_t expires) {
    BeginFacadeCall();
    return CKivSIPLayerLib::BusyLampSubscribeAccept(subscrb_id, authenticate, expires)
               ? 1
               : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::BusyLampSubscribeReject(int32_t subscrb_id, int32_t status,
                                                   const char* reason) {
    BeginFacadeCall();
    return CKivSIPLayerLib::BusyLampSubscribeReject(subscrb_id, status, Text(reason))
               ? 1
               : CopyFacadeError();
}

void CKivSIPLayerLibEx::OnChatTypingSuccess(int32_t msg_id, int32_t /*is_typing_start*/) {
    if (CNerlowServerRoot* chat = Listener(kListenerChat)) chat->OnChatMessageSuccess(msg_id);
}

void CKivSIPLayerLibEx::OnChatTypingTimeout(int32_t msg_id, int32_t /*is_typing_start*/) {
    if (CNerlowServerRoot* chat = Listener(kListenerChat)) chat->OnChatMessageTimeout(msg_id);
}

void CKivSIPLayerLibEx::OnChatTypingFailed(int32_t msg_id, int32_t /*is_typing_start*/,
                                           int32_t status, const char* reason) {
    if (CNerlowServerRoot* chat = Listener(kListenerChat)) {
        chat->OnChatMessageFailed(msg_id, status, reason);
    }
}
