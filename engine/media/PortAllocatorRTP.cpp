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

int32_t CPortAllocatorRTP::RandomTop() const {
    // The drawable ports are lowest .. lowest + min(32767, span - 1); a range
    // without span offers its lowest port alone.
    const int32_t span = highest_ - lowest_;
    return span > 0 ? lowest_ + std::min<int32_t>(32767, span - 1) : lowest_;
}

int32_t CPortAllocatorRTP::NextRandom() {
    const int32_t top = RandomTop();
    const int32_t first_even = lowest_ + (lowest_ % 2);
    if (first_even > top) return -1;
    const int32_t evens = (top - first_even) / 2 + 1;
    return first_even + 2 * (kiv::Rand15() % evens);
}

int32_t CPortAllocatorRTP::PortCount() const {
    const int32_t first_even = lowest_ + (lowest_ % 2);
    const int32_t top = mode_ == kModeSequential ? highest_ : RandomTop();
    // A reversed range hands out its first port alone.
    return first_even > top ? 1 : (top - first_even) / 2 + 1;
}

int32_t CPortAllocatorRTP::TryLimit(int32_t draws) const {
    return mode_ == kModeSequential ? std::max(draws, PortCount()) : draws + PortCount();
}

int32_t CPortAllocatorRTP::PortAfter(int32_t port) {
    if (mode_ == kModeSequential) return NextSequential();
    const int32_t top = RandomTop();
    const int32_t first_even = lowest_ + (lowest_ % 2);
    if (first_even > top) return -1;
    const int32_t next = port + 2 - (port % 2);
    return next < first_even || next > top ? first_even : next;
}
