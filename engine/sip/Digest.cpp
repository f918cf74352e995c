#include "Digest.h"

// libmd's MD5.
#include <md5.h>
#include <osipparser2/osip_parser.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "SIPIdentifiers.h"
#include "SIPText.h"
#include "engine/frame/KivRandom.h"

namespace kiv {
namespace {

// MD5 over the parts joined by ':'.
void Md5Joined(std::initializer_list<const char*> parts, DigestHex& hex) {
    MD5_CTX context;
    MD5Init(&context);
    bool first = true;
    for (const char* part : parts) {
        if (!first) MD5Update(&context, reinterpret_cast<const uint8_t*>(":"), 1);
        first = false;
        if (part) MD5Update(&context, reinterpret_cast<const uint8_t*>(part), std::strlen(part));
    }
    unsigned char sum[16];
    MD5Final(sum, &context);
    CvtHex(sum, hex);
}

// A quoted copy for the message library (which owns what it is given).
char* Quoted(const char* value, ScratchArena& arena) {
    const char* text = arena.Printf("\"%s\"", value ? value : "");
    return text ? osip_strdup(text) : nullptr;
}

char* Bare(const char* value) {
    return osip_strdup(value ? value : "");
}

const char* BuildCredentials(const char* user, const char* realm, const char* nonce,
                             const char* uri, const char* cnonce, const char* nonce_count,
                             const char* opaque, const char* qop, const char* response,
                             ScratchArena& arena) {
    if (arena.Exhausted()) return nullptr;
    ArenaActivation active(arena);
    osip_authorization_t* auth = nullptr;
    if (osip_authorization_init(&auth) != 0 || !auth) return nullptr;
    osip_authorization_set_auth_type(auth, Bare("Digest"));
    osip_authorization_set_username(auth, Quoted(user, arena));
    if (NonEmpty(realm)) osip_authorization_set_realm(auth, Quoted(realm, arena));
    osip_authorization_set_nonce(auth, Quoted(nonce, arena));
    osip_authorization_set_uri(auth, Quoted(uri, arena));
    osip_authorization_set_response(auth, Quoted(response, arena));
    osip_authorization_set_algorithm(auth, Bare("MD5"));
    if (NonEmpty(cnonce)) osip_authorization_set_cnonce(auth, Quoted(cnonce, arena));
    if (NonEmpty(opaque)) osip_authorization_set_opaque(auth, Quoted(opaque, arena));
    if (NonEmpty(qop)) osip_authorization_set_message_qop(auth, Bare(qop));
    if (NonEmpty(nonce_count)) osip_authorization_set_nonce_count(auth, Bare(nonce_count));
    char* text = nullptr;
    if (osip_authorization_to_str(auth, &text) != 0 || arena.Exhausted()) return nullptr;
    return text;
}

}  // namespace

void CvtHex(const unsigned char (&sum)[16], DigestHex& hex) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = kDigits[sum[i] >> 4];
        hex[2 * i + 1] = kDigits[sum[i] & 0x0f];
    }
    hex[32] = '\0';
}

void DigestCalcHA1(const char* user, const char* realm, const char* password, DigestHex& ha1) {
    Md5Joined({user, realm, password}, ha1);
}

void DigestCalcResponse(const DigestHex& ha1, const char* nonce, const char* nonce_count,
                        const char* cnonce, const char* qop, const char* method, const char* uri,
                        DigestHex& response) {
    DigestHex ha2;
    Md5Joined({method, uri}, ha2);
    if (NonEmpty(qop)) {
        Md5Joined({ha1, nonce, nonce_count, cnonce, qop, ha2}, response);
    } else {
        Md5Joined({ha1, nonce, ha2}, response);
    }
}

void DigestResponse(const char* user, const char* password, const char* method, const char* uri,
                    const char* realm, const char* nonce, DigestHex& response) {
    DigestHex ha1;
    DigestCalcHA1(user, realm, password, ha1);
    DigestCalcResponse(ha1, nonce, nullptr, nullptr, nullptr, method, uri, response);
}

bool DigestMatches(const DigestHex& expected, const char* received) {
    if (!received) return false;
    unsigned difference = 0;
    for (size_t i = 0; i + 1 < kDigestHexSize; ++i) {
        // The length is no secret: a shorter text stops at its end.
        if (received[i] == '\0') return false;
        difference |= static_cast<unsigned char>(received[i] ^ expected[i]);
    }
    return difference == 0 && received[kDigestHexSize - 1] == '\0';
}

void DigestResponseQop(const char* user, const char* password, const char* method, const char* uri,
                       const char* realm, const char* nonce, int32_t& nonce_counter,
                       const char* qop, char (&nonce_count)[kNonceCountSize],
                       char (&cnonce)[kCnonceSize], DigestHex& response) {
    nonce_count[0] = '\0';
    cnonce[0] = '\0';
    DigestHex ha1;
    DigestCalcHA1(user, realm, password, ha1);
    if (!NonEmpty(qop)) {
        DigestCalcResponse(ha1, nonce, nullptr, nullptr, nullptr, method, uri, response);
        return;
    }
    std::snprintf(cnonce, sizeof cnonce, "%x", SecureRandom32());
    ++nonce_counter;
    std::snprintf(nonce_count, sizeof nonce_count, "%08d", nonce_counter);
    DigestCalcResponse(ha1, nonce, nonce_count, cnonce, qop, method, uri, response);
}

const char* BuildWwwAuthenticate(const char* realm, const char* nonce, ScratchArena& arena) {
    if (arena.Exhausted()) return nullptr;
    ArenaActivation active(arena);
    osip_www_authenticate_t* challenge = nullptr;
    if (osip_www_authenticate_init(&challenge) != 0 || !challenge) return nullptr;
    osip_www_authenticate_set_auth_type(challenge, Bare("Digest"));
    osip_www_authenticate_set_realm(challenge, Quoted(realm, arena));
    osip_www_authenticate_set_nonce(challenge, Quoted(nonce, arena));
    char* text = nullptr;
    if (osip_www_authenticate_to_str(challenge, &text) != 0 || arena.Exhausted()) return nullptr;
    return text;
}

const char* BuildAuthorization(const char* user, const char* realm, const char* nonce,
                               const char* uri, const char* cnonce, const char* nonce_count,
                               const char* opaque, const char* qop, const char* response,
                               ScratchArena& arena) {
    return BuildCredentials(user, realm, nonce, uri, cnonce, nonce_count, opaque, qop, response,
                            arena);
}

const char* BuildProxyAuthorization(const char* user, const char* realm, const char* nonce,
                                    const char* uri, const char* cnonce, const char* nonce_count,
                                    const char* opaque, const char* qop, const char* response,
                                    ScratchArena& arena) {
    return BuildCredentials(user, realm, nonce, uri, cnonce, nonce_count, opaque, qop, response,
                            arena);
}

}  // namespace kiv

CNonceData::CNonceData(int32_t* owner_count) : owner_count_(owner_count) {
    kiv::MakeRandomId(nonce_, sizeof nonce_);
    if (owner_count_) ++*owner_count_;
}

CNonceData::~CNonceData() {
    if (owner_count_) --*owner_count_;
}

bool CNonceData::Mark() {
    const bool was = mark_ != 0;
    mark_ = 1;
    return was;
}
