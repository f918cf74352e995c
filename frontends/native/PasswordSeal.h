// Sealing of the passwords the native program stores.
//
// A password is sealed with crypto_secretbox (XSalsa20 and Poly1305) under a
// key of 32 random bytes that belongs to the user and lives in a file of its
// own, apart from the settings, so that a copy of the settings alone reveals
// nothing. Each seal draws a fresh nonce; the sealed form is the nonce
// followed by the box (the tag, then the encrypted bytes). A sealed value that
// was cut short, changed, or sealed under another key does not open.
//
// The key file is made on the first seal: a temporary file created
// exclusively with mode 0600, the key written and flushed to disk, then
// renamed into place without replacing a key that another program put there
// first (that key is used instead). The folder is 0700. Every buffer that
// holds the key is wiped before it is released.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

class PasswordSeal {
  public:
    static constexpr size_t kKeyBytes = 32;
    // Nonce and tag: what a sealed value holds besides the password.
    static constexpr size_t kOverhead = 24 + 16;

    explicit PasswordSeal(std::string keyFile);

    // The sealed form of the password, making the key on first use. False,
    // with the reason, when there is no key to seal with.
    bool Seal(std::string_view password, std::string& sealed, std::string& error) const;

    // The password a sealed value holds. False, with the password empty and
    // the reason given, when it does not open.
    bool Unseal(std::string_view sealed, std::string& password, std::string& error) const;

  private:
    std::string keyFile_;
};

}  // namespace kiv
