// The ids the SIP layer hands out for calls, conference rooms and waves: a
// counter that starts at a random value and gives the next number. Once it
// has wrapped, numbers still in use are skipped, up to a fixed number of
// probes. Ids stay positive 32-bit values, so that no id reads as -1 (none)
// or as any other negative number at the interface.
#pragma once

#include <cstdint>

namespace kiv {

class IdCounter {
  public:
    // The counter wraps to 1 when it reaches this.
    static constexpr uint32_t kLimit = 0x7FFFFFFF;
    static constexpr int32_t kProbes = 50000;

    // zero_start stands for a random start of 0.
    IdCounter(uint32_t start, uint32_t zero_start) : next_(start == 0 ? zero_start : start) {
        start_ = next_;
    }

    uint32_t Start() const { return start_; }
    uint32_t Next() const { return next_; }
    bool Wrapped() const { return wrapped_; }
    // Where the next draw goes on from.
    void Set(uint32_t next, bool wrapped) {
        next_ = next;
        wrapped_ = wrapped;
    }

    // The next id; after a wrap the first one for which in_use is false
    // among the next kProbes numbers, else -1.
    template <class InUse>
    int32_t Draw(InUse in_use) {
        Advance();
        if (!wrapped_) return static_cast<int32_t>(next_);
        for (int32_t probe = 0; probe < kProbes; ++probe) {
            if (!in_use(static_cast<int32_t>(next_))) return static_cast<int32_t>(next_);
            Advance();
        }
        return -1;
    }

  private:
    void Advance() {
        ++next_;
        if (next_ >= kLimit || next_ == 0) {
            next_ = 1;
            wrapped_ = true;
        }
    }

    uint32_t next_;
    uint32_t start_;
    bool wrapped_ = false;
};

}  // namespace kiv
