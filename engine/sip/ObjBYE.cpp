#include "ObjBYE.h"

#include "SIPCall.h"
#include "SIPCallPool.h"
#include "SIPMessage.h"
#include "SIPVia.h"

bool CObjBYE::Send(const char* authorization, const char* proxy_authorization,
                   kiv::ScratchArena& arena) {
    CSIPCall& c = call_;
    const char* text = nullptr;
    kiv::SipHop hop;
    // A recording leg's BYE carries the closing metadata of its recording.
    CRecordingMetadata* metadata = c.IsRecordingLeg() ? c.Metadata() : nullptr;
    const bool built = metadata && !authorization && !proxy_authorization
                           ? c.BuildByeRecording(metadata->BuildClosing().c_str(), arena, text, hop)
                           : c.BuildBye(authorization, proxy_authorization, arena, text, hop);
    if (!built) return c.Fail(kByeFailed);
    sent_ = text;
    state_ = kSent;
    std::string host;
    int32_t port = 0;
    c.SendRequest(text, hop, &host, &port);
    Arm(text, host.c_str(), port);
    return true;
}

bool CObjBYE::SendBye() {
    CSIPCall& c = call_;
    switch (state_) {
        case kNone: {
            kiv::SipArena arena;
            return Send(nullptr, nullptr, arena);
        }
        case kWaiting: {
            kiv::SipArena arena;
            CSIPMessage bye;
            if (received_.empty() || !bye.Parse(received_.c_str(), arena))
                return c.Fail(kStoredUnreadable);
            if (!c.RespondTo(bye, received_ip_, received_port_, 200, "OK", arena))
                return c.Fail(kAnswerFailed);
            state_ = kAnswered;
            answered_ticks_ = 0;
            ReportEnded(0);
            return true;
        }
        default:
            return true;
    }
}

bool CObjBYE::IsCopyOfReceived(const kiv::SipInbound& in) const {
    kiv::ViaParts via;
    const char* branch = in.message.GetTopVia(via) ? via.branch : nullptr;
    return kiv::CSeqNumberOf(in.message, in.arena) == received_cseq_ &&
           (branch ? branch : "") == received_branch_;
}

void CObjBYE::OnByeReceived(const kiv::SipInbound& in) {
    CSIPCall& c = call_;
    switch (state_) {
        case kAnswered:
            // The dialog has ended: only a copy of its own BYE, while that
            // BYE's transaction lasts, gets its 200 again.
            if (IsCopyOfReceived(in) && answered_ticks_ < kAnswerLifeTicks) {
                c.RespondTo(in.message, in.source_ip, in.source_port, 200, "OK", in.arena);
            } else {
                c.RespondTo(in.message, in.source_ip, in.source_port, 481,
                            "Call/Transaction Does Not Exist", in.arena);
            }
            return;
        case kWaiting:
            return;  // the host has not closed the call yet
        case kSent:
            if (ended_reported_) {
                // This side's BYE has ended the dialog (unanswered or refused).
                c.RespondTo(in.message, in.source_ip, in.source_port, 481,
                            "Call/Transaction Does Not Exist", in.arena);
                return;
            }
            // Both ends hang up at once: the host has closed the call already,
            // so the peer's BYE is answered now.
            c.RespondTo(in.message, in.source_ip, in.source_port, 200, "OK", in.arena);
            return;
        default:
            break;
    }
    received_ = in.text;
    received_ip_ = in.source_ip;
    received_port_ = in.source_port;
    received_cseq_ = kiv::CSeqNumberOf(in.message, in.arena);
    kiv::ViaParts via;
    received_branch_ = in.message.GetTopVia(via) && via.branch ? via.branch : "";
    state_ = kWaiting;
    ReportHangup();
}

void CObjBYE::Step() {
    if (state_ == kAnswered && answered_ticks_ < kAnswerLifeTicks) ++answered_ticks_;
    Tick();  // may end the call; nothing of it is touched afterwards
}

void CObjBYE::OnByeResponse(const kiv::SipInbound& in) {
    CSIPCall& c = call_;
    const CSIPMessage& r = in.message;
    if (state_ != kSent || r.Is1xx()) return;  // a stray answer, or a provisional one
    if (r.Is2xx()) {
        ReportEnded(3);
        return;
    }
    const int32_t status = r.GetStatusCode();
    if ((status == 401 || status == 407) && !credentials_sent_) {
        const bool proxy = status == 407;
        CSIPMessage bye;
        const char* credentials = nullptr;
        if (!sent_.empty() && bye.Parse(sent_.c_str(), in.arena) &&
            c.ChallengeCredentials(in, proxy, "BYE", bye.GetRequestUri(), credentials)) {
            credentials_sent_ = true;
            Stop();
            if (Send(proxy ? nullptr : credentials, proxy ? credentials : nullptr, in.arena))
                return;
        }
    }
    // Refused, or challenged again after the credentials went.
    ReportEnded(2);
}

void CObjBYE::ReportEnded(int32_t reason) {
    Stop();
    call_.ResetTransaction();
    const bool raise = !ended_reported_;
    ended_reported_ = true;
    if (reason == 3) {
        // The peer has let the dialog go: the call goes with it.
        call_.EndAndRemove(raise ? 3 : -1);
        return;
    }
    if (raise) call_.Events().RaiseCallEnded(call_.GetId(), reason);
}

void CObjBYE::RaiseEndedOnce(int32_t reason) {
    if (ended_reported_) return;
    ended_reported_ = true;
    call_.Events().RaiseCallEnded(call_.GetId(), reason);
}

void CObjBYE::ReportHangup() {
    if (hangup_reported_) return;
    hangup_reported_ = true;
    call_.StopStreams();
    call_.Events().RaiseCallHangup(call_.GetId());
}

void CObjBYE::OnTimeout(int32_t) {
    call_.ResetTransaction();
    if (state_ == kSent) ReportEnded(1);
}

void CObjBYE::OnRetransmit(const std::string& text, const std::string& host, int32_t port) {
    call_.Context().SendToHost(text.c_str(), host.c_str(), port);
}
