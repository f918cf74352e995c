// CKivSIPLayerLib: chat messages, presence subscriptions, the busy lamp and
// tracked NOTIFYs. Each refuses with 212 while the layer is not initialised,
// then hands the work to the layer object.
#include "ChatMsgSIP.h"
#include "KivSIPLayerLib.h"
#include "SIPLayerLibImpl.h"
#include "SIPLayerObject.h"

int32_t CKivSIPLayerLib::SendChatMessageTextToUser(const char* from_user, const char* user_name,
                                                   const char* text, const kiv::ChatRelay* relay) {
    if (!impl_->Guard()) return -1;
    return impl_->Layer()->SendChatMessageTextToUser(from_user, user_name, text, relay);
}

int32_t CKivSIPLayerLib::SendChatMessageTextToLine(int32_t line_id, const char* to_user,
                                                   const char* text, const kiv::ChatRelay* relay) {
    if (!impl_->Guard()) return -1;
    return impl_->Layer()->SendChatMessageTextToLine(line_id, to_user, text, relay);
}

int32_t CKivSIPLayerLib::SendChatMessageTextToURI(const char* from_uri, const char* to_uri,
                                                  const char* target, const char* auth_user,
                                                  const char* auth_pwd, const char* text,
                                                  const kiv::ChatRelay* relay) {
    if (!impl_->Guard()) return -1;
    return impl_->Layer()->SendChatMessageTextToURI(from_uri, to_uri, target, auth_user, auth_pwd,
                                                    text, relay);
}

int32_t CKivSIPLayerLib::SendChatTypingStatusToUser(const char* from_user, const char* user_name,
                                                    int32_t is_typing_start,
                                                    const kiv::ChatRelay* relay) {
    if (!impl_->Guard()) return -1;
    return impl_->Layer()->SendChatTypingStatusToUser(from_user, user_name, is_typing_start == 1,
                                                      relay);
}

int32_t CKivSIPLayerLib::SendChatTypingStatusToLine(int32_t line_id, const char* to_user,
                                                    int32_t is_typing_start) {
    if (!impl_->Guard()) return -1;
    return impl_->Layer()->SendChatTypingStatusToLine(line_id, to_user, is_typing_start == 1);
}

int32_t CKivSIPLayerLib::SendChatTypingStatusToURI(const char* from_uri, const char* to_uri,
                                                   const char* target, const char* auth_user,
                                                   const char* auth_pwd, int32_t is_typing_start) {
    if (!impl_->Guard()) return -1;
    return impl_->Layer()->SendChatTypingStatusToURI(from_uri, to_uri, target, auth_user, auth_pwd,
                                                     is_typing_start == 1);
}

bool CKivSIPLayerLib::AcceptChatMessage(int32_t chat_msg_id) {
    return impl_->Guard() && impl_->Layer()->AcceptChatMessage(chat_msg_id);
}

bool CKivSIPLayerLib::RejectChatMessage(int32_t chat_msg_id, int32_t status_code,
                                        const char* reason_phrase) {
    return impl_->Guard() &&
           impl_->Layer()->RejectChatMessage(chat_msg_id, status_code, reason_phrase);
}

bool CKivSIPLayerLib::ChallengeChatMessage(int32_t chat_msg_id, const char* user_name,
                                           const char* password) {
    return impl_->Guard() && impl_->Layer()->ChallengeChatMessage(chat_msg_id, user_name, password);
}

std::string CKivSIPLayerLib::ReceivedChatContentType(int32_t chat_msg_id) {
    if (!impl_->Guard()) return std::string();
    CChatMsgSIP* chat = impl_->Layer()->ChatMessages();
    return chat ? chat->ReceivedContentType(chat_msg_id) : std::string();
}

bool CKivSIPLayerLib::AcceptChatStatusSubscribeUser(int32_t subscrb_id, const char* from_user,
                                                    const char* user_name) {
    return impl_->Guard() &&
           impl_->Layer()->AcceptChatStatusSubscribeUser(subscrb_id, from_user, user_name);
}

bool CKivSIPLayerLib::AcceptChatStatusSubscribeLine(int32_t subscrb_id, int32_t line_id,
                                                    const char* to_user) {
    return impl_->Guard() &&
           impl_->Layer()->AcceptChatStatusSubscribeLine(subscrb_id, line_id, to_user);
}

bool CKivSIPLayerLib::AcceptChatStatusSubscribeURI(int32_t subscrb_id, const char* from_uri,
                                                   const char* to_uri, const char* target,
                                                   const char* auth_user, const char* auth_pwd) {
    return impl_->Guard() && impl_->Layer()->AcceptChatStatusSubscribeURI(
                                 subscrb_id, from_uri, to_uri, target, auth_user, auth_pwd);
}

bool CKivSIPLayerLib::RejectChatStatusSubscribe(int32_t subscrb_id, int32_t status_code,
                                                const char* reason_phrase) {
    return impl_->Guard() &&
           impl_->Layer()->RejectChatStatusSubscribe(subscrb_id, status_code, reason_phrase);
}

int32_t CKivSIPLayerLib::SendChatStatusSubscribeToUser(const char* from_user,
                                                       const char* user_name) {
    if (!impl_->Guard()) return -1;
    return impl_->Layer()->SendChatStatusSubscribeToUser(from_user, user_name);
}

int32_t CKivSIPLayerLib::SendChatStatusSubscribeToLine(int32_t line_id, const char* to_user) {
    if (!impl_->Guard()) return -1;
    return impl_->Layer()->SendChatStatusSubscribeToLine(line_id, to_user);
}

int32_t CKivSIPLayerLib::SendChatStatusSubscribeToURI(const char* from_uri, const char* to_uri,
                                                      const char* target, const char* auth_user,
                                                      const char* auth_pwd) {
    if (!impl_->Guard()) return -1;
    return impl_->Layer()->SendChatStatusSubscribeToURI(from_uri, to_uri, target, auth_user,
                                                        auth_pwd);
}

bool CKivSIPLayerLib::BusyLampSubscribeAccept(int32_t subscrb_id, int32_t authenticate,
                                              int32_t expires) {
    return impl_->Guard() &&
           impl_->Layer()->BusyLampSubscribeAccept(subscrb_id, authenticate != 0, expires);
}

bool CKivSIPLayerLib::BusyLampSubscribeReject(int32_t subscrb_id, int32_t status_code,
                                              const char* reason_phrase) {
    return impl_->Guard() &&
           impl_->Layer()->BusyLampSubscribeReject(subscrb_id, status_code, reason_phrase);
}

int32_t CKivSIPLayerLib::SendNotifyMsgToUser(const char* user_name, const char* from_user,
                                             const char* to_user) {
    if (!impl_->Guard()) return -1;
    return impl_->Layer()->SendNotifyMsgToUser(user_name, from_user, to_user);
}

int32_t CKivSIPLayerLib::SendNotifyMsgToLine(int32_t line_id, const char* from_user,
                                             const char* to_user) {
    if (!impl_->Guard()) return -1;
    return impl_->Layer()->SendNotifyMsgToLine(line_id, from_user, to_user);
}

int32_t CKivSIPLayerLib::SendNotifyMsgToURI(const char* from_uri, const char* to_uri,
                                            const char* target) {
    if (!impl_->Guard()) return -1;
    return impl_->Layer()->SendNotifyMsgToURI(from_uri, to_uri, target);
}
