#include "engine/features/DirectProxySIP.h"

#include <cstring>
#include <string>

#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/SIPLayerExObject.h"

CNerlowDirectProxySIP::CNerlowDirectProxySIP() {
    RegisterListener(kListenerDirectProxies);
}

int32_t CNerlowDirectProxySIP::Checked(int32_t result) {
    if (result) return result;
    const int32_t code = GetRouterLastError();
    last_error_ = code != 0 ? code : CKivSIPLayerLibEx::kBadParameter;
    return 0;
}

int32_t CNerlowDirectProxySIP::AddDirectProxySIP(const char* proxy_name, const char* auth_login,
                                                 const char* auth_pwd, const char* domain_realm,
                                                 const char* proxy_ip, int32_t proxy_port,
                                                 const char* codec_list) {
    const int32_t added = Checked(Router().AddDirectProxy(
        proxy_name, auth_login, auth_pwd, domain_realm, proxy_ip, proxy_port, codec_list));
    if (added && proxy_port == 0 && proxy_ip && std::strcmp(proxy_ip, "255.255.255.255") == 0) {
        ReportCatchAll(proxy_name);
    }
    return added;
}

void CNerlowDirectProxySIP::RemoveDirectProxySIP(const char* proxy_name) {
    Router().RemoveDirectProxy(proxy_name);
}

int32_t CNerlowDirectProxySIP::SetDirectProxyData(const char* proxy_name, int64_t value) {
    return Checked(Router().SetDirectProxyData(proxy_name, value));
}

int32_t CNerlowDirectProxySIP::GetDirectProxyData(const char* proxy_name, int64_t& value) {
    return Checked(Router().GetDirectProxyData(proxy_name, value));
}

int32_t CNerlowDirectProxySIP::TrvsDirectProxyStart(kiv::NameList& names) {
    return Router().ListDirectProxyNames(names);
}

int32_t CNerlowDirectProxySIP::GetDirectProxyCount() {
    return Router().GetDirectProxyCount();
}

void CKivDirectProxySIP::ReportCatchAll(const char* proxy_name) {
    if (!core_) return;
    const std::string text = std::string("Direct proxy ") + (proxy_name ? proxy_name : "") +
                             " at 255.255.255.255 port 0 trusts every address: calls from any "
                             "stranger are taken unchallenged and may reach lines";
    core_->OnKivErrorLog("AddDirectProxySIP", 0, text.c_str());
}
