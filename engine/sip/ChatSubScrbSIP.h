// CChatSubScrbSIP: presence subscriptions (SUBSCRIBE and NOTIFY with Event
// "presence"), relayed between a watcher and the peer it watches, or started
// by the host.
//
// A watcher's SUBSCRIBE is held for the host, which rejects it or accepts it
// toward a registered user, a line or an explicit address; the layer then
// sends a SUBSCRIBE of its own (own Call-ID and CSeq) to that target, passes
// the target's answers back as answers to the watcher's SUBSCRIBE, each
// NOTIFY of the target on to the watcher, and the watcher's answer to it
// back to the target. Bodies, content types and Subscription-State values
// cross unchanged. Answers to the layer's own requests are taken only when
// their Call-ID, CSeq and top Via branch are the request's.
//
// A SUBSCRIBE from a stranger (no registered user at its bound address, no
// line's provider, no direct peer the host names) is refused 403 at once and
// leaves nothing behind. A watcher's SUBSCRIBE that the host has never
// decided on goes at the second 30-s sweep; a retransmission of the latest
// SUBSCRIBE raises nothing and gets the final answer already given.
//
// No operation gives a subscription expected credentials, so every
// Authorization fails (403); a nonce this side never issued gets a fresh 401
// challenge. Expires is at most 86,400 s; at most 65,536 subscriptions, and
// 4,096 from one source address (a new SUBSCRIBE beyond gets 503 and no
// event). Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "SIPServices.h"
#include "SipRequestTarget.h"
#include "SipServiceContext.h"
#include "engine/frame/KeyedHash.h"

class CSIPMessage;

class CChatSubScrbSIP : public kiv::SipChatSubscriptionService {
  public:
    static constexpr size_t kMaxSubscriptions = 65536;
    static constexpr size_t kMaxPerSource = 4096;
    static constexpr int32_t kMaxExpires = 86400;

    CChatSubScrbSIP(kiv::SipServiceContext& context, kiv::SipPresenceEvents& events);
    ~CChatSubScrbSIP() override;
    CChatSubScrbSIP(const CChatSubScrbSIP&) = delete;
    CChatSubScrbSIP& operator=(const CChatSubScrbSIP&) = delete;

    int32_t GetErrorCode() const { return last_error_; }
    size_t Count() const { return by_id_.size(); }
    // The most subscriptions held (kMaxSubscriptions unless set lower).
    void SetCapacity(size_t capacity) { capacity_ = capacity; }
    size_t Capacity() const { return capacity_; }

    // Relays a held subscription toward the target (249 unknown id).
    bool AcceptSubscribe(int32_t id, const kiv::SipRequestTarget& target);
    // 400 to 499 (228 otherwise, nothing sent); the subscription stays.
    bool RejectSubscribe(int32_t id, int32_t status, const char* reason);
    // A subscription of the host's own: its id, or -1. It leaves on the next tick.
    int32_t SendSubscribe(const kiv::SipRequestTarget& target);

    // ---- SipChatSubscriptionService ----
    void OnRequestSUBSCRIBE(const kiv::SipInbound& in, const kiv::SipLocalAddress& local) override;
    void OnRequestNOTIFY(const kiv::SipInbound& in) override;
    void OnResponseSUBSCRIBE(const kiv::SipInbound& in) override;
    bool OnResponseNOTIFY(const kiv::SipInbound& in) override;
    void OnLayerTimer(uint32_t timer_id) override;
    void OnTick();
    void OnSweep();

  private:
    struct Sub;

    Sub* ById(int32_t id);
    void StoreTarget(Sub& sub, const kiv::SipRequestTarget& target);
    bool BuildSubscribe(Sub& sub, int32_t expires);
    void TransmitToTarget(const Sub& sub, const std::string& text);
    bool AnswerWatcher(Sub& sub, int32_t status, const char* reason, const char* www);
    void AnswerAtHand(const kiv::SipInbound& in, const kiv::SipLocalAddress& local, int32_t status,
                      const char* reason, const char* www);
    void Finish(Sub& sub, int32_t status, const char* reason);
    void Remove(int32_t id);

    kiv::SipServiceContext& context_;
    kiv::SipPresenceEvents& events_;
    int32_t last_error_ = 0;
    size_t capacity_ = kMaxSubscriptions;
    std::unordered_map<int32_t, std::unique_ptr<Sub>> by_id_;
    std::unordered_map<std::string, int32_t, kiv::KeyedStringHash> by_watcher_call_id_;
    std::unordered_map<std::string, int32_t, kiv::KeyedStringHash> by_target_call_id_;
    std::unordered_map<uint32_t, size_t> per_source_;  // watchers' subscriptions by address
};
