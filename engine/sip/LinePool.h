// The lines the host configured: accounts this server holds at outside SIP
// providers, each known to the layer by the line id the host gave it.
//
// The pool also answers whether a request came through a line. A request is
// taken as a line's only when its source is that line's provider: the
// address a successful registration stored, or the resolved address of the
// line's proxy or outbound proxy. The request's user part only tells apart
// lines of one provider; it never makes a stranger a line's provider, so
// nobody else can place a call as the line.
#pragma once

#include <cstdint>
#include <string>

#include "SIPServices.h"
#include "SipServiceContext.h"
#include "engine/frame/OwningHash.h"

class CLineObject {
  public:
    std::string realm;
    std::string user_name;  // the auth user when none was given
    std::string auth_user;
    std::string auth_password;
    // display-name <sip:user@realm>, the display name being the user name
    // when none was given.
    std::string address_of_record;
    std::string proxy;
    std::string outbound_proxy;
    int32_t line_id = -1;
    uint32_t provider_ip = 0;  // network order; 0 until a registration succeeds
    int32_t provider_port = 0;

    void SetProviderAddress(uint32_t ip, int32_t port) {
        provider_ip = ip;
        provider_port = port;
    }
};

class CLinePool {
  public:
    static constexpr uint32_t kBuckets = 16;

    // Proxies are resolved through the context's host cache.
    explicit CLinePool(kiv::SipServiceContext& context) : context_(context) {}
    CLinePool(const CLinePool&) = delete;
    CLinePool& operator=(const CLinePool&) = delete;

    // False when the id is in use.
    bool AddLine(const kiv::SipLineConfig& config);
    void RemoveLine(int32_t line_id) { lines_.Remove(line_id); }
    CLineObject* FindById(int32_t line_id) const { return lines_.Find(line_id); }
    // The line whose provider is at the source; among several of one
    // provider, the one whose user name is the user (without regard to
    // case), else the one with the lowest id. Null when no line's provider
    // is at the source.
    CLineObject* FindLine(const char* user, uint32_t ip, uint16_t port);
    int32_t GetCount() const { return lines_.GetCount(); }

  private:
    bool IsProvider(const CLineObject& line, uint32_t ip, uint16_t port);
    // The resolved address of a proxy text equals the source.
    bool ProxyIsAt(const std::string& proxy, uint32_t ip, uint16_t port);

    kiv::SipServiceContext& context_;
    kiv::OwningHash<int32_t, int32_t, CLineObject> lines_{kBuckets};
};
