// CKivSIPLayerLib: the operations on lines. Each refuses with 212 while the
// layer is not initialised, then hands the work to the layer object.
#include "KivSIPLayerLib.h"
#include "SIPLayerLibImpl.h"
#include "SIPLayerObject.h"

bool CKivSIPLayerLib::AddLine(int32_t line_id, const char* user_name, const char* auth_user,
                              const char* auth_pwd, const char* display_name,
                              const char* domain_realm, const char* proxy_sip,
                              const char* outbound_proxy_sip) {
    if (!impl_->Guard()) return false;
    kiv::SipLineConfig line;
    line.line_id = line_id;
    line.user_name = user_name;
    line.auth_user = auth_user;
    line.auth_password = auth_pwd;
    line.display_name = display_name;
    line.realm = domain_realm;
    line.proxy = proxy_sip;
    line.outbound_proxy = outbound_proxy_sip;
    return impl_->Layer()->AddLine(line);
}

void CKivSIPLayerLib::RemoveLine(int32_t line_id) {
    if (!impl_->Guard()) return;
    impl_->Layer()->RemoveLine(line_id);
}

bool CKivSIPLayerLib::RegisterLine(int32_t line_id, int32_t expire) {
    return impl_->Guard() && impl_->Layer()->RegisterLine(line_id, expire);
}

bool CKivSIPLayerLib::UnRegisterLine(int32_t line_id) {
    return impl_->Guard() && impl_->Layer()->UnRegisterLine(line_id);
}
