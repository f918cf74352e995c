// The layer's operations on lines: the line table and the registrations at
// the providers. Before a REGISTER goes out the line's proxy must parse (241)
// and resolve (243), and an address must be advertisable towards it.
#include "LinePool.h"
#include "SIPAddress.h"
#include "SIPLayerObject.h"

namespace {

constexpr int32_t kNoSuchLine = 226;
constexpr int32_t kBadProxy = 241;
constexpr int32_t kBadAddress = 243;

}  // namespace

bool CSIPLayerObject::AddLine(const kiv::SipLineConfig& line) {
    const int32_t code =
        services_.lines ? services_.lines->AddLine(line) : kiv::SipLineService::kNoSuchLine;
    if (code == 0) return true;
    last_error_ = code;
    return false;
}

void CSIPLayerObject::RemoveLine(int32_t line_id) {
    if (services_.lines) services_.lines->RemoveLine(line_id);
}

bool CSIPLayerObject::LineTarget(int32_t line_id, std::string& proxy_host,
                                 kiv::SipLineTarget& target) {
    const CLineObject* line = services_.lines ? services_.lines->FindLineById(line_id) : nullptr;
    if (!line) {
        last_error_ = kNoSuchLine;
        return false;
    }
    kiv::ArenaBuffer<16384> arena;
    const char* host = nullptr;
    int32_t port = 0;
    if (line->proxy.empty() || !kiv::ParseAddressHost(line->proxy.c_str(), arena, host, port) ||
        !host) {
        last_error_ = kBadProxy;
        return false;
    }
    const uint32_t ip = ResolveHost(host);
    if (ip == 0) {
        last_error_ = kBadAddress;
        return false;
    }
    if (!routes_.SipAddressForIp(ip, target.local)) {
        last_error_ = routes_.last_error;
        return false;
    }
    proxy_host = host;
    target.proxy_host = proxy_host.c_str();
    target.proxy_port = port;
    return true;
}

bool CSIPLayerObject::RegisterLine(int32_t line_id, int32_t expiry) {
    std::string host;
    kiv::SipLineTarget target;
    if (!LineTarget(line_id, host, target)) return false;
    const int32_t code = services_.lines->RegisterLine(line_id, expiry, target);
    if (code == 0) return true;
    last_error_ = code;
    return false;
}

bool CSIPLayerObject::UnRegisterLine(int32_t line_id) {
    std::string host;
    kiv::SipLineTarget target;
    if (!LineTarget(line_id, host, target)) return false;
    const int32_t code = services_.lines->UnRegisterLine(line_id, target);
    if (code == 0) return true;
    last_error_ = code;
    return false;
}
