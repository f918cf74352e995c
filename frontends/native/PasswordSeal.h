// Sealing of the passwords the native program stores.
//
// A password is sealed with XChaCha20-Poly1305 (libsodium's
// crypto_aead_xchacha20poly1305_ietf) under a key of 32 random bytes that
// belongs to the user and lives in a file of its own, apart from the settings,
// so that a copy of the settings alone reveals nothing. The sealed value is
// bound to the place it is stored under (its context, for the store the
// entry's name and the value's name) as associated data: a sealed value moved
// under another entry does not open there. Each seal draws a fresh nonce; the
// sealed form is a version byte (2), the nonce, then the encrypted bytes and
// the tag. A sealed value that was cut short, changed, moved, or sealed under
// another key does not open. The AEAD key is derived from the key file's key
// (crypto_kdf), so the two forms below never share a key.
//
// Values sealed before the binding existed (crypto_secretbox under the key
// itself: nonce, tag, encrypted bytes; no version byte, no context) still
// open; Unseal says so, and the store seals such a value again, bound, at once.
//
// The key file is made on the first seal: a temporary file created
// exclusively with mode 0600, the key written and flushed to disk, then
// renamed into place without replacing a key that another program put there
// first (that key is used instead). The folder is 0700. A key file that other
// users could read or change is not used (it may have been copied): sealing
// and opening fail with a reason that says how to make a new key. Every buffer
// that holds a key is wiped before it is released.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

class PasswordSeal {
  public:
    static constexpr size_t kKeyBytes = 32;
    // Version byte, nonce and tag: what a sealed value holds besides the
    // password.
    static constexpr size_t kOverhead = 1 + 24 + 16;
    // The same for a value sealed before the binding: nonce and tag.
    static constexpr size_t kUnboundOverhead = 24 + 16;

    explicit PasswordSeal(std::string keyFile);

    // The sealed form of the password, bound to the context, making the key
    // on first use. False, with the reason, when there is no key to seal with.
    bool Seal(std::string_view password, std::string_view context, std::string& sealed,
              std::string& error) const;

    // The password a sealed value holds when it was sealed under this
    // context. False, with the password empty and the reason given, when it
    // does not open. `unbound`, when given, tells whether the value was of
    // the form without a context (and should be sealed again).
    bool Unseal(std::string_view sealed, std::string_view context, std::string& password,
                std::string& error, bool* unbound = nullptr) const;

  private:
    std::string keyFile_;
};

}  // namespace kiv
