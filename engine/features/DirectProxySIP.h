// Direct proxies: outside SIP peers (trunks, gateways, other servers) the
// engine talks to without registering, known by IP address and port. The
// router's direct-proxy table is their whole configuration: calls to a proxy
// and traffic from one are matched there, by name without regard to letter
// case and by the address key "ip:port". The module has no events of its
// own; adding the catch-all proxy (255.255.255.255, port 0) is reported to
// the host's error log. The proxy's password stays in the table.
#pragma once

#include <cstdint>

#include "engine/features/EngineCore.h"
#include "engine/features/NerlowServerRoot.h"

class CSIPLayerExObject;

class CNerlowDirectProxySIP : public CNerlowServerRoot {
  public:
    CNerlowDirectProxySIP();

    int32_t GetLastError() const { return last_error_; }

    // 252 for an empty name or IP address, or a name or address present.
    int32_t AddDirectProxySIP(const char* proxy_name, const char* auth_login, const char* auth_pwd,
                              const char* domain_realm, const char* proxy_ip, int32_t proxy_port,
                              const char* codec_list);
    // Calls already running with the proxy go on.
    void RemoveDirectProxySIP(const char* proxy_name);
    int32_t SetDirectProxyData(const char* proxy_name, int64_t value);
    int32_t GetDirectProxyData(const char* proxy_name, int64_t& value);
    int32_t TrvsDirectProxyStart(kiv::NameList& names);
    int32_t GetDirectProxyCount();

  protected:
    // A proxy at 255.255.255.255 port 0 was added: it takes every call from
    // an address no other proxy holds, unchallenged; the host hears of it.
    virtual void ReportCatchAll(const char* /*proxy_name*/) {}

  private:
    int32_t Checked(int32_t result);
    int32_t last_error_ = 0;
};

class CKivDirectProxySIP : public CNerlowDirectProxySIP {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

  protected:
    void ReportCatchAll(const char* proxy_name) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
