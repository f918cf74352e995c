// The layer's operations on tracked NOTIFYs, presence subscriptions and the
// busy lamp.
#include "BusyLampSIP.h"
#include "ChatSubScrbSIP.h"
#include "NotifyMsgPool.h"
#include "SIPLayerObject.h"

namespace {

constexpr int32_t kNotInitialized = 212;

}  // namespace

int32_t CSIPLayerObject::SendNotifyMsg(const kiv::SipRequestTarget& target) {
    auto* pool = dynamic_cast<CNotifyMsgPool*>(services_.notify_tracker.get());
    if (!pool) {
        last_error_ = kNotInitialized;
        return -1;
    }
    std::vector<std::string> names;
    std::vector<std::string> values;
    custom_headers_.Export(CCustomHeader::kNotify, names, values);
    const int32_t id = pool->SendNotifyMsg(target, names, values);
    if (id == -1) last_error_ = pool->GetErrorCode();
    return id;
}

int32_t CSIPLayerObject::SendNotifyMsgToUser(const char* user, const char* from_user,
                                             const char* to_user) {
    kiv::SipRequestTarget target;
    if (!TargetForUser(from_user, user, target, to_user)) return -1;
    return SendNotifyMsg(target);
}

int32_t CSIPLayerObject::SendNotifyMsgToLine(int32_t line_id, const char* from_user,
                                             const char* to_user) {
    kiv::SipRequestTarget target;
    if (!TargetForLine(line_id, from_user, to_user, target)) return -1;
    return SendNotifyMsg(target);
}

int32_t CSIPLayerObject::SendNotifyMsgToURI(const char* from, const char* to,
                                            const char* destination) {
    kiv::SipRequestTarget target;
    if (!TargetForUri(from, to, destination, nullptr, nullptr, target)) return -1;
    return SendNotifyMsg(target);
}

bool CSIPLayerObject::BusyLampSubscribeAccept(int32_t subscrb_id, bool authenticate,
                                              int32_t expires) {
    auto* lamp = dynamic_cast<CBusyLampSIP*>(services_.busy_lamp.get());
    if (!lamp) {
        last_error_ = kiv::SipMediaBridge::kUnknownId;
        return false;
    }
    if (lamp->AcceptSubscribe(subscrb_id, authenticate, expires)) return true;
    last_error_ = lamp->GetErrorCode();
    return false;
}

bool CSIPLayerObject::BusyLampSubscribeReject(int32_t subscrb_id, int32_t status,
                                              const char* reason) {
    auto* lamp = dynamic_cast<CBusyLampSIP*>(services_.busy_lamp.get());
    if (!lamp) {
        last_error_ = kiv::SipMediaBridge::kUnknownId;
        return false;
    }
    if (lamp->RejectSubscribe(subscrb_id, status, reason)) return true;
    last_error_ = lamp->GetErrorCode();
    return false;
}

namespace {

constexpr int32_t kUnknownSubscription = 249;

CChatSubScrbSIP* Presence(kiv::SipServiceSet& services) {
    return dynamic_cast<CChatSubScrbSIP*>(services.chat_subscriptions.get());
}

}  // namespace

bool CSIPLayerObject::AcceptChatStatusSubscribeUser(int32_t subscrb_id, const char* from_user,
                                                    const char* user) {
    CChatSubScrbSIP* presence = Presence(services_);
    if (!presence) {
        last_error_ = kUnknownSubscription;
        return false;
    }
    kiv::SipRequestTarget target;
    if (!TargetForUser(from_user, user, target)) return false;
    if (presence->AcceptSubscribe(subscrb_id, target)) return true;
    last_error_ = presence->GetErrorCode();
    return false;
}

bool CSIPLayerObject::AcceptChatStatusSubscribeLine(int32_t subscrb_id, int32_t line_id,
                                                    const char* to_user) {
    CChatSubScrbSIP* presence = Presence(services_);
    if (!presence) {
        last_error_ = kUnknownSubscription;
        return false;
    }
    kiv::SipRequestTarget target;
    if (!TargetForLine(line_id, nullptr, to_user, target)) return false;
    if (presence->AcceptSubscribe(subscrb_id, target)) return true;
    last_error_ = presence->GetErrorCode();
    return false;
}

bool CSIPLayerObject::AcceptChatStatusSubscribeURI(int32_t subscrb_id, const char* from,
                                                   const char* to, const char* destination,
                                                   const char* auth_user,
                                                   const char* auth_password) {
    CChatSubScrbSIP* presence = Presence(services_);
    if (!presence) {
        last_error_ = kUnknownSubscription;
        return false;
    }
    kiv::SipRequestTarget target;
    if (!TargetForUri(from, to, destination, auth_user, auth_password, target)) return false;
    if (presence->AcceptSubscribe(subscrb_id, target)) return true;
    last_error_ = presence->GetErrorCode();
    return false;
}

bool CSIPLayerObject::RejectChatStatusSubscribe(int32_t subscrb_id, int32_t status,
                                                const char* reason) {
    CChatSubScrbSIP* presence = Presence(services_);
    if (!presence) {
        last_error_ = kUnknownSubscription;
        return false;
    }
    if (presence->RejectSubscribe(subscrb_id, status, reason)) return true;
    last_error_ = presence->GetErrorCode();
    return false;
}

int32_t CSIPLayerObject::SendChatStatusSubscribeToUser(const char* from_user, const char* user) {
    CChatSubScrbSIP* presence = Presence(services_);
    kiv::SipRequestTarget target;
    if (!presence || !TargetForUser(from_user, user, target)) {
        if (!presence) last_error_ = kNotInitialized;
        return -1;
    }
    const int32_t id = presence->SendSubscribe(target);
    if (id == -1) last_error_ = presence->GetErrorCode();
    return id;
}

int32_t CSIPLayerObject::SendChatStatusSubscribeToLine(int32_t line_id, const char* to_user) {
    CChatSubScrbSIP* presence = Presence(services_);
    kiv::SipRequestTarget target;
    if (!presence || !TargetForLine(line_id, nullptr, to_user, target)) {
        if (!presence) last_error_ = kNotInitialized;
        return -1;
    }
    const int32_t id = presence->SendSubscribe(target);
    if (id == -1) last_error_ = presence->GetErrorCode();
    return id;
}

int32_t CSIPLayerObject::SendChatStatusSubscribeToURI(const char* from, const char* to,
                                                      const char* destination,
                                                      const char* auth_user,
                                                      const char* auth_password) {
    CChatSubScrbSIP* presence = Presence(services_);
    kiv::SipRequestTarget target;
    if (!presence || !TargetForUri(from, to, destination, auth_user, auth_password, target)) {
        if (!presence) last_error_ = kNotInitialized;
        return -1;
    }
    const int32_t id = presence->SendSubscribe(target);
    if (id == -1) last_error_ = presence->GetErrorCode();
    return id;
}
