// The peers of the bridged-call load driver: one thread per driver core,
// each with its share of the driver's sockets and of the legs, sending one
// packet per leg per period (spread evenly over 1 ms slots, sendmmsg in
// batches) and receiving what the server sends back (recvmmsg). Every µ-law
// payload carries a stamp (counter, mark, step, sending leg, send time); on
// receipt the stamp gives the relay latency to the kernel's receive stamp
// and marks the packet delivered in its sending leg's bitmap.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/engine/media/PeerMeasure.h"

namespace kiv::bench {

constexpr int kDriverSockets = 16;  // per side
constexpr int kBatch = 64;
constexpr int kSlotsPerPacket = 20;  // 1 ms slots, one packet per leg per 20 ms
constexpr int kIlbcPayloadType = 98;

// The modes whose peers send stamped µ-law that the server passes through.
inline bool StampedMode(const std::string& mode) {
    return mode == "g711" || mode == "fork";
}

// CLOCK_MONOTONIC, and the clock of the kernel's receive stamps (ns).
int64_t NowNs();
int64_t RealNs();
void SleepUntil(int64_t ns);
// The calling thread on the given CPUs (none or a negative first: unchanged).
bool PinCurrentThread(const std::vector<int>& cores);
// A driver socket on 127.0.0.1 with large buffers, receive stamps and drop
// counts; its port in *port. -1 when it cannot be made.
int OpenDriverSocket(uint16_t* port);

// Coded frames the peers send, cycled: G.729 (20 ms of two 10-byte frames)
// and iLBC (in the peers' iLBC mode).
struct PeerFrames {
    std::vector<std::vector<uint8_t>> g729;
    std::vector<std::vector<uint8_t>> ilbc;
};

// One leg as the driver sees it: the engine port it sends to, the driver
// socket it sends from, and what came back from the engine on it.
struct DriverLeg {
    uint16_t engine_port = 0;
    int socket_index = 0;
    bool sends = true;                // its peer sends one packet per period
    int period_ms = kSlotsPerPacket;  // 20, or 30 for 30 ms iLBC
    int32_t payload_type = 0;         // of what its peer sends: 0 µ-law, 18 G.729, 98 iLBC
    double expected_pps = 50.0;       // what the engine should send it (0: not checked)
    uint32_t next_counter = 0;        // next counter this leg's peer sends
    // The counters this leg's peer sent in the measuring window: [first, end).
    int64_t window_first = -1;
    int64_t window_end = -1;
    // Which of this leg's peer's stamped packets came out of the other leg,
    // by counter (written by the driver thread that reads the other leg).
    std::vector<uint64_t> delivered;
    // What the engine sent out of this leg (the other peer's audio).
    int64_t received = 0;
    int64_t window_received = 0;
};

class BridgeDriver {
  public:
    // The driver thread of one core: the sockets whose index modulo the
    // thread count is its index, and the legs on those sockets.
    // mode: the load driver's mode (stamps are read in g711 and fork);
    // core: the CPU the thread runs on; serial: the step's, in every stamp.
    BridgeDriver(const std::string& mode, int core, std::vector<DriverLeg>* legs,
                 const std::vector<int>& sockets, const PeerFrames& frames, int index, int count,
                 uint8_t serial);

    // Sends and receives until stop_, in 1 ms slots.
    void Run();

    // One packet of the leg's peer into packet; returns its length.
    int32_t WritePacket(DriverLeg& leg, uint32_t index, uint8_t* packet);

    // Everything waiting on the thread's sockets.
    void Receive();

    // A packet the server sent out of the leg, received at received_at.
    void OnPacket(DriverLeg& leg, const uint8_t* data, int32_t length, bool counting,
                  int64_t received_at);

    std::atomic<bool> stop_{false};
    std::atomic<bool> sending_{false};
    std::atomic<bool> window_{false};
    std::atomic<int64_t> window_sent_{0};
    std::atomic<int64_t> window_received_{0};
    std::atomic<int64_t> late_slots_{0};
    std::atomic<int64_t> send_stalls_{0};
    std::atomic<int64_t> window_socket_drops_{0};
    LatencyHistogram latency_;  // read once the thread has ended

  private:
    std::string mode_;
    std::vector<DriverLeg>& legs_;
    std::vector<int> sockets_;
    const PeerFrames& frames_;
    int core_;
    uint8_t serial_;
    std::vector<uint32_t> drops_seen_;  // SO_RXQ_OVFL per local socket
    std::vector<int> port_to_leg_;
    // Leg index and local socket index of the legs whose peers send every
    // 20 ms, and of those that send every 30 ms.
    std::vector<std::pair<int, int>> own_legs_;
    std::vector<std::pair<int, int>> own_legs_30_;
};

}  // namespace kiv::bench
