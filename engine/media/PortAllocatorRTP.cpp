#include "engine/media/PortAllocatorRTP.h"

#include <algorithm>

#include "engine/frame/KivRandom.h"

namespace {

int32_t Bounded(int32_t port, int32_t fallback) {
    return port < CPortAllocatorRTP::kLowestPort || port > CPortAllocatorRTP::kHighestPort
               ? fallback
               : port;
}

}  // namespace

void CPortAllocatorRTP::Configure(bool random, int32_t start_port) {
    lowest_ = Bounded(start_port, kLowestPort);
    highest_ = kHighestPort;
    cursor_ = 0;
    mode_ = random ? kModeRandom : kModeSequential;
}

bool CPortAllocatorRTP::SetRange(int32_t first, int32_t last) {
    lowest_ = Bounded(first, kLowestPort);
    highest_ = Bounded(last, kHighestPort);
    cursor_ = 0;
    return true;
}

int32_t CPortAllocatorRTP::NextPort() {
    return mode_ == kModeSequential ? NextSequential() : NextRandom();
}

int32_t CPortAllocatorRTP::NextSequential() {
    int32_t p = cursor_;
    if (p < lowest_ || p > highest_) p = lowest_;
    if (p % 2 != 0) {
        ++p;
        // Past the top: wrap once to the lowest port; an odd lowest port
        // whose successor lies outside the range leaves no even port at all.
        if (p > highest_) {
            p = lowest_;
            if (p % 2 != 0) ++p;
            if (p > highest_ && p != lowest_) return -1;
        }
    }
    cursor_ = p + 1;
    return p;
}

int32_t CPortAllocatorRTP::NextRandom() {
    // The drawable ports are lowest .. lowest + min(32767, span - 1); a range
    // without span offers its lowest port alone.
    const int32_t span = highest_ - lowest_;
    const int32_t top = span > 0 ? lowest_ + std::min<int32_t>(32767, span - 1) : lowest_;
    const int32_t first_even = lowest_ + (lowest_ % 2);
    if (first_even > top) return -1;
    const int32_t evens = (top - first_even) / 2 + 1;
    return first_even + 2 * (kiv::Rand15() % evens);
}
