// The layer's operations on lines: the line table and the registrations at
// the providers. Before a REGISTER goes out the line's proxy must parse (241)
// and resolve (243), and an address must be advertisable towards it. A proxy
// name that is still being looked up (off the engine thread) defers the
// (un)registration until the answer: it then runs, or the line's failure
// event says that the name did not resolve.
#include "LinePool.h"
#include "SIPAddress.h"
#include "SIPLayerObject.h"
#include "engine/frame/KivClock.h"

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
    const kiv::HostCache::Answer answer = hosts_.Find(host, kiv::TickCount());
    if (answer.state == kiv::HostCache::State::kPending) {
        proxy_host = host;
        last_error_ = kLookupPending;
        return false;
    }
    const uint32_t ip = answer.ip;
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
    if (!LineTarget(line_id, host, target)) {
        return last_error_ == kLookupPending &&
               AfterLookup(host, line_id, false,
                           [this, line_id, expiry] { return RegisterLine(line_id, expiry); });
    }
    const int32_t code = services_.lines->RegisterLine(line_id, expiry, target);
    if (code == 0) return true;
    last_error_ = code;
    return false;
}

bool CSIPLayerObject::UnRegisterLine(int32_t line_id) {
    std::string host;
    kiv::SipLineTarget target;
    if (!LineTarget(line_id, host, target)) {
        return last_error_ == kLookupPending && AfterLookup(host, line_id, true, [this, line_id] {
                   return UnRegisterLine(line_id);
               });
    }
    const int32_t code = services_.lines->UnRegisterLine(line_id, target);
    if (code == 0) return true;
    last_error_ = code;
    return false;
}

bool CSIPLayerObject::AfterLookup(const std::string& host, int32_t line_id, bool unregister,
                                  std::function<bool()> again) {
    const bool waits = hosts_.WhenResolved(
        host.c_str(), kiv::TickCount(), 0,
        [this, line_id, unregister, again = std::move(again)](uint32_t ip) {
            // The line may have gone meanwhile: then there is nothing to tell.
            if (!services_.lines || !services_.lines->FindLineById(line_id)) return;
            if (ip != 0 && again()) return;
            if (unregister) {
                RaiseLineUnRegisterFailed(line_id, kLookupFailedStatus, kLookupFailedReason);
            } else {
                RaiseLineRegisterFailed(line_id, kLookupFailedStatus, kLookupFailedReason);
            }
        });
    if (waits) {
        last_error_ = 0;
        return true;
    }
    last_error_ = kBadAddress;
    return false;
}
