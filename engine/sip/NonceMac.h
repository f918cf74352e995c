// The registrar's digest nonces, which carry their own proof: a nonce is
// the time it was issued, a per-nonce salt and a keyed MAC (BLAKE2b under a
// key drawn from getrandom when the object is made) over those two, the
// REGISTER's Call-ID and the address and port it came from. A nonce that
// comes back is checked against the MAC and its age, so a challenge needs
// no state of its own: a REGISTER without valid credentials leaves nothing
// behind, and a nonce is good only for the dialog and source it was issued
// to, for its lifetime.
//
// Text form: 64 lowercase hexadecimal characters, the issue time in
// milliseconds of the caller's clock (16), the salt (16), the MAC (32).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiv {

class NonceMac {
  public:
    static constexpr size_t kTextLength = 64;
    static constexpr size_t kTextSize = kTextLength + 1;

    // A fresh key and a salt counter starting at a random value.
    NonceMac();
    NonceMac(const NonceMac&) = delete;
    NonceMac& operator=(const NonceMac&) = delete;
    ~NonceMac();

    // The nonce for a challenge issued at now_ms to that dialog and source.
    void Issue(int64_t now_ms, const char* call_id, uint32_t ip, uint16_t port,
               char (&text)[kTextSize]);
    // Whether the nonce was issued here to that dialog and source, not after
    // now_ms and less than lifetime_ms before it; issued_ms is its issue time.
    bool Check(const char* nonce, int64_t now_ms, int64_t lifetime_ms, const char* call_id,
               uint32_t ip, uint16_t port, int64_t& issued_ms) const;

  private:
    static constexpr size_t kKeySize = 32;
    static constexpr size_t kMacSize = 16;

    void Mac(uint64_t issued, uint64_t salt, const char* call_id, uint32_t ip, uint16_t port,
             unsigned char (&mac)[kMacSize]) const;

    unsigned char key_[kKeySize];
    uint64_t salt_;
};

}  // namespace kiv
