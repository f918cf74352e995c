// Random numbers for the engine.
//  - Rand15: the small-range generator the engine uses for jitter, port picks
//    and counters' starting points (0..32767), one generator per thread, so
//    that no thread reseeds another's sequence.
//  - SecureRandom*: values a peer must not guess (nonces, tags, branches,
//    Call-IDs, cnonces, SSRCs), drawn from the kernel (getrandom).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kiv {

int32_t Rand15();
void SecureRandomBytes(void* out, size_t size);
uint32_t SecureRandom32();
uint64_t SecureRandom64();

}  // namespace kiv
