// The user directory: the accounts the host configured and, for each
// registered account, its binding (where its phone registered from and where
// it is reached). Accounts are found by name, and registered users by their
// binding key (name, source port and source address), both without regard
// to case.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "RefreshAnswer.h"
#include "SipServiceContext.h"
#include "engine/frame/KivHash.h"
#include "engine/frame/OwningHash.h"

class CUserObject {
  public:
    CUserObject(const char* name, const char* password)
        : user_name(name ? name : ""), password(password ? password : "") {}

    bool IsRegistered() const { return registered != 0; }

    int32_t expiry = -1;  // seconds left; -1 when not registered
    int32_t registered = 0;
    std::string call_id;  // of the current registration
    std::string user_name;
    std::string password;
    std::string contact_host;  // where the phone is reached
    int32_t contact_port = 0;
    uint32_t source_ip = 0;  // where the REGISTER came from (network order)
    int32_t source_port = 0;
    std::string binding_key;  // "name:port:address"; empty when not registered
    // The answer to the latest refresh or removal from the bound phone, for
    // its copies; it outlives the binding a removal ended.
    std::unique_ptr<kiv::RefreshAnswer> refresh_answer;
};

namespace kiv {
// The keyed hash of the lower-cased name (names come from the wire), so
// that an account's hash agrees with the tables' case-insensitive compare.
uint32_t HashNameNoCase(const char* s);
}  // namespace kiv

// The accounts by name; the table owns them.
class CUserList : public kiv::OwningHash<const char*, const char*, CUserObject> {
  public:
    static constexpr uint32_t kBuckets = 0x8000;
    CUserList() : OwningHash(kBuckets) {}
    uint32_t HashKey(const char* s) const override { return kiv::HashNameNoCase(s); }
};

// The registered accounts by binding key; the accounts belong to CUserList.
class CUserRegList : public CKivStringMAP<CUserObject*> {
  public:
    CUserRegList() : CKivStringMAP<CUserObject*>(CUserList::kBuckets) {}
    uint32_t HashKey(const char* s) const override { return kiv::HashNameNoCase(s); }
};

class CUserPool {
  public:
    static constexpr size_t kMaxBindingKey = 1200;

    // Bindings that age out are reported through events (null: dropped silently).
    explicit CUserPool(kiv::SipUserEvents* events) : events_(events) {}
    ~CUserPool();
    CUserPool(const CUserPool&) = delete;
    CUserPool& operator=(const CUserPool&) = delete;

    // A new account; an existing name only gets the new password.
    void AddUser(const char* name, const char* password);
    // Removes the account and its binding; no event.
    void RemoveUser(const char* name);
    CUserObject* FindUser(const char* name) const;
    // The registered account whose binding is at that source, or null.
    CUserObject* FindBinding(const char* name, const char* source_ip_text,
                             int32_t source_port) const;
    CUserObject* FindBinding(const char* name, uint32_t source_ip, int32_t source_port) const;

    // Stores the binding of an accepted REGISTER for its account; false when
    // there is no account of that name.
    bool StoreBinding(const kiv::SipBinding& binding);
    // The same for the account the caller has found already.
    void StoreBinding(CUserObject* user, const kiv::SipBinding& binding);
    // Stores a new binding with its Call-ID.
    void Register(CUserObject* user, const char* contact_host, int32_t contact_port,
                  const char* source_ip_text, uint32_t source_ip, int32_t source_port,
                  const char* call_id, int32_t expiry);
    // The same, keeping the stored Call-ID.
    void Refresh(CUserObject* user, const char* contact_host, int32_t contact_port,
                 const char* source_ip_text, uint32_t source_ip, int32_t source_port,
                 int32_t expiry);
    void Unregister(CUserObject* user);

    // Every 10 s: a binding whose counter has fallen below -10 ends (dropped,
    // then its event), every other one loses 10 s.
    void ExpirySweep();

    int32_t GetUserCount() const { return users_.GetCount(); }
    int32_t GetBindingCount() const { return bindings_.GetCount(); }

  private:
    static void MakeBindingKey(const char* name, int32_t port, const char* ip_text,
                               char (&key)[kMaxBindingKey]);
    void Bind(CUserObject* user, const char* contact_host, int32_t contact_port,
              const char* source_ip_text, uint32_t source_ip, int32_t source_port, int32_t expiry);

    kiv::SipUserEvents* events_;
    // The accounts, keyed by the name each holds.
    CUserList users_;
    // The registered accounts by binding key (the accounts are users_'s).
    CUserRegList bindings_;
};
