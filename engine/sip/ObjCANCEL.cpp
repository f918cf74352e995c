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

bool CObjCANCEL::OnCancelReceived(const kiv::SipInbound& in) {
    CSIPCall& c = call_;
    // Only the CANCEL of the INVITE the call took (its From tag the dialog's,
    // which the dispatch has matched): a stranger who learnt the Call-ID,
    // the tags and even the branch does not send from the INVITE's source.
    if (!c.invite_.InTakenTransaction(in)) return false;
    // A copy of the CANCEL gets its 200 again; the rest happens once, and
    // only to an INVITE the host has not answered.
    c.RespondTo(in.message, in.source_ip, in.source_port, 200, "OK", in.arena);
    if (c.active_ || c.GetState() != CSIPCall::kOffering) return true;
    c.SetState(CSIPCall::kTerminated);
    c.invite_.RespondToKept(487, "Request Terminated", CSIPCall::kTickResponse, in.arena);
    c.Events().RaiseCallCancelled(c.GetId());
    return true;
}

void CObjCANCEL::OnCancelResponse(const kiv::SipInbound&) {
    // Any answer ends the CANCEL's retransmissions.
    call_.ResetTransaction();
}
