#include "engine/features/DirectProxySIP.h"

#include "engine/features/KivSIPLayerLibEx.h"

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
    return Checked(Router().AddDirectProxy(proxy_name, auth_login, auth_pwd, domain_realm, proxy_ip,
                                           proxy_port, codec_list));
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
