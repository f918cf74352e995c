#include "KivRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace kiv {
namespace {

// A per-thread pool of kernel randomness, refilled in blocks so that each
// value does not cost a system call.
struct SecurePool {
    unsigned char bytes[256];
    size_t used = sizeof bytes;

    void Take(unsigned char* out, size_t size) {
        while (size > 0) {
            if (used == sizeof bytes) Refill();
            const size_t n = size < sizeof bytes - used ? size : sizeof bytes - used;
            std::memcpy(out, bytes + used, n);
            std::memset(bytes + used, 0, n);
            used += n;
            out += n;
            size -= n;
        }
    }

    void Refill() {
        size_t filled = 0;
        while (filled < sizeof bytes) {
            const ssize_t r = getrandom(bytes + filled, sizeof bytes - filled, 0);
            if (r < 0) {
                if (errno == EINTR) continue;
                std::abort();  // no kernel randomness: nothing safe can be handed out
            }
            filled += static_cast<size_t>(r);
        }
        used = 0;
    }
};

thread_local SecurePool t_pool;

}  // namespace

void SecureRandomBytes(void* out, size_t size) {
    t_pool.Take(static_cast<unsigned char*>(out), size);
}

uint32_t SecureRandom32() {
    uint32_t v;
    SecureRandomBytes(&v, sizeof v);
    return v;
}

uint64_t SecureRandom64() {
    uint64_t v;
    SecureRandomBytes(&v, sizeof v);
    return v;
}

int32_t Rand15() {
    thread_local std::minstd_rand generator(SecureRandom32() | 1u);
    return static_cast<int32_t>(generator() & 0x7fff);
}

}  // namespace kiv
