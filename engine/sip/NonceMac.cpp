#include "NonceMac.h"

#include <sodium.h>

#include <cstring>

#include "engine/frame/KivRandom.h"

namespace kiv {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void WriteHex(const unsigned char* bytes, size_t size, char* out) {
    for (size_t i = 0; i < size; ++i) {
        out[2 * i] = kHex[bytes[i] >> 4];
        out[2 * i + 1] = kHex[bytes[i] & 0x0f];
    }
}

void WriteHex64(uint64_t value, char* out) {
    for (int i = 15; i >= 0; --i) {
        out[i] = kHex[value & 0x0f];
        value >>= 4;
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Lowercase hexadecimal only: the text the server wrote, nothing else.
bool ReadHex(const char* text, size_t chars, unsigned char* out) {
    for (size_t i = 0; i < chars; i += 2) {
        const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out[i / 2] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

uint64_t ReadBigEndian(const unsigned char (&bytes)[8]) {
    uint64_t value = 0;
    for (unsigned char b : bytes) value = value << 8 | b;
    return value;
}

void WriteBigEndian(uint64_t value, unsigned char (&bytes)[8]) {
    for (int i = 7; i >= 0; --i) {
        bytes[i] = static_cast<unsigned char>(value);
        value >>= 8;
    }
}

}  // namespace

NonceMac::NonceMac() {
    // Picks the fastest BLAKE2b code (the portable code serves if it cannot).
    [[maybe_unused]] const int ready = sodium_init();
    SecureRandomBytes(key_, sizeof key_);
    salt_ = SecureRandom64();
}

NonceMac::~NonceMac() {
    sodium_memzero(key_, sizeof key_);
}

void NonceMac::Mac(uint64_t issued, uint64_t salt, const char* call_id, uint32_t ip, uint16_t port,
                   unsigned char (&mac)[kMacSize]) const {
    // Fixed-width fields first, the Call-ID last: no two inputs read alike.
    unsigned char fields[8 + 8 + 4 + 2];
    unsigned char word[8];
    WriteBigEndian(issued, word);
    std::memcpy(fields, word, 8);
    WriteBigEndian(salt, word);
    std::memcpy(fields + 8, word, 8);
    std::memcpy(fields + 16, &ip, 4);
    fields[20] = static_cast<unsigned char>(port >> 8);
    fields[21] = static_cast<unsigned char>(port);
    crypto_generichash_state state;
    crypto_generichash_init(&state, key_, sizeof key_, sizeof mac);
    crypto_generichash_update(&state, fields, sizeof fields);
    if (call_id) {
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(call_id),
                                  std::strlen(call_id));
    }
    crypto_generichash_final(&state, mac, sizeof mac);
}

void NonceMac::Issue(int64_t now_ms, const char* call_id, uint32_t ip, uint16_t port,
                     char (&text)[kTextSize]) {
    const uint64_t issued = static_cast<uint64_t>(now_ms);
    const uint64_t salt = salt_++;
    unsigned char mac[kMacSize];
    Mac(issued, salt, call_id, ip, port, mac);
    WriteHex64(issued, text);
    WriteHex64(salt, text + 16);
    WriteHex(mac, sizeof mac, text + 32);
    text[kTextLength] = '\0';
}

bool NonceMac::Check(const char* nonce, int64_t now_ms, int64_t lifetime_ms, const char* call_id,
                     uint32_t ip, uint16_t port, int64_t& issued_ms) const {
    issued_ms = 0;
    if (!nonce || std::strlen(nonce) != kTextLength) return false;
    unsigned char issued[8], salt[8], mac[kMacSize];
    if (!ReadHex(nonce, 16, issued) || !ReadHex(nonce + 16, 16, salt) ||
        !ReadHex(nonce + 32, 32, mac)) {
        return false;
    }
    unsigned char expected[kMacSize];
    Mac(ReadBigEndian(issued), ReadBigEndian(salt), call_id, ip, port, expected);
    if (sodium_memcmp(expected, mac, sizeof mac) != 0) return false;
    const uint64_t at = ReadBigEndian(issued);
    if (now_ms < 0 || lifetime_ms <= 0) return false;
    const uint64_t now = static_cast<uint64_t>(now_ms);
    if (at > now || now - at >= static_cast<uint64_t>(lifetime_ms)) return false;
    issued_ms = static_cast<int64_t>(at);
    return true;
}

}  // namespace kiv
