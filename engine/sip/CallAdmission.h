// CallAdmission: what a new incoming INVITE must pass before the layer keeps
// anything of it, and the count of the calls it let in.
//
// A call holds its INVITE, its media ports and a place in the call table
// for as long as it lives, so an INVITE under a Call-ID the table does not
// know becomes a call only when
//  - the table has room: a cap on all the incoming calls it counts and one
//    on the calls of each source address, larger for the sources that carry
//    many people's calls (a line's provider, a direct proxy);
//  - a registered user whose account has a password has proved it. The
//    challenge keeps no state: its nonce proves itself (NonceMac.h, bound to
//    the Call-ID and the source, good for a minute), and the credentials are
//    checked in full before a call exists. The check obeys and feeds the
//    layer's back-off on failed credentials (CredentialGuard.h) as the
//    registrar's does: while the source or the account is refused, the
//    credentials are answered as a wrong password, unchecked;
//  - that user holds fewer calls than the per-user cap.
// A refusal is answered at once and statelessly (401, 403, or 503 with
// Retry-After), so INVITEs that are refused leave nothing behind however
// many come.
//
// The count: a call is counted from its admission until the pool lets it go
// (Give), by its source and, for a registered user, by the user's name.
// Everything runs on the engine thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "NonceMac.h"
#include "SIPServices.h"
#include "SipServiceContext.h"

class CUserObject;

namespace kiv {

// A final answer to a request that is kept nowhere: to where the request
// came from, its To with a tag of its own (so that an ACK for it matches no
// dialog), with a WWW-Authenticate and a Retry-After when given.
void RespondOutsideDialog(SipServiceContext& context, const SipInbound& in, int32_t status,
                          const char* reason, const char* www_authenticate = nullptr,
                          int32_t retry_after = 0);

struct CallAdmissionLimits {
    int32_t total = 16384;             // incoming calls counted at once
    int32_t per_source = 1024;         // of one source address
    int32_t per_trunk_source = 16384;  // of a line's provider or a direct proxy
    int32_t per_user = 64;             // of one registered user
    int32_t retry_after = 10;          // seconds, in the 503 beyond a cap
    int64_t nonce_lifetime_ms = 60000;
};

class CallAdmission {
  public:
    using Clock = std::function<int64_t()>;

    // Who a counted call belongs to: its source address and, for a
    // registered user, the user's name.
    struct Ticket {
        uint32_t source_ip = 0;
        std::string user;
        bool counted = false;
    };

    explicit CallAdmission(SipServiceContext& context);
    CallAdmission(const CallAdmission&) = delete;
    CallAdmission& operator=(const CallAdmission&) = delete;

    // True when the INVITE may become a call; the ticket is then filled and
    // must be handed to Take once the call exists. False when it was refused:
    // the answer has gone out (or, with no route to the sender, nothing).
    bool Admit(const SipInbound& in, Ticket& ticket);
    // The 503 with Retry-After of a full table, for a caller the pool cannot
    // give a call (no call id left).
    void Unavailable(const SipInbound& in);
    // Counts an admitted call; Give lets it go (once, whatever is called again).
    void Take(Ticket& ticket);
    void Give(Ticket& ticket);

    int32_t Total() const { return total_; }
    int32_t OfSource(uint32_t ip) const;
    int32_t OfUser(const std::string& user) const;

    CallAdmissionLimits& Limits() { return limits_; }
    // The clock of the nonces (monotonic milliseconds); tests give their own.
    void SetClock(Clock now_ms);

  private:
    enum class Proof { kPassed, kAnswered };

    // The credentials of a registered user's INVITE, checked without state.
    Proof CheckCredentials(const SipInbound& in, const CUserObject& user);
    void Challenge(const SipInbound& in);
    void Respond(const SipInbound& in, int32_t status, const char* reason,
                 const char* www_authenticate = nullptr, int32_t retry_after = 0) {
        RespondOutsideDialog(context_, in, status, reason, www_authenticate, retry_after);
    }

    SipServiceContext& context_;
    CallAdmissionLimits limits_;
    NonceMac nonces_;
    Clock now_ms_;
    int32_t total_ = 0;
    std::unordered_map<uint32_t, int32_t> by_source_;
    std::unordered_map<std::string, int32_t> by_user_;
};

}  // namespace kiv
