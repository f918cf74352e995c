// The two sources the call-distribution modules (ring groups, queues) read
// that a test must be able to script: the wall clock in seconds, which agent
// statistics and waiting times are measured on, and the random source that
// random hunting draws from. The modules hold a reference to each and use the
// system ones unless they are handed others.
#pragma once

#include <cstdint>

namespace kiv {

class SecondsClock {
  public:
    virtual ~SecondsClock() = default;
    // Seconds since 1970.
    virtual int64_t NowSeconds() const = 0;
};

// The system's wall clock (time()); one object for the process.
const SecondsClock& SystemSecondsClock();

class RandomSource {
  public:
    virtual ~RandomSource() = default;
    // The next 32 random bits.
    virtual uint32_t NextRandom() = 0;
};

// A generator seeded once, at construction, from the kernel (getrandom), then
// advanced for every draw: draws within one second differ, and nothing is
// reseeded per choice. Not for secrets; one per module, engine thread only.
class SeededRandomSource final : public RandomSource {
  public:
    SeededRandomSource();
    uint32_t NextRandom() override;

  private:
    uint64_t state_;
};

}  // namespace kiv
