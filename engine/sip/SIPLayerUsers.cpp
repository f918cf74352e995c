// The layer's operations on users and registrations: the user directory,
// the host's answers to pending REGISTERs, and the message-waiting NOTIFY.
#include "SIPBuilders.h"
#include "SIPLayerObject.h"
#include "UserPool.h"

namespace {

constexpr int32_t kNoSuchUser = 224;
constexpr int32_t kCannotBuild = 229;
constexpr int32_t kNotRegistered = 233;

}  // namespace

bool CSIPLayerObject::AddUser(const char* user, const char* password) {
    if (!services_.registrar || !services_.registrar->AddUser(user, password)) {
        last_error_ = kNoSuchUser;
        return false;
    }
    return true;
}

void CSIPLayerObject::RemoveUser(const char* user) {
    if (services_.registrar) services_.registrar->RemoveUser(user);
}

bool CSIPLayerObject::AuthRegister(int32_t reg_id) {
    last_error_ = services_.registrar ? services_.registrar->AuthRegister(reg_id)
                                      : kiv::SipRegistrarService::kNoSuchRegistration;
    return last_error_ == 0;
}

bool CSIPLayerObject::AcceptRegister(int32_t reg_id) {
    last_error_ = services_.registrar ? services_.registrar->AcceptRegister(reg_id)
                                      : kiv::SipRegistrarService::kNoSuchRegistration;
    return last_error_ == 0;
}

bool CSIPLayerObject::RejectRegister(int32_t reg_id, int32_t status, const char* reason) {
    last_error_ = services_.registrar ? services_.registrar->RejectRegister(reg_id, status, reason)
                                      : kiv::SipRegistrarService::kNoSuchRegistration;
    return last_error_ == 0;
}

int32_t CSIPLayerObject::SendInfoVM(const char* user, int32_t new_messages, int32_t old_messages,
                                    bool waiting) {
    CUserObject* account = services_.registrar ? services_.registrar->FindUser(user) : nullptr;
    if (!account) {
        last_error_ = kNoSuchUser;
        return -1;
    }
    if (!account->IsRegistered()) {
        last_error_ = kNotRegistered;
        return -1;
    }
    kiv::SipLocalAddress local;
    if (!routes_.SipAddressForUser(user, local)) {
        last_error_ = routes_.last_error;
        return -1;
    }
    kiv::SipArena arena;
    const char* text = nullptr;
    const char* call_id = nullptr;
    if (!services_.pending_requests ||
        !kiv::BuildNotifyMessageSummary(domain_realm_.c_str(), account->user_name.c_str(),
                                        new_messages, old_messages, waiting, local.host, local.port,
                                        arena, text, call_id)) {
        last_error_ = kCannotBuild;
        return -1;
    }
    const int32_t id = services_.pending_requests->Add(call_id, text, account->source_ip,
                                                       static_cast<uint16_t>(account->source_port));
    if (id == -1) last_error_ = kCannotBuild;
    return id;
}
