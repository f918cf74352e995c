// CObjREFER: call transfer by REFER, in both directions.
//
// Received: a REFER on the call is offered to the host as a blind transfer
// (OnTransferBlindRequest) or, with Replaces in its Refer-To, as an attended
// one (OnTransferConsultRequest); the host accepts (202, then the NOTIFY
// "SIP/2.0 200 OK" on the call's channel 1, resent until answered) or
// rejects (403). A copy of the REFER gets the same answers again once the
// host has decided, and nothing before.
//
// Sent: the REFER carries the host's REFER headers and is resent on channel
// 0; one challenge is answered with credentials, a second one refuses the
// transfer. The peer's progress NOTIFYs end the call when the transfer
// succeeded ("200 OK" in the sipfrag) and report a final failure otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "SIPServices.h"

class CSIPCall;

class CObjREFER {
  public:
    enum ReferState : uint8_t { kNone = 255, kWaiting = 0, kAccepted = 1, kRejected = 2 };
    static constexpr int32_t kRejectNotPossible = 253;
    static constexpr int32_t kAcceptNotPossible = 256;
    static constexpr int32_t kReferFailed = 237;
    static constexpr int32_t kStoredUnreadable = 229;

    explicit CObjREFER(CSIPCall& call) : call_(call) {}
    CObjREFER(const CObjREFER&) = delete;
    CObjREFER& operator=(const CObjREFER&) = delete;

    // ---- sent ----
    bool SendRefer(const char* refer_to, const char* replaces);
    void OnReferResponse(const kiv::SipInbound& in);
    void OnReferTimeout();
    void OnTransferNotify(const kiv::SipInbound& in);

    // ---- received ----
    void OnReferReceived(const kiv::SipInbound& in);
    bool AcceptTransfer();
    bool RejectTransfer();

    // No REFER waiting (the call's transaction reset).
    void Reset();
    uint8_t State() const { return state_; }

  private:
    bool Send(const char* authorization, const char* proxy_authorization, kiv::ScratchArena& arena);
    // The answer to the kept REFER; false when it does not build.
    bool Answer(int32_t status, const char* reason, kiv::ScratchArena& arena);

    CSIPCall& call_;
    uint8_t state_ = kNone;
    int32_t cseq_ = -1;
    std::string received_;
    uint32_t received_ip_ = 0;
    uint16_t received_port_ = 0;
    std::string notify_;  // the progress NOTIFY sent for the accepted REFER
    std::string notify_host_;
    int32_t notify_port_ = 0;
    std::string sent_;
    std::string refer_to_;
    std::string replaces_;
    bool credentials_sent_ = false;
};
