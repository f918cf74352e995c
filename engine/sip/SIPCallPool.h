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
// 40 s. A call that was refused goes sooner: once it has ended and the
// transaction of its final error answer is over, at its ACK or at the 2-s
// step after its retransmissions ran out, so that refused INVITEs do not
// pile up. Every 240 s a sweep finds the calls that never became active:
// such a call is reported cancelled on the second sweep and ended on the
// third.
//
// A new INVITE becomes a call only through the admission (CallAdmission.h):
// caps on the calls counted in all and per source and per user, and the
// caller's credentials checked first. A call is counted until it is deleted,
// or, once ended, until it holds no INVITE transaction any more.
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

#include "CallAdmission.h"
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
    // Every 10 s: the session timers of connected calls.
    void StepSessionTimers();
    // Every minute: the RTP of connected calls without a session timer.
    void WatchRtp();
    // How long a connected call may take no RTP (seconds; CallLiveness.h).
    void SetRtpLimit(int32_t seconds) { rtp_limit_ = seconds; }
    int32_t GetRtpLimit() const { return rtp_limit_; }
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
    // Every call the pool holds, ended ones included.
    int32_t GetTableCount() const { return by_call_id_.GetCount(); }
    kiv::IdCounter& Ids() { return ids_; }
    kiv::CallAdmission& Admission() { return admission_; }

    kiv::SipServiceContext& Context() const { return context_; }
    kiv::SipCallEvents& Events() const { return events_; }

    // ---- kiv::SipCallService ----
    void OnLayerTimer(uint32_t timer_id) override;
    kiv::SipCallEntry* FindCall(const char* call_id) override { return FindByCallId(call_id); }
    kiv::SipCallEntry* FindOrCreateCall(const char* call_id, bool& created) override;
    kiv::SipCallEntry* AdmitInvite(const kiv::SipInbound& in, bool& created) override;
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
    // After a call's 2-s step: an ended call lets go of its count once it
    // holds no INVITE transaction, and a refused one goes once its
    // refusal's transaction is over.
    void SettleEnded(CSIPCall* call);

    kiv::SipServiceContext& context_;
    kiv::SipCallEvents& events_;
    CKivHash<uint32_t, uint32_t, CSIPCall*> by_id_{kBuckets};
    CallIdTable by_call_id_;
    CKivList<CSIPCall*> ended_;
    kiv::IdCounter ids_;
    kiv::CallAdmission admission_;
    int32_t holds_ = 0;
    int32_t rtp_limit_ = kiv::CallLiveness::kDefaultRtpLimit;
    bool ticking_ = false;
    std::vector<std::unique_ptr<CSIPCall>> doomed_;  // removed during a hold
};
