// A stand-in iLBC core for tests: it does not code speech, but records how the
// wrapper drives it and makes every frame traceable.
//  - initEncode/initDecode count their calls and remember the mode.
//  - iLBC_encode writes the frame's first sample (low byte), the mode and the
//    number of frames the instance has encoded.
//  - iLBC_decode writes (first byte - 128) x 300.7 into every sample, so a
//    frame shows which bytes it was read from, and values beyond 16 bits and
//    fractions show the wrapper's limiting and truncation.
#pragma once

#include "engine/media/codecs/ILbcCore.h"

namespace kiv::test {

struct TestILbcCounters {
    int init_encode_calls = 0;
    int init_decode_calls = 0;
    int last_encode_mode = 0;
    int last_decode_mode = 0;
    int decoded_frames = 0;
};

const ILbcCore& TestILbcCore();
TestILbcCounters& TestILbcCounts();

// Installs the stand-in core for the life of the object, then the core that
// was installed before.
class ScopedTestILbcCore {
  public:
    ScopedTestILbcCore();
    ~ScopedTestILbcCore();
    ScopedTestILbcCore(const ScopedTestILbcCore&) = delete;
    ScopedTestILbcCore& operator=(const ScopedTestILbcCore&) = delete;

  private:
    const ILbcCore* previous_;
};

// Installs a given core (null: none, iLBC unavailable) for the life of the
// object, then the core that was installed before.
class ScopedILbcCore {
  public:
    explicit ScopedILbcCore(const ILbcCore* core) : previous_(InstalledILbcCore()) {
        InstallILbcCore(core);
    }
    ~ScopedILbcCore() { InstallILbcCore(previous_); }
    ScopedILbcCore(const ScopedILbcCore&) = delete;
    ScopedILbcCore& operator=(const ScopedILbcCore&) = delete;

  private:
    const ILbcCore* previous_;
};

}  // namespace kiv::test
