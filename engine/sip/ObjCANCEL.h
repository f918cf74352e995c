// CObjCANCEL: cancelling an unanswered INVITE, in both directions.
//
// Sending: the CANCEL of the last INVITE sent (its branch and CSeq number, a
// To without tag, the host's CANCEL headers), resent on the call's channel 0
// until any answer comes or the schedule ends. Receiving: a CANCEL takes only
// an INVITE the host has not answered, and only when it is the INVITE's own
// (the same top Via branch and From tag); the INVITE then gets 487, resent
// until its ACK, and the host hears the call was cancelled.
#pragma once

#include <cstdint>

#include "SIPServices.h"

class CSIPCall;

class CObjCANCEL {
  public:
    static constexpr int32_t kCancelFailed = 221;

    explicit CObjCANCEL(CSIPCall& call) : call_(call) {}
    CObjCANCEL(const CObjCANCEL&) = delete;
    CObjCANCEL& operator=(const CObjCANCEL&) = delete;

    bool SendCancel();
    void OnCancelReceived(const kiv::SipInbound& in);
    void OnCancelResponse(const kiv::SipInbound& in);

  private:
    CSIPCall& call_;
};
