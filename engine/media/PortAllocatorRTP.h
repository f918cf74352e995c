// Hands out RTP ports from the engine's range: ascending even ports from a
// start port (sequential mode), or even ports drawn at random from the first
// 32768 ports of the range (random mode). Used on the engine thread only.
//
// Every request ends: a range that holds no even port it can hand out gives
// -1 at once, in either mode.
//
// A call asks NextPort a number of times (draws); when the range holds more
// ports than that, it goes on with PortAfter up to TryLimit, which lets
// every port of the range be tried once: a call is refused only when the
// whole range is taken, not when the ports drawn first are (another engine
// started at the same port may hold the first thousand).
#pragma once

#include <cstdint>

class CPortAllocatorRTP {
  public:
    static constexpr int32_t kModeRandom = 100;
    static constexpr int32_t kModeSequential = 101;
    static constexpr int32_t kLowestPort = 1024;
    static constexpr int32_t kHighestPort = 65535;

    CPortAllocatorRTP() = default;

    // Random mode when the flag is set, else sequential from the start port;
    // the range becomes start..65535 (a start of -1 or outside 1024..65535
    // counts as 1024).
    void Configure(bool random, int32_t start_port);
    // The range first..last (each -1 or outside 1024..65535 replaced by 1024
    // or 65535); the mode stays. A range whose first port lies above its last
    // is kept as given: sequential mode then hands out the first port only.
    bool SetRange(int32_t first, int32_t last);
    // The next port to try, or -1 when the range holds no even port.
    int32_t NextPort();
    // How many distinct ports NextPort can give (at least 1).
    int32_t PortCount() const;
    // The tries of one request that makes the given draws first: the draws,
    // or every port of the range when it holds more (sequential mode), or
    // the draws and then every port once more (random draws repeat).
    int32_t TryLimit(int32_t draws) const;
    // The port to try after port: in sequential mode NextPort (its order
    // already passes every port once); in random mode the next even port
    // above port among those that can be drawn, wrapping to the lowest.
    int32_t PortAfter(int32_t port);

    int32_t GetLowest() const { return lowest_; }
    int32_t GetHighest() const { return highest_; }
    int32_t GetMode() const { return mode_; }

  private:
    int32_t NextSequential();
    int32_t NextRandom();
    // The highest port NextRandom can draw.
    int32_t RandomTop() const;

    int32_t lowest_ = kLowestPort;
    int32_t highest_ = kHighestPort;
    int32_t cursor_ = 0;
    int32_t mode_ = kModeRandom;
};
