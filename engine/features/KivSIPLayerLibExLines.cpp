// The router's line operations: a line is entered in the router's table
// (which issues its id) and then in the SIP layer's line pool under that id;
// requests that name a line reach the SIP layer by that id.
#include "engine/features/KivSIPLayerLibEx.h"

namespace {

const char* Text(const char* s) {
    return s ? s : "";
}

}  // namespace

int32_t CKivSIPLayerLibEx::AddLine(const char* line_name, const char* display_name,
                                   const char* user_name, const char* auth_user,
                                   const char* auth_pwd, const char* domain_realm,
                                   const char* proxy_sip, const char* outbound_proxy_sip,
                                   const char* codec_list) {
    const std::string name = Text(line_name);
    const int32_t line_id = lines_.AddLineDetails(
        name, Text(display_name), Text(user_name), Text(auth_user), Text(auth_pwd),
        Text(domain_realm), Text(proxy_sip), Text(outbound_proxy_sip), Text(codec_list));
    if (line_id == -1) return Fail(kAlreadyExists);
    BeginFacadeCall();
    if (!CKivSIPLayerLib::AddLine(line_id, Text(user_name), Text(auth_user), Text(auth_pwd),
                                  Text(display_name), Text(domain_realm), Text(proxy_sip),
                                  Text(outbound_proxy_sip))) {
        // A line the SIP layer refused leaves no trace in the table either.
        lines_.RemoveLineDetails(name);
        return CopyFacadeError();
    }
    return 1;
}

void CKivSIPLayerLibEx::RemoveLine(const char* line_name) {
    const std::string name = Text(line_name);
    const int32_t line_id = lines_.GetLineId(name);
    if (line_id == -1) return;
    CKivSIPLayerLib::RemoveLine(line_id);
    lines_.RemoveLineDetails(name);
}

int32_t CKivSIPLayerLibEx::RegisterLine(const char* line_name, int32_t expire) {
    const int32_t line_id = lines_.GetLineId(Text(line_name));
    if (line_id == -1) return Fail(kDoesNotExist);
    BeginFacadeCall();
    return CKivSIPLayerLib::RegisterLine(line_id, expire) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::UnRegisterLine(const char* line_name) {
    const int32_t line_id = lines_.GetLineId(Text(line_name));
    if (line_id == -1) return Fail(kDoesNotExist);
    BeginFacadeCall();
    return CKivSIPLayerLib::UnRegisterLine(line_id) ? 1 : CopyFacadeError();
}
