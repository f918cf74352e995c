// CBusyLampSIP: the busy-lamp field. Registered users subscribe (SUBSCRIBE,
// Event "dialog") to the call state of another user of the directory; the
// service keeps each user's state from registrations and calls, and a table
// of who watches whom. Whenever a watched user's state changes it asks the
// host, once per watcher, to send it (OnBusyLampSendStatus); SendStatus then
// sends an RFC 4235 dialog-info NOTIFY on the watcher's subscription, with a
// version that counts up per subscription.
//
// Bounded: at most 65,536 subscriptions (a new one beyond gets 503); a
// subscription is freed when its lifetime runs out, when it is ended with
// Expires 0, or 64 s after its last SUBSCRIBE if it was never granted.
// Counts never go below zero. Engine thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ObjNOTIFY.h"
#include "ObjSUBSCRIBE.h"
#include "SIPServices.h"
#include "SipServiceContext.h"
#include "engine/frame/KeyedHash.h"

class CBusyLampSIP;

class CBusyLampSubScrb : public CObjSUBSCRIBE {
  public:
    CBusyLampSubScrb(kiv::SipServiceContext& context, CBusyLampSIP& owner, int32_t id);

    int32_t Id() const { return id_; }
    CObjNOTIFY& Notify() { return notify_; }
    const CObjNOTIFY& Notify() const { return notify_; }

    std::string watcher_user;
    std::string monitored_user;
    std::string entity;
    std::string account_user;
    std::string account_password;
    int32_t version = 0;  // of the next dialog-info document
    bool ended = false;   // freed on the next tick

  protected:
    void OnSubscribeExpired() override;
    void OnSubscribeAccepted() override;
    void OnSubscribeAuthFailed() override;
    void OnSubscribeAuthAccepted() override;

  private:
    CBusyLampSIP& owner_;
    int32_t id_;
    CObjNOTIFY notify_;
};

class CBusyLampSIP : public kiv::SipBusyLampService {
  public:
    static constexpr size_t kMaxSubscriptions = 65536;
    static constexpr int32_t kUngrantedLife = 64;

    CBusyLampSIP(kiv::SipServiceContext& context, kiv::SipBusyLampEvents& events);
    ~CBusyLampSIP() override;
    CBusyLampSIP(const CBusyLampSIP&) = delete;
    CBusyLampSIP& operator=(const CBusyLampSIP&) = delete;

    int32_t GetErrorCode() const { return last_error_; }
    // The most subscriptions held (kMaxSubscriptions unless set lower).
    void SetCapacity(size_t capacity) { capacity_ = capacity; }
    size_t Capacity() const { return capacity_; }
    bool AcceptSubscribe(int32_t id, bool authenticate, int32_t expires);
    bool RejectSubscribe(int32_t id, int32_t status, const char* reason);
    // The state id of a user: 0 terminated, 1 early, 2 confirmed, 3 unknown.
    int32_t StateOf(const std::string& user) const;
    size_t SubscriptionCount() const { return subscriptions_.size(); }
    // NOTIFYs sent and not yet answered or given up.
    size_t NotifiesInFlight() const;

    // ---- SipBusyLampService ----
    void OnRequestSUBSCRIBE(const kiv::SipInbound& in, CUserObject* binding,
                            const kiv::SipLocalAddress& local) override;
    bool OnResponseNOTIFY(const kiv::SipInbound& in) override;
    void UserOnline(const char* user) override;
    void UserOffline(const char* user) override;
    void CallStarted(int32_t call_id, const char* user) override;
    void CallConnected(int32_t call_id, const char* user) override;
    void CallEnded(int32_t call_id) override;
    // To every watcher of the user (empty watcher name), or to every
    // subscription of the named watcher. A state outside 0 to 3 is refused
    // with 247 and nothing is sent.
    bool SendStatus(const char* from_user, const char* to_user, int32_t state) override;
    void OnLayerTimer(uint32_t timer_id) override;
    void OnTick();

  private:
    friend class CBusyLampSubScrb;
    struct Watcher {
        std::string call_id;
        std::string watcher_user;
        std::string monitored_user;  // as the SUBSCRIBE wrote it
    };
    struct UserState {
        bool registered = false;
        uint32_t ringing = 0;
        uint32_t talking = 0;
        std::map<int32_t, int32_t> calls;  // call id -> 1 ringing, 2 connected
    };

    int32_t NextId();
    void AddWatcher(const CBusyLampSubScrb& sub);
    void RemoveWatcher(const CBusyLampSubScrb& sub);
    void Unsubscribe(CBusyLampSubScrb& sub);
    void Accepted(CBusyLampSubScrb& sub);
    void AuthFailed(CBusyLampSubScrb& sub);
    // Asks the host to send the user's state to every watcher of the user.
    void Push(const std::string& user);
    bool NotifyOne(CBusyLampSubScrb& sub, int32_t state);
    void DropUserIfIdle(const std::string& key);
    void AnswerPlain(const kiv::SipInbound& in, const kiv::SipLocalAddress& local, int32_t status,
                     const char* reason);

    kiv::SipServiceContext& context_;
    kiv::SipBusyLampEvents& events_;
    int32_t last_error_ = 0;
    size_t capacity_ = kMaxSubscriptions;
    int32_t next_id_;
    bool wrapped_ = false;
    std::unordered_map<int32_t, std::unique_ptr<CBusyLampSubScrb>> subscriptions_;
    std::unordered_map<std::string, int32_t, kiv::KeyedStringHash> by_call_id_;
    // Watchers by lower-cased watched user, in the order they subscribed.
    std::unordered_map<std::string, std::vector<Watcher>, kiv::KeyedStringHash> watchers_;
    std::unordered_map<std::string, UserState, kiv::KeyedStringHash> users_;  // by lower-cased name
    std::unordered_map<int32_t, std::string> call_users_;                     // call id -> user key
};
