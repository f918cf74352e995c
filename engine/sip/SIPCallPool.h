// CSIPCallPool: the layer's SIP calls, the dispatch's call service.
//
// It owns every call, gives each a call id, finds calls by id or by Call-ID
// text, and ticks them on the layer's 2-s timer. A call that ended leaves the
// id table at once (the host can no longer address it) but stays findable by
// its Call-ID on the ended list, so that retransmissions and late answers
// still reach it.
//
// Ended calls are reaped every 20 s: a call is deleted on the second round
// that finds it ended, so it answers copies of its last requests for 20 to
// 40 s. Every 240 s a sweep finds the calls that never became active: such
// a call is reported cancelled on the second sweep and ended on the third.
//
// Call ids come from a counter with a random 16-bit start; after the
// counter has wrapped, ids still in use are skipped. Call-IDs are matched
// exactly, as RFC 3261 compares them. A call removed while the pool ticks,
// sweeps or reaps, or while a removal hold lasts, is deleted when that is
// over, so no handler runs on a deleted call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "IdCounter.h"
#include "SIPCall.h"
#include "SIPServices.h"
#include "SipServiceContext.h"
#include "engine/frame/KivHash.h"
#include "engine/frame/OwningHash.h"

class CSIPCallPool : public kiv::SipCallService {
  public:
    static constexpr uint32_t kBuckets = 32768;
    // The first id when the random start is 0.
    static constexpr uint32_t kZeroStart = 10;

    CSIPCallPool(kiv::SipServiceContext& context, kiv::SipCallEvents& events);
    ~CSIPCallPool() override;
    CSIPCallPool(const CSIPCallPool&) = delete;
    CSIPCallPool& operator=(const CSIPCallPool&) = delete;

    // The next call id, -1 when none is free.
    int32_t NewCallId();
    // A new outgoing call with a new Call-ID; null when no id is free.
    CSIPCall* CreateCall();
    CSIPCall* FindById(int32_t id) const;
    CSIPCall* FindByCallId(const char* call_id) const;
    // Out of the id table, onto the ended list (once).
    void MarkEnded(CSIPCall* call);
    // Out of every table; OnCallRemoved; deleted.
    void Remove(CSIPCall* call);
    // One 2-s step of every call: its two channels, countdown and BYE timer.
    void TickCalls();
    // Every 240 s: calls that stay inactive are cancelled, then ended.
    void SweepCalls();
    // Every 20 s: ended calls are deleted on the second round that finds them.
    void ReapEndedCalls();
    // While one lasts, removed calls wait to be deleted until its end.
    class RemovalHold {
      public:
        explicit RemovalHold(CSIPCallPool& pool) : pool_(pool) { ++pool_.holds_; }
        ~RemovalHold();
        RemovalHold(const RemovalHold&) = delete;
        RemovalHold& operator=(const RemovalHold&) = delete;

      private:
        CSIPCallPool& pool_;
    };
    int32_t GetCallCount() const { return by_id_.GetCount(); }
    int32_t GetEndedCount() const { return ended_.GetCount(); }
    kiv::IdCounter& Ids() { return ids_; }

    kiv::SipServiceContext& Context() const { return context_; }
    kiv::SipCallEvents& Events() const { return events_; }

    // ---- kiv::SipCallService ----
    void OnLayerTimer(uint32_t timer_id) override;
    kiv::SipCallEntry* FindCall(const char* call_id) override { return FindByCallId(call_id); }
    kiv::SipCallEntry* FindOrCreateCall(const char* call_id, bool& created) override;
    void RemoveCall(kiv::SipCallEntry* call) override;
    void RemoveCallById(int32_t call_id) override;
    int32_t FindCallIdByCallIdText(const char* call_id) override;
    int32_t CallCount() const override { return GetCallCount(); }

  private:
    // Calls by Call-ID text, exact: the table owns the calls.
    class CallIdTable : public kiv::OwningHash<const char*, const char*, CSIPCall> {
      public:
        CallIdTable() : OwningHash(kBuckets) {}
        bool CompareKey(const char* a, const char* b) const override;
        // Call-IDs are the sender's choice: the keyed hash.
        uint32_t HashKey(const char* s) const override { return kiv::HashPeerKey(s); }
    };

    CSIPCall* Insert(std::unique_ptr<CSIPCall> call);
    // The calls of the Call-ID table, in table order.
    std::vector<CSIPCall*> Snapshot() const;

    kiv::SipServiceContext& context_;
    kiv::SipCallEvents& events_;
    CKivHash<uint32_t, uint32_t, CSIPCall*> by_id_{kBuckets};
    CallIdTable by_call_id_;
    CKivList<CSIPCall*> ended_;
    kiv::IdCounter ids_;
    int32_t holds_ = 0;
    bool ticking_ = false;
    std::vector<std::unique_ptr<CSIPCall>> doomed_;  // removed during a hold
};
