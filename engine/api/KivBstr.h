// An automation string made from a narrow engine string, freed when it goes
// out of scope: how engine strings cross the automation boundary.
#pragma once

#include <string_view>
#include <utility>

#include "kiv/automation.h"

namespace kiv {

class Bstr {
  public:
    // A null or empty narrow string gives an empty automation string, never a
    // null one (null only when memory runs out, which reads as empty too).
    explicit Bstr(const char* text)
        : text_(Utf8ToBstr(text ? std::string_view(text) : std::string_view())) {}
    explicit Bstr(std::string_view text) : text_(Utf8ToBstr(text)) {}
    ~Bstr() { SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    operator BSTR() const { return text_; }
    BSTR Get() const { return text_; }
    // Hands the string to the caller, who frees it.
    BSTR Detach() { return std::exchange(text_, nullptr); }

  private:
    BSTR text_;
};

}  // namespace kiv
