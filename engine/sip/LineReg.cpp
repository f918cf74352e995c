#include "LineReg.h"

#include <cstdlib>
#include <cstring>

#include "Digest.h"
#include "LineRegPool.h"
#include "SIPAddress.h"
#include "SIPIdentifiers.h"
#include "SIPMessage.h"
#include "SIPText.h"

namespace {

// "Fail to register (time out)" and its un-registering twin.
constexpr const char* kRegisterTimedOut = "Fail to register (time out)";
constexpr const char* kUnRegisterTimedOut = "Fail to un-register (time out)";
constexpr const char* kKeepAlive = "\r\n\r\n";

bool AtOrAfter(uint32_t now, uint32_t when) {
    return static_cast<int32_t>(now - when) >= 0;
}

// The number of a CSeq text ("12 REGISTER"); -1 when it has none.
int32_t CSeqNumber(const char* cseq) {
    if (!cseq || *cseq < '0' || *cseq > '9') return -1;
    char* end = nullptr;
    const long number = std::strtol(cseq, &end, 10);
    return number >= 0 && number <= INT32_MAX ? static_cast<int32_t>(number) : -1;
}

// A text that may stand in a header as it is.
bool OneHeaderValue(const std::string& text) {
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

}  // namespace

// ---- CLineRegTick ----

void CLineRegTick::Arm(int32_t kind, const char* text, int32_t interval, int32_t deadline,
                       uint32_t now) {
    armed_ = true;
    kind_ = kind;
    interval_ = interval;
    next_resend_ = now + static_cast<uint32_t>(interval < 0 ? 0 : interval);
    deadline_ = now + static_cast<uint32_t>(deadline);
    if (text) {
        text_ = text;
    } else {
        text_.clear();
    }
}

void CLineRegTick::Tick(uint32_t now) {
    if (!armed_) return;
    if (AtOrAfter(now, deadline_)) {
        armed_ = false;
        OnDeadline(kind_);
        return;
    }
    if (interval_ != -1 && AtOrAfter(now, next_resend_)) {
        next_resend_ = now + static_cast<uint32_t>(interval_);
        OnRetransmit(kind_, text_);
    }
}

// ---- CLineReg ----

CLineReg::CLineReg(CLineRegPool& pool, int32_t line_id, const char* address_of_record)
    : pool_(pool),
      line_id_(line_id),
      address_of_record_(address_of_record ? address_of_record : "") {
    char tag[kiv::kTagSize];
    kiv::MakeTag(tag, sizeof tag);
    tag_ = tag;
    char call_id[kiv::kCallIdSize];
    kiv::MakeCallId(call_id, sizeof call_id);
    call_id_ = call_id;
}

void CLineReg::Apply(const CLineRegAccount& account, const kiv::SipLineTarget& target) {
    auth_user_ = account.auth_user ? account.auth_user : "";
    auth_password_ = account.auth_password ? account.auth_password : "";
    proxy_host_ = target.proxy_host ? target.proxy_host : "";
    proxy_port_ = target.proxy_port;
    local_host_ = target.local.host;
    local_port_ = target.local.port;
}

bool CLineReg::Register(int32_t expiry, const CLineRegAccount& account,
                        const kiv::SipLineTarget& target) {
    Apply(account, target);
    expiry_ = expiry;
    registering_ = true;
    return SendRegister();
}

bool CLineReg::UnRegister(const CLineRegAccount& account, const kiv::SipLineTarget& target) {
    Apply(account, target);
    expiry_ = 0;
    registering_ = false;
    return SendRegister();
}

bool CLineReg::Build(const char* authorization, const char* proxy_authorization,
                     kiv::ScratchArena& arena, const char*& text, int32_t& cseq) const {
    text = nullptr;
    // Texts of the host's configuration go into headers: none may end a line.
    if (!OneHeaderValue(address_of_record_) || !OneHeaderValue(local_host_)) return false;
    kiv::AddressParts aor;
    if (!kiv::ParseAddressUser(address_of_record_.c_str(), arena, aor) || !aor.host) return false;
    // The registrar's domain, without user.
    const char* domain = kiv::BareUri(
        kiv::BuildNameAddrPlain(aor.host, aor.port == 5060 ? 0 : aor.port, nullptr, nullptr, arena),
        arena);
    const char* from = arena.Printf("%s;tag=%s", address_of_record_.c_str(), tag_.c_str());
    if (!domain || !from) return false;
    CSIPMessage message;
    if (!message.Init(arena) || !message.SetMethod("REGISTER") || !message.SetUserAgent())
        return false;
    if (!message.SetFrom(from) || !message.SetTo(address_of_record_.c_str())) return false;
    if (!message.SetRequestUri(domain)) return false;
    if (!message.SetContact(nullptr, aor.user, local_host_.c_str(), local_port_, nullptr))
        return false;
    if (proxy_authorization) {
        if (!message.AddProxyAuthorization(proxy_authorization)) return false;
    } else if (authorization) {
        if (!message.AddAuthorization(authorization)) return false;
    }
    if (!message.SetCallId(call_id_.c_str()) || !message.SetExpires(expiry_)) return false;
    cseq = pool_.NextCSeq();
    char branch[kiv::kBranchSize];
    kiv::MakeBranch(branch, sizeof branch);
    if (!message.SetCSeqNumber(cseq, "REGISTER") ||
        !message.AddVia(local_host_.c_str(), local_port_, branch)) {
        return false;
    }
    return message.SetMaxForwards("70") && message.ToText(text);
}

void CLineReg::Send(const char* text) {
    pool_.Context().SendToHost(text, proxy_host_.c_str(), proxy_port_);
}

bool CLineReg::SendRegister() {
    kiv::SipArena arena;
    const char* text = nullptr;
    int32_t cseq = -1;
    if (!Build(nullptr, nullptr, arena, text, cseq)) return false;
    Stop();
    cseq_ = cseq;
    trying_seen_ = false;
    credentials_sent_ = false;
    Send(text);
    Arm(kWaitAnswer, text, kResendInterval, kAnswerDeadline, pool_.Counter());
    return true;
}

void CLineReg::KeepAlive() {
    if (registered_) pool_.Context().SendToHost(kKeepAlive, proxy_host_.c_str(), proxy_port_);
}

void CLineReg::OnRetransmit(int32_t, const std::string& text) {
    if (!text.empty()) Send(text.c_str());
}

void CLineReg::OnDeadline(int32_t kind) {
    if (kind == kWaitRefresh) {
        // The refresh is a new exchange; one that cannot even be built ends
        // the registration as an unanswered one would.
        if (SendRegister()) return;
    }
    nonce_count_ = 1;
    registered_ = false;
    kiv::SipLineEvents& events = pool_.Events();
    if (registering_) {
        events.RaiseLineRegisterFailed(line_id_, kTimeout, kRegisterTimedOut);
    } else {
        events.RaiseLineUnRegisterFailed(line_id_, kTimeout, kUnRegisterTimedOut);
    }
}

void CLineReg::Fail(int32_t status, const char* reason) {
    Stop();
    nonce_count_ = 1;
    registered_ = false;
    kiv::SipLineEvents& events = pool_.Events();
    if (registering_) {
        events.RaiseLineRegisterFailed(line_id_, status, reason ? reason : "");
    } else {
        events.RaiseLineUnRegisterFailed(line_id_, status, reason ? reason : "");
    }
}

void CLineReg::AnswerChallenge(const kiv::SipInbound& in, bool proxy) {
    const CSIPMessage& r = in.message;
    kiv::DigestChallenge challenge;
    if (!(proxy ? r.GetProxyAuthenticate(challenge) : r.GetWwwAuthenticate(challenge))) {
        return;  // unreadable: the REGISTER's timer keeps running
    }
    kiv::ScratchArena& arena = in.arena;
    kiv::AddressParts aor;
    if (!kiv::ParseAddressUser(address_of_record_.c_str(), arena, aor) || !aor.host) return;
    // The digest uri is the REGISTER's Request-URI.
    const char* uri = kiv::BareUri(
        kiv::BuildNameAddrPlain(aor.host, aor.port == 5060 ? 0 : aor.port, nullptr, nullptr, arena),
        arena);
    if (!uri) return;
    const char* realm = challenge.realm ? challenge.realm : "";
    char nonce_count[kiv::kNonceCountSize];
    char cnonce[kiv::kCnonceSize];
    kiv::DigestHex response;
    kiv::DigestResponseQop(auth_user_.c_str(), auth_password_.c_str(), "REGISTER", uri, realm,
                           challenge.nonce, nonce_count_, challenge.qop, nonce_count, cnonce,
                           response);
    const char* credentials =
        proxy ? kiv::BuildProxyAuthorization(auth_user_.c_str(), realm, challenge.nonce, uri,
                                             cnonce, nonce_count, challenge.opaque, challenge.qop,
                                             response, arena)
              : kiv::BuildAuthorization(auth_user_.c_str(), realm, challenge.nonce, uri, cnonce,
                                        nonce_count, challenge.opaque, challenge.qop, response,
                                        arena);
    const char* text = nullptr;
    int32_t cseq = -1;
    if (!credentials ||
        !Build(proxy ? nullptr : credentials, proxy ? credentials : nullptr, arena, text, cseq)) {
        return;
    }
    cseq_ = cseq;
    credentials_sent_ = true;
    Send(text);
    Arm(kWaitAnswer, text, kResendInterval, kAnswerDeadline, pool_.Counter());
}

void CLineReg::OnResponse(const kiv::SipInbound& in) {
    const CSIPMessage& r = in.message;
    // Answers to an earlier REGISTER of the exchange, or to somebody else's,
    // change nothing.
    if (!kiv::EqualText(r.GetFromTag(), tag_.c_str()) || CSeqNumber(r.GetCSeq()) != cseq_) return;
    const int32_t status = r.GetStatusCode();
    kiv::SipLineEvents& events = pool_.Events();
    if (r.Is2xx()) {
        nonce_count_ = 1;
        if (!registering_) {
            Stop();
            events.RaiseLineUnRegisterSuccess(line_id_);
            return;
        }
        registered_ = true;
        int64_t granted = r.GetExpires();
        if (granted < 0) granted = r.GetContactExpires();
        if (granted < 0) granted = kDefaultGranted;
        if (granted > INT32_MAX) granted = INT32_MAX;
        int32_t refresh = static_cast<int32_t>(granted) - kRefreshAhead;
        if (refresh < 1) refresh = 1;
        // The counter is the time of the last tick, so a deadline counted
        // from it falls up to a tick late. Counted one tick short, the
        // refresh comes at the first tick at or past its point: within 2 s
        // after it, never at the expiry itself.
        Arm(kWaitRefresh, nullptr, -1, refresh > kResendInterval ? refresh - kResendInterval : 0,
            pool_.Counter());
        events.RaiseLineRegisterSuccess(line_id_, in.source_ip, in.source_port);
        return;
    }
    if (status == 100) {
        if (trying_seen_) return;
        trying_seen_ = true;
        Arm(kWaitAnswer, nullptr, -1, kTryingDeadline, pool_.Counter());
        if (registering_) {
            events.RaiseLineRegisterTrying(line_id_);
        } else {
            events.RaiseLineUnRegisterTrying(line_id_);
        }
        return;
    }
    if (status == 401 || status == 407) {
        if (!credentials_sent_) {
            AnswerChallenge(in, status == 407);
            return;
        }
        // The credentials were refused: no second round.
    } else if (status < 300) {
        return;  // other provisional answers
    }
    Fail(status, r.GetReasonPhrase());
}
