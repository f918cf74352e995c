// CObjINVITE: the INVITE dialog of one call, in both directions.
//
// Outgoing (ObjINVITE.cpp): the first INVITE and its answers, one answer to
// a 401 or 407 per INVITE, ACK, re-INVITE, and the timers of an INVITE.
// Incoming (ObjINVITEIncoming.cpp): the checks of a received INVITE (Accept
// headers, offer), the host's provisional and final responses, the 200 with
// the SDP answer, ACK, re-INVITE and hold. A caller's credentials were
// checked before the call was made (CallAdmission.h).
//
// An incoming call takes one INVITE transaction at a time: a copy of its
// INVITE (same top Via branch, same CSeq, from the same source) gets the
// answer the INVITE has had; any other INVITE while that transaction or an
// INVITE of this side is under way gets 482 when it repeats the pending
// CSeq (a merged request) and 491 otherwise, and changes nothing.
//
// The call's countdown serves as the ring timeout of an outgoing call, the
// acknowledgement timeout of an answered one and the answer timeout of a
// re-INVITE.
#pragma once

#include <cstdint>
#include <string>

#include "SIPServices.h"
#include "engine/media/AudioCodecList.h"

class CSIPCall;
class CSIPMessage;

class CObjINVITE {
  public:
    enum Direction : int32_t { kUnknown = 0, kIncoming = 1, kOutgoing = 2 };

    explicit CObjINVITE(CSIPCall& call) : call_(call) {}
    CObjINVITE(const CObjINVITE&) = delete;
    CObjINVITE& operator=(const CObjINVITE&) = delete;

    // ---- outgoing ----
    // The first INVITE with an offer; origin_user is the SDP o= user.
    bool SendInvite(const char* origin_user, int32_t timeout, const char* from, const char* to,
                    const char* next_hop);
    // A re-INVITE with a new offer in Connected (244 otherwise).
    bool SendReinvite(int32_t timeout, const char* from_override);
    void OnResponse(const kiv::SipInbound& in);
    // Channel 0 expired without any response to the INVITE.
    void OnInviteTimeout();
    void OnCountdownExpired();
    // The last INVITE sent, for its CANCEL.
    const std::string& SentInvite() const { return sent_invite_; }
    // The top Via branch of the last first INVITE sent (its CANCEL and the
    // ACK of a failure go in that transaction).
    const std::string& SentBranch() const { return sent_branch_; }

    // ---- incoming ----
    // False when a new INVITE is refused before a dialog exists.
    bool OnInvite(const kiv::SipInbound& in);
    void OnAck(const kiv::SipInbound& in);
    bool Answer(int32_t timeout);
    bool Reject();
    bool SendStatusResponse(int32_t status, const char* reason, const char* contact,
                            bool& final_sent);
    // Whether a request (a CANCEL) names the INVITE transaction last taken
    // from the peer: its top Via branch and CSeq number, from its source.
    bool InTakenTransaction(const kiv::SipInbound& in) const;
    // Whether a request (an ACK) comes from the peer of the INVITE last
    // taken: from where that INVITE came, or from the address of the
    // dialog's remote target (a caller behind a proxy that stays off the
    // route sends its ACK of a 2xx itself). Nothing taken: from no one.
    bool FromInvitesPeer(const kiv::SipInbound& in) const;
    // The last INVITE received, as received (empty once the call connected).
    const std::string& ReceivedInvite() const { return received_invite_; }
    // A final response to the kept INVITE, sent again to its copies and
    // resent on channel 0 with the tick type until the ACK; false when it
    // does not build.
    bool RespondToKept(int32_t status, const char* reason, int32_t tick_type,
                       kiv::ScratchArena& arena);
    // Hold and unhold from an offer: true when it changed the hold state.
    bool CheckHold(const std::string& address, bool sendonly, const char* sdp);

    int32_t Direction() const { return direction_; }
    bool IsHeld() const { return held_; }
    void ClearHeld() { held_ = false; }
    // A final error answer to the first INVITE has gone out and its
    // transaction is still on (no ACK yet, retransmissions not run out).
    bool HoldsRefusal() const { return refusal_sent_ && !refusal_over_; }
    // That transaction is over: the call need not stay for its copies.
    bool RefusalOver() const { return refusal_over_; }
    // The final error answer's transaction ended (ACK, or no more retransmissions).
    void EndRefusal() {
        if (refusal_sent_) refusal_over_ = true;
    }

  private:
    enum class CountdownKind { kRing, kAck, kReinvite };

    // ---- outgoing ----
    // Builds the kept INVITE again with credentials for the challenge.
    bool AnswerChallenge(const kiv::SipInbound& in, bool proxy);
    void SendAck(const kiv::SipInbound& in);
    const char* BuildOffer(kiv::ScratchArena& arena);
    // A recording leg's two-part body: the recording SDP (two sendonly
    // audio m-lines, labelled) and the metadata of the dial's two parties.
    const char* BuildRecordingBody(const char* from, const char* to, kiv::ScratchArena& arena);

    // ---- incoming ----
    bool OnReinviteReceived(const kiv::SipInbound& in);
    // An INVITE after the call's first one: true when it is to be taken as a
    // re-INVITE of the confirmed dialog; otherwise it has been answered as a
    // copy, or refused with 482 or 491.
    bool SortLaterInvite(const kiv::SipInbound& in, const char* branch);
    // Whether an INVITE transaction of either side is under way in a
    // confirmed dialog (this side's re-INVITE unanswered, or the peer's
    // answered and not yet acknowledged).
    bool ReinvitePending() const;
    void RememberTransaction(const kiv::SipInbound& in, const char* branch);
    void Offer(const kiv::SipInbound& in);
    void KeepInvite(const kiv::SipInbound& in, const CAudioCodecList& offered);
    void ForgetInvite();
    // A response to the received INVITE, with more header lines when given
    // (each ending in CR LF); false when it does not build.
    bool RespondToInvite(const kiv::SipInbound& in, int32_t status, const char* reason,
                         const char* sdp, const char* www_authenticate, int32_t tick_type,
                         const char* lines = nullptr);
    // The text of a 2xx to an INVITE with the session timer's lines, when one runs.
    const char* WithTimerLines(const char* text, kiv::ScratchArena& arena) const;
    // Sends the kept final response again (a retransmitted INVITE).
    void ResendFinal();
    // The SDP answer; null when it cannot be built (213).
    const char* BuildAnswer(const char* origin_user, const char* direction,
                            kiv::ScratchArena& arena);

    CSIPCall& call_;
    int32_t direction_ = kUnknown;
    // The INVITE transaction last taken from the peer: its top Via branch,
    // CSeq number and source. taken_ once the call's first INVITE is in.
    bool taken_ = false;
    std::string taken_branch_;
    int32_t taken_cseq_ = -1;
    uint32_t taken_ip_ = 0;
    uint16_t taken_port_ = 0;
    bool refusal_sent_ = false;
    bool refusal_over_ = false;
    // The last INVITE received (new or re-INVITE), where it came from, and
    // its offer as read on receipt (so that the ACK and the answer need not
    // parse it again).
    std::string received_invite_;
    uint32_t received_ip_ = 0;
    uint16_t received_port_ = 0;
    std::string received_sdp_;
    CAudioCodecList offered_audio_;
    // The last INVITE sent, and what it was built from, to send it again
    // with credentials.
    std::string sent_invite_;
    std::string sent_branch_;
    bool sent_reinvite_ = false;
    std::string next_hop_;
    std::string local_party_;
    std::string destination_;
    std::string offer_;
    std::string reinvite_from_;
    // The ACK last sent for a 2xx, with the CSeq and To tag of that 2xx and
    // where it went: a copy of the 2xx (the far end sends it again until an
    // ACK arrives) gets this same ACK again, not a new one.
    std::string ack_text_;
    std::string ack_cseq_;
    std::string ack_to_tag_;
    std::string ack_host_;
    bool ack_has_host_ = false;
    int32_t ack_port_ = 0;
    std::string origin_user_;
    bool held_ = false;
    CountdownKind countdown_ = CountdownKind::kRing;
    // The last final response to the INVITE, sent again to a retransmission.
    std::string final_text_;
    uint32_t final_ip_ = 0;
    uint16_t final_port_ = 0;
};
