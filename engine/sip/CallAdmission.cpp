#include "CallAdmission.h"

#include <time.h>

#include <cstring>

#include "Digest.h"
#include "SIPBuilders.h"
#include "SIPIdentifiers.h"
#include "SIPMessage.h"
#include "SIPText.h"
#include "SocketSIP.h"
#include "UserPool.h"
#include "UserRegPool.h"

namespace kiv {
namespace {

constexpr const char* kUnavailable = "Service Unavailable";
constexpr const char* kBadAuth = "Forbidden (Bad auth)";

int64_t MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Whether the header part of a request has an Authorization line, also one
// the parser could not read (and so left out of the message).
bool HasAuthorizationLine(const char* text) {
    static constexpr char kName[] = "authorization";
    for (const char* line = text; line && *line;) {
        if (line[0] == '\r' || line[0] == '\n') return false;  // the end of the headers
        size_t i = 0;
        while (kName[i] && LowerAscii(line[i]) == kName[i]) ++i;
        if (!kName[i]) {
            const char* p = line + i;
            while (*p == ' ' || *p == '\t') ++p;
            if (*p == ':') return true;
        }
        line = std::strchr(line, '\n');
        if (line) ++line;
    }
    return false;
}

// The response text with a Retry-After header after its other headers.
const char* WithRetryAfter(const char* text, int32_t seconds, ScratchArena& arena) {
    const char* end = std::strstr(text, "\r\n\r\n");
    if (!end) return nullptr;
    const int head = static_cast<int>(end - text) + 2;
    return arena.Printf("%.*sRetry-After: %d\r\n%s", head, text, seconds, text + head);
}

}  // namespace

CallAdmission::CallAdmission(SipServiceContext& context)
    : context_(context), now_ms_(MonotonicMs) {}

void CallAdmission::SetClock(Clock now_ms) {
    now_ms_ = now_ms ? std::move(now_ms) : Clock(MonotonicMs);
}

int32_t CallAdmission::OfSource(uint32_t ip) const {
    const auto it = by_source_.find(ip);
    return it == by_source_.end() ? 0 : it->second;
}

int32_t CallAdmission::OfUser(const std::string& user) const {
    const auto it = by_user_.find(user);
    return it == by_user_.end() ? 0 : it->second;
}

void CallAdmission::Take(Ticket& ticket) {
    if (ticket.counted) return;
    ticket.counted = true;
    ++total_;
    ++by_source_[ticket.source_ip];
    if (!ticket.user.empty()) ++by_user_[ticket.user];
}

void CallAdmission::Give(Ticket& ticket) {
    if (!ticket.counted) return;
    ticket.counted = false;
    --total_;
    if (auto it = by_source_.find(ticket.source_ip); it != by_source_.end() && --it->second <= 0)
        by_source_.erase(it);
    if (ticket.user.empty()) return;
    if (auto it = by_user_.find(ticket.user); it != by_user_.end() && --it->second <= 0)
        by_user_.erase(it);
}

bool CallAdmission::Admit(const SipInbound& in, Ticket& ticket) {
    SipLocalAddress local;
    if (!context_.ChooseLocalAddress(in.source_ip, local)) return false;
    CUserObject* binding = nullptr;
    CLineObject* line = nullptr;
    const int32_t sender =
        context_.ClassifySender(in.message, in.source_ip, in.source_port, &binding, &line);
    const bool trunk = sender == 2 || context_.IsDirectProxySource(in.source_ip, in.source_port);
    const int32_t share = trunk ? limits_.per_trunk_source : limits_.per_source;
    if (total_ >= limits_.total || OfSource(in.source_ip) >= share) {
        Respond(in, 503, kUnavailable, nullptr, limits_.retry_after);
        return false;
    }
    ticket = Ticket();
    ticket.source_ip = in.source_ip;
    if (sender != 1 || !binding) return true;
    if (!binding->password.empty() && CheckCredentials(in, *binding) != Proof::kPassed)
        return false;
    if (OfUser(binding->user_name) >= limits_.per_user) {
        Respond(in, 503, kUnavailable, nullptr, limits_.retry_after);
        return false;
    }
    ticket.user = binding->user_name;
    return true;
}

void CallAdmission::Unavailable(const SipInbound& in) {
    Respond(in, 503, kUnavailable, nullptr, limits_.retry_after);
}

CallAdmission::Proof CallAdmission::CheckCredentials(const SipInbound& in,
                                                     const CUserObject& user) {
    const CSIPMessage& m = in.message;
    if (!m.HasAuthorization() && !HasAuthorizationLine(in.text)) {
        Challenge(in);
        return Proof::kAnswered;
    }
    DigestCredentials credentials;
    if (!m.GetAuthorization(credentials) || !credentials.realm || !credentials.uri ||
        !credentials.nonce) {
        Respond(in, 403, "Forbidden");
        return Proof::kAnswered;
    }
    if (!EqualNoCase(credentials.user, user.user_name.c_str())) {
        Respond(in, 403, "Does not match");
        return Proof::kAnswered;
    }
    int64_t issued = 0;
    if (!nonces_.Check(credentials.nonce, now_ms_(), limits_.nonce_lifetime_ms, m.GetCallId(),
                       in.source_ip, in.source_port, issued)) {
        // Forged, expired, or issued to another Call-ID or source: a fresh
        // challenge to answer.
        Challenge(in);
        return Proof::kAnswered;
    }
    const char* account = user.user_name.c_str();
    if (context_.CredentialsRefused(in.source_ip, account)) {
        // Guesses are being slowed: answered as a wrong password, unchecked.
        Respond(in, 403, kBadAuth);
        return Proof::kAnswered;
    }
    // The realm and uri the digest covers must be this server's and this
    // request's, as the registrar asks of a REGISTER.
    const bool scope = EqualText(credentials.realm, context_.GetDomainRealm().c_str()) &&
                       UriIsRequestUri(credentials.uri, in);
    DigestHex expected;
    DigestResponse(credentials.user, user.password.c_str(), "INVITE", credentials.uri,
                   credentials.realm, credentials.nonce, expected);
    if (!scope || !DigestMatches(expected, credentials.response)) {
        context_.CredentialsFailed(in.source_ip, account);
        Respond(in, 403, kBadAuth);
        return Proof::kAnswered;
    }
    context_.CredentialsPassed(in.source_ip, account);
    return Proof::kPassed;
}

void CallAdmission::Challenge(const SipInbound& in) {
    char nonce[NonceMac::kTextSize];
    nonces_.Issue(now_ms_(), in.message.GetCallId(), in.source_ip, in.source_port, nonce);
    const char* challenge =
        BuildWwwAuthenticate(context_.GetDomainRealm().c_str(), nonce, in.arena);
    if (challenge) Respond(in, 401, "Unauthorized", challenge);
}

void RespondOutsideDialog(SipServiceContext& context, const SipInbound& in, int32_t status,
                          const char* reason, const char* www_authenticate, int32_t retry_after) {
    SipLocalAddress local;
    if (!context.ChooseLocalAddress(in.source_ip, local)) return;
    const std::string source = CSocketSIP::IpToString(in.source_ip);
    char tag[kTagSize];
    MakeTag(tag, sizeof tag);
    const char* text = nullptr;
    ResponseTarget target;
    if (!BuildRegistrationResponse(in.message, status, reason, www_authenticate, tag, -1,
                                   source.c_str(), in.source_port, local.host, local.port, in.arena,
                                   text, target)) {
        return;
    }
    if (retry_after > 0) text = WithRetryAfter(text, retry_after, in.arena);
    if (text) context.SendToAddress(text, target.ip, target.port);
}

}  // namespace kiv
