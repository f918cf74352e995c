// The main SIP module: starting and stopping the SIP layer, network routes,
// the User-Agent and SDP session names, custom headers and video; it reports
// the voice-quality reports that peers publish. Each request is a thin pass to
// the router's wrapper; on failure the module keeps the router's code.
#pragma once

#include <cstdint>
#include <string>

#include "engine/features/NerlowServerRoot.h"

class CSIPLayerExObject;

class CNerlowMainSIP : public CNerlowServerRoot {
  public:
    CNerlowMainSIP();

    int32_t GetLastError() const { return last_error_; }

    int32_t Initialize(const char* domain_realm, const char* sip_listen_ip, int32_t sip_listen_port,
                       const char* rtp_listen_ip, int32_t rtp_listen_port);
    void UnInitialize();
    int32_t AddNetworkRouteSIP(const char* assigned_ip, const char* router_ip);
    int32_t AddNetworkRouteRTP(const char* assigned_ip, const char* router_ip);
    int32_t SetListenPortRangeRTP(int32_t start_port, int32_t end_port);
    int32_t VoiceSessionLost(int32_t enable, int32_t timeout);
    int32_t SetUserAgentName(const char* name);
    std::string GetUserAgentName();
    int32_t SetSessionNameSDP(const char* name);
    std::string GetSessionNameSDP();
    int32_t AddCustomHeader(int32_t req_id, const char* name, const char* value);
    int32_t RemoveCustomHeader(int32_t req_id, const char* name);
    int32_t RemoveCustomHeaderAll(int32_t req_id);
    int32_t VideoCOMM(int32_t enable);
    int32_t GetCallCount();

  protected:
    // A failed router call: the module keeps the router's code. Returns fail_value.
    int32_t CopyRouterError(int32_t fail_value = 0);
    int32_t Checked(int32_t result) { return result ? result : CopyRouterError(); }

  private:
    int32_t last_error_ = 0;
};

class CKivMainSIP : public CNerlowMainSIP {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }
    void OnQualityReportPUBLISH(const char* msg, const char* sdp, const char* from_ip,
                                int32_t from_port) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
