#include "UserRegPool.h"

#include <cstring>
#include <vector>

#include "Digest.h"
#include "SIPAddress.h"
#include "SIPBuilders.h"
#include "SIPIdentifiers.h"
#include "SIPMessage.h"
#include "SocketSIP.h"
#include "UserPool.h"
#include "engine/frame/KivRandom.h"

using kiv::SipInbound;
using kiv::SipLocalAddress;

namespace {

constexpr int32_t kCannotAnswer = 232;
constexpr int32_t kBadStatus = 228;

bool IsUnregister(const CSIPMessage& request) {
    return request.GetExpires() == 0 || request.IsContactExpiresZero();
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
    if (!request.GetHeader("expires")) return 30;
    return setting == -1 ? request.GetExpires() : setting;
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
    if (start && (!line_end || start < line_end)) {
        ++start;
        const char* end = std::strchr(start, ' ');
        if (end && (!line_end || end < line_end) &&
            std::strlen(uri) == static_cast<size_t>(end - start) &&
            std::strncmp(uri, start, static_cast<size_t>(end - start)) == 0) {
            return true;
        }
    }
    const char* written = in.message.GetRequestUri();
    return written && std::strcmp(written, uri) == 0;
}

}  // namespace kiv

// ---- CUserRegObject ----

CUserRegObject::CUserRegObject(CUserRegPool& pool, int32_t reg_id, const char* call_id,
                               int32_t expiry)
    : pool_(pool), reg_id_(reg_id), expiry_(expiry), call_id_(call_id ? call_id : "") {
    char tag[kiv::kTagSize];
    kiv::MakeTag(tag, sizeof tag);
    to_tag_ = tag;
}

bool CUserRegObject::IsIssued(const char* nonce) const {
    if (!nonce) return false;
    for (auto pos = nonces_.GetHeadPosition(); pos;) {
        if (*nonces_.GetNext(pos) == nonce) return true;
    }
    return false;
}

void CUserRegObject::Issue(const char* nonce) {
    if (nonces_.GetCount() >= kMaxNonces) nonces_.RemoveHead();
    nonces_.AddTail(nonce);
}

void CUserRegObject::UseUp(const std::string& nonce) {
    for (auto pos = nonces_.GetHeadPosition(); pos;) {
        auto node = pos;
        if (*nonces_.GetNext(pos) == nonce) {
            nonces_.RemoveAt(node);
            return;
        }
    }
}

void CUserRegObject::Keep(const SipInbound& in, const kiv::DigestCredentials& credentials) {
    request_ = in.text;
    auth_nonce_ = credentials.nonce ? credentials.nonce : "";
    auth_uri_ = credentials.uri ? credentials.uri : "";
    auth_realm_ = credentials.realm ? credentials.realm : "";
    auth_user_ = credentials.user ? credentials.user : "";
    auth_response_ = credentials.response ? credentials.response : "";
    uri_matches_ = kiv::UriIsRequestUri(credentials.uri, in);
    waiting_ = true;
}

void CUserRegObject::Finish() {
    answered_ = 1;
    waiting_ = false;
    UseUp(auth_nonce_);
    // Only a waiting REGISTER needs its text.
    std::string().swap(request_);
}

bool CUserRegObject::CredentialsMatch(const CUserObject& user) const {
    kiv::DigestCredentials credentials;
    credentials.user = auth_user_.c_str();
    credentials.realm = auth_realm_.empty() ? nullptr : auth_realm_.c_str();
    credentials.nonce = auth_nonce_.c_str();
    credentials.uri = auth_uri_.c_str();
    credentials.response = auth_response_.c_str();
    return kiv::RegisterDigestMatches(credentials, user.password.c_str(),
                                      pool_.context_.GetDomainRealm().c_str(), uri_matches_);
}

bool CUserRegObject::AnswerKept(int32_t status, const char* reason, int32_t& expiry,
                                kiv::ResponseTarget& target) {
    kiv::SipArena arena;
    CSIPMessage request;
    if (request_.empty() || !request.Parse(request_.c_str(), arena)) return false;
    if (status == 200) expiry = kiv::GrantedExpiry(request, expiry_);
    const std::string source = CSocketSIP::IpToString(source_ip_);
    const char* text = nullptr;
    if (!kiv::BuildRegistrationResponse(request, status, reason, nullptr, to_tag_.c_str(), expiry,
                                        source.c_str(), source_port_, contact_host_.c_str(),
                                        contact_port_, arena, text, target)) {
        return false;
    }
    pool_.context_.SendToAddress(text, source_ip_, source_port_);
    return true;
}

int32_t CUserRegObject::Accept(CUserObject* user) {
    if (!waiting_ || !user) return kCannotAnswer;
    int32_t granted = 0;
    kiv::ResponseTarget target;
    if (!AnswerKept(200, "OK", granted, target)) return kCannotAnswer;
    // The phone is reached where the answer went.
    const std::string contact = CSocketSIP::IpToString(target.ip);
    const std::string name = user->user_name;
    const std::string call_id = call_id_;
    kiv::SipBinding binding;
    binding.user = name.c_str();
    binding.contact_host = contact.c_str();
    binding.contact_port = target.port;
    binding.source_ip = source_ip_;
    binding.source_port = source_port_;
    binding.call_id = call_id.c_str();
    binding.expires = granted;
    Finish();
    pool_.users_.StoreBinding(binding);
    pool_.events_.RaiseRegisterUserSuccess(binding, reg_id_);
    return 0;
}

int32_t CUserRegObject::Authenticate(CUserObject* user) {
    if (!waiting_ || !user) return kCannotAnswer;
    if (CredentialsMatch(*user)) return Accept(user);
    int32_t expiry = 0;
    kiv::ResponseTarget target;
    if (!AnswerKept(403, "Forbidden (Bad auth)", expiry, target)) return kCannotAnswer;
    const std::string name = user->user_name;
    Finish();
    pool_.events_.RaiseRegisterUserFailed(name.c_str(), source_ip_, source_port_, reg_id_);
    return 0;
}

int32_t CUserRegObject::Reject(int32_t status, const char* reason) {
    if (status < 400 || status > 499) return kBadStatus;
    if (!waiting_) return kCannotAnswer;
    int32_t expiry = 0;
    kiv::ResponseTarget target;
    if (!AnswerKept(status, reason, expiry, target)) return kCannotAnswer;
    Finish();
    return 0;
}

// ---- CUserRegPool ----

CUserRegPool::CUserRegPool(kiv::SipServiceContext& context, kiv::SipUserEvents& events,
                           CUserPool& users)
    : context_(context), events_(events), users_(users) {
    const int32_t draw = kiv::Rand15();
    counter_ = draw != 0 ? draw : 2169;
}

CUserRegPool::~CUserRegPool() {
    age_.RemoveAll();
    by_call_id_.RemoveAll();
    by_id_.RemoveAll();
}

CUserRegObject* CUserRegPool::FindById(int32_t reg_id) const {
    return by_id_.Find(reg_id);
}

CUserRegObject* CUserRegPool::FindByCallId(const char* call_id) const {
    CUserRegObject* reg = nullptr;
    return call_id && by_call_id_.Lookup(call_id, reg) ? reg : nullptr;
}

CUserRegObject* CUserRegPool::Create(const char* call_id) {
    // Bounded: the oldest pending REGISTER makes room.
    while (by_id_.GetCount() >= kMaxPending && !age_.IsEmpty()) Remove(*age_.GetHeadData());
    int32_t id = kiv::NextRegId(counter_);
    while (FindById(id)) id = kiv::NextRegId(counter_);
    CUserRegObject* reg =
        by_id_.Add(id, std::make_unique<CUserRegObject>(*this, id, call_id, expiry_));
    by_call_id_.SetAt(reg->call_id_.c_str(), reg);
    reg->age_ = age_.AddTail(reg);
    return reg;
}

void CUserRegPool::Remove(CUserRegObject* reg) {
    by_call_id_.RemoveKey(reg->call_id_.c_str());
    age_.RemoveAt(reg->age_);
    by_id_.Remove(reg->reg_id_);
}

void CUserRegPool::Sweep() {
    for (auto pos = age_.GetHeadPosition(); pos;) {
        CUserRegObject* reg = *age_.GetNext(pos);
        if (reg->answered_) {
            Remove(reg);
        } else {
            reg->answered_ = 1;
        }
    }
}

bool CUserRegPool::Answer(const SipInbound& in, const CUserRegObject& reg, int32_t status,
                          const char* reason, const char* www_authenticate, int32_t expiry,
                          const SipLocalAddress& local, const char* received) {
    const char* text = nullptr;
    kiv::ResponseTarget target;
    if (!kiv::BuildRegistrationResponse(in.message, status, reason, www_authenticate,
                                        reg.to_tag_.c_str(), expiry, received, in.source_port,
                                        local.host, local.port, in.arena, text, target)) {
        return false;
    }
    context_.SendToAddress(text, in.source_ip, in.source_port);
    return true;
}

void CUserRegPool::HandleRegister(const SipInbound& in, const SipLocalAddress& local) {
    const CSIPMessage& m = in.message;
    const char* to_user = m.GetToUser();
    if (!to_user) to_user = "";
    const bool unregister = IsUnregister(m);
    const std::string source = CSocketSIP::IpToString(in.source_ip);

    // A refresh (or removal) of the binding by the phone that holds it.
    CUserObject* bound = users_.FindUser(to_user);
    if (bound && bound->IsRegistered() && bound->call_id == m.GetCallId() &&
        bound->source_ip == in.source_ip && bound->source_port == in.source_port) {
        const int32_t granted = unregister ? 0 : kiv::GrantedExpiry(m, expiry_);
        char tag[kiv::kTagSize];
        kiv::MakeTag(tag, sizeof tag);
        const char* text = nullptr;
        kiv::ResponseTarget target;
        if (!kiv::BuildRegistrationResponse(m, 200, "OK", nullptr, tag, granted, source.c_str(),
                                            in.source_port, local.host, local.port, in.arena, text,
                                            target)) {
            return;
        }
        context_.SendToAddress(text, in.source_ip, in.source_port);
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

    CUserRegObject* reg = FindByCallId(m.GetCallId());
    if (!reg) reg = Create(m.GetCallId());
    reg->source_ip_ = in.source_ip;
    reg->source_port_ = in.source_port;
    reg->contact_host_ = local.host;
    reg->contact_port_ = local.port;
    reg->answered_ = 0;
    Answer(in, *reg, 100, "Trying", nullptr, -1, local, source.c_str());

    if (m.HasAuthorization()) {
        kiv::DigestCredentials credentials;
        if (!m.GetAuthorization(credentials)) {
            Answer(in, *reg, 403, "Forbidden", nullptr, 0, local, source.c_str());
            reg->answered_ = 1;
            return;
        }
        if (!kiv::EqualNoCase(credentials.user, to_user)) {
            Answer(in, *reg, 403, "Does not match", nullptr, 0, local, source.c_str());
            reg->answered_ = 1;
            return;
        }
        if (reg->IsIssued(credentials.nonce)) {
            if (!unregister) {
                reg->Keep(in, credentials);
                const char* domain = nullptr;
                int32_t port = 0;
                kiv::ParseAddressHost(m.GetTo(), in.arena, domain, port);
                const char* agent = m.GetUserAgent();
                events_.RaiseRegisterUser(to_user, domain ? domain : "", agent ? agent : "",
                                          in.source_ip, in.source_port, reg->reg_id_);
                return;
            }
            // An authenticated removal is settled here, without the host.
            reg->UseUp(credentials.nonce);
            reg->answered_ = 1;
            CUserObject* account = users_.FindUser(to_user);
            if (!account) {
                Answer(in, *reg, 404, "Not Found", nullptr, 0, local, source.c_str());
                return;
            }
            const bool right = kiv::RegisterDigestMatches(
                credentials, account->password.c_str(), context_.GetDomainRealm().c_str(),
                kiv::UriIsRequestUri(credentials.uri, in));
            if (!right) {
                Answer(in, *reg, 403, "Forbidden (Bad auth)", nullptr, 0, local, source.c_str());
                return;
            }
            if (Answer(in, *reg, 200, "OK", nullptr, 0, local, source.c_str())) {
                const std::string name = account->user_name;
                users_.Unregister(account);
                events_.RaiseUnRegisterUser(name.c_str());
            }
            return;
        }
    }

    // No credentials, or credentials over a nonce this dialog was not given.
    if (unregister && !users_.FindUser(to_user)) {
        Answer(in, *reg, 404, "Not Found", nullptr, 0, local, source.c_str());
        return;
    }
    char nonce[64];
    kiv::MakeRandomId(nonce, sizeof nonce);
    reg->Issue(nonce);
    const char* challenge =
        kiv::BuildWwwAuthenticate(context_.GetDomainRealm().c_str(), nonce, in.arena);
    if (challenge) Answer(in, *reg, 401, "Unauthorized", challenge, 0, local, source.c_str());
}
