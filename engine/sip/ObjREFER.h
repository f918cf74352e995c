// CObjREFER: call transfer by REFER, in both directions.
//
// Received: a REFER that names no single target is refused with 400. A REFER
// on the call is offered to the host as a blind transfer
// (OnTransferBlindRequest) or, with Replaces in its Refer-To, as an attended
// one (OnTransferConsultRequest). Replaces names a dialog by Call-ID and both
// tags; a dialog whose peer is not the REFER's sender (another user, line
// or address) is refused with 403 before the host hears of it, one that
// matches no dialog reaches the host as no call. The host accepts (202, then
// the NOTIFY "SIP/2.0 100 Trying" on the call's channel 1, resent until
// answered; the final status of the referred call follows when the host
// reports it, and ends the subscription) or rejects (403). A copy of the
// REFER gets the same answers again once the host has decided, and nothing
// before.
//
// Sent: the REFER carries the host's REFER headers and is resent on channel
// 0; one challenge is answered with credentials, a second one refuses the
// transfer. Progress NOTIFYs are taken only for a REFER this side sent (by
// their event id, the REFER's CSeq number) while its subscription lasts;
// any other is answered 481. A 2xx in the sipfrag ends the call, a final
// failure is reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SIPAddress.h"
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
    // A NOTIFY of the refer package; event_id is its id parameter (-1 none).
    void OnTransferNotify(const kiv::SipInbound& in, int32_t event_id);

    // ---- received ----
    void OnReferReceived(const kiv::SipInbound& in);
    bool AcceptTransfer();
    bool RejectTransfer();
    // The final status of the referred call (200-699), once per accepted
    // REFER: 256 when no accepted REFER waits for it, 228 for a status that
    // is not final.
    bool ReportTransferResult(int32_t status, const char* reason);

    // The CSeq number of the last progress NOTIFY sent (-1 none).
    int32_t ProgressCSeq() const { return notify_cseq_; }

    // No REFER waiting (the call's transaction reset).
    void Reset();
    uint8_t State() const { return state_; }

    static constexpr int32_t kBadStatus = 228;

  private:
    // The most REFER numbers one transfer keeps (the REFER and its resend
    // with credentials).
    static constexpr size_t kMaxSentIds = 4;
    // The longest reason phrase a progress NOTIFY carries.
    static constexpr size_t kMaxPhrase = 128;

    bool Send(const char* authorization, const char* proxy_authorization, kiv::ScratchArena& arena);
    // The answer to the kept REFER; false when it does not build.
    bool Answer(int32_t status, const char* reason, kiv::ScratchArena& arena);
    // The progress NOTIFY of the accepted REFER, kept and resent on channel 1.
    void SendProgress(int32_t status, const char* reason, kiv::ScratchArena& arena);
    // The call whose dialog the Replaces names by Call-ID and tags, or null.
    const CSIPCall* ReplacedDialog(const kiv::ReferToParts& target) const;
    // Whether two calls have the same peer: the same registered user, the
    // same line, or for any other peer the same address and port.
    static bool SamePeer(const CSIPCall& a, const CSIPCall& b);
    // Whether a NOTIFY's event id names a REFER this side sent.
    bool IsSentRefer(int32_t event_id) const;

    CSIPCall& call_;
    uint8_t state_ = kNone;
    int32_t cseq_ = -1;
    std::string received_;
    uint32_t received_ip_ = 0;
    uint16_t received_port_ = 0;
    std::string notify_;  // the progress NOTIFY sent for the accepted REFER
    int32_t notify_cseq_ = -1;
    std::string notify_host_;
    int32_t notify_port_ = 0;
    std::string sent_;
    std::string refer_to_;
    std::string replaces_;
    bool credentials_sent_ = false;
    bool progress_open_ = false;  // the accepted REFER's final status is still to come
    int32_t progress_id_ = -1;    // that REFER's CSeq number: the NOTIFYs' event id
    // The CSeq numbers of the REFERs sent for the transfer whose progress is
    // still taken; empty when none is.
    std::vector<int32_t> sent_ids_;
};
