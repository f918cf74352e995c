#include "engine/features/MainSIP.h"

#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/SIPLayerExObject.h"

CNerlowMainSIP::CNerlowMainSIP() {
    RegisterListener(kListenerMainSIP);
}

int32_t CNerlowMainSIP::CopyRouterError(int32_t fail_value) {
    const int32_t code = GetRouterLastError();
    last_error_ = code != 0 ? code : CKivSIPLayerLibEx::kBadParameter;
    return fail_value;
}

int32_t CNerlowMainSIP::Initialize(const char* domain_realm, const char* sip_listen_ip,
                                   int32_t sip_listen_port, const char* rtp_listen_ip,
                                   int32_t rtp_listen_port) {
    return Checked(Router().Initialize(domain_realm, sip_listen_ip, sip_listen_port, rtp_listen_ip,
                                       rtp_listen_port));
}

void CNerlowMainSIP::UnInitialize() {
    Router().UnInitialize();
}

int32_t CNerlowMainSIP::AddNetworkRouteSIP(const char* assigned_ip, const char* router_ip) {
    return Checked(Router().AddNetworkRouteSIP(assigned_ip, router_ip));
}

int32_t CNerlowMainSIP::AddNetworkRouteRTP(const char* assigned_ip, const char* router_ip) {
    return Checked(Router().AddNetworkRouteRTP(assigned_ip, router_ip));
}

// The RTP port range and the voice check go to the media bridge; both need the
// layer started (212 before).
int32_t CNerlowMainSIP::SetListenPortRangeRTP(int32_t start_port, int32_t end_port) {
    return Checked(Router().SetListenPortRangeRTP(start_port, end_port));
}

int32_t CNerlowMainSIP::VoiceSessionLost(int32_t enable, int32_t timeout) {
    return Checked(Router().VoiceSessionLost(enable, timeout));
}

int32_t CNerlowMainSIP::SetUserAgentName(const char* name) {
    return Checked(Router().SetUserAgentName(name));
}

std::string CNerlowMainSIP::GetUserAgentName() {
    std::string name = Router().GetUserAgentName();
    if (name.empty()) CopyRouterError();
    return name;
}

int32_t CNerlowMainSIP::SetSessionNameSDP(const char* name) {
    return Checked(Router().SetSessionNameSDP(name));
}

std::string CNerlowMainSIP::GetSessionNameSDP() {
    std::string name = Router().GetSessionNameSDP();
    if (name.empty()) CopyRouterError();
    return name;
}

int32_t CNerlowMainSIP::AddCustomHeader(int32_t req_id, const char* name, const char* value) {
    return Checked(Router().AddCustomHeader(req_id, name, value));
}

int32_t CNerlowMainSIP::RemoveCustomHeader(int32_t req_id, const char* name) {
    return Checked(Router().RemoveCustomHeader(req_id, name));
}

int32_t CNerlowMainSIP::RemoveCustomHeaderAll(int32_t req_id) {
    return Checked(Router().RemoveCustomHeaderAll(req_id));
}

int32_t CNerlowMainSIP::VideoCOMM(int32_t enable) {
    return Checked(Router().VideoCOMM(enable));
}

int32_t CNerlowMainSIP::GetCallCount() {
    return Router().GetCallCount();
}

void CKivMainSIP::OnQualityReportPUBLISH(const char* msg, const char* sdp, const char* from_ip,
                                         int32_t from_port) {
    if (core_) core_->OnQualityReportPUBLISH(msg, sdp, from_ip, from_port);
}
