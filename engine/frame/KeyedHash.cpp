#include "KeyedHash.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kiv {
namespace {

struct ProcessKey {
    unsigned char bytes[crypto_shorthash_KEYBYTES];
    ProcessKey() {
        // Without a working random source no table can be protected.
        if (sodium_init() < 0) std::abort();
        crypto_shorthash_keygen(bytes);
    }
};

const unsigned char* Key() {
    static const ProcessKey key;
    return key.bytes;
}

uint64_t Hash(const unsigned char* data, size_t length) {
    unsigned char out[crypto_shorthash_BYTES];
    crypto_shorthash(out, data, length, Key());
    uint64_t h = 0;
    std::memcpy(&h, out, sizeof h);
    return h;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

}  // namespace

uint64_t KeyedHash(const void* data, size_t length) {
    return Hash(static_cast<const unsigned char*>(data), length);
}

uint64_t KeyedHashNoCase(std::string_view text) {
    // Each chunk: up to kChunk folded bytes, then the hash of what came before.
    constexpr size_t kChunk = 248;
    unsigned char buffer[kChunk + sizeof(uint64_t)];
    uint64_t h = 0;
    size_t done = 0;
    do {
        const size_t n = std::min(kChunk, text.size() - done);
        for (size_t i = 0; i < n; ++i)
            buffer[i] = static_cast<unsigned char>(Lower(text[done + i]));
        size_t used = n;
        if (done != 0) {
            std::memcpy(buffer + used, &h, sizeof h);
            used += sizeof h;
        }
        h = Hash(buffer, used);
        done += n;
    } while (done < text.size());
    return h;
}

uint64_t KeyedHashNoCase(const char* text) {
    return KeyedHashNoCase(std::string_view(text ? text : ""));
}

}  // namespace kiv
