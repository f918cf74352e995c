// Digest authentication (MD5, as RFC 2617 defines it) in both roles: the
// server's challenge and check, and the client's answer to a 401 or 407.
//
// Digest values are 32 lowercase hexadecimal characters and a NUL. Texts
// built here (challenges, credentials) live in the caller's scratch arena and
// are written by the message library, so they read exactly as the library
// writes such headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ScratchArena.h"

namespace kiv {

constexpr size_t kDigestHexSize = 33;
using DigestHex = char[kDigestHexSize];

// The 16 bytes of an MD5 sum as lowercase hexadecimal text.
void CvtHex(const unsigned char (&sum)[16], DigestHex& hex);

// HA1 = MD5(user ":" realm ":" password).
void DigestCalcHA1(const char* user, const char* realm, const char* password, DigestHex& ha1);

// The response over HA1: MD5(HA1 ":" nonce ":" HA2) without qop, else
// MD5(HA1 ":" nonce ":" nc ":" cnonce ":" qop ":" HA2), where
// HA2 = MD5(method ":" uri).
void DigestCalcResponse(const DigestHex& ha1, const char* nonce, const char* nonce_count,
                        const char* cnonce, const char* qop, const char* method, const char* uri,
                        DigestHex& response);

// The response without qop; what a server compares credentials with.
void DigestResponse(const char* user, const char* password, const char* method, const char* uri,
                    const char* realm, const char* nonce, DigestHex& response);

// Whether a response received from a peer is the expected one. The bytes are
// compared in a time that does not depend on where they first differ, so the
// answer's timing tells a guesser nothing about the expected value.
bool DigestMatches(const DigestHex& expected, const char* received);

// The client's answer. With a non-empty qop the counter rises by one and the
// nonce count is its new value in decimal, padded with "0" to 8 characters,
// and the cnonce is a fresh random value written with "%x"; without qop both
// stay empty and the response has no qop.
constexpr size_t kNonceCountSize = 16;
constexpr size_t kCnonceSize = 16;
void DigestResponseQop(const char* user, const char* password, const char* method, const char* uri,
                       const char* realm, const char* nonce, int32_t& nonce_counter,
                       const char* qop, char (&nonce_count)[kNonceCountSize],
                       char (&cnonce)[kCnonceSize], DigestHex& response);

// The challenge: Digest realm="..", nonce=".." (no algorithm, qop or opaque).
const char* BuildWwwAuthenticate(const char* realm, const char* nonce, ScratchArena& arena);

// The credentials: Digest, then username, realm, nonce, uri and response as
// quoted strings, algorithm=MD5, cnonce and opaque quoted, qop and nc bare;
// realm, cnonce, opaque, qop and nc left out when empty. Null on failure.
const char* BuildAuthorization(const char* user, const char* realm, const char* nonce,
                               const char* uri, const char* cnonce, const char* nonce_count,
                               const char* opaque, const char* qop, const char* response,
                               ScratchArena& arena);
// The same text, for a Proxy-Authorization header.
const char* BuildProxyAuthorization(const char* user, const char* realm, const char* nonce,
                                    const char* uri, const char* cnonce, const char* nonce_count,
                                    const char* opaque, const char* qop, const char* response,
                                    ScratchArena& arena);

// What a challenge (WWW-Authenticate or Proxy-Authenticate) offers; texts
// unquoted, in the arena, null when absent. qop is "auth" when the challenge
// lists any qop option, so a client never answers with auth-int.
struct DigestChallenge {
    const char* realm = nullptr;
    const char* nonce = nullptr;
    const char* opaque = nullptr;
    const char* qop = nullptr;
};

// What credentials (Authorization) carry; texts unquoted, in the arena.
struct DigestCredentials {
    const char* user = nullptr;
    const char* realm = nullptr;
    const char* nonce = nullptr;
    const char* uri = nullptr;
    const char* response = nullptr;
};

}  // namespace kiv

// A nonce a chat or presence service issued. It counts itself among its
// owner's live nonces while it exists; the owner's sweep drops it at the
// second sweep that meets it.
class CNonceData {
  public:
    // The owner's count of live nonces rises by one.
    explicit CNonceData(int32_t* owner_count);
    ~CNonceData();
    CNonceData(const CNonceData&) = delete;
    CNonceData& operator=(const CNonceData&) = delete;

    const char* Nonce() const { return nonce_; }
    // Sets the mark; true when it was set already.
    bool Mark();

  private:
    int32_t* owner_count_;
    char nonce_[32] = {};
    int32_t mark_ = 0;
};
