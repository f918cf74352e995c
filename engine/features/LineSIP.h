// Lines: accounts the server itself holds at outside SIP providers. The host
// adds a line under a name, registers and un-registers it, and keeps a custom
// value on it; the module reports the six registration outcomes by the
// line's name. The router's line table keys the line by name and issues the
// id by which the SIP layer's line pool knows it; the SIP layer does the
// REGISTER exchanges. The line's password stays in the two tables: no event
// or getter of this module hands it out.
#pragma once

#include <cstdint>

#include "engine/features/EngineCore.h"
#include "engine/features/NerlowServerRoot.h"

class CSIPLayerExObject;

class CNerlowLineSIP : public CNerlowServerRoot {
  public:
    CNerlowLineSIP();

    int32_t GetLastError() const { return last_error_; }

    int32_t AddLine(const char* line_name, const char* display_name, const char* user_name,
                    const char* auth_user, const char* auth_pwd, const char* domain_realm,
                    const char* proxy_sip, const char* outbound_proxy_sip, const char* codec_list);
    void RemoveLine(const char* line_name);
    int32_t RegisterLine(const char* line_name, int32_t expire);
    int32_t UnRegisterLine(const char* line_name);
    int32_t SetLineData(const char* line_name, int64_t value);
    int32_t GetLineData(const char* line_name, int64_t& value);
    int32_t TrvsLineStart(kiv::NameList& names);
    int32_t GetLineCount();

  private:
    // A failed router call: the module keeps the router's code.
    int32_t Checked(int32_t result);
    int32_t last_error_ = 0;
};

class CKivLineSIP : public CNerlowLineSIP {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

    void OnLineRegisterTrying(const char* line_name) override;
    void OnLineRegisterFailed(const char* line_name, int32_t status, const char* reason) override;
    void OnLineRegisterSuccess(const char* line_name) override;
    void OnLineUnRegisterTrying(const char* line_name) override;
    void OnLineUnRegisterFailed(const char* line_name, int32_t status, const char* reason) override;
    void OnLineUnRegisterSuccess(const char* line_name) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
