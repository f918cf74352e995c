// The registrar's REGISTER transactions.
//
// A REGISTER without valid credentials leaves nothing behind: it is
// challenged with a nonce that proves itself (NonceMac.h), bound to the
// REGISTER's Call-ID and source address and port and good for 60 s. Only a
// REGISTER with credentials over such a nonce becomes a record, keyed by
// Call-ID and source address and port and known by a registration id. Its
// request text, contact address and credentials are fixed when it starts to
// wait: one registration event goes to the host, which decides through
// AuthRegister, AcceptRegister or RejectRegister. A removal with credentials
// is settled at once, without the host. A REGISTER from another source with
// the same Call-ID is a request of its own, under its own record.
//
// An answered record keeps what its answer was (status, reason, expiry, To
// tag) instead of the request: a retransmission (same Call-ID, source and
// CSeq, over the same nonce) gets nothing while the host decides and after
// it the same answer, built again from the retransmitted text, which is the
// answered one (a repeat whose text differs gets nothing). The nonce of an
// answered REGISTER is used up, with every nonce issued to that dialog and
// source before it: a new REGISTER over one is challenged afresh. While one
// REGISTER of a dialog from a source waits, another one over a new nonce is
// answered 500 with Retry-After (over the waiting one's nonce: challenged).
// An answered record stays until its nonce has expired and the phone has
// stopped retransmitting.
//
// A refresh from the bound address with the bound Call-ID is answered at
// once; a copy of it (same CSeq and top Via branch) gets that answer again
// and is not applied twice (RefreshAnswer.h). No 100 Trying goes out: over
// UDP a non-INVITE request gets none. A 200 lists the phone's binding: the
// Contact it registered, with ";expires=" the granted value (a removal: 0).
//
// A name no account has is answered exactly as an account with a wrong
// password is (a challenge, then 403 "Forbidden (Bad auth)"), so answers do
// not tell which names exist. Failed proofs feed the layer's back-off
// (CredentialGuard.h), shared with every other digest check: after a few
// failures from a source or for an account, credentials from that source or
// for that account are answered 403 unchecked for a while.
//
// The table is bounded in records and in bytes of kept text. Answered
// records make room for new ones, oldest first; a REGISTER that waits for the
// host is never dropped for a newcomer: when waiting records fill the table,
// the newcomer is answered 503 with Retry-After. A waiting record the host
// never answers goes at the second 60-s sweep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "NonceMac.h"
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

// The expiry granted to a REGISTER: none asked (no Expires header): 30;
// asked: the expiry setting, or, when the setting is -1, what was asked (as
// ReadExpiresValue reads it) up to INT32_MAX.
int32_t GrantedExpiry(const CSIPMessage& request, int32_t setting);

// Whether credentials over these texts are right for the account: the
// digest over the account's password, and (so that credentials made for
// another server or request cannot be replayed here) the realm is the
// layer's domain realm and the URI the REGISTER's Request-URI.
bool RegisterDigestMatches(const DigestCredentials& credentials, const char* password,
                           const char* domain_realm, bool uri_matches);
// Whether a digest URI names the request's Request-URI: the text of its
// request line, or the same URI in another form as SIP URIs compare.
bool UriIsRequestUri(const char* uri, const SipInbound& in);

}  // namespace kiv

class CUserRegObject {
  public:
    // pool: the pool that owns the object, through which it reaches the layer.
    // key: the pool's key of its Call-ID and source (CUserRegPool::MakeKey).
    // reg_id: given again when the pool takes the record.
    CUserRegObject(CUserRegPool& pool, int32_t reg_id, const char* key, uint32_t source_ip,
                   uint16_t source_port, int32_t expiry);
    ~CUserRegObject();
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
    const char* CallId() const;
    uint32_t SourceIp() const { return source_ip_; }
    uint16_t SourcePort() const { return source_port_; }
    // The user name of the kept credentials; null when the REGISTER does
    // not wait for the host.
    const char* AuthUser() const;
    bool IsWaiting() const { return kept_ != nullptr; }
    // The bytes of text the record keeps (what the pool's byte bound counts).
    size_t KeptBytes() const;

  private:
    friend class CUserRegPool;

    // What only a REGISTER that waits for the host needs: its text, its
    // credentials and the 200 built for it. It goes when the REGISTER is
    // answered, so an answered record is small.
    struct Kept {
        std::string request;  // the REGISTER waiting for the host
        std::string auth_uri;
        std::string auth_realm;
        std::string auth_user;
        std::string auth_response;
        bool uri_matches = false;  // the credentials' URI is the REGISTER's Request-URI
        // The 200 to the kept REGISTER, built while it was parsed: what a
        // host decides almost always, then sent without parsing the request
        // again.
        std::string ok_answer;
        std::string ok_agent;  // the User-Agent it carries: a new name means a new answer
        kiv::ResponseTarget ok_target{};
        int32_t ok_expiry = 0;

        size_t Bytes() const;
    };

    // Answers the kept REGISTER; false when it cannot be built.
    // expiry is what a 200 grants (filled in), target where the answer went.
    bool AnswerKept(int32_t status, const char* reason, int32_t& expiry,
                    kiv::ResponseTarget& target);
    bool CredentialsMatch(const CUserObject& user) const;
    void Keep(const kiv::SipInbound& in, const kiv::DigestCredentials& credentials);
    // Answered with that status, reason and expiry (answered: false when no
    // answer could be built): the request and the credentials go, and the
    // record waits no more.
    void Finish(bool answered, int32_t status, const char* reason, int32_t expiry);
    // The answer again, for a retransmission of the answered REGISTER: built
    // anew from it with the record's To tag, status, reason and expiry, so
    // that the same request gets the same bytes. A repeat whose text differs
    // from the answered REGISTER's gets nothing.
    void AnswerAgain(const kiv::SipInbound& in);
    // The check of a received text against the answered REGISTER's.
    static uint64_t TextHash(const char* text);

    CUserRegPool& pool_;
    int32_t reg_id_;
    std::string key_;  // source, then the Call-ID
    const uint32_t source_ip_;
    const uint16_t source_port_;
    std::string contact_host_;  // this server's address toward the phone
    int32_t contact_port_ = 0;
    int32_t expiry_;
    std::string to_tag_;
    std::string cseq_;  // of the REGISTER the record holds
    // Its nonce (a valid one: NonceMac::kTextLength characters), used up
    // once it is answered.
    char nonce_[kiv::NonceMac::kTextSize] = {};
    int64_t nonce_issued_ms_ = 0;
    // The dialog's nonces issued until then (from this source) are used up:
    // a phone answers the newest challenge it was given.
    int64_t used_through_ms_ = INT64_MIN;
    int64_t keep_until_ms_ = 0;   // an answered record goes at the first sweep after
    uint64_t request_hash_ = 0;   // TextHash of the REGISTER
    std::unique_ptr<Kept> kept_;  // while it waits for the host
    bool swept_ = false;          // a waiting record has met a sweep
    bool answered_ = false;       // in the pool's list of answered records
    // The answer given, for retransmissions.
    bool has_answer_ = false;
    int16_t answer_status_ = 0;
    int32_t answer_expiry_ = 0;
    std::string answer_reason_;
    CKivList<CUserRegObject*>::CNode* age_ = nullptr;  // place in its age list
};

class CUserRegPool {
  public:
    static constexpr uint32_t kBuckets = 0x8000;
    // The bounds of the table.
    static constexpr int32_t kMaxRecords = 0x10000;
    static constexpr size_t kMaxKeptBytes = size_t{64} << 20;
    // The longest Call-ID a record keeps; a longer one is answered 400.
    static constexpr size_t kMaxCallId = 256;
    static constexpr int64_t kNonceLifetimeMs = 60000;
    // A phone retransmits a REGISTER for 64 * T1 after sending it.
    static constexpr int64_t kRetransmitMs = 32000;
    // Retry-After of a 503 (table full) and of a 500 (the dialog's earlier
    // REGISTER from that source still waits for the host).
    static constexpr int32_t kRetryAfterFull = 60;
    static constexpr int32_t kRetryAfterBusy = 5;
    // Key: 8 hexadecimal digits of the address, 4 of the port, the Call-ID.
    static constexpr size_t kKeyPrefix = 12;
    static constexpr size_t kKeySize = kKeyPrefix + kMaxCallId + 1;

    // users: the directory whose bindings the answered REGISTERs change.
    CUserRegPool(kiv::SipServiceContext& context, kiv::SipUserEvents& events, CUserPool& users);
    ~CUserRegPool();
    CUserRegPool(const CUserRegPool&) = delete;
    CUserRegPool& operator=(const CUserRegPool&) = delete;

    void HandleRegister(const kiv::SipInbound& in, const kiv::SipLocalAddress& local);
    void SetExpiry(int32_t expiry) { expiry_ = expiry; }
    int32_t GetExpiry() const { return expiry_; }
    CUserRegObject* FindById(int32_t reg_id) const;
    // The record of a REGISTER dialog from a source, or null.
    CUserRegObject* Find(const char* call_id, uint32_t ip, uint16_t port) const;
    // Every 60 s: a waiting record that met a sweep before goes, the others
    // get the mark; an answered record goes once its time is up.
    void Sweep();

    int32_t GetCount() const { return by_id_.GetCount(); }
    int32_t GetWaitingCount() const { return waiting_.GetCount(); }
    size_t GetKeptBytes() const { return kept_bytes_; }
    // Bounds other than the defaults, and a clock in milliseconds other than
    // the monotonic one (nonce ages and the keeping of answers use it).
    void SetBounds(int32_t max_records, size_t max_bytes);
    void SetClock(std::function<int64_t()> now_ms);

    // The key of a Call-ID (at most kMaxCallId bytes) from a source.
    static void MakeKey(const char* call_id, uint32_t ip, uint16_t port, char (&key)[kKeySize]);

  private:
    friend class CUserRegObject;

    // The records by key; a Call-ID matches only byte for byte.
    class KeyMap : public CKivStringMAP<CUserRegObject*> {
      public:
        KeyMap() : CKivStringMAP<CUserRegObject*>(kBuckets) {}
        bool CompareKey(const char* a, const char* b) const override;
        // Keys are built of the sender's Call-ID and address: the keyed hash.
        uint32_t HashKey(const char* s) const override { return kiv::HashPeerKey(s); }
    };

    int64_t Now() const { return now_ms_(); }
    // Takes a new record under a fresh registration id when the table has
    // room for it and bytes of text (answered records make room); null, the
    // record dropped, when it has none.
    CUserRegObject* Add(std::unique_ptr<CUserRegObject> record, size_t bytes);
    void Remove(CUserRegObject* reg);
    // Moves an answered record to the answered list, counts its new size
    // (before: its size as it waited) and trims the table to its bounds.
    void Settled(CUserRegObject& reg, size_t before);
    // Drops the oldest answered records (never keep) until the table has
    // room for that many records and bytes more.
    void MakeRoom(int32_t records, size_t bytes, const CUserRegObject* keep);
    bool HasRoom(int32_t records, size_t bytes) const;
    // Starts a record for credentials over a valid nonce: it waits for the
    // host, or a removal is settled at once.
    // used_through: the dialog's nonces issued until then are used up.
    void Start(const kiv::SipInbound& in, const kiv::SipLocalAddress& local, const char* key,
               const kiv::DigestCredentials& credentials, int64_t nonce_issued,
               int64_t used_through, bool unregister, const char* to_user);
    // Answers the REGISTER at hand; the text sent, or null when it cannot be
    // built. retry_after: a Retry-After header when positive.
    const char* Respond(const kiv::SipInbound& in, const kiv::SipLocalAddress& local,
                        int32_t status, const char* reason, const char* www_authenticate,
                        int32_t expiry, const char* to_tag, int32_t retry_after = 0);
    // The same with a fresh To tag: an answer that leaves no state.
    const char* RespondStateless(const kiv::SipInbound& in, const kiv::SipLocalAddress& local,
                                 int32_t status, const char* reason,
                                 const char* www_authenticate = nullptr, int32_t retry_after = 0);
    void Challenge(const kiv::SipInbound& in, const kiv::SipLocalAddress& local);
    // Whether the REGISTER is the record's own again: its CSeq, with readable
    // credentials for its To user over the record's nonce.
    static bool IsRetransmission(const CUserRegObject& reg, const CSIPMessage& m,
                                 const char* to_user);

    kiv::SipServiceContext& context_;
    kiv::SipUserEvents& events_;
    CUserPool& users_;
    // The records, owned here; the key map and the two lists index them.
    kiv::OwningHash<int32_t, int32_t, CUserRegObject> by_id_{kBuckets};
    KeyMap by_key_;
    CKivList<CUserRegObject*> waiting_;   // oldest first
    CKivList<CUserRegObject*> answered_;  // in the order they were answered
    kiv::NonceMac nonces_;
    std::function<int64_t()> now_ms_;
    int32_t max_records_ = kMaxRecords;
    size_t max_bytes_ = kMaxKeptBytes;
    size_t kept_bytes_ = 0;
    int32_t counter_;
    int32_t expiry_ = 30;
};
