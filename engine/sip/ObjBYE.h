// CObjBYE: the end of a call's dialog in both directions.
//
// Sending: the host closes a connected call (or a transfer this side asked
// for completed) and the BYE goes out with the host's BYE headers; it is
// kept and resent by the call's BYE timer (CTickBYE: ticks 1 to 5) until it
// is answered or the sixth tick gives up. One challenge is answered with
// credentials; a second one is the refusal it is. Receiving: the host hears
// of the hang-up at once, and the 200 waits until the host closes the call,
// so that what the host still does (a last prompt, a recording) goes with it.
//
// Once the received BYE is answered the dialog has ended: a copy of that BYE
// (same CSeq and top Via branch) gets its 200 again while its transaction
// lives (64 times T1, 32 s: 16 ticks of 2 s), any other BYE 481.
//
// The call's end is reported once (OnCallEnded with its reason): 0 closed by
// the host, 1 BYE unanswered, 2 BYE refused, 3 BYE answered 2xx, after which
// the call is removed at once.
#pragma once

#include <cstdint>
#include <string>

#include "SIPServices.h"
#include "Tick.h"

class CSIPCall;

class CObjBYE : public CTickBYE {
  public:
    enum ByeState : int32_t { kNone = 0, kSent = 12, kAnswered = 13, kWaiting = 14 };
    static constexpr int32_t kByeFailed = 220;
    static constexpr int32_t kStoredUnreadable = 229;
    static constexpr int32_t kAnswerFailed = 232;

    explicit CObjBYE(CSIPCall& call) : call_(call) {}
    ~CObjBYE() override = default;

    // A BYE, or the 200 to a received BYE that waits for the host.
    bool SendBye();
    void OnByeReceived(const kiv::SipInbound& in);
    void OnByeResponse(const kiv::SipInbound& in);
    // One 2-s step: the age of an answered BYE, then the BYE timer.
    void Step();
    // Once: stops the BYE timer, resets the call's transaction, OnCallEnded.
    // Reason 3 removes the call: nothing of it may be touched afterwards.
    void ReportEnded(int32_t reason);
    // Once: OnCallEnded alone (the close of a call that had no BYE).
    void RaiseEndedOnce(int32_t reason);
    // Once: the call's streams stop and the host hears of the hang-up.
    void ReportHangup();

    int32_t State() const { return state_; }
    bool EndedReported() const { return ended_reported_; }

    // ---- CTickBYE ----
    void OnTimeout(int32_t position) override;
    void OnRetransmit(const std::string& text, const std::string& host, int32_t port) override;

  private:
    // How long an answered BYE's copies get its 200 again, in 2-s ticks.
    static constexpr int32_t kAnswerLifeTicks = 16;

    // Whether the request is a copy of the BYE kept (same CSeq number and
    // top Via branch).
    bool IsCopyOfReceived(const kiv::SipInbound& in) const;
    // Builds and sends a BYE, with credentials when given; armed on the timer.
    bool Send(const char* authorization, const char* proxy_authorization, kiv::ScratchArena& arena);

    CSIPCall& call_;
    int32_t state_ = kNone;
    bool hangup_reported_ = false;
    bool ended_reported_ = false;
    bool credentials_sent_ = false;
    uint32_t received_ip_ = 0;
    uint16_t received_port_ = 0;
    std::string sent_;
    std::string received_;
    int32_t received_cseq_ = -1;
    std::string received_branch_;
    int32_t answered_ticks_ = 0;
};
