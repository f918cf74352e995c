// Identifiers the layer writes into SIP messages: Call-IDs, tags, branches
// and random ids (nonces and cnonces are made from the last).
//
// The text forms are fixed (lowercase hexadecimal and decimal fields); every
// random field is drawn from the kernel generator (getrandom), never from a
// time-seeded one, so that no peer can guess the next identifier. A shared
// counter makes identifiers of one process distinct even if two draws match.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiv {

constexpr size_t kCallIdSize = 512;
constexpr size_t kTagSize = 512;
constexpr size_t kBranchSize = 256;

// "%x%x%x%x@%x%x": four random-bearing fields, '@', the time in seconds and
// the low 32 bits of the monotonic clock in nanoseconds.
void MakeCallId(char* out, size_t size);
// "%d%x": the counter and a random value.
void MakeTag(char* out, size_t size);
// "z9hG4bK%d%x%x%x": the counter, the millisecond tick, a random value and
// the time in seconds.
void MakeBranch(char* out, size_t size);
// "%x%x": two random values.
void MakeRandomId(char* out, size_t size);

}  // namespace kiv
