#include "ObjCANCEL.h"

#include "SIPCall.h"
#include "SIPMessage.h"
#include "SIPText.h"
#include "SIPVia.h"

bool CObjCANCEL::SendCancel() {
    CSIPCall& c = call_;
    kiv::SipArena arena;
    CSIPMessage invite;
    kiv::ViaParts via;
    const std::string& sent = c.invite_.SentInvite();
    const char* text = nullptr;
    kiv::SipHop hop;
    // The branch read from the INVITE, else the one kept when it was sent (a
    // recording leg's two-part body is not one the parser takes).
    const char* branch = nullptr;
    if (!sent.empty() && invite.Parse(sent.c_str(), arena) && invite.GetTopVia(via)) {
        branch = via.branch;
    } else if (!c.invite_.SentBranch().empty()) {
        branch = c.invite_.SentBranch().c_str();
    }
    if (!branch || !c.BuildCancel(branch, arena, text, hop)) {
        c.StopSlot0();
        return c.Fail(kCancelFailed);
    }
    c.SetState(CSIPCall::kTerminated);
    c.SendRequestArmed(CSIPCall::kTickCancel, text, hop);
    return true;
}

void CObjCANCEL::OnCancelReceived(const kiv::SipInbound& in) {
    CSIPCall& c = call_;
    if (c.active_) return;
    const int32_t state = c.GetState();
    if (state != CSIPCall::kOffering && state != CSIPCall::kTerminated) return;
    // Only the INVITE's own CANCEL: its transaction (top Via branch) and its
    // sender (From tag; the dispatch has matched that against the dialog).
    kiv::ViaParts cancel_via;
    kiv::ViaParts invite_via;
    CSIPMessage invite;
    const std::string& kept = c.invite_.ReceivedInvite();
    if (kept.empty() || !invite.Parse(kept.c_str(), in.arena) || !invite.GetTopVia(invite_via) ||
        !in.message.GetTopVia(cancel_via) ||
        !kiv::EqualText(cancel_via.branch, invite_via.branch) ||
        !kiv::EqualText(in.message.GetFromTag(), invite.GetFromTag())) {
        return;
    }
    // A copy of the CANCEL gets its 200 again; the rest happens once.
    c.RespondTo(in.message, in.source_ip, in.source_port, 200, "OK", in.arena);
    if (state == CSIPCall::kTerminated) return;
    c.SetState(CSIPCall::kTerminated);
    c.invite_.RespondToKept(487, "Request Terminated", CSIPCall::kTickResponse, in.arena);
    c.Events().RaiseCallCancelled(c.GetId());
}

void CObjCANCEL::OnCancelResponse(const kiv::SipInbound&) {
    // Any answer ends the CANCEL's retransmissions.
    call_.ResetTransaction();
}
