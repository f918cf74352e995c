// CObjCANCEL: cancelling an unanswered INVITE, in both directions.
//
// Sending: the CANCEL of the last INVITE sent (its branch and CSeq number, a
// To without tag, the host's CANCEL headers), resent on the call's channel 0
// until any answer comes or the schedule ends. Receiving: a CANCEL matches
// only the INVITE transaction the call took from its peer (the same top Via
// branch, CSeq number and From tag, from where that INVITE came) and is then
// answered 200, copies too; it ends only an INVITE the host has not
// answered, which then gets 487, resent until its ACK, and the host hears
// the call was cancelled. A CANCEL that matches no transaction changes
// nothing: the layer answers it 481.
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
    // False when the CANCEL matches no transaction of the call.
    bool OnCancelReceived(const kiv::SipInbound& in);
    void OnCancelResponse(const kiv::SipInbound& in);

  private:
    CSIPCall& call_;
};
