#include "engine/features/LineSIP.h"

#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/SIPLayerExObject.h"

CNerlowLineSIP::CNerlowLineSIP() {
    RegisterListener(kListenerLines);
}

int32_t CNerlowLineSIP::Checked(int32_t result) {
    if (result) return result;
    const int32_t code = GetRouterLastError();
    last_error_ = code != 0 ? code : CKivSIPLayerLibEx::kBadParameter;
    return 0;
}

int32_t CNerlowLineSIP::AddLine(const char* line_name, const char* display_name,
                                const char* user_name, const char* auth_user, const char* auth_pwd,
                                const char* domain_realm, const char* proxy_sip,
                                const char* outbound_proxy_sip, const char* codec_list) {
    return Checked(Router().AddLine(line_name, display_name, user_name, auth_user, auth_pwd,
                                    domain_realm, proxy_sip, outbound_proxy_sip, codec_list));
}

void CNerlowLineSIP::RemoveLine(const char* line_name) {
    Router().RemoveLine(line_name);
}

int32_t CNerlowLineSIP::RegisterLine(const char* line_name, int32_t expire) {
    return Checked(Router().RegisterLine(line_name, expire));
}

int32_t CNerlowLineSIP::UnRegisterLine(const char* line_name) {
    return Checked(Router().UnRegisterLine(line_name));
}

int32_t CNerlowLineSIP::SetLineData(const char* line_name, int64_t value) {
    return Checked(Router().SetLineData(line_name, value));
}

int32_t CNerlowLineSIP::GetLineData(const char* line_name, int64_t& value) {
    return Checked(Router().GetLineData(line_name, value));
}

int32_t CNerlowLineSIP::TrvsLineStart(kiv::NameList& names) {
    return Router().ListLineNames(names);
}

int32_t CNerlowLineSIP::GetLineCount() {
    return Router().GetLineCount();
}

void CKivLineSIP::OnLineRegisterTrying(const char* line_name) {
    if (core_) core_->OnLineRegisterTrying(line_name);
}

void CKivLineSIP::OnLineRegisterFailed(const char* line_name, int32_t status, const char* reason) {
    if (core_) core_->OnLineRegisterFailed(line_name, status, reason);
}

void CKivLineSIP::OnLineRegisterSuccess(const char* line_name) {
    if (core_) core_->OnLineRegisterSuccess(line_name);
}

void CKivLineSIP::OnLineUnRegisterTrying(const char* line_name) {
    if (core_) core_->OnLineUnRegisterTrying(line_name);
}

void CKivLineSIP::OnLineUnRegisterFailed(const char* line_name, int32_t status,
                                         const char* reason) {
    if (core_) core_->OnLineUnRegisterFailed(line_name, status, reason);
}

void CKivLineSIP::OnLineUnRegisterSuccess(const char* line_name) {
    if (core_) core_->OnLineUnRegisterSuccess(line_name);
}
