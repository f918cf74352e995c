// The registrar's REGISTER transactions. Each REGISTER dialog (one Call-ID)
// is a pending REGISTER under a registration id: it is challenged with
// digest authentication, and once it carries credentials over a nonce it was
// given, the host decides through the registration event and AuthRegister,
// AcceptRegister or RejectRegister. A refresh from the bound address with the
// bound Call-ID is answered at once.
//
// Nonces belong to the pending REGISTER that was challenged with them and
// live as long as it does; a nonce is used up once a REGISTER over it has
// been answered, so a replay of that REGISTER is challenged afresh. The table
// and each nonce list are bounded: past the bound the oldest entry goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "SIPServices.h"
#include "SIPVia.h"
#include "SipServiceContext.h"
#include "engine/frame/KivHash.h"
#include "engine/frame/OwningHash.h"

class CSIPMessage;
class CUserObject;
class CUserPool;
class CUserRegPool;

namespace kiv {
struct DigestCredentials;
}  // namespace kiv

namespace kiv {

// The next id of a counter; after -2 comes 1, so 0 and -1 never appear.
int32_t NextRegId(int32_t& counter);

// The expiry granted to a REGISTER: none asked: 30; asked: the expiry
// setting, or what was asked when the setting is -1.
int32_t GrantedExpiry(const CSIPMessage& request, int32_t setting);

// Whether credentials over these texts are right for the account: the
// digest over the account's password, and (so that credentials made for
// another server or request cannot be replayed here) the realm is the
// layer's domain realm and the URI the REGISTER's Request-URI.
bool RegisterDigestMatches(const DigestCredentials& credentials, const char* password,
                           const char* domain_realm, bool uri_matches);
// Whether a digest URI names the request's Request-URI, as its request line
// wrote it or as the message library writes it.
bool UriIsRequestUri(const char* uri, const SipInbound& in);

}  // namespace kiv

class CUserRegObject {
  public:
    static constexpr int32_t kMaxNonces = 8;

    // pool: the pool that owns the object, through which it reaches the layer.
    CUserRegObject(CUserRegPool& pool, int32_t reg_id, const char* call_id, int32_t expiry);
    CUserRegObject(const CUserRegObject&) = delete;
    CUserRegObject& operator=(const CUserRegObject&) = delete;

    // 0 when answered 200: the binding is stored, then the success event
    // raised. 232 when the kept REGISTER cannot be answered.
    int32_t Accept(CUserObject* user);
    // Checks the kept credentials first: wrong ones are answered 403
    // "Forbidden (Bad auth)" with the failure event. 0 or 232.
    int32_t Authenticate(CUserObject* user);
    // 228 for a status outside 400-499 (nothing sent); else 0 or 232.
    int32_t Reject(int32_t status, const char* reason);

    int32_t RegId() const { return reg_id_; }
    const std::string& CallId() const { return call_id_; }
    // The user name of the kept credentials; null when the REGISTER does
    // not wait for the host.
    const char* AuthUser() const { return waiting_ ? auth_user_.c_str() : nullptr; }
    bool IsWaiting() const { return waiting_; }

  private:
    friend class CUserRegPool;

    bool IsIssued(const char* nonce) const;
    void Issue(const char* nonce);
    void UseUp(const std::string& nonce);
    // Answers the kept REGISTER; false when it cannot be built.
    // expiry is what a 200 grants (filled in), target where the answer went.
    bool AnswerKept(int32_t status, const char* reason, int32_t& expiry,
                    kiv::ResponseTarget& target);
    bool CredentialsMatch(const CUserObject& user) const;
    void Keep(const kiv::SipInbound& in, const kiv::DigestCredentials& credentials);
    void Finish();

    CUserRegPool& pool_;
    int32_t reg_id_;
    uint32_t source_ip_ = 0;
    uint16_t source_port_ = 0;
    std::string contact_host_;  // this server's address toward the phone
    int32_t contact_port_ = 0;
    int32_t expiry_;
    CKivList<std::string> nonces_;
    std::string call_id_;
    std::string to_tag_;
    int8_t answered_ = 0;  // also the sweep mark
    bool waiting_ = false;
    std::string request_;  // the REGISTER waiting for the host
    std::string auth_nonce_;
    std::string auth_uri_;
    std::string auth_realm_;
    std::string auth_user_;
    std::string auth_response_;
    bool uri_matches_ = false;  // the credentials' URI is the REGISTER's Request-URI
    CKivList<CUserRegObject*>::CNode* age_ = nullptr;  // place in the pool's age order
};

class CUserRegPool {
  public:
    static constexpr uint32_t kBuckets = 0x8000;
    static constexpr int32_t kMaxPending = 0x10000;

    // users: the directory whose bindings the answered REGISTERs change.
    CUserRegPool(kiv::SipServiceContext& context, kiv::SipUserEvents& events, CUserPool& users);
    ~CUserRegPool();
    CUserRegPool(const CUserRegPool&) = delete;
    CUserRegPool& operator=(const CUserRegPool&) = delete;

    void HandleRegister(const kiv::SipInbound& in, const kiv::SipLocalAddress& local);
    void SetExpiry(int32_t expiry) { expiry_ = expiry; }
    int32_t GetExpiry() const { return expiry_; }
    CUserRegObject* FindById(int32_t reg_id) const;
    CUserRegObject* FindByCallId(const char* call_id) const;
    // Every 60 s: what carries the mark goes, everything else gets it.
    void Sweep();
    int32_t GetCount() const { return by_id_.GetCount(); }

  private:
    friend class CUserRegObject;

    CUserRegObject* Create(const char* call_id);
    void Remove(CUserRegObject* reg);
    // Answers the REGISTER at hand; received is its source address as text.
    bool Answer(const kiv::SipInbound& in, const CUserRegObject& reg, int32_t status,
                const char* reason, const char* www_authenticate, int32_t expiry,
                const kiv::SipLocalAddress& local, const char* received);

    kiv::SipServiceContext& context_;
    kiv::SipUserEvents& events_;
    CUserPool& users_;
    // The pending REGISTERs, owned here; the other two index them.
    kiv::OwningHash<int32_t, int32_t, CUserRegObject> by_id_{kBuckets};
    CKivStringMAP<CUserRegObject*> by_call_id_{kBuckets};
    CKivList<CUserRegObject*> age_;  // oldest first
    int32_t counter_;
    int32_t expiry_ = 30;
};
