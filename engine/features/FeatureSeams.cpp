#include "engine/features/FeatureSeams.h"

#include <ctime>

#include "engine/frame/KivRandom.h"

namespace kiv {
namespace {

class SystemClock final : public SecondsClock {
  public:
    int64_t NowSeconds() const override { return static_cast<int64_t>(time(nullptr)); }
};

}  // namespace

const SecondsClock& SystemSecondsClock() {
    static const SystemClock clock;
    return clock;
}

SeededRandomSource::SeededRandomSource() : state_(SecureRandom64()) {}

// splitmix64: a full-period sequence over the 64-bit state with well mixed
// output, which is all an even spread over a few agents needs.
uint32_t SeededRandomSource::NextRandom() {
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<uint32_t>(z >> 32);
}

}  // namespace kiv
