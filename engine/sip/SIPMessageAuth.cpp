// CSIPMessage: the authentication headers (WWW-Authenticate,
// Proxy-Authenticate, Authorization, Proxy-Authorization).
#include <osipparser2/osip_parser.h>

#include <cstring>

#include "Digest.h"
#include "SIPMessage.h"
#include "SIPText.h"

using kiv::ArenaActivation;
using kiv::NonEmpty;

namespace {

// A header value without its surrounding double quotes, in the arena; null
// for an absent or empty value.
const char* Unquoted(const char* value, kiv::ScratchArena& arena) {
    if (!value) return nullptr;
    size_t length = std::strlen(value);
    if (length >= 2 && value[0] == '"' && value[length - 1] == '"') {
        ++value;
        length -= 2;
    }
    if (length == 0) return nullptr;
    return arena.DupN(value, length);
}

bool ReadChallenge(osip_www_authenticate_t* challenge, kiv::ScratchArena& arena,
                   kiv::DigestChallenge& out) {
    out = kiv::DigestChallenge{};
    if (!challenge) return false;
    out.realm = Unquoted(challenge->realm, arena);
    out.nonce = Unquoted(challenge->nonce, arena);
    out.opaque = Unquoted(challenge->opaque, arena);
    // Any qop option is answered with "auth".
    if (NonEmpty(Unquoted(challenge->qop_options, arena))) out.qop = "auth";
    return out.nonce != nullptr;
}

}  // namespace

bool CSIPMessage::HasAuthorization() const {
    return msg_ && osip_list_size(&msg_->authorizations) > 0;
}

bool CSIPMessage::GetAuthorization(kiv::DigestCredentials& out) const {
    out = kiv::DigestCredentials{};
    if (!Ready()) return false;
    osip_authorization_t* auth = nullptr;
    if (osip_message_get_authorization(msg_, 0, &auth) < 0 || !auth) return false;
    if (!kiv::EqualNoCase(auth->auth_type, "Digest")) return false;
    out.user = Unquoted(auth->username, *arena_);
    out.realm = Unquoted(auth->realm, *arena_);
    out.nonce = Unquoted(auth->nonce, *arena_);
    out.uri = Unquoted(auth->uri, *arena_);
    out.response = Unquoted(auth->response, *arena_);
    return out.user && out.nonce && out.response;
}

bool CSIPMessage::GetWwwAuthenticate(kiv::DigestChallenge& out) const {
    osip_www_authenticate_t* challenge = nullptr;
    if (!Ready() || osip_message_get_www_authenticate(msg_, 0, &challenge) < 0) {
        out = kiv::DigestChallenge{};
        return false;
    }
    return ReadChallenge(challenge, *arena_, out);
}

bool CSIPMessage::GetProxyAuthenticate(kiv::DigestChallenge& out) const {
    osip_proxy_authenticate_t* challenge = nullptr;
    if (!Ready() || osip_message_get_proxy_authenticate(msg_, 0, &challenge) < 0) {
        out = kiv::DigestChallenge{};
        return false;
    }
    return ReadChallenge(challenge, *arena_, out);
}

bool CSIPMessage::AddWwwAuthenticate(const char* text) {
    if (!Ready() || !NonEmpty(text)) return false;
    ArenaActivation active(*arena_);
    return osip_message_set_www_authenticate(msg_, text) == 0;
}

bool CSIPMessage::AddAuthorization(const char* text) {
    if (!Ready() || !NonEmpty(text)) return false;
    ArenaActivation active(*arena_);
    return osip_message_set_authorization(msg_, text) == 0;
}

bool CSIPMessage::AddProxyAuthorization(const char* text) {
    if (!Ready() || !NonEmpty(text)) return false;
    ArenaActivation active(*arena_);
    return osip_message_set_proxy_authorization(msg_, text) == 0;
}
