// CObjNOTIFY: the base of everything that sends NOTIFY requests of its own
// and tracks them (the busy-lamp subscription, the tracked NOTIFY message).
//
// Each NOTIFY in flight is a record keyed by its CSeq, holding the text as
// sent and the top Via branch it went with; an answer stops it only when its
// CSeq and branch are the record's. The layer's 2-s tick resends a record on
// each of the five ticks after it was sent and times it out on the sixth; a
// provisional answer stops the resending, not the clock. The kind-6 headers
// are copied into the object before a send, so later changes of the host's
// headers never reach a NOTIFY already in flight.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CustomHeader.h"
#include "SIPServices.h"
#include "SipServiceContext.h"

class CObjNOTIFY {
  public:
    // What the answer did to a record.
    enum class Outcome { kNone, kProvisional, kFinal };

    explicit CObjNOTIFY(kiv::SipServiceContext& context) : context_(context) {}
    virtual ~CObjNOTIFY() = default;
    CObjNOTIFY(const CObjNOTIFY&) = delete;
    CObjNOTIFY& operator=(const CObjNOTIFY&) = delete;

    // The kind-6 headers the next NOTIFYs carry (the lists have the same length).
    void SetNotifyHeaders(const std::vector<std::string>& names,
                          const std::vector<std::string>& values);

    struct Notify {
        const char* call_id = nullptr;
        const char* body = nullptr;
        const char* from = nullptr;
        const char* to = nullptr;
        const char* request_uri = nullptr;
        const char* event = nullptr;
        const char* subscription_state = nullptr;
        const char* content_type = nullptr;
        const char* dest_host = nullptr;  // used when dest_port is -1
        int32_t dest_host_port = 5060;
        uint32_t dest_ip = 0;  // network order
        int32_t dest_port = -1;
        const char* local_host = nullptr;
        int32_t local_port = 0;
    };
    // Builds, sends and starts tracking one NOTIFY; false with 229 when it
    // cannot be built (nothing sent or tracked).
    bool SendNotify(const Notify& notify);
    // Stops the record the answer names (by CSeq and top Via branch).
    Outcome OnNotifyResponse(const kiv::SipInbound& in);
    // One 2-s step of every record.
    void OnNotifyTick();

    int32_t GetErrorCode() const { return last_error_; }
    size_t RecordCount() const { return records_.size(); }

  protected:
    // A record's schedule ran out (after its record was removed).
    virtual void OnNotifyTimeout() {}

  private:
    struct Record {
        std::string text;
        std::string branch;
        std::string dest_host;
        int32_t dest_host_port = 5060;
        uint32_t dest_ip = 0;
        int32_t dest_port = -1;
        int32_t step = 0;
        int32_t elapsed = 0;
        bool resend = true;
    };
    void Transmit(const Record& record);

    kiv::SipServiceContext& context_;
    CCustomHeader headers_;
    std::map<std::string, Record> records_;  // by CSeq text, upper-cased
    int32_t last_error_ = 0;
};
