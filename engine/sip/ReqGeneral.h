// The table of requests the layer sends outside any dialog that expect only
// an answer (the message-waiting NOTIFY). Each gets an id for the host; the
// table sends it again on the 2-s tick until an answer comes, and reports
// the outcome with that id.
#pragma once

#include <cstdint>
#include <string>

#include "SIPServices.h"
#include "SipServiceContext.h"
#include "engine/frame/KivHash.h"
#include "engine/frame/OwningHash.h"

class CReqDATA {
  public:
    static constexpr int32_t kSends = 4;

    CReqDATA(int32_t id, const char* call_id, const char* text, uint32_t ip, uint16_t port)
        : id(id), call_id(call_id ? call_id : ""), text(text ? text : ""), ip(ip), port(port) {}
    virtual ~CReqDATA() = default;

    int32_t id;
    std::string call_id;  // the key
    std::string text;
    uint32_t ip;  // network order
    int32_t port;
    int32_t sends_left = kSends;
};

class CReqGENERAL : public kiv::SipPendingRequests {
  public:
    CReqGENERAL(kiv::SipServiceContext& context, kiv::SipUserEvents& events);
    // Whatever is still pending goes without an event.
    ~CReqGENERAL() override = default;
    CReqGENERAL(const CReqGENERAL&) = delete;
    CReqGENERAL& operator=(const CReqGENERAL&) = delete;

    // Files the request under its Call-ID with the next id and sends it.
    int32_t Add(const char* call_id, const char* text, uint32_t ip, uint16_t port) override;
    // Any answer (provisional or final, any status) ends the request it names.
    bool OnResponseNOTIFY(const kiv::SipInbound& in) override;
    void OnLayerTimer(uint32_t timer_id) override;
    // Sends again what is due; reports what ran out of sends.
    void Tick();
    int32_t GetCount() const { return requests_.GetCount(); }

  private:
    kiv::SipServiceContext& context_;
    kiv::SipUserEvents& events_;
    // Keyed by the Call-ID text each request holds.
    kiv::OwningHash<const char*, const char*, CReqDATA> requests_{16u};
    int32_t counter_;
};
