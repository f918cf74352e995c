// Users and registration: the server's user accounts and their registrations
// as the host sees them. The account table is the router's user table; the
// SIP layer's registrar and user directory do the SIP work. The host decides
// on every REGISTER that carries credentials (AcceptRegister, AuthRegister,
// RejectRegister); the module reports the four registration events.
#pragma once

#include <cstdint>

#include "engine/features/EngineCore.h"
#include "engine/features/NerlowServerRoot.h"

class CSIPLayerExObject;

class CNerlowRegisterSIP : public CNerlowServerRoot {
  public:
    static constexpr size_t kMaxUserNameLength = 1024;
    static constexpr int32_t kBadLoginLength = 225;

    CNerlowRegisterSIP();

    int32_t GetLastError() const { return last_error_; }

    int32_t AddUser(const char* user_name, const char* password, const char* codec_list);
    void RemoveUser(const char* user_name);
    int32_t AcceptRegister(int32_t reg_id);
    int32_t AuthRegister(int32_t reg_id);
    int32_t RejectRegister(int32_t reg_id, int32_t status_code, const char* reason_phrase);
    int32_t RegisterUserExpiry(int32_t expiry);
    int32_t SetUserData(const char* user_name, int64_t value);
    int32_t GetUserData(const char* user_name, int64_t& value);
    int32_t TrvsUserStart(kiv::NameList& names);
    int32_t GetUserCount();

  private:
    int32_t Checked(int32_t result);
    int32_t last_error_ = 0;
};

class CKivRegisterSIP : public CNerlowRegisterSIP {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

    void OnUnRegisterUser(const char* user) override;
    void OnRegisterUser(const char* user, const char* domain, const char* user_agent,
                        const char* from_ip, int32_t from_port, int32_t reg_id) override;
    void OnRegisterUserSuccess(const char* user, const char* from_ip, int32_t from_port,
                               int32_t reg_id) override;
    void OnRegisterUserFailed(const char* user, const char* from_ip, int32_t from_port,
                              int32_t reg_id) override;
    // Reported to the host's error log, once per refusal.
    void OnCredentialsRefused(const char* source_ip, const char* account, int32_t seconds) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
