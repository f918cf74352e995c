#include "engine/features/RegisterSIP.h"

#include <cstring>
#include <string>

#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/SIPLayerExObject.h"

CNerlowRegisterSIP::CNerlowRegisterSIP() {
    RegisterListener(kListenerRegistration);
}

int32_t CNerlowRegisterSIP::Checked(int32_t result) {
    if (result) return result;
    const int32_t code = GetRouterLastError();
    last_error_ = code != 0 ? code : CKivSIPLayerLibEx::kBadParameter;
    return 0;
}

int32_t CNerlowRegisterSIP::AddUser(const char* user_name, const char* password,
                                    const char* codec_list) {
    // The length is refused before anything else, whether or not the layer runs.
    if (user_name && std::strlen(user_name) > kMaxUserNameLength) {
        last_error_ = kBadLoginLength;
        return 0;
    }
    return Checked(Router().AddUser(user_name, password, codec_list));
}

void CNerlowRegisterSIP::RemoveUser(const char* user_name) {
    if (user_name && std::strlen(user_name) > kMaxUserNameLength) return;
    Router().RemoveUser(user_name);
}

int32_t CNerlowRegisterSIP::AcceptRegister(int32_t reg_id) {
    return Checked(Router().AcceptRegister(reg_id));
}

int32_t CNerlowRegisterSIP::AuthRegister(int32_t reg_id) {
    return Checked(Router().AuthRegister(reg_id));
}

int32_t CNerlowRegisterSIP::RejectRegister(int32_t reg_id, int32_t status_code,
                                           const char* reason_phrase) {
    return Checked(Router().RejectRegister(reg_id, status_code, reason_phrase));
}

int32_t CNerlowRegisterSIP::RegisterUserExpiry(int32_t expiry) {
    Router().RegisterUserExpiry(expiry);
    return 1;
}

int32_t CNerlowRegisterSIP::SetUserData(const char* user_name, int64_t value) {
    return Checked(Router().SetUserData(user_name, value));
}

int32_t CNerlowRegisterSIP::GetUserData(const char* user_name, int64_t& value) {
    return Checked(Router().GetUserData(user_name, value));
}

int32_t CNerlowRegisterSIP::TrvsUserStart(kiv::NameList& names) {
    return Router().ListUserNames(names);
}

int32_t CNerlowRegisterSIP::GetUserCount() {
    return Router().GetUserCount();
}

void CKivRegisterSIP::OnUnRegisterUser(const char* user) {
    if (core_) core_->OnUnRegisterUser(user);
}

void CKivRegisterSIP::OnRegisterUser(const char* user, const char* domain, const char* user_agent,
                                     const char* from_ip, int32_t from_port, int32_t reg_id) {
    if (core_) core_->OnRegisterUser(user, domain, user_agent, from_ip, from_port, reg_id);
}

void CKivRegisterSIP::OnRegisterUserSuccess(const char* user, const char* from_ip,
                                            int32_t from_port, int32_t reg_id) {
    if (core_) core_->OnRegisterUserSuccess(user, from_ip, from_port, reg_id);
}

void CKivRegisterSIP::OnRegisterUserFailed(const char* user, const char* from_ip, int32_t from_port,
                                           int32_t reg_id) {
    if (core_) core_->OnRegisterUserFailed(user, from_ip, from_port, reg_id);
}

void CKivRegisterSIP::OnCredentialsRefused(const char* source_ip, const char* account,
                                           int32_t seconds) {
    if (!core_) return;
    const std::string who = source_ip && *source_ip
                                ? std::string("from ") + source_ip
                                : std::string("for account ") + (account ? account : "");
    const std::string text = "Credentials " + who + " refused for " + std::to_string(seconds) +
                             " s after repeated failures";
    core_->OnKivErrorLog("RegisterUser", 0, text.c_str());
}
