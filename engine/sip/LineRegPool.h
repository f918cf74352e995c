// The registrations of lines: one CLineReg per line that is being
// registered, is registered or is being unregistered, found by line id and
// by the Call-ID of its REGISTERs.
//
// The pool keeps the seconds counter of the registrations' timers (2 s per
// tick) and the CSeq counter of their REGISTERs, which starts at a value of
// the kernel's random source. A registration that ends while it reports its
// end (the host may register the line again, or remove it, inside the
// event) is taken out at once and freed when the pool's work in hand is
// done, never under its own feet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LineReg.h"
#include "SIPServices.h"
#include "SipServiceContext.h"
#include "engine/frame/KivHash.h"
#include "engine/frame/OwningHash.h"

class CLineRegPool {
  public:
    static constexpr uint32_t kBuckets = 1024;
    static constexpr int32_t kCannotBuildRegister = 218;
    static constexpr int32_t kCannotBuildUnRegister = 219;
    static constexpr int32_t kNotRegistered = 242;

    CLineRegPool(kiv::SipServiceContext& context, kiv::SipLineEvents& events);
    ~CLineRegPool();
    CLineRegPool(const CLineRegPool&) = delete;
    CLineRegPool& operator=(const CLineRegPool&) = delete;

    // A registration that exists for the line goes; a new one sends its
    // first REGISTER. 0, or 218 when it cannot be built (nothing is kept).
    int32_t RegisterLine(int32_t line_id, int32_t expiry, const char* address_of_record,
                         const CLineRegAccount& account, const kiv::SipLineTarget& target);
    // The line's registration sends an un-REGISTER. 0, 242 when the line has
    // none, 219 when it cannot be built.
    int32_t UnRegisterLine(int32_t line_id, const CLineRegAccount& account,
                           const kiv::SipLineTarget& target);
    void RemoveLineReg(int32_t line_id);
    void RemoveAll();
    // A response whose CSeq names REGISTER, to the registration of its Call-ID.
    void OnResponse(const kiv::SipInbound& in);
    // The 2-s step: every registration ticks, then the counter grows by 2.
    void Tick();
    // The 10-s step: every registered line's keep-alive.
    void KeepAlive();

    CLineReg* Find(int32_t line_id) const { return by_line_.Find(line_id); }
    int32_t GetCount() const { return by_line_.GetCount(); }
    uint32_t Counter() const { return counter_; }
    int32_t NextCSeq();
    kiv::SipServiceContext& Context() const { return context_; }
    kiv::SipLineEvents& Events() const { return events_; }

  private:
    // Marks the pool at work; the registrations taken out meanwhile are
    // freed when the outermost work ends.
    class Busy {
      public:
        explicit Busy(CLineRegPool& pool) : pool_(pool) { ++pool_.busy_; }
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

      private:
        CLineRegPool& pool_;
    };

    void Retire(std::unique_ptr<CLineReg> reg);

    kiv::SipServiceContext& context_;
    kiv::SipLineEvents& events_;
    kiv::OwningHash<int32_t, int32_t, CLineReg> by_line_{kBuckets};
    CKivStringHash<CLineReg*> by_call_id_{kBuckets};  // into by_line_
    std::vector<std::unique_ptr<CLineReg>> retired_;
    int32_t busy_ = 0;
    uint32_t counter_ = 0;
    int32_t cseq_ = 0;  // 0 until the first REGISTER draws the start
};
