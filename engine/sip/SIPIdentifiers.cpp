#include "SIPIdentifiers.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "engine/frame/KivClock.h"
#include "engine/frame/KivRandom.h"

namespace kiv {
namespace {

// Shared by Call-IDs, tags and branches; starts at a random value.
std::atomic<uint32_t> g_counter{0};

uint32_t NextCount() {
    uint32_t current = g_counter.load(std::memory_order_relaxed);
    while (current == 0) {
        const uint32_t start = SecureRandom32();
        if (g_counter.compare_exchange_weak(current, start ? start : 1)) break;
    }
    return g_counter.fetch_add(1, std::memory_order_relaxed);
}

uint32_t Seconds() {
    return static_cast<uint32_t>(time(nullptr));
}

uint32_t FineClock() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000000000ull +
                                 static_cast<uint64_t>(ts.tv_nsec));
}

}  // namespace

void MakeCallId(char* out, size_t size) {
    const uint32_t count = NextCount();
    const uint32_t r1 = SecureRandom32(), r2 = SecureRandom32(), r3 = SecureRandom32();
    const uint32_t r4 = SecureRandom32();
    std::snprintf(out, size, "%x%x%x%x@%x%x", r4, r1 ^ count, TickCount() ^ r3, r2, Seconds(),
                  FineClock());
}

void MakeTag(char* out, size_t size) {
    // "%d%x" of the count and a random number, written directly: a tag goes
    // out with most answers.
    char text[24];
    char* p = text;
    const int32_t count = static_cast<int32_t>(NextCount());
    uint32_t magnitude =
        count < 0 ? 0u - static_cast<uint32_t>(count) : static_cast<uint32_t>(count);
    if (count < 0) *p++ = '-';
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (n > 0) *p++ = digits[--n];
    uint32_t random = SecureRandom32();
    do {
        digits[n++] = "0123456789abcdef"[random & 15];
        random >>= 4;
    } while (random != 0);
    while (n > 0) *p++ = digits[--n];
    if (size == 0) return;
    const size_t length = std::min(static_cast<size_t>(p - text), size - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

void MakeBranch(char* out, size_t size) {
    std::snprintf(out, size, "z9hG4bK%d%x%x%x", static_cast<int32_t>(NextCount()), TickCount(),
                  SecureRandom32(), Seconds());
}

void MakeRandomId(char* out, size_t size) {
    std::snprintf(out, size, "%x%x", SecureRandom32(), SecureRandom32());
}

}  // namespace kiv
