// Keyed hashing for tables whose keys a peer chooses.
//
// A table with a fixed bucket count and a hash anyone can compute lets a
// sender pick keys that all land in one bucket: every lookup then walks
// every entry, and a few hundred requests a second stall the thread that
// owns the table. Here the hash is SipHash-2-4 (libsodium's
// crypto_shorthash) under a key drawn at random once per process, so
// nobody outside the process can tell which keys share a bucket.
//
// The string forms fold ASCII letters to lower case before hashing, so they
// agree with comparisons that ignore case: keys equal but for case always
// share a bucket. Hashing takes no lock and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

// SipHash of the bytes under the process's key.
uint64_t KeyedHash(const void* data, size_t length);
// SipHash of the NUL-terminated text with ASCII letters lowered (null: as
// empty). Long texts are hashed in chunks, each chained with the hash so far.
uint64_t KeyedHashNoCase(const char* text);
uint64_t KeyedHashNoCase(std::string_view text);

// For the standard unordered containers: exact bytes, or case folded.
struct KeyedStringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const {
        return static_cast<size_t>(KeyedHash(text.data(), text.size()));
    }
};
struct KeyedNoCaseHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const {
        return static_cast<size_t>(KeyedHashNoCase(text));
    }
};
struct KeyedIntHash {
    size_t operator()(uint32_t value) const {
        return static_cast<size_t>(KeyedHash(&value, sizeof value));
    }
};

}  // namespace kiv
