#include "UserRegPool.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "Digest.h"
#include "RefreshAnswer.h"
#include "SIPAddress.h"
#include "SIPBuilders.h"
#include "SIPGlobals.h"
#include "SIPIdentifiers.h"
#include "SIPMessage.h"
#include "SipUriCompare.h"
#include "SocketSIP.h"
#include "UserPool.h"
#include "engine/frame/KivClock.h"
#include "engine/frame/KivRandom.h"

using kiv::SipInbound;
using kiv::SipLocalAddress;

namespace {

constexpr int32_t kCannotAnswer = 232;
constexpr int32_t kBadStatus = 228;

bool IsUnregister(const CSIPMessage& request) {
    return request.GetExpires() == 0 || request.IsContactExpiresZero();
}

// The response text with a Retry-After header after its other headers.
const char* WithRetryAfter(const char* text, int32_t seconds, kiv::ScratchArena& arena) {
    const char* end = std::strstr(text, "\r\n\r\n");
    if (!end) return nullptr;
    const int head = static_cast<int>(end - text) + 2;
    return arena.Printf("%.*sRetry-After: %d\r\n%s", head, text, seconds, text + head);
}

}  // namespace

namespace kiv {

int32_t NextRegId(int32_t& counter) {
    int32_t next = counter == -2 ? 1 : static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
    if (next == 0 || next == -1) next = 1;
    counter = next;
    return next;
}

int32_t GrantedExpiry(const CSIPMessage& request, int32_t setting) {
    const int64_t asked = request.GetExpires();
    if (asked < 0) return 30;
    if (setting != -1) return setting;
    return asked > INT32_MAX ? INT32_MAX : static_cast<int32_t>(asked);
}

bool RegisterDigestMatches(const DigestCredentials& credentials, const char* password,
                           const char* domain_realm, bool uri_matches) {
    if (!uri_matches || !credentials.realm || !domain_realm) return false;
    if (std::strcmp(credentials.realm, domain_realm) != 0) return false;
    DigestHex expected;
    DigestResponse(credentials.user, password, "REGISTER", credentials.uri, credentials.realm,
                   credentials.nonce, expected);
    return DigestMatches(expected, credentials.response);
}

bool UriIsRequestUri(const char* uri, const SipInbound& in) {
    if (!uri || !*uri) return false;
    // The request line: method, one space, the URI, one space.
    const char* line_end = std::strpbrk(in.text, "\r\n");
    const char* start = std::strchr(in.text, ' ');
    if (!start || (line_end && start > line_end)) return false;
    ++start;
    const char* end = std::strchr(start, ' ');
    if (!end || (line_end && end > line_end)) return false;
    const size_t length = static_cast<size_t>(end - start);
    if (std::strlen(uri) == length && std::strncmp(uri, start, length) == 0) return true;
    // Another form of the same URI (letter case, default port, parameter order).
    const char* written = in.arena.DupN(start, length);
    return written && SipUrisEquivalent(uri, written, in.arena);
}

}  // namespace kiv

// ---- CUserRegObject ----

CUserRegObject::CUserRegObject(CUserRegPool& pool, int32_t reg_id, const char* key,
                               uint32_t source_ip, uint16_t source_port, int32_t expiry)
    : pool_(pool),
      reg_id_(reg_id),
      key_(key),
      source_ip_(source_ip),
      source_port_(source_port),
      expiry_(expiry) {
    char tag[kiv::kTagSize];
    kiv::MakeTag(tag, sizeof tag);
    to_tag_ = tag;
}

CUserRegObject::~CUserRegObject() = default;

const char* CUserRegObject::CallId() const {
    return key_.size() >= CUserRegPool::kKeyPrefix ? key_.c_str() + CUserRegPool::kKeyPrefix : "";
}

const char* CUserRegObject::AuthUser() const {
    return kept_ ? kept_->auth_user.c_str() : nullptr;
}

size_t CUserRegObject::Kept::Bytes() const {
    return request.size() + auth_uri.size() + auth_realm.size() + auth_user.size() +
           auth_response.size() + ok_answer.size() + ok_agent.size();
}

size_t CUserRegObject::KeptBytes() const {
    return key_.size() + contact_host_.size() + to_tag_.size() + cseq_.size() +
           std::strlen(nonce_) + answer_reason_.size() + (kept_ ? kept_->Bytes() : 0);
}

uint64_t CUserRegObject::TextHash(const char* text) {
    return text ? kiv::KeyedHash(text, std::strlen(text)) : 0;
}

void CUserRegObject::Keep(const SipInbound& in, const kiv::DigestCredentials& credentials) {
    kept_ = std::make_unique<Kept>();
    Kept& kept = *kept_;
    kept.request = in.text;
    kept.auth_uri = credentials.uri ? credentials.uri : "";
    kept.auth_realm = credentials.realm ? credentials.realm : "";
    kept.auth_user = credentials.user ? credentials.user : "";
    kept.auth_response = credentials.response ? credentials.response : "";
    kept.uri_matches = kiv::UriIsRequestUri(credentials.uri, in);
    const int32_t granted = kiv::GrantedExpiry(in.message, expiry_);
    const std::string source = CSocketSIP::IpToString(source_ip_);
    const char* text = nullptr;
    if (kiv::BuildRegistrationResponse(in.message, 200, "OK", nullptr, to_tag_.c_str(), granted,
                                       source.c_str(), source_port_, contact_host_.c_str(),
                                       contact_port_, in.arena, text, kept.ok_target,
                                       kiv::RegisteredBinding(in.message, granted, in.arena))) {
        kept.ok_answer = text;
        kept.ok_agent = kiv::UserAgentText();
        kept.ok_expiry = granted;
    }
}

void CUserRegObject::Finish(bool answered, int32_t status, const char* reason, int32_t expiry) {
    const size_t before = KeptBytes();
    // Only a waiting REGISTER needs its text and credentials.
    kept_.reset();
    has_answer_ = answered;
    answer_status_ = static_cast<int16_t>(status);
    answer_expiry_ = expiry;
    answer_reason_ = reason ? reason : "";
    used_through_ms_ = std::max(used_through_ms_, nonce_issued_ms_);
    // Kept while its nonce is good and the phone may still retransmit.
    keep_until_ms_ = std::max(nonce_issued_ms_ + CUserRegPool::kNonceLifetimeMs,
                              pool_.Now() + CUserRegPool::kRetransmitMs);
    pool_.Settled(*this, before);
}

void CUserRegObject::AnswerAgain(const SipInbound& in) {
    if (!has_answer_ || TextHash(in.text) != request_hash_) return;
    kiv::SipLocalAddress local;
    std::snprintf(local.host, sizeof local.host, "%s", contact_host_.c_str());
    local.port = contact_port_;
    pool_.Respond(in, local, answer_status_, answer_reason_.c_str(), nullptr, answer_expiry_,
                  to_tag_.c_str());
}

bool CUserRegObject::CredentialsMatch(const CUserObject& user) const {
    if (!kept_) return false;
    kiv::DigestCredentials credentials;
    credentials.user = kept_->auth_user.c_str();
    credentials.realm = kept_->auth_realm.empty() ? nullptr : kept_->auth_realm.c_str();
    credentials.nonce = nonce_;
    credentials.uri = kept_->auth_uri.c_str();
    credentials.response = kept_->auth_response.c_str();
    return kiv::RegisterDigestMatches(credentials, user.password.c_str(),
                                      pool_.context_.GetDomainRealm().c_str(), kept_->uri_matches);
}

bool CUserRegObject::AnswerKept(int32_t status, const char* reason, int32_t& expiry,
                                kiv::ResponseTarget& target) {
    if (!kept_ || kept_->request.empty()) return false;
    Kept& kept = *kept_;
    if (status == 200 && !kept.ok_answer.empty() && kept.ok_agent == kiv::UserAgentText()) {
        expiry = kept.ok_expiry;
        target = kept.ok_target;
        pool_.context_.SendToAddress(kept.ok_answer.c_str(), source_ip_, source_port_);
        return true;
    }
    kiv::SipArena arena;
    CSIPMessage request;
    if (!request.Parse(kept.request.c_str(), arena)) return false;
    if (status == 200) expiry = kiv::GrantedExpiry(request, expiry_);
    const std::string source = CSocketSIP::IpToString(source_ip_);
    const char* text = nullptr;
    if (!kiv::BuildRegistrationResponse(request, status, reason, nullptr, to_tag_.c_str(), expiry,
                                        source.c_str(), source_port_, contact_host_.c_str(),
                                        contact_port_, arena, text, target,
                                        kiv::RegisteredBinding(request, expiry, arena))) {
        return false;
    }
    pool_.context_.SendToAddress(text, source_ip_, source_port_);
    return true;
}

int32_t CUserRegObject::Accept(CUserObject* user) {
    if (!kept_ || !user) return kCannotAnswer;
    int32_t granted = 0;
    kiv::ResponseTarget target;
    if (!AnswerKept(200, "OK", granted, target)) return kCannotAnswer;
    // The phone is reached where the answer went.
    const std::string contact = CSocketSIP::IpToString(target.ip);
    const std::string name = user->user_name;
    const std::string call_id = CallId();
    kiv::SipBinding binding;
    binding.user = name.c_str();
    binding.contact_host = contact.c_str();
    binding.contact_port = target.port;
    binding.source_ip = source_ip_;
    binding.source_port = source_port_;
    binding.call_id = call_id.c_str();
    binding.expires = granted;
    const int32_t reg_id = reg_id_;
    Finish(true, 200, "OK", granted);
    pool_.users_.StoreBinding(user, binding);
    pool_.events_.RaiseRegisterUserSuccess(binding, reg_id);
    return 0;
}

int32_t CUserRegObject::Authenticate(CUserObject* user) {
    if (!kept_ || !user) return kCannotAnswer;
    // While guesses from the source (or for the account) are refused, the
    // credentials are not looked at: the answer is a wrong password's.
    kiv::SipServiceContext& context = pool_.context_;
    const bool refused = context.CredentialsRefused(source_ip_, user->user_name.c_str());
    if (!refused && CredentialsMatch(*user)) {
        context.CredentialsPassed(source_ip_, user->user_name.c_str());
        return Accept(user);
    }
    if (!refused) context.CredentialsFailed(source_ip_, user->user_name.c_str());
    int32_t expiry = 0;
    kiv::ResponseTarget target;
    if (!AnswerKept(403, "Forbidden (Bad auth)", expiry, target)) return kCannotAnswer;
    const std::string name = user->user_name;
    const uint32_t ip = source_ip_;
    const uint16_t port = source_port_;
    const int32_t reg_id = reg_id_;
    Finish(true, 403, "Forbidden (Bad auth)", expiry);
    pool_.events_.RaiseRegisterUserFailed(name.c_str(), ip, port, reg_id);
    return 0;
}

int32_t CUserRegObject::Reject(int32_t status, const char* reason) {
    if (status < 400 || status > 499) return kBadStatus;
    if (!kept_) return kCannotAnswer;
    int32_t expiry = 0;
    kiv::ResponseTarget target;
    if (!AnswerKept(status, reason, expiry, target)) return kCannotAnswer;
    Finish(true, status, reason, expiry);
    return 0;
}

// ---- CUserRegPool ----

bool CUserRegPool::KeyMap::CompareKey(const char* a, const char* b) const {
    return std::strcmp(a, b) == 0;
}

CUserRegPool::CUserRegPool(kiv::SipServiceContext& context, kiv::SipUserEvents& events,
                           CUserPool& users)
    : context_(context), events_(events), users_(users), now_ms_(kiv::MonotonicMs) {
    const int32_t draw = kiv::Rand15();
    counter_ = draw != 0 ? draw : 2169;
}

CUserRegPool::~CUserRegPool() {
    waiting_.RemoveAll();
    answered_.RemoveAll();
    by_key_.RemoveAll();
    by_id_.RemoveAll();
}

void CUserRegPool::SetBounds(int32_t max_records, size_t max_bytes) {
    max_records_ = max_records;
    max_bytes_ = max_bytes;
}

void CUserRegPool::SetClock(std::function<int64_t()> now_ms) {
    now_ms_ = now_ms ? std::move(now_ms) : std::function<int64_t()>(kiv::MonotonicMs);
}

void CUserRegPool::MakeKey(const char* call_id, uint32_t ip, uint16_t port, char (&key)[kKeySize]) {
    // "%08x%04x" of the address and port, then at most kMaxCallId bytes of
    // the Call-ID.
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) key[i] = kHex[(ip >> (28 - 4 * i)) & 15];
    for (int i = 0; i < 4; ++i) key[8 + i] = kHex[(port >> (12 - 4 * i)) & 15];
    size_t n = 0;
    if (call_id) {
        while (n < kMaxCallId && call_id[n]) ++n;
        std::memcpy(key + kKeyPrefix, call_id, n);
    }
    key[kKeyPrefix + n] = '\0';
}

CUserRegObject* CUserRegPool::FindById(int32_t reg_id) const {
    return by_id_.Find(reg_id);
}

CUserRegObject* CUserRegPool::Find(const char* call_id, uint32_t ip, uint16_t port) const {
    if (!call_id || std::strlen(call_id) > kMaxCallId) return nullptr;
    char key[kKeySize];
    MakeKey(call_id, ip, port, key);
    CUserRegObject* reg = nullptr;
    return by_key_.Lookup(key, reg) ? reg : nullptr;
}

bool CUserRegPool::HasRoom(int32_t records, size_t bytes) const {
    return by_id_.GetCount() + records <= max_records_ && kept_bytes_ + bytes <= max_bytes_;
}

void CUserRegPool::MakeRoom(int32_t records, size_t bytes, const CUserRegObject* keep) {
    while (!HasRoom(records, bytes) && !answered_.IsEmpty()) {
        CUserRegObject* oldest = *answered_.GetHeadData();
        if (oldest == keep) return;
        Remove(oldest);
    }
}

CUserRegObject* CUserRegPool::Add(std::unique_ptr<CUserRegObject> record, size_t bytes) {
    MakeRoom(1, bytes, nullptr);
    if (!HasRoom(1, bytes)) return nullptr;
    int32_t id = kiv::NextRegId(counter_);
    while (FindById(id)) id = kiv::NextRegId(counter_);
    record->reg_id_ = id;
    CUserRegObject* reg = by_id_.Add(id, std::move(record));
    by_key_.SetAt(reg->key_.c_str(), reg);
    reg->age_ = waiting_.AddTail(reg);
    kept_bytes_ += reg->KeptBytes();
    return reg;
}

void CUserRegPool::Remove(CUserRegObject* reg) {
    by_key_.RemoveKey(reg->key_.c_str());
    if (reg->answered_) {
        answered_.RemoveAt(reg->age_);
    } else {
        waiting_.RemoveAt(reg->age_);
    }
    kept_bytes_ -= reg->KeptBytes();
    by_id_.Remove(reg->reg_id_);
}

void CUserRegPool::Settled(CUserRegObject& reg, size_t before) {
    kept_bytes_ = kept_bytes_ - before + reg.KeptBytes();
    if (!reg.answered_) {
        waiting_.RemoveAt(reg.age_);
        reg.age_ = answered_.AddTail(&reg);
        reg.answered_ = true;
    }
    MakeRoom(0, 0, &reg);
}

void CUserRegPool::Sweep() {
    for (auto pos = waiting_.GetHeadPosition(); pos;) {
        CUserRegObject* reg = *waiting_.GetNext(pos);
        if (reg->swept_) {
            Remove(reg);
        } else {
            reg->swept_ = true;
        }
    }
    const int64_t now = Now();
    for (auto pos = answered_.GetHeadPosition(); pos;) {
        CUserRegObject* reg = *answered_.GetNext(pos);
        if (now >= reg->keep_until_ms_) Remove(reg);
    }
}

const char* CUserRegPool::Respond(const SipInbound& in, const SipLocalAddress& local,
                                  int32_t status, const char* reason, const char* www_authenticate,
                                  int32_t expiry, const char* to_tag, int32_t retry_after) {
    const std::string source = CSocketSIP::IpToString(in.source_ip);
    const char* text = nullptr;
    kiv::ResponseTarget target;
    if (!kiv::BuildRegistrationResponse(in.message, status, reason, www_authenticate, to_tag,
                                        expiry, source.c_str(), in.source_port, local.host,
                                        local.port, in.arena, text, target,
                                        kiv::RegisteredBinding(in.message, expiry, in.arena))) {
        return nullptr;
    }
    if (retry_after > 0) text = WithRetryAfter(text, retry_after, in.arena);
    if (!text) return nullptr;
    context_.SendToAddress(text, in.source_ip, in.source_port);
    return text;
}

const char* CUserRegPool::RespondStateless(const SipInbound& in, const SipLocalAddress& local,
                                           int32_t status, const char* reason,
                                           const char* www_authenticate, int32_t retry_after) {
    char tag[kiv::kTagSize];
    kiv::MakeTag(tag, sizeof tag);
    return Respond(in, local, status, reason, www_authenticate, 0, tag, retry_after);
}

void CUserRegPool::Challenge(const SipInbound& in, const SipLocalAddress& local) {
    char nonce[kiv::NonceMac::kTextSize];
    nonces_.Issue(Now(), in.message.GetCallId(), in.source_ip, in.source_port, nonce);
    const char* challenge =
        kiv::BuildWwwAuthenticate(context_.GetDomainRealm().c_str(), nonce, in.arena);
    if (challenge) RespondStateless(in, local, 401, "Unauthorized", challenge);
}

void CUserRegPool::Start(const SipInbound& in, const SipLocalAddress& local, const char* key,
                         const kiv::DigestCredentials& credentials, int64_t nonce_issued,
                         int64_t used_through, bool unregister, const char* to_user) {
    const CSIPMessage& m = in.message;
    auto record =
        std::make_unique<CUserRegObject>(*this, 0, key, in.source_ip, in.source_port, expiry_);
    record->contact_host_ = local.host;
    record->contact_port_ = local.port;
    const char* cseq = m.GetCSeq();
    record->cseq_ = cseq ? cseq : "";
    std::snprintf(record->nonce_, sizeof record->nonce_, "%s",
                  credentials.nonce ? credentials.nonce : "");
    record->request_hash_ = CUserRegObject::TextHash(in.text);
    record->nonce_issued_ms_ = nonce_issued;
    record->used_through_ms_ = used_through;
    if (!unregister) record->Keep(in, credentials);
    const size_t bytes = record->KeptBytes();
    CUserRegObject* reg = Add(std::move(record), bytes);
    if (!reg) {
        RespondStateless(in, local, 503, "Service Unavailable", nullptr, kRetryAfterFull);
        return;
    }

    const char* tag = reg->to_tag_.c_str();
    CUserObject* account = users_.FindUser(to_user);
    if (!unregister && !account) {
        // No such account: answered as a wrong password is, so that names
        // cannot be told apart by their answers.
        const char* answer = Respond(in, local, 403, "Forbidden (Bad auth)", nullptr, 0, tag);
        reg->Finish(answer != nullptr, 403, "Forbidden (Bad auth)", 0);
        context_.CredentialsFailed(in.source_ip, to_user);
        return;
    }
    if (!unregister) {
        const char* domain = nullptr;
        int32_t port = 0;
        m.GetToHost(domain, port);
        const char* agent = m.GetUserAgent();
        events_.RaiseRegisterUser(to_user, domain ? domain : "", agent ? agent : "", in.source_ip,
                                  in.source_port, reg->reg_id_);
        return;
    }

    // An authenticated removal is settled here, without the host; an
    // account that does not exist is answered as a wrong password.
    const char* answer = nullptr;
    bool removed = false;
    if (!account || !kiv::RegisterDigestMatches(credentials, account->password.c_str(),
                                                context_.GetDomainRealm().c_str(),
                                                kiv::UriIsRequestUri(credentials.uri, in))) {
        answer = Respond(in, local, 403, "Forbidden (Bad auth)", nullptr, 0, tag);
        reg->Finish(answer != nullptr, 403, "Forbidden (Bad auth)", 0);
        context_.CredentialsFailed(in.source_ip, to_user);
    } else {
        context_.CredentialsPassed(in.source_ip, to_user);
        answer = Respond(in, local, 200, "OK", nullptr, 0, tag);
        removed = answer != nullptr;
        reg->Finish(removed, 200, "OK", 0);
    }
    if (removed) {
        const std::string name = account->user_name;
        users_.Unregister(account);
        events_.RaiseUnRegisterUser(name.c_str());
    }
}

bool CUserRegPool::IsRetransmission(const CUserRegObject& reg, const CSIPMessage& m,
                                    const char* to_user) {
    const char* cseq = m.GetCSeq();
    if (!cseq || reg.cseq_ != cseq || !m.HasAuthorization()) return false;
    kiv::DigestCredentials credentials;
    return m.GetAuthorization(credentials) && kiv::EqualNoCase(credentials.user, to_user) &&
           credentials.nonce && std::strcmp(reg.nonce_, credentials.nonce) == 0;
}

void CUserRegPool::HandleRegister(const SipInbound& in, const SipLocalAddress& local) {
    const CSIPMessage& m = in.message;
    const char* call_id = m.GetCallId();
    if (!call_id) call_id = "";
    // A record keeps at most kMaxCallId bytes of Call-ID; nothing is kept for a longer one.
    if (std::strlen(call_id) > kMaxCallId) {
        RespondStateless(in, local, 400, "Bad Request (Call-ID too long)");
        return;
    }
    const char* to_user = m.GetToUser();
    if (!to_user) to_user = "";
    const bool unregister = IsUnregister(m);

    char key[kKeySize];
    MakeKey(call_id, in.source_ip, in.source_port, key);
    CUserRegObject* reg = nullptr;
    by_key_.Lookup(key, reg);
    // The record's REGISTER again (its CSeq, over its nonce): a
    // retransmission, never a new request, even once it has bound the phone:
    // nothing new while the host decides, the same answer after.
    if (reg && IsRetransmission(*reg, m, to_user)) {
        if (!reg->IsWaiting()) reg->AnswerAgain(in);
        return;
    }

    CUserObject* bound = users_.FindUser(to_user);
    if (bound && bound->refresh_answer) {
        // A copy of the refresh or removal answered last: its answer again,
        // nothing applied twice.
        if (bound->refresh_answer->Repeats(in, Now())) {
            const std::string& answer = bound->refresh_answer->Answer();
            context_.SendToAddress(answer.c_str(), in.source_ip, in.source_port);
            return;
        }
        if (bound->refresh_answer->Expired(Now())) bound->refresh_answer.reset();
    }

    // A refresh (or removal) of the binding by the phone that holds it.
    if (bound && bound->IsRegistered() && bound->call_id == call_id &&
        bound->source_ip == in.source_ip && bound->source_port == in.source_port) {
        const std::string source = CSocketSIP::IpToString(in.source_ip);
        const int32_t granted = unregister ? 0 : kiv::GrantedExpiry(m, expiry_);
        char tag[kiv::kTagSize];
        kiv::MakeTag(tag, sizeof tag);
        const char* text = nullptr;
        kiv::ResponseTarget target;
        if (!kiv::BuildRegistrationResponse(m, 200, "OK", nullptr, tag, granted, source.c_str(),
                                            in.source_port, local.host, local.port, in.arena, text,
                                            target, kiv::RegisteredBinding(m, granted, in.arena))) {
            return;
        }
        context_.SendToAddress(text, in.source_ip, in.source_port);
        bound->refresh_answer =
            std::make_unique<kiv::RefreshAnswer>(in, text, Now() + kRetransmitMs);
        if (unregister) {
            const std::string name = bound->user_name;
            users_.Unregister(bound);
            events_.RaiseUnRegisterUser(name.c_str());
        } else {
            users_.Refresh(bound, CSocketSIP::IpToString(target.ip).c_str(), target.port,
                           source.c_str(), in.source_ip, in.source_port, granted);
        }
        return;
    }

    const bool has_credentials = m.HasAuthorization();
    kiv::DigestCredentials credentials;
    if (has_credentials) {
        if (!m.GetAuthorization(credentials)) {
            RespondStateless(in, local, 403, "Forbidden");
            return;
        }
        if (!kiv::EqualNoCase(credentials.user, to_user)) {
            RespondStateless(in, local, 403, "Does not match");
            return;
        }
    }

    // The nonce of the record's REGISTER: taken while it waits, used up once answered.
    const bool nonce_taken = reg && has_credentials && credentials.nonce &&
                             std::strcmp(reg->nonce_, credentials.nonce) == 0;
    if (has_credentials && !nonce_taken) {
        int64_t issued = 0;
        // A nonce issued no later than one this dialog has used is used up too.
        if (nonces_.Check(credentials.nonce, Now(), kNonceLifetimeMs, call_id, in.source_ip,
                          in.source_port, issued) &&
            !(reg && issued <= reg->used_through_ms_)) {
            if (context_.CredentialsRefused(in.source_ip, to_user)) {
                // Guesses are being slowed: answered as a wrong password, unchecked.
                RespondStateless(in, local, 403, "Forbidden (Bad auth)");
                return;
            }
            if (reg && reg->IsWaiting()) {
                // One REGISTER of a dialog from a source waits for the host at a time.
                RespondStateless(in, local, 500, "Server Internal Error", nullptr, kRetryAfterBusy);
                return;
            }
            int64_t used_through = INT64_MIN;
            if (reg) {
                used_through = reg->used_through_ms_;
                Remove(reg);
            }
            Start(in, local, key, credentials, issued, used_through, unregister, to_user);
            return;
        }
    }

    // No credentials, or a nonce that is not good here: forged, issued to
    // another dialog or source, expired, or used up. Every name is
    // challenged alike, whether an account has it or not.
    Challenge(in, local);
}
